// Steering keys read from the X server's key map at each snapshot, so that a key counts
// exactly while it is physically down, wherever its press and release events went.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "KeySource.h"

namespace quorrel {

// The two questions asked of the X server.
struct KeyboardServer {
    virtual ~KeyboardServer() = default;
    // One bit per keycode, bit (k % 8) of byte (k / 8), set while that key is down.
    virtual std::array<uint8_t, 32> Keymap() = 0;
    // Every (keycode, keysym) pair of the keyboard mapping, over all groups and levels.
    virtual std::vector<std::pair<uint8_t, uint32_t>> Mapping() = 0;
};

class X11Keyboard final : public KeySource {
public:
    explicit X11Keyboard(std::unique_ptr<KeyboardServer> server) : Server(std::move(server)) {}

    // The direction a keysym steers (DirUp..DirRight), or 0. The keypad counts with NumLock
    // on (KP_8) and off (KP_Up): both sit on the same key.
    static uint8_t DirectionOfKeysym(uint32_t keysym);

    // The keyboard mapping changed: the keycodes are looked up again at the next snapshot.
    void MappingChanged() { Stale = true; }

    DirectionStates Held() override;

private:
    void Remap();

    std::unique_ptr<KeyboardServer> Server;
    bool Stale = true;
    std::array<uint8_t, 256> Steers{};  // keycode -> bit (1 << direction) of each state it sets
};

}  // namespace quorrel
