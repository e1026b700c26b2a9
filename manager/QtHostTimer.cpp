#include "manager/QtHostTimer.h"

namespace mirro::man {

TQtHostTimer::TQtHostTimer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Timer(); });
}

void TQtHostTimer::SetEnabled(bool value) {
    enabled_ = value;
    Restart();
}

void TQtHostTimer::SetInterval(uint32_t value) {
    interval_ = value;
    Restart();
}

void TQtHostTimer::Restart() {
    timer_.stop();
    if (enabled_ && interval_ > 0) timer_.start(static_cast<int>(interval_));
}

std::unique_ptr<THostTimer> CreateQtTimer() { return std::make_unique<TQtHostTimer>(); }

}  // namespace mirro::man
