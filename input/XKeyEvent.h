// What a raw X event of Qt's connection means for the steering key map, read from its bytes.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace quorrel {

struct XKeyEvent {
    enum Kind { Other, KeyDown, KeyUp, Focus, MappingChanged };
    Kind What = Other;
    uint8_t Keycode = 0;  // for KeyDown and KeyUp
};

// `event` is an xcb event (32 bytes at least); `xkbEventBase` the XKEYBOARD extension's
// first event code, or -1 without it. Key events count for any of our windows and popups;
// a mapping change is either the core MappingNotify or XKB's new-keyboard and map events
// (Qt selects the latter, and setxkbmap or xmodmap may send either).
XKeyEvent DecodeXEvent(const uint8_t* event, int xkbEventBase);

}  // namespace quorrel
