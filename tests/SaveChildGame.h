// The game that save_child saves for a score, shared with the tests that check its files.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "GameState.h"

namespace quorrel::testing {

// Scores from here up give a worm of all its segments far outside the field, whose text is
// longer than a page of 4096 bytes; no game played reaches such values.
inline constexpr int32_t LongScore = 1000000;

// A worm as long as the score's last digit plus one, so that two saves differ in length as
// well as in content; a long one whose segments differ with the score.
inline GameState ChildGame(int32_t score) {
    GameState s;
    s.Score = score;
    s.Level = 1;
    s.Direction = 4;
    if (score >= LongScore) {
        s.WormLength = MaxSegments;
        for (int i = 1; i <= s.WormLength; ++i)
            s.Worm[i] = {-1000000000 - score % 1000 * 1000 - i, -2000000000 + i};
        return s;
    }
    s.WormLength = static_cast<uint8_t>(score % 10 + 1);
    for (int i = 1; i <= s.WormLength; ++i) s.Worm[i] = {250 - 25 * i, 275};
    return s;
}

}  // namespace quorrel::testing
