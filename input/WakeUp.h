// Port: the tick timer's alarm clock. One alarm at a time, set for a moment on the timer's
// own clock; the timer re-checks the clock when it rings, so ringing late or early is safe.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

namespace quorrel {

struct WakeUp {
    virtual ~WakeUp() = default;
    // Rings once, as soon as possible after `deadlineNs` (nanoseconds on the clock the timer
    // reads); a deadline already passed rings at the next pass of the event loop. Replaces
    // any alarm set before.
    virtual void ArmAt(int64_t deadlineNs) = 0;
    // Cancels the alarm, if one is set.
    virtual void Disarm() = 0;
    // Called from the event loop when the alarm rings.
    std::function<void()> Ring;
};

}  // namespace quorrel
