// Keysym bindings of the steering keys and the key-map reading behind X11Keyboard.
#include "X11Keyboard.h"

#include "GameState.h"

namespace quorrel {

namespace {
// Keysym values as the X protocol defines them (X11/keysymdef.h), so that this file builds
// without the X headers.
constexpr uint32_t XkLeft = 0xff51, XkUp = 0xff52, XkRight = 0xff53, XkDown = 0xff54;
constexpr uint32_t XkKpLeft = 0xff96, XkKpUp = 0xff97, XkKpRight = 0xff98, XkKpDown = 0xff99;
constexpr uint32_t XkKp2 = 0xffb2, XkKp4 = 0xffb4, XkKp6 = 0xffb6, XkKp8 = 0xffb8;
}  // namespace

uint8_t X11Keyboard::DirectionOfKeysym(uint32_t keysym) {
    switch (keysym) {
        case 'k':
        case 'K':
        case XkUp:
        case XkKpUp:
        case XkKp8:
            return DirUp;
        case 'j':
        case 'J':
        case XkDown:
        case XkKpDown:
        case XkKp2:
            return DirDown;
        case 'h':
        case 'H':
        case XkLeft:
        case XkKpLeft:
        case XkKp4:
            return DirLeft;
        case 'l':
        case 'L':
        case XkRight:
        case XkKpRight:
        case XkKp6:
            return DirRight;
        default:
            return 0;
    }
}

void X11Keyboard::Remap() {
    Steers.fill(0);
    for (const auto& [keycode, keysym] : Server->Mapping())
        if (const uint8_t dir = DirectionOfKeysym(keysym)) Steers[keycode] |= uint8_t(1u << dir);
    Stale = false;
}

void X11Keyboard::KeyChanged(uint8_t keycode, bool down) {
    const uint8_t bit = uint8_t(1u << (keycode % 8));
    if (down) {
        Down[keycode / 8] |= bit;
    } else {
        // Without detectable auto-repeat the server sends each repeat as a release and a
        // press; the next snapshot asks which it was.
        Down[keycode / 8] &= uint8_t(~bit);
        Unsure = true;
    }
}

unsigned X11Keyboard::Directions() const {
    unsigned bits = 0;
    for (unsigned k = 0; k < 256; ++k)
        if (Down[k / 8] & (1u << (k % 8))) bits |= Steers[k];
    return bits;
}

DirectionStates X11Keyboard::Held() {
    if (Stale) Remap();
    if (Unsure || Directions() != 0) {
        Down = Server->Keymap();
        Unsure = false;
    }
    const unsigned bits = Directions();
    return {(bits & (1u << DirUp)) != 0, (bits & (1u << DirDown)) != 0,
            (bits & (1u << DirLeft)) != 0, (bits & (1u << DirRight)) != 0};
}

}  // namespace quorrel
