/*
 * Echoes log lines to the console around the inherited file writing, and reports a failing file
 * once. The set of reported names is shared by all loggers of the process, so two loggers on one
 * file give one report.
 */
#include "console/FileLogger2.h"

#include <mutex>
#include <set>

#include "console/ConsoleOutput.h"

namespace mirro {

namespace {

// The log files whose failure has been reported and that have not opened since.
struct TReportedFiles {
    std::mutex lock;
    std::set<std::string> names;
};

TReportedFiles& ReportedFiles() {
    static TReportedFiles* files = new TReportedFiles;  // loggers may log during exit
    return *files;
}

}  // namespace

std::string TFileLogger2::FormatLog(const std::string& logName, uint8_t channel, const std::string& text) {
    // Cleared for each line, so DoException can tell whether this line was already shown.
    echoed_ = false;
    return TFileLogger::FormatLog(logName, channel, text);
}

void TFileLogger2::EchoText(const std::string& text) {
    if (!EchoToConsole) return;
    echoed_ = true;
    if (LogFlags.Has(lfAutoCR))
        Echo(text);
    else
        EchoLine(text);
}

void TFileLogger2::DoOpen() {
    TFileLogger::DoOpen();
    TReportedFiles& files = ReportedFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    if (!files.names.empty()) files.names.erase(LogFileName(0));
}

void TFileLogger2::WriteString(const std::string& text) {
    EchoText(text);
    TFileLogger::WriteString(text);
}

void TFileLogger2::DoException(const std::exception& e, const std::string& line) {
    // A failure before WriteString leaves the line unechoed, so it is shown here; after a failed
    // write it is not repeated.
    if (!echoed_ && !line.empty()) EchoText(line);
    std::string name;
    try {
        name = LogFileName(0);
    } catch (const std::exception&) {
        // Building the name can throw as well; the configured name then serves as the key.
        name = LogFile();
    }
    bool first;
    {
        TReportedFiles& files = ReportedFiles();
        std::lock_guard<std::mutex> guard(files.lock);
        first = files.names.insert(name).second;
    }
    if (first) EchoError(std::string("Log file not written: ") + e.what());
    TFileLogger::DoException(e, line);
}

}  // namespace mirro
