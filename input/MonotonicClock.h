// A monotonic clock in nanoseconds, injectable so that timer tests can step time by hand.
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

}  // namespace quorrel
