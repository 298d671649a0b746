// Port: the pseudo-random source behind food placement, plus a seedable default.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <random>

namespace quorrel {

struct RandomSource {
    virtual ~RandomSource() = default;
    // A uniform integer in 0 .. n-1; n > 0.
    virtual uint32_t Below(uint32_t n) = 0;
};

// Mersenne twister with our own unbiased reduction, so that a seed replays the same food on
// every standard library.
class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(uint32_t seed = 5489u) : Engine(seed) {}
    void Seed(uint32_t seed) { Engine.seed(seed); }
    uint32_t Below(uint32_t n) override {
        const uint32_t limit = UINT32_MAX - UINT32_MAX % n;  // reject the uneven top slice
        uint32_t v;
        do {
            v = static_cast<uint32_t>(Engine());
        } while (v >= limit);
        return v % n;
    }

private:
    std::mt19937 Engine;
};

}  // namespace quorrel
