// The window caption texts that carry score and level.
#pragma once

#include <QString>
#include <cstdint>

namespace quorrel {

// Shown by a fresh window and by every new game (half-width colon).
QString StartCaption();
// Shown from the first food on (edition word and full-width colon differ from the start).
QString RunningCaption(int32_t score, uint8_t level);

}  // namespace quorrel
