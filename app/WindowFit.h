// The scale the play area is drawn at and the window's size and place on a given screen.
// SPDX-License-Identifier: MIT
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace quorrel {

struct WindowFit {
    qreal Scale = 1;  // device pixels per design pixel of the play area
    QSize PlayArea;   // the play area in logical pixels
    QRect Frame;      // the whole window, frame included, in logical pixels
};

// Fits the window into `available` (logical pixels) on a screen of `devicePixelRatio` device
// pixels per logical pixel. `chrome` is what the window adds round the play area in logical
// pixels: the frame's margins, with the menu bar added to the top. The play area keeps the
// screen's own scale when the window fits at it; otherwise it takes the largest whole number of
// device pixels per design pixel at which it fits, never fewer than one. A window too large
// even then is placed at the area's top-left corner, so that its title bar and menu stay
// reachable; otherwise at `designed`, moved just far enough to fit.
WindowFit FitWindow(const QRect& available, qreal devicePixelRatio, const QMargins& chrome,
                    QPoint designed);

}  // namespace quorrel
