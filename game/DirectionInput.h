// Port: the steering devices, sampled once per tick.
// SPDX-License-Identifier: MIT
#pragma once

namespace quorrel {

// What is held at the instant of one snapshot; any number may be set at once.
struct DirectionStates {
    bool Up = false;
    bool Down = false;
    bool Left = false;
    bool Right = false;
    friend bool operator==(const DirectionStates&, const DirectionStates&) = default;
};

struct DirectionInput {
    virtual ~DirectionInput() = default;
    // Sample the devices now. A key pressed and released since the last snapshot is not seen.
    virtual DirectionStates Snapshot() = 0;
};

}  // namespace quorrel
