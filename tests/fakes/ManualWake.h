// The tick timer's alarm, rung by hand: it records the deadline it is armed for, so a test can
// move its clock to exactly that moment (or later) and ring it.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "WakeUp.h"

namespace quorrel::fakes {

struct ManualWake final : WakeUp {
    std::optional<int64_t> Deadline;  // set while armed
    int Arms = 0;
    void ArmAt(int64_t deadlineNs) override {
        Deadline = deadlineNs;
        ++Arms;
    }
    void Disarm() override { Deadline.reset(); }
    // Rings the alarm as the event loop would: once, and only if it is armed.
    bool RingNow() {
        if (!Deadline) return false;
        Deadline.reset();
        if (Ring) Ring();
        return true;
    }
};

}  // namespace quorrel::fakes
