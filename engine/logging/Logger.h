#pragma once
// TLogger: the one entry point through which every component writes a log
// line: Log(logName, channel, text). Channel 0 is information, 3 an error.
//
// Contract of Log:
//   - does nothing unless the logger is Active or AutoOpen;
//   - AcceptChannel (when set) may refuse the line, before any lock is taken;
//   - takes OwnLock, then the SharedLock when one is set (loggers sharing one
//     lock never interleave their lines), releases them in reverse order;
//   - formats (FormatLog), opens when needed, writes (WriteString) and then
//     restores the Active state it found: an AutoOpen logger is opened and
//     closed around each call, with all four events each time;
//   - an exception derived from std::exception raised while formatting,
//     opening or writing goes to DoException / OnException with the line as
//     far as it was built, and never leaves Log.
// LogTo(nullptr, ...) does nothing, so callers need not check for a logger.
// AutoOpen may only change while the logger is closed.
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "engine/Connection.h"

namespace mirro {

class TLogger;

using TAcceptChannelEvent =
    std::function<void(TLogger& sender, const std::string& logName, uint8_t channel, bool& accept)>;
using TOnExceptionEvent =
    std::function<void(TLogger& sender, const std::exception& e, const std::string& originalMessage)>;

// The lock type of loggers (re-entrant, so that an exception handler may log).
using TLogLock = std::recursive_mutex;

class TLogger : public TConnection {
public:
    ~TLogger() override = default;

    void Log(const std::string& logName, uint8_t channel, const std::string& text);
    static void LogTo(TLogger* logger, const std::string& logName, uint8_t channel, const std::string& text) {
        if (logger != nullptr) logger->Log(logName, channel, text);
    }

    bool AutoOpen() const { return autoOpen_; }
    void SetAutoOpen(bool value);

    // A lock shared with other loggers (not owned; null for none). Set it
    // before the logger is used from several threads.
    TLogLock* SharedLock() const { return sharedLock_; }
    void SetSharedLock(TLogLock* lock) { sharedLock_ = lock; }

    TAcceptChannelEvent AcceptChannel;
    TOnExceptionEvent OnException;

protected:
    TLogger() = default;

    virtual void WriteString(const std::string& text) = 0;
    virtual std::string FormatLog(const std::string& logName, uint8_t channel, const std::string& text) = 0;
    virtual void DoException(const std::exception& e, const std::string& line);

    TLogLock& OwnLock() { return ownLock_; }

private:
    TLogLock ownLock_;
    TLogLock* sharedLock_ = nullptr;
    bool autoOpen_ = false;
};

}  // namespace mirro
