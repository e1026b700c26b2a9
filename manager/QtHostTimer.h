#pragma once
// TQtHostTimer: the host's timer component on the Qt event loop of the GUI
// thread (see host/HostTimer.h for the contract). CreateQtTimer is the
// manager's timer factory.
#include <QTimer>

#include <memory>

#include "host/HostTimer.h"

namespace mirro::man {

class TQtHostTimer : public THostTimer {
public:
    TQtHostTimer();
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool value) override;
    uint32_t Interval() const override { return interval_; }
    void SetInterval(uint32_t value) override;

private:
    void Restart();
    QTimer timer_;
    bool enabled_ = false;
    uint32_t interval_ = 1000;
};

std::unique_ptr<THostTimer> CreateQtTimer();

}  // namespace mirro::man
