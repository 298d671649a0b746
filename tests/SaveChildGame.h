// The game that save_child saves for a score, shared with the tests that check its files.
#pragma once

#include <cstdint>

#include "GameState.h"

namespace quorrel::testing {

// A worm as long as the score's last digit plus one, so that two saves differ in length as
// well as in content.
inline GameState ChildGame(int32_t score) {
    GameState s;
    s.Score = score;
    s.Level = 1;
    s.WormLength = static_cast<uint8_t>(score % 10 + 1);
    s.Direction = 4;
    for (int i = 1; i <= s.WormLength; ++i) s.Worm[i] = {250 - 25 * i, 275};
    return s;
}

}  // namespace quorrel::testing
