// The steering key bindings and the look-ups over them.
// SPDX-License-Identifier: MIT
#include "KeyBindings.h"

#include <Qt>

#include "GameState.h"

namespace quorrel {

namespace {
constexpr KeyBinding Bindings[] = {
    {'k', Qt::Key_K, false, DirUp},
    {'j', Qt::Key_J, false, DirDown},
    {'h', Qt::Key_H, false, DirLeft},
    {'l', Qt::Key_L, false, DirRight},
    {0xff52 /* Up */, Qt::Key_Up, false, DirUp},
    {0xff54 /* Down */, Qt::Key_Down, false, DirDown},
    {0xff51 /* Left */, Qt::Key_Left, false, DirLeft},
    {0xff53 /* Right */, Qt::Key_Right, false, DirRight},
    // NumLock off: Qt reports the keypad's arrows as cursor keys.
    {0xff97 /* KP_Up */, Qt::Key_Up, false, DirUp},
    {0xff99 /* KP_Down */, Qt::Key_Down, false, DirDown},
    {0xff96 /* KP_Left */, Qt::Key_Left, false, DirLeft},
    {0xff98 /* KP_Right */, Qt::Key_Right, false, DirRight},
    // NumLock on.
    {0xffb8 /* KP_8 */, Qt::Key_8, true, DirUp},
    {0xffb2 /* KP_2 */, Qt::Key_2, true, DirDown},
    {0xffb4 /* KP_4 */, Qt::Key_4, true, DirLeft},
    {0xffb6 /* KP_6 */, Qt::Key_6, true, DirRight},
};
}  // namespace

std::span<const KeyBinding> SteeringBindings() {
    return Bindings;
}

uint8_t DirectionOfKeysym(uint32_t keysym) {
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    for (const KeyBinding& b : Bindings)
        if (b.Keysym == keysym) return b.Direction;
    return 0;
}

uint8_t DirectionOfKey(int qtKey, bool keypad, uint32_t keysym) {
    if (keysym != 0) return DirectionOfKeysym(keysym);
    for (const KeyBinding& b : Bindings)
        if (b.QtKey == qtKey && (keypad || !b.Keypad)) return b.Direction;
    return 0;
}

}  // namespace quorrel
