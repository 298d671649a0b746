// Whether the desktop has a font for the game's Chinese texts.
// SPDX-License-Identifier: MIT
#pragma once

namespace quorrel {

// Whether fontconfig knows any face for Simplified Chinese; without one every text of the
// game is a row of empty boxes.
bool HasChineseFont();

}  // namespace quorrel
