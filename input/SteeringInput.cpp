// Merges the keyboard and controller states into one snapshot.
// SPDX-License-Identifier: MIT
#include "SteeringInput.h"

namespace quorrel {

DirectionStates SteeringInput::Snapshot() {
    DirectionStates pad = Controller ? Controller->Read() : DirectionStates{};
    if (IsActive && !IsActive()) return {};
    if (!Keys) return pad;
    const DirectionStates keys = Keys->Held();
    pad.Up |= keys.Up;
    pad.Down |= keys.Down;
    pad.Left |= keys.Left;
    pad.Right |= keys.Right;
    return pad;
}

}  // namespace quorrel
