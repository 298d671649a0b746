// How the game settles into the desktop it runs on: where saves live, where the window goes on
// the screen, and Qt's own dialog texts in Chinese.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;

namespace quorrel {

// The folder both file dialogs start in. A "saves" folder beside the executable wins when it
// exists (a build tree or a portable copy); otherwise the player's data folder,
// $XDG_DATA_HOME/quorrel/saves (~/.local/share/quorrel/saves by default), made on first use.
QString SavesFolder(const QString& programFolder);

// The top-left corner for a window frame of `frame` size that wants to sit at `designed`: kept
// when the whole frame fits in `available`, otherwise moved just enough to fit, and to the
// area's top-left corner along a side where the frame is larger than the area.
QPoint FitFrame(QPoint designed, QSize frame, const QRect& available);

// Places `window` at `designed`, fitted to the available area of its screen (or of `available`
// when given, for tests), and fits it again whenever the window manager's frame around it
// changes size: the frame is known only once the window is mapped.
void PlaceOnScreen(QWidget& window, QPoint designed, std::function<QRect()> available = {});

// Loads Qt's own zh_CN translation, so that file dialogs and message boxes read as the rest of
// the game whatever the locale. False when it is not installed (the dialogs stay English).
bool LoadQtChinese();

}  // namespace quorrel
