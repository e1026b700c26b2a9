/*
 * Drives opening and closing through one state switch, which wraps the subclass's work in hooks
 * that by default call the event handlers, if set.
 */
#include "engine/Connection.h"

namespace mirro {

void RaiseConnectError(const std::string& message) { throw EConnectError(message); }

void TConnection::SetActive(bool value) {
    if (value == active_) return;
    if (value) {
        DoBeforeOpen();
        try {
            DoOpen();
        } catch (...) {
            // DoClose has to cope with whatever a half-finished DoOpen left; no close event fires
            // here.
            DoClose();
            throw;
        }
        active_ = true;
        DoAfterOpen();
    } else {
        if (!destroying_) DoBeforeClose();
        DoClose();
        active_ = false;
        if (!destroying_) DoAfterClose();
    }
}

void TConnection::CheckInactive() const {
    if (active_) RaiseConnectError("Connection is active");
}

void TConnection::DoBeforeOpen() {
    if (BeforeOpen) BeforeOpen(*this);
}

void TConnection::DoBeforeClose() {
    if (BeforeClose) BeforeClose(*this);
}

void TConnection::DoAfterOpen() {
    if (AfterOpen) AfterOpen(*this);
}

void TConnection::DoAfterClose() {
    if (AfterClose) AfterClose(*this);
}

void TConnection::CloseOnDestroy() noexcept {
    // Set before closing, since SetActive reads it to skip the close hooks.
    destroying_ = true;
    try {
        SetActive(false);
    } catch (...) {
    }
}

}  // namespace mirro
