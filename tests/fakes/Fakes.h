// Recording and scripted stand-ins for every port, so that the rules run headless.
// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Game.h"

namespace quorrel::fakes {

// Records each surface operation as a short line, e.g. "draw 0 100,375" or "present".
struct RecordingSurface final : Surface {
    std::vector<std::string> Ops;
    void Clear() override { Ops.push_back("clear"); }
    void Draw(int picture, int32_t x, int32_t y) override {
        Ops.push_back("draw " + std::to_string(picture) + " " + std::to_string(x) + "," +
                      std::to_string(y));
    }
    void WriteText(int32_t x, int32_t y, std::string_view text, const TextStyle& style) override {
        Ops.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " +
                      std::string(text) + " " + std::string(style.Font) + " " +
                      std::to_string(style.PointSize) + " " + std::to_string(style.Rgb));
    }
    void Present() override { Ops.push_back("present"); }
    // Operations since the last "clear" before the final present: what the frame shows.
    std::vector<std::string> LastFrame() const {
        std::vector<std::string> frame;
        for (const auto& op : Ops) {
            if (op == "clear")
                frame.clear();
            else
                frame.push_back(op);
        }
        return frame;
    }
};

struct RecordingCues final : Cues {
    std::vector<Cue> Played;
    void Play(Cue cue) override { Played.push_back(cue); }
};

struct RecordingCaption final : Caption {
    std::vector<std::string> Shown;  // "start" or "running <score> <level>"
    void ShowStart() override { Shown.push_back("start"); }
    void ShowRunning(int32_t score, uint8_t level) override {
        Shown.push_back("running " + std::to_string(score) + " " + std::to_string(level));
    }
};

// Same value rules as the real timer, without a clock.
struct FakeTimer final : Timer {
    int32_t Ms = 100;
    bool On = false;
    int EnableCalls = 0;
    int32_t Interval() const override { return Ms; }
    void SetInterval(int32_t ms) override { Ms = ms < 0 ? 0 : ms; }
    bool Enabled() const override { return On; }
    void SetEnabled(bool on) override {
        ++EnableCalls;
        On = on;
    }
};

struct FakeLevelSwitch final : LevelSwitch {
    bool On = true;
    bool Checked() const override { return On; }
};

// Hands out queued snapshots; nothing held once the queue is empty.
struct ScriptedInput final : DirectionInput {
    std::deque<DirectionStates> Queue;
    DirectionStates Held;  // used when the queue is empty
    DirectionStates Snapshot() override {
        if (Queue.empty()) return Held;
        DirectionStates s = Queue.front();
        Queue.pop_front();
        return s;
    }
};

// Hands out queued numbers, then falls back to a seeded generator.
struct ScriptedRandom final : RandomSource {
    std::deque<uint32_t> Queue;
    SeededRandom Fallback{1};
    std::vector<uint32_t> Asked;  // each n asked for, in order
    uint32_t Below(uint32_t n) override {
        Asked.push_back(n);
        if (Queue.empty()) return Fallback.Below(n);
        uint32_t v = Queue.front() % n;
        Queue.pop_front();
        return v;
    }
};

// Steers straight for the food: horizontally first, then vertically. Good enough to eat a
// few foods in a seeded game.
inline DirectionStates Autopilot(const GameState& s) {
    DirectionStates k;
    if (s.Worm[1].X < s.FoodX)
        k.Right = true;
    else if (s.Worm[1].X > s.FoodX)
        k.Left = true;
    else if (s.Worm[1].Y < s.FoodY)
        k.Down = true;
    else
        k.Up = true;
    return k;
}

// A Game wired to one of each fake.
struct Rig {
    RecordingSurface Screen;
    RecordingCues Sounds;
    RecordingCaption Title;
    FakeTimer Ticker;
    FakeLevelSwitch LevelAdvance;
    ScriptedRandom Random;
    ScriptedInput Steering;
    Game G{GamePorts{Screen, Sounds, Title, Ticker, LevelAdvance, Random, Steering}};
    Rig() { G.SoundOn = true; }
};

}  // namespace quorrel::fakes
