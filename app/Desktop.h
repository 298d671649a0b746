// How the game settles into the desktop it runs on: where saves and cues live, where the window
// goes on the screen and the icon it shows, Qt's own dialog texts in Chinese, and whether there
// is a font to show them.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

class QIcon;
class QWidget;

namespace quorrel {
class PlayArea;
}

namespace quorrel {

// The folder both file dialogs start in. A "saves" folder beside the executable wins when it
// exists (a build tree or a portable copy); otherwise the player's data folder,
// $XDG_DATA_HOME/quorrel/saves (~/.local/share/quorrel/saves by default), made on first use.
QString SavesFolder(const QString& programFolder);

// The folder the sound cues are read from: "sounds" in `workingDir` when there is one (a game
// started from its own folder, a build tree, a portable copy), otherwise `installed`, the
// cues the package put in its data folder. "sounds" again when neither exists, so that the
// missing cues are reported under the name the player knows.
QString CueFolder(const QString& workingDir, const QString& installed);

// Whether fontconfig knows any face for Simplified Chinese; without one every text of the
// game is a row of empty boxes.
bool HasChineseFont();

// The program's icon in every drawn size, 16 to 256 px, for the window and the About box.
QIcon WindowIcon();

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

// Makes zh_CN the default locale and loads Qt's own zh_CN translation, so that file dialogs
// and message boxes read as the rest of the game whatever the system's locale. False when the
// translation is not installed (the dialogs' words stay English).
bool LoadQtChinese();

}  // namespace quorrel
