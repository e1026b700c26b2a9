/*
 * Delivers program text to standard output, standard error and an optional file, one whole text at
 * a time under a process-wide lock. Line ends are converted for the console streams only; the /O:
 * file receives the text unconverted.
 */
#include "console/ConsoleOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/Format.h"
#include "base/Streams.h"
#include "host/SwitchValues.h"
#include "host/Switches.h"

namespace mirro {

// A function-local static is built on the first call, thread-safely, so static initializers can
// use it too.
std::mutex& ConsoleLock() {
    static std::mutex lock;
    return lock;
}

void ConsoleWrite(const std::string& fileName, const std::string& text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> guard(ConsoleLock());
    if (fileName.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    // One append-mode write per text: processes sharing the file never split
    // each other's texts. The output may quote replicated data: a new file is
    // for the owner and group only.
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return;
    ssize_t written;
    // Repeats only a write that a signal interrupted before any byte went out, so nothing is
    // appended twice.
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
}

namespace {

std::atomic<bool> lineFeedsOnly{false};

}  // namespace

void SetConsoleLineFeeds(bool value) { lineFeedsOnly = value; }

std::string ConsoleText(const std::string& text) {
    if (!lineFeedsOnly || text.find('\r') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    // A CR is dropped only directly before an LF: "a\r\nb" becomes "a\nb", while a lone CR or one
    // ending the text stays.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') out += text[i];
    return out;
}

void Echo(const std::string& text) {
    if (text.empty()) return;
    if (!ProgramHasSwitch("SILENT")) ConsoleWrite("", ConsoleText(text));
    // An empty value must be skipped, because ConsoleWrite takes an empty file name as standard
    // output and would print there even under /SILENT.
    if (auto file = ProgramSwitchValue("O:", sfAsWritten | sfUpperCase); file && !file->empty())
        ConsoleWrite(*file, text);
}

void EchoLine(const std::string& text) { Echo(text + "\r\n"); }

void EchoError(const std::string& text) {
    const std::string line = text + "\r\n";
    {
        // This scope releases the lock before ConsoleWrite takes it again; the mutex is not
        // recursive, so holding it would deadlock.
        std::lock_guard<std::mutex> guard(ConsoleLock());
        const std::string shown = ConsoleText(line);
        std::fwrite(shown.data(), 1, shown.size(), stderr);
        std::fflush(stderr);
    }
    if (auto file = ProgramSwitchValue("O:", sfAsWritten | sfUpperCase); file && !file->empty())
        ConsoleWrite(*file, line);
}

std::string BannerText() { return Format("{} version {} (Build {})", kProductFamily, kProductVersion, kProductBuild); }

void EchoBanner() { EchoLine(BannerText()); }

}  // namespace mirro
