// Steering key bindings: vi-style letters, the cursor keys and the numeric keypad.
#include "KeyboardState.h"

#include <Qt>

#include "GameState.h"

namespace quorrel {

uint8_t KeyboardState::DirectionOf(int qtKey, bool keypad) {
    switch (qtKey) {
        // With NumLock off the keypad sends cursor keys, which land here as well.
        case Qt::Key_K:
        case Qt::Key_Up:
            return DirUp;
        case Qt::Key_J:
        case Qt::Key_Down:
            return DirDown;
        case Qt::Key_H:
        case Qt::Key_Left:
            return DirLeft;
        case Qt::Key_L:
        case Qt::Key_Right:
            return DirRight;
        default:
            break;
    }
    if (!keypad) return 0;  // the digits on the main row do not steer
    switch (qtKey) {
        case Qt::Key_8:
            return DirUp;
        case Qt::Key_2:
            return DirDown;
        case Qt::Key_4:
            return DirLeft;
        case Qt::Key_6:
            return DirRight;
        default:
            return 0;
    }
}

uint64_t KeyboardState::KeyId(int qtKey, bool keypad, uint32_t scanCode) {
    if (scanCode != 0) return scanCode;
    return (uint64_t{1} << 40) | (uint64_t{keypad} << 33) | static_cast<uint32_t>(qtKey);
}

void KeyboardState::Press(int qtKey, bool keypad, uint32_t scanCode, bool autoRepeat) {
    if (autoRepeat) return;
    const uint8_t dir = DirectionOf(qtKey, keypad);
    if (dir != 0) Held[KeyId(qtKey, keypad, scanCode)] = dir;
}

void KeyboardState::Release(int qtKey, bool keypad, uint32_t scanCode, bool autoRepeat) {
    if (autoRepeat) return;
    Held.erase(KeyId(qtKey, keypad, scanCode));  // a release with no press changes nothing
}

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
