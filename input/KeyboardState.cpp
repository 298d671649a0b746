// Which steering keys are held, kept from press and release events.
// SPDX-License-Identifier: MIT
#include "KeyboardState.h"

#include "GameState.h"
#include "KeyBindings.h"

namespace quorrel {

// Scan codes fit in 32 bits and the fallback sets bit 40, so the two kinds of id never collide.
uint64_t KeyboardState::KeyId(int qtKey, bool keypad, uint32_t scanCode) {
    if (scanCode != 0) return scanCode;
    return (uint64_t{1} << 40) | (uint64_t{keypad} << 33) | static_cast<uint32_t>(qtKey);
}

void KeyboardState::Press(int qtKey, bool keypad, uint32_t keysym, uint32_t scanCode,
                          bool autoRepeat) {
    if (autoRepeat) return;
    const uint8_t dir = DirectionOfKey(qtKey, keypad, keysym);
    // Keyed by physical key: with K and Up both held, releasing one leaves the other's entry, and
    // up stays held.
    if (dir != 0) Held[KeyId(qtKey, keypad, scanCode)] = dir;
}

void KeyboardState::Release(int qtKey, bool keypad, uint32_t scanCode, bool autoRepeat) {
    if (autoRepeat) return;
    Held.erase(KeyId(qtKey, keypad, scanCode));  // a release with no press changes nothing
}

// Opposite directions are not cancelled out; holding H and L reports both Left and Right.
DirectionStates KeyboardState::States() const {
    DirectionStates s;
    for (const auto& [id, dir] : Held) {
        s.Up |= dir == DirUp;
        s.Down |= dir == DirDown;
        s.Left |= dir == DirLeft;
        s.Right |= dir == DirRight;
    }
    return s;
}

}  // namespace quorrel
