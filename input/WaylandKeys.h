// The keys of a Wayland seat's keyboard kept as a key map: the keys held when one of our
// surfaces gets keyboard focus (wl_keyboard.enter's key array) and the key events after it,
// with the keymap the compositor sent read by xkbcommon. No connection here: the adapter in
// WaylandKeyboardServer feeds it the events.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "KeyMapSource.h"

struct xkb_context;
struct xkb_keymap;

namespace quorrel {

class WaylandKeys : public KeyboardServer {
public:
    WaylandKeys();
    ~WaylandKeys() override;
    WaylandKeys(const WaylandKeys&) = delete;
    WaylandKeys& operator=(const WaylandKeys&) = delete;

    // The keymap event's text (XKB text format v1). False where xkbcommon refuses it; the
    // mapping before it stays.
    bool SetKeymap(std::string_view text);
    // One of our surfaces got keyboard focus with these keys (evdev codes) already down.
    void Enter(std::span<const uint32_t> evdevKeys);
    // Focus went elsewhere: no release of a key held now will reach us, so none counts.
    void Leave();
    void Key(uint32_t evdevKey, bool down);

    std::array<uint8_t, 32> Keymap() override { return Down; }
    std::vector<std::pair<uint8_t, uint32_t>> Mapping() override;

    std::function<void()> OnMappingChanged;
    std::function<void(uint8_t keycode, bool down)> OnKey;
    std::function<void()> OnFocus;

private:
    xkb_context* Context;
    xkb_keymap* Map = nullptr;
    std::array<uint8_t, 32> Down{};  // by X keycode (evdev + 8), as KeyboardServer counts
};

}  // namespace quorrel
