// The Xlib adapter: the keyboard of the X server the program runs on, as a key source.
// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "KeySource.h"

namespace quorrel {

// Null where there is no X11 connection (Wayland, offscreen) or the build has no X11.
std::unique_ptr<KeySource> MakeX11KeySource();

}  // namespace quorrel
