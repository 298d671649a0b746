// The texts that carry score and level: the window caption's, and the play area's for a
// screen reader.
// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <cstdint>

namespace quorrel {

// Shown by a fresh window and by every new game (half-width colon).
QString StartCaption();
// Shown from the first food on (edition word and full-width colon differ from the start).
QString RunningCaption(int32_t score, uint8_t level);

// The play area's accessible name.
QString PlayAreaName();
// The play area's accessible description: the score and level the caption carries, led by
// the game's end once it is over.
QString PlayAreaDescription(int32_t score, uint8_t level, bool over);

}  // namespace quorrel
