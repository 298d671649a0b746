// The tick timer: calls OnTimer once Interval whole milliseconds of the clock have passed
// since the previous tick, while enabled and while one of the program's windows is active.
// It sleeps between ticks instead of polling.
// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "MonotonicClock.h"
#include "Timer.h"
#include "WakeUp.h"

namespace quorrel {

class TickTimer final : public QObject, public Timer {
    Q_OBJECT
public:
    // Wakes through a timerfd on the kernel's monotonic clock.
    explicit TickTimer(const MonotonicClock& clock, QObject* parent = nullptr);
    // Wakes through `wake`, which must outlive the timer; tests ring it by hand.
    TickTimer(const MonotonicClock& clock, WakeUp& wake, QObject* parent = nullptr);
    ~TickTimer() override;

    int32_t Interval() const override { return IntervalMs; }
    void SetInterval(int32_t ms) override;
    bool Enabled() const override { return IsEnabled; }
    void SetEnabled(bool on) override;

    // Window activation. Ticks wait while inactive; on return the schedule restarts from now,
    // so the first tick comes one full interval later.
    void SetActive(bool active);

    // Held while one of the main window's menus is open. The schedule is kept: releasing
    // neither restarts it nor skips a tick that fell due meanwhile, which then comes at once.
    void SetPaused(bool paused);
    bool Paused() const { return IsPaused; }

    bool Running() const { return IsEnabled && IsActive && !IsPaused; }

    // Runs a due tick now, if any; the wake-up calls this, and clock-stepping tests too.
    void Poll();

    // The tick handler; its argument is the lag count, the number of whole intervals since
    // the previous tick (at least 1).
    std::function<void(int lagCount)> OnTimer;

private:
    void Arm();
    int64_t NowMs() const;

    const MonotonicClock& Clock;
    std::unique_ptr<WakeUp> OwnWake;  // null when a wake-up was handed in
    WakeUp& Wake;
    int32_t IntervalMs = 100;
    bool IsEnabled = false;
    bool IsActive = false;
    bool IsPaused = false;
    bool InTick = false;  // a tick never overlaps another, even through a nested event loop
    // The schedule, in whole milliseconds of the clock: the millisecond the last tick fired
    // in (or the timer started). The next is due at the start of millisecond LastTickMs +
    // Interval, so the spacing counted in the clock's milliseconds is exactly the interval
    // and lateness within a millisecond never accumulates.
    int64_t LastTickMs = 0;
};

}  // namespace quorrel
