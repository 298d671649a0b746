// Steering keys as they are physically held, read from a display server's key map (the X
// server's, or the one the Wayland compositor sends): the server's key events keep a key map
// of our own, and the server's key map itself is asked for whenever those events may have
// missed something, so that a key counts exactly while it is down, wherever its events went.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "KeySource.h"

namespace quorrel {

// The two questions asked of the display server. Keycodes are numbered as X numbers them
// (evdev code + 8), which is also xkbcommon's numbering.
struct KeyboardServer {
    virtual ~KeyboardServer() = default;
    // One bit per keycode, bit (k % 8) of byte (k / 8), set while that key is down.
    virtual std::array<uint8_t, 32> Keymap() = 0;
    // Every (keycode, keysym) pair of the keyboard mapping, over all groups and levels.
    virtual std::vector<std::pair<uint8_t, uint32_t>> Mapping() = 0;
};

class KeyMapSource final : public KeySource {
public:
    explicit KeyMapSource(std::unique_ptr<KeyboardServer> server) : Server(std::move(server)) {}

    // The keyboard mapping changed: the keycodes are looked up again at the next snapshot.
    void MappingChanged() { Stale = true; }

    // A key event of the connection, for any of our windows or popups.
    void KeyChanged(uint8_t keycode, bool down);
    // Keyboard focus moved (another program, a grab for a popup or by another program, the
    // window manager): events may have gone elsewhere meanwhile, so the next snapshot asks
    // the server. Every keyboard grab moves the focus, so while we keep it every key event
    // reaches us.
    void FocusChanged() { Unsure = true; }

    // Asks the server for its key map only when our own map may be wrong: after a focus
    // change. In play, keys held or not, that is no round trip at all, so a tick wakes
    // nothing else.
    DirectionStates Held() override;

private:
    void Remap();
    unsigned Directions() const;  // bits (1 << direction) of the steering keys down in Down

    std::unique_ptr<KeyboardServer> Server;
    bool Stale = true;                  // the mapping must be read again
    bool Unsure = true;                 // Down must be read again from the server
    std::array<uint8_t, 32> Down{};     // one bit per keycode, as the server's key map
    std::array<uint8_t, 256> Steers{};  // keycode -> bit (1 << direction) of each state it sets
};

// An adapter that calls back on key, focus and mapping events, wired to the source that owns
// it. The source owns the server, so the callbacks never outlive what they call.
template <class Server>
std::unique_ptr<KeyMapSource> WatchedKeyMap(std::unique_ptr<Server> server) {
    Server* watch = server.get();
    auto keys = std::make_unique<KeyMapSource>(std::move(server));
    watch->OnMappingChanged = [k = keys.get()] { k->MappingChanged(); };
    watch->OnKey = [k = keys.get()](uint8_t code, bool down) { k->KeyChanged(code, down); };
    watch->OnFocus = [k = keys.get()] { k->FocusChanged(); };
    return keys;
}

}  // namespace quorrel
