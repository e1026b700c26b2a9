#pragma once
// TFileLogger2: a file logger that also echoes each written text on the
// console (Echo: standard output unless /SILENT, and the /O: file) when
// EchoToConsole is set. A text that already ends its line (lfAutoCR) is echoed
// as it is, any other text with a line end added. The echo happens inside
// TLogger::Log, with the logger's own lock and its shared lock held, and takes
// ConsoleLock after them.
//
// A log file that cannot be opened or written does not stop the program: the
// line is still echoed, and the error is reported on standard error (and in
// the /O: file) once per file name until the file opens again
// ("Log file not written: %s").
#include <string>

#include "engine/logging/FileLogger.h"

namespace mirro {

class TFileLogger2 : public TFileLogger {
public:
    bool EchoToConsole = false;

protected:
    std::string FormatLog(const std::string& logName, uint8_t channel, const std::string& text) override;
    void DoOpen() override;
    void WriteString(const std::string& text) override;
    void DoException(const std::exception& e, const std::string& line) override;

private:
    void EchoText(const std::string& text);
    bool echoed_ = false;  // the line of the current Log call was echoed
};

}  // namespace mirro
