// The tick timer's alarm on Linux: a timerfd watched by the event loop, so the wake-up comes
// within tens of microseconds of the deadline instead of at the event loop's next millisecond.
// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

#include "MonotonicClock.h"
#include "WakeUp.h"

class QSocketNotifier;

namespace quorrel {

class TimerFdWake final : public QObject, public WakeUp {
    Q_OBJECT
public:
    // Deadlines are read on `clock`: the time left is measured on it and slept on the kernel's
    // monotonic clock, so a clock stepped by hand in a test still gets sensible alarms.
    explicit TimerFdWake(const MonotonicClock& clock, QObject* parent = nullptr);
    ~TimerFdWake() override;

    void ArmAt(int64_t deadlineNs) override;
    void Disarm() override;

private:
    void Rang();

    const MonotonicClock& Clock;
    int Fd = -1;
    std::unique_ptr<QSocketNotifier> Notifier;
    QTimer Fallback;  // only where no timerfd can be made: whole milliseconds, rounded up
};

}  // namespace quorrel
