/*
 * Carries out one log call: the filter first, then the locks, then formatting, opening and writing
 * under a single handler for whatever those three raise.
 */
#include "engine/logging/Logger.h"

namespace mirro {

void TLogger::SetAutoOpen(bool value) {
    CheckInactive();
    autoOpen_ = value;
}

void TLogger::DoException(const std::exception& e, const std::string& line) {
    if (OnException) OnException(*this, e, line);
}

void TLogger::Log(const std::string& logName, uint8_t channel, const std::string& text) {
    if (!Active() && !autoOpen_) return;
    bool accept = true;
    if (AcceptChannel) AcceptChannel(*this, logName, channel, accept);
    if (!accept) return;

    std::lock_guard<TLogLock> own(ownLock_);
    std::unique_lock<TLogLock> shared;
    if (sharedLock_ != nullptr) shared = std::unique_lock<TLogLock>(*sharedLock_);

    const bool wasActive = Active();
    // Declared outside the try so that the handler can pass it on; it is still empty when
    // FormatLog itself throws.
    std::string line;
    try {
        line = FormatLog(logName, channel, text);
        Open();
        try {
            WriteString(line);
        } catch (...) {
            // Restored before the rethrow, so DoException runs with an auto-opened logger already
            // closed again.
            SetActive(wasActive);
            throw;
        }
        SetActive(wasActive);
    } catch (const std::exception& e) {
        DoException(e, line);
    }
}

}  // namespace mirro
