// Where a snapshot reads the steering keys from: the keyboard as it is at that instant.
// SPDX-License-Identifier: MIT
#pragma once

#include "DirectionInput.h"

namespace quorrel {

struct KeySource {
    virtual ~KeySource() = default;
    // The direction states of the keys held down now.
    virtual DirectionStates Held() = 0;
};

}  // namespace quorrel
