// A Wayland compositor inside the test's process: one seat whose keyboard the test plugs in,
// unplugs and types on, and one client connection to it over a socket pair.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wl_display;

namespace quorrel::fakes {

class FakeCompositor {
public:
    FakeCompositor();
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // The client's end, for the code under test.
    wl_display* Client() const { return ClientDisplay; }
    // Carries requests and events both ways until neither side has anything left to read.
    void Pump();

    // A capabilities event to every bound seat: with or without a keyboard.
    void PlugKeyboard(bool plugged);
    // Keyboards the client holds now (asked for and not yet released), and asked for in all.
    int LiveKeyboards() const;
    int KeyboardsAsked = 0;

    // Events to every live keyboard, as the compositor sends them; evdev codes. The keymap
    // also goes to each keyboard made later.
    void Keymap(const std::string& text);
    void Enter(const std::vector<uint32_t>& keys);
    void Leave();
    void Key(uint32_t key, bool down);
    // The seat's global goes away (the seat is unplugged as a whole).
    void RemoveSeat();

    struct Impl;

private:
    Impl* Self;
    wl_display* ClientDisplay = nullptr;
};

}  // namespace quorrel::fakes
