// Every port at once, doing nothing: the rules' own cost and behaviour without a world around them.
// SPDX-License-Identifier: MIT
#pragma once

#include "Game.h"

namespace quorrel {

// The benchmarks and the fuzzer play on these; they bound the number of ticks themselves, since
// the timer here reads as always on. It keeps the interval's rule (never negative).
struct QuietPorts final : Surface, Cues, Caption, Timer, LevelSwitch, DirectionInput {
    void Clear() override {}
    void Draw(int, int32_t, int32_t) override {}
    void WriteText(int32_t, int32_t, std::string_view, const TextStyle&) override {}
    void Present() override {}
    void Play(Cue) override {}
    void ShowStart() override {}
    void ShowRunning(int32_t, uint8_t) override {}
    int32_t Interval() const override { return Ms; }
    void SetInterval(int32_t ms) override { Ms = ms < 0 ? 0 : ms; }
    bool Enabled() const override { return true; }
    void SetEnabled(bool) override {}
    bool Checked() const override { return true; }
    DirectionStates Snapshot() override { return {}; }
    int32_t Ms = 100;
};

}  // namespace quorrel
