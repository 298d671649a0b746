// A monotonic clock in nanoseconds, injectable so that tests can step time by hand. Plain C++,
// shared by the tick timer and the play area's present pacing.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>

namespace quorrel {

struct MonotonicClock {
    virtual ~MonotonicClock() = default;
    virtual int64_t NowNs() const = 0;
};

struct SteadyClock final : MonotonicClock {
    int64_t NowNs() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// The steady clock for whoever is given no other; it holds no state, so one serves all.
inline const MonotonicClock& TheSteadyClock() {
    static const SteadyClock clock;
    return clock;
}

}  // namespace quorrel
