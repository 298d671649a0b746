// Port: the off-screen back surface that each tick composes and then presents.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "GameState.h"

namespace quorrel {

// Picture indices of the picture list.
inline constexpr int SegmentPicture = 0;     // 25 x 25, colour key dark green 0x008000
inline constexpr int FoodPicture = 1;        // 25 x 25, colour key pure red
inline constexpr int BackgroundPicture = 2;  // the whole surface, opaque

// The surface is the grid of cells and a strip that belongs to no cell: two columns of pixels
// right of the last column and one row below the last row (walls are tested on cells, so
// nothing ever stands there).
inline constexpr int SurfaceRightMargin = 2;   // pixels
inline constexpr int SurfaceBottomMargin = 1;  // pixels
inline constexpr int SurfaceWidth = Columns * CellSize + SurfaceRightMargin;
inline constexpr int SurfaceHeight = Rows * CellSize + SurfaceBottomMargin;

struct TextStyle {
    std::string_view Font;  // family name, e.g. "Arial"
    int PointSize = 0;      // typographic points at 96 dpi
    uint32_t Rgb = 0;       // 0xRRGGBB
};

struct Surface {
    virtual ~Surface() = default;
    // Fill the whole back surface with black.
    virtual void Clear() = 0;
    // Copy picture `picture` with its top-left at (x, y), honouring its colour key and
    // clipped to the surface; a picture wholly outside draws nothing.
    virtual void Draw(int picture, int32_t x, int32_t y) = 0;
    // Write UTF-8 `text` with its top-left at (x, y), glyphs only (no background box).
    virtual void WriteText(int32_t x, int32_t y, std::string_view text, const TextStyle& style) = 0;
    // Show the back surface in the window; may wait for the display's next refresh.
    virtual void Present() = 0;
};

}  // namespace quorrel
