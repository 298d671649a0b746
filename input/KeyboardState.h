// Which steering keys are held, kept from press and release events.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>

#include "DirectionInput.h"

namespace quorrel {

class KeyboardState {
public:
    // `qtKey` is a Qt::Key, `keypad` says the event has Qt::KeypadModifier, `keysym` is its
    // native virtual key (0 where none; see DirectionOfKey). `scanCode` names the physical key
    // (0 where the platform gives none), so that a keypad key released after NumLock changed
    // still matches its press.
    void Press(int qtKey, bool keypad, uint32_t keysym, uint32_t scanCode, bool autoRepeat);
    void Release(int qtKey, bool keypad, uint32_t scanCode, bool autoRepeat);
    void Clear() { Held.clear(); }
    DirectionStates States() const;

private:
    static uint64_t KeyId(int qtKey, bool keypad, uint32_t scanCode);
    std::map<uint64_t, uint8_t> Held;  // physical key -> direction it was pressed as
};

}  // namespace quorrel
