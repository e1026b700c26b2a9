/*
 * Appends log text to a file named by a pattern and rotates the file once a write has filled it.
 * WriteString drives this: it reopens a missing stream, writes, and on reaching the limit closes,
 * rotates and opens again. The file names come from LogFileName, so renaming and opening agree on
 * them.
 */
#include "engine/logging/FileLogger.h"

#include <cstdio>

#include <unistd.h>

#include "base/Format.h"
#include "base/StrUtils.h"

namespace mirro {

// "app%d.log" with n = 2 gives "app2.log", and "%%" gives a single "%". A "%" at the very end is
// refused too, as its next character reads as a null.
std::string ExpandLogFilePattern(const std::string& pattern, int n, bool* hasNumber) {
    std::string out;
    bool number = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c != '%') {
            out += c;
            continue;
        }
        char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (next == 'd') {
            out += IntToStr(n);
            number = true;
        } else if (next == '%') {
            out += '%';
        } else {
            throw EConnectError(Format("Invalid log file name pattern \"{}\"", pattern));
        }
        ++i;
    }
    if (hasNumber != nullptr) *hasNumber = number;
    return out;
}

// Called here because virtual calls no longer reach this class's DoClose once the base destructor
// runs.
TFileLogger::~TFileLogger() { CloseOnDestroy(); }

void TFileLogger::SetLogFile(const std::string& value) {
    if (value == logFile_) return;
    ExpandLogFilePattern(value, 0);  // refuses a bad pattern before anything changes
    const bool wasActive = Active();
    if (wasActive) Close();
    logFile_ = value;
    if (!value.empty()) SetActive(wasActive);
}

std::string TFileLogger::LogFileName(int n) const {
    bool hasNumber = false;
    std::string name = ExpandLogFilePattern(logFile_, n, &hasNumber);
    // Number 0 gets no suffix, so "app.log" stays the current file and n = 2 gives "app.log.2".
    if (n > 0 && !hasNumber) name += "." + IntToStr(n);
    return name;
}

void TFileLogger::DoOpen() {
    Stream.reset();
    Stream = std::make_unique<TFileStream>(LogFileName(0), TFileMode::Append);
    TStreamLogger::DoOpen();
}

void TFileLogger::DoClose() { Stream.reset(); }

void TFileLogger::WriteString(const std::string& text) {
    // An active logger whose reopen after a rotation failed tries again now.
    if (!Stream && Active()) DoOpen();
    TStreamLogger::WriteString(text);
    // Tested after the write, so a text is not split between files: with a limit of 1000, 990
    // bytes plus 40 leave a file of 1030.
    if (MaxFileSize > 0 && Stream && Stream->Size() >= MaxFileSize) {
        DoClose();
        Rotate();
        DoOpen();
    }
}

void TFileLogger::Rotate() {
    try {
        if (RotateCount == 0) {
            ::unlink(LogFileName(0).c_str());
            return;
        }
        // Counts down so that each name is free before it is filled. With RotateCount 2, file 1
        // becomes 2, then the current file becomes 1; counting up would overwrite file 1 first.
        for (int n = RotateCount; n >= 1; --n) {
            std::string older = LogFileName(n);
            ::unlink(older.c_str());
            ::rename(LogFileName(n - 1).c_str(), older.c_str());
        }
    } catch (...) {
        // A name that cannot be built leaves the files as they are; the
        // reopen that follows reports the problem.
    }
}

}  // namespace mirro
