// The part of a screen a Wayland window can reach, as the compositor itself measures it.
// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>

class QScreen;

namespace quorrel {

// The screen's available area in logical pixels, no larger than its Wayland output in surface
// coordinates (the output's mode over its scale). Qt takes a screen's size from xdg-output,
// which GNOME's default layout reports in device pixels: at output scale 2 a 1920 x 1080
// monitor is 1920 x 1080 to Qt, while a window has room for 960 x 540 there. Elsewhere, and
// where the output cannot be asked, the screen's available area as Qt has it.
QRect ReachableArea(QScreen& screen);

}  // namespace quorrel
