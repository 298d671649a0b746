// A monotonic clock stepped by hand, for tests of anything that reads the time.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "MonotonicClock.h"

namespace quorrel::fakes {

struct ManualClock final : MonotonicClock {
    int64_t Ns = 1'000'000'000;
    int64_t NowNs() const override { return Ns; }
    void AdvanceMs(int64_t ms) { Ns += ms * 1'000'000; }
};

}  // namespace quorrel::fakes
