// The Wayland adapter: the keyboard of the seat the game's surfaces are on, as a key source.
// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "KeySource.h"

struct wl_display;

namespace quorrel {

// Null where Qt does not run on Wayland. Binds a wl_keyboard of its own on Qt's connection,
// so that the keys held when our surface gets focus count, as Qt's key events do not say.
std::unique_ptr<KeySource> MakeWaylandKeySource();
// The same on any connection; its events come with the connection's default queue.
std::unique_ptr<KeySource> MakeWaylandKeySource(wl_display* display);

}  // namespace quorrel
