// Tick timer: the schedule kept in whole milliseconds of the clock, an alarm set for the first
// nanosecond of the millisecond the next tick is due in, and the clock re-checked on waking so
// that no tick ever comes early.
// SPDX-License-Identifier: MIT
#include "TickTimer.h"

#include <algorithm>

#include "TimerFdWake.h"

namespace quorrel {

namespace {
constexpr int64_t NsPerMs = 1'000'000;

// Floor division: a clock may start below zero.
int64_t WholeMs(int64_t ns) {
    return ns >= 0 ? ns / NsPerMs : -((-ns + NsPerMs - 1) / NsPerMs);
}
}  // namespace

TickTimer::TickTimer(const MonotonicClock& clock, QObject* parent)
    : QObject(parent),
      Clock(clock),
      OwnWake(std::make_unique<TimerFdWake>(clock)),
      Wake(*OwnWake) {
    Wake.Ring = [this] { Poll(); };
}

TickTimer::TickTimer(const MonotonicClock& clock, WakeUp& wake, QObject* parent)
    : QObject(parent), Clock(clock), Wake(wake) {
    Wake.Ring = [this] { Poll(); };
}

TickTimer::~TickTimer() {
    Wake.Disarm();
    Wake.Ring = nullptr;
}

int64_t TickTimer::NowMs() const {
    return WholeMs(Clock.NowNs());
}

void TickTimer::SetInterval(int32_t ms) {
    if (ms == IntervalMs) return;
    IntervalMs = std::max<int32_t>(ms, 0);
    Arm();
}

void TickTimer::SetEnabled(bool on) {
    if (on == IsEnabled) return;
    IsEnabled = on;
    if (on) LastTickMs = NowMs();
    Arm();
}

void TickTimer::SetActive(bool active) {
    if (active == IsActive) return;
    IsActive = active;
    if (active) LastTickMs = NowMs();
    Arm();
}

void TickTimer::SetPaused(bool paused) {
    if (paused == IsPaused) return;
    IsPaused = paused;
    Arm();
}

void TickTimer::Arm() {
    if (!Running() || InTick) {
        Wake.Disarm();
        return;
    }
    Wake.ArmAt((LastTickMs + IntervalMs) * NsPerMs);
}

void TickTimer::Poll() {
    if (!Running() || InTick) return;
    const int64_t now = NowMs();
    const int64_t elapsed = now - LastTickMs;
    if (elapsed < IntervalMs) {
        Arm();
        return;
    }
    LastTickMs = now;
    const int64_t lag = elapsed / std::max<int32_t>(IntervalMs, 1);
    InTick = true;
    struct Reset {
        TickTimer* T;
        ~Reset() {
            T->InTick = false;
            T->Arm();
        }
    } reset{this};
    if (OnTimer) OnTimer(static_cast<int>(std::clamp<int64_t>(lag, 1, INT32_MAX)));
}

}  // namespace quorrel
