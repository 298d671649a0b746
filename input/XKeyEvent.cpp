// Decoding raw X events by the protocol's numbers, so that it builds and is tested without
// the X headers or a server.
// SPDX-License-Identifier: MIT
#include "XKeyEvent.h"

namespace quorrel {

namespace {
// Core event codes and XKB event kinds (X11/X.h, X11/extensions/XKB.h).
constexpr int KeyPress = 2, KeyRelease = 3, FocusIn = 9, FocusOut = 10, MappingNotify = 34;
constexpr uint8_t XkbNewKeyboardNotify = 0, XkbMapNotify = 1;
}  // namespace

XKeyEvent DecodeXEvent(const uint8_t* event, int xkbEventBase) {
    const int kind = event[0] & 0x7f;  // the top bit marks an event sent by another client
    switch (kind) {
        case KeyPress:
            return {XKeyEvent::KeyDown, event[1]};  // the keycode is the event's detail byte
        case KeyRelease:
            return {XKeyEvent::KeyUp, event[1]};
        case FocusIn:
        case FocusOut:
            return {XKeyEvent::Focus, 0};
        case MappingNotify:
            return {XKeyEvent::MappingChanged, 0};
        default:
            break;
    }
    if (xkbEventBase >= 0 && kind == xkbEventBase &&
        (event[1] == XkbNewKeyboardNotify || event[1] == XkbMapNotify))
        return {XKeyEvent::MappingChanged, 0};
    return {};
}

}  // namespace quorrel
