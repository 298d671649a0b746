// Keeps a fixed-size window out of the maximised and full-screen states.
// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace quorrel {

// Qt's own Wayland frame (the one GNOME gets, as mutter draws no frames for Wayland clients)
// offers maximise whatever the window's flags, and the compositor grants it: the window
// keeps its size but jumps to the screen's corner. So a maximised or full-screen state is
// taken back the moment it arrives, and the compositor puts the window back where it was.
void RefuseMaximise(QWidget& window);

}  // namespace quorrel
