// The tick timer: calls OnTimer at least Interval ms after the previous tick, while enabled
// and while one of the program's windows is active. It sleeps between ticks instead of polling.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "MonotonicClock.h"
#include "Timer.h"

namespace quorrel {

class TickTimer final : public QObject, public Timer {
    Q_OBJECT
public:
    explicit TickTimer(const MonotonicClock& clock, QObject* parent = nullptr);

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

    // Runs a due tick now, if any; the wake-up timer calls this, and clock-stepping tests too.
    void Poll();

    // The tick handler; its argument is the lag count, the number of whole intervals since
    // the previous tick (at least 1).
    std::function<void(int lagCount)> OnTimer;

private:
    void Arm();
    // Nanoseconds until the next tick is due (0 when due now); meaningful only while Running.
    int64_t RemainingNs() const;

    const MonotonicClock& Clock;
    QTimer Wake;
    int32_t IntervalMs = 100;
    bool IsEnabled = false;
    bool IsActive = false;
    bool IsPaused = false;
    bool InTick = false;  // a tick never overlaps another, even through a nested event loop
    int64_t LastTickNs = 0;
};

}  // namespace quorrel
