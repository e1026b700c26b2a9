#pragma once
// TConnection: something that can be opened and closed, with events around
// both. Subclasses implement DoOpen and DoClose.
//   SetActive(true):  BeforeOpen; DoOpen (when it throws: DoClose, rethrow,
//                     Active stays false); Active := true; AfterOpen.
//   SetActive(false): BeforeClose; DoClose; Active := false; AfterClose.
//   Setting the state it already has does nothing.
// Destruction closes without the close events. Because a base destructor
// cannot reach a subclass's DoClose, every class that implements DoClose calls
// CloseOnDestroy() in its own destructor.
//
// EConnectError: misuse of a connection ("Connection is active").
#include <functional>
#include <string>

#include "base/Exception.h"

namespace mirro {

class EConnectError : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void RaiseConnectError(const std::string& message);

class TConnection;
using TConnectionNotifyEvent = std::function<void(TConnection& dataSet)>;

class TConnection {
public:
    virtual ~TConnection() = default;
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    bool Active() const { return active_; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }

    // Raises EConnectError "Connection is active" while Active.
    void CheckInactive() const;

    TConnectionNotifyEvent BeforeOpen;
    TConnectionNotifyEvent BeforeClose;
    TConnectionNotifyEvent AfterOpen;
    TConnectionNotifyEvent AfterClose;

protected:
    TConnection() = default;

    virtual void DoOpen() = 0;
    virtual void DoClose() = 0;
    virtual void DoBeforeOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterOpen();
    virtual void DoAfterClose();

    // Marks the object as being destroyed and closes it without events.
    void CloseOnDestroy() noexcept;
    bool Destroying() const { return destroying_; }

private:
    bool active_ = false;
    bool destroying_ = false;
};

}  // namespace mirro
