// Tick timer: a one-shot precise timer armed for the time that remains, re-checked against
// the monotonic clock on waking so that no tick ever comes early.
#include "TickTimer.h"

#include <algorithm>

namespace quorrel {

namespace {
constexpr int64_t NsPerMs = 1'000'000;
}

TickTimer::TickTimer(const MonotonicClock& clock, QObject* parent) : QObject(parent), Clock(clock) {
    Wake.setSingleShot(true);
    Wake.setTimerType(Qt::PreciseTimer);
    connect(&Wake, &QTimer::timeout, this, &TickTimer::Poll);
}

void TickTimer::SetInterval(int32_t ms) {
    if (ms == IntervalMs) return;
    IntervalMs = std::max<int32_t>(ms, 0);
    Arm();
}

void TickTimer::SetEnabled(bool on) {
    if (on == IsEnabled) return;
    IsEnabled = on;
    if (on) LastTickNs = Clock.NowNs();
    Arm();
}

void TickTimer::SetActive(bool active) {
    if (active == IsActive) return;
    IsActive = active;
    if (active) LastTickNs = Clock.NowNs();
    Arm();
}

void TickTimer::SetPaused(bool paused) {
    if (paused == IsPaused) return;
    IsPaused = paused;
    Arm();
}

int64_t TickTimer::RemainingNs() const {
    const int64_t due = LastTickNs + int64_t{IntervalMs} * NsPerMs;
    return std::max<int64_t>(due - Clock.NowNs(), 0);
}

void TickTimer::Arm() {
    if (!Running() || InTick) {
        Wake.stop();
        return;
    }
    // Round up: waking a little late is fine, waking early only costs a re-arm.
    const int64_t remaining = RemainingNs();
    Wake.start(static_cast<int>((remaining + NsPerMs - 1) / NsPerMs));
}

void TickTimer::Poll() {
    if (!Running() || InTick) return;
    const int64_t now = Clock.NowNs();
    const int64_t elapsed = now - LastTickNs;
    if (elapsed < int64_t{IntervalMs} * NsPerMs) {
        Arm();
        return;
    }
    LastTickNs = now;
    const int64_t lag = elapsed / NsPerMs / std::max<int32_t>(IntervalMs, 1);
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
