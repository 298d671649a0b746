// Reading the steering keys from a display server's key map.
// SPDX-License-Identifier: MIT
#include "KeyMapSource.h"

#include "GameState.h"
#include "KeyBindings.h"

namespace quorrel {

void KeyMapSource::Remap() {
    Steers.fill(0);
    for (const auto& [keycode, keysym] : Server->Mapping())
        if (const uint8_t dir = DirectionOfKeysym(keysym)) Steers[keycode] |= uint8_t(1u << dir);
    Stale = false;
}

void KeyMapSource::KeyChanged(uint8_t keycode, bool down) {
    const uint8_t bit = uint8_t(1u << (keycode % 8));
    // An auto-repeat the server sends as a release and a press comes as one pair, read and
    // handled together before any snapshot, so the key reads as held throughout.
    if (down)
        Down[keycode / 8] |= bit;
    else
        Down[keycode / 8] &= uint8_t(~bit);
}

unsigned KeyMapSource::Directions() const {
    unsigned bits = 0;
    for (unsigned k = 0; k < 256; ++k)
        if (Down[k / 8] & (1u << (k % 8))) bits |= Steers[k];
    return bits;
}

DirectionStates KeyMapSource::Held() {
    if (Stale) Remap();
    if (Unsure) {
        Down = Server->Keymap();
        Unsure = false;
    }
    const unsigned bits = Directions();
    return {(bits & (1u << DirUp)) != 0, (bits & (1u << DirDown)) != 0,
            (bits & (1u << DirLeft)) != 0, (bits & (1u << DirRight)) != 0};
}

}  // namespace quorrel
