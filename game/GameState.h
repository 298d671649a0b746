// The whole of a game in progress: plain, copyable, and written as-is to progress files.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace quorrel {

// A cell is named by its top-left pixel on the play surface (Y grows downwards).
struct Position {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

inline constexpr int32_t CellSize = 25;  // pixels
inline constexpr int32_t Columns = 20;
inline constexpr int32_t Rows = 23;
// The top-left pixels of the last column and the last row.
inline constexpr int32_t MaxCellX = (Columns - 1) * CellSize;
inline constexpr int32_t MaxCellY = (Rows - 1) * CellSize;
inline constexpr int MaxSegments = 200;  // Worm[1..MaxSegments]; entry 0 is never written
// Food is placed on a cell the worm does not cover, which a longest worm must leave.
static_assert(MaxSegments < Columns * Rows);
inline constexpr uint8_t StartLength = 5;
inline constexpr int32_t FirstInterval = 100;  // ms per tick at level 1
inline constexpr int32_t IntervalStep = 10;    // ms taken off at each level advance
inline constexpr int32_t PointsPerFood = 10;
inline constexpr int32_t PointsPerLevel = 300;
inline constexpr Position FirstFood{250, 350};

// Heading codes. Loaded files may hold any byte here; values outside 1..4 move nothing.
inline constexpr uint8_t DirUp = 1;
inline constexpr uint8_t DirDown = 2;
inline constexpr uint8_t DirLeft = 3;
inline constexpr uint8_t DirRight = 4;

// The 8-bit fields stay plain integers rather than enums: a progress file can put any value
// there and the rules must still run on it.
struct GameState {
    uint8_t Direction = 0;
    uint8_t WormLength = 0;  // segments in play: Worm[1] head .. Worm[WormLength] tail
    std::array<Position, MaxSegments + 1> Worm{};
    int32_t FoodX = 0;
    int32_t FoodY = 0;
    int32_t Score = 0;  // points in the current level
    uint8_t Level = 0;
    friend bool operator==(const GameState&, const GameState&) = default;
};

// Start position of segment i (1-based): upright in column 4, head at row 16.
constexpr Position StartSegment(int i) {
    return {100, 375 + CellSize * i};
}

}  // namespace quorrel
