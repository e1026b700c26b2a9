#pragma once
// TFileLogger: a stream logger that appends to a file, with a size limit and
// rotation.
//
// LogFile is a file name pattern: "%d" stands for the rotation number (0 for
// the current file) and "%%" for a percent sign; any other "%" makes
// SetLogFile raise EConnectError. A pattern without "%d" names the current
// file as written and the older ones with "." + number appended.
//
// The file is opened for appending (created when missing) and held open while
// the logger is Active, so several loggers or processes may share one file
// without overwriting each other's lines.
//
// After each write that brings the file to MaxFileSize bytes or more (0 = no
// limit) the file is closed and rotated: with RotateCount 0 it is deleted;
// otherwise file N-1 becomes N for N = RotateCount .. 1 (the oldest dropped,
// the current file becoming number 1). Failures while deleting or renaming are
// ignored. A new current file is then opened; when that fails the error goes
// to the logger's exception handler and the next write tries again.
#include <cstdint>
#include <string>

#include "engine/logging/StreamLogger.h"

namespace mirro {

class TFileLogger : public TStreamLogger {
public:
    TFileLogger() = default;
    ~TFileLogger() override;

    const std::string& LogFile() const { return logFile_; }
    // Closes the current file, stores the name and, when it is not empty,
    // reopens an active logger under the new name.
    void SetLogFile(const std::string& value);

    int64_t MaxFileSize = 0;
    uint16_t RotateCount = 0;

    // The file name for rotation number n (0 = the current file).
    std::string LogFileName(int n) const;

protected:
    void DoOpen() override;
    void DoClose() override;
    void WriteString(const std::string& text) override;

private:
    void Rotate();
    std::string logFile_;
};

// Expands a log file name pattern: "%d" -> n, "%%" -> "%". Any other "%"
// raises EConnectError. hasNumber tells whether the pattern holds "%d".
std::string ExpandLogFilePattern(const std::string& pattern, int n, bool* hasNumber = nullptr);

}  // namespace mirro
