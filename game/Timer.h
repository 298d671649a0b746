// Port: the tick timer that paces play; its interval is the game's speed.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace quorrel {

struct Timer {
    virtual ~Timer() = default;
    // Milliseconds between ticks, never negative.
    virtual int32_t Interval() const = 0;
    // Setting the current value does nothing; a negative value becomes 0.
    virtual void SetInterval(int32_t ms) = 0;
    virtual bool Enabled() const = 0;
    // Setting the current value does nothing, so enabling a running timer keeps its schedule.
    virtual void SetEnabled(bool on) = 0;
};

}  // namespace quorrel
