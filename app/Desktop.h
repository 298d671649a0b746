// Where the main window goes on the screen: at its designed place, moved just enough to fit.
// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QRect>
#include <functional>

class QWidget;

namespace quorrel {
class PlayArea;
}

namespace quorrel {

// The top-left corner for a window frame of `frame` size that wants to sit at `designed`: kept
// when the whole frame fits in `available`, otherwise moved just enough to fit, and to the
// area's top-left corner along a side where the frame is larger than the area.
QPoint FitFrame(QPoint designed, QSize frame, const QRect& available);

// Places `window` at `designed`, fitted to the available area of its screen (or of `available`
// when given, for tests), and fits it again whenever the window manager's frame around it
// changes size: the frame is known only once the window is mapped. `play`, the window's play
// area, is drawn at the scale that lets the window fit (FitWindow).
void PlaceOnScreen(QWidget& window, PlayArea* play, QPoint designed,
                   std::function<QRect()> available = {});

}  // namespace quorrel
