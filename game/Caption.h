// Port: the main window's caption, the only place score and level are shown.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace quorrel {

struct Caption {
    virtual ~Caption() = default;
    // The fixed caption of a fresh window and of every new game.
    virtual void ShowStart() = 0;
    // The caption shown once food has been eaten.
    virtual void ShowRunning(int32_t score, uint8_t level) = 0;
};

}  // namespace quorrel
