// The steering key bindings, one table read by every key source: Qt key events and the
// keysyms of the display server's key map.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

namespace quorrel {

struct KeyBinding {
    uint32_t Keysym;    // as the X protocol and xkbcommon number them (X11/keysymdef.h)
    int QtKey;          // the Qt::Key a key event reports for it
    bool Keypad;        // the Qt key counts only with Qt::KeypadModifier (the digits)
    uint8_t Direction;  // DirUp..DirRight from GameState.h
};

// vi-style letters, the cursor keys and the numeric keypad with NumLock on (KP_8) and off
// (KP_Up): both keysyms sit on the same key, so the keypad steers either way.
std::span<const KeyBinding> SteeringBindings();

// The direction a keysym steers, or 0. Upper-case letters count as their lower case.
uint8_t DirectionOfKeysym(uint32_t keysym);

// The direction a Qt key event steers, or 0. `keysym` is the event's native virtual key (0
// where the platform gives none): it decides where it is known, since Qt on Wayland reports
// keypad 8 with NumLock on as a plain Qt::Key_8. Without it the keypad flag tells the keypad
// digits from those of the main row, which do not steer.
uint8_t DirectionOfKey(int qtKey, bool keypad, uint32_t keysym);

}  // namespace quorrel
