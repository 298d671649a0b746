// The main window: owns every component, wires the menu, and hands each command to the game.
// SPDX-License-Identifier: MIT
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QSet>
#include <functional>
#include <memory>

#include "FileDialog.h"
#include "Game.h"
#include "LevelSwitch.h"
#include "MonotonicClock.h"
#include "PictureList.h"
#include "PlayArea.h"
#include "PlayAreaStatus.h"
#include "RandomSource.h"
#include "SoundCues.h"
#include "SteeringInput.h"
#include "TickTimer.h"
#include "WindowCaption.h"

class QAction;
class QMenu;
class QMenuBar;

namespace quorrel {

class TFormAbout;

// The allow-level-advance switch is the check mark of a menu item.
struct MenuSwitch final : LevelSwitch {
    QAction* Item = nullptr;
    bool Checked() const override;
};

struct MainFormOptions {
    bool UseController = true;             // off in tests that must not see real devices
    std::string SoundFolder = "sounds";    // relative to the working directory
    std::function<QRect()> AvailableArea;  // where the window may go; empty: its screen's
    // Time for the tick timer and the present pacing, and how a present waits for the next
    // refresh; tests step a clock of their own and record the waits. Null and empty: the
    // steady clock and a sleep, as for a player.
    const MonotonicClock* Clock = nullptr;
    PlayArea::PaceWait PaceWait;
};

class TMainForm final : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(const MainFormOptions& options = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Components, in the order they are made.
    QMenuBar* MainMenu;       // the menu bar
    QMenu* NGame;             // "游戏": the game menu
    QAction* NNew;            // Start a new game
    QAction* NQuit;           // Quit, on the bar itself
    QAction* N6;              // separator under Start
    QMenu* NSound;            // the sound submenu
    QAction* NSoundOn;        // sound on
    QAction* NSoundOff;       // sound off
    QAction* NAbout;          // the About box, on the bar itself
    PictureList DXImageList;  // segment, food and background pictures
    // The monotonic clock under the tick timer and the play area's pacing: the options' clock
    // or the steady one. Made before the play area, which keeps it.
    const MonotonicClock& TimerClock;
    PlayArea* DXDraw;   // the play area and its back surface
    TickTimer DXTimer;  // paces play; calls DXTimerTimer
    QAction* NLevel;    // the allow-level-advance switch
    QAction* N8;        // separator above save and load
    QAction* NSave;     // save progress
    QAction* NLoad;     // load progress
    FileDialog OpenDialog{FileDialog::Mode::Open};
    FileDialog SaveDialog{FileDialog::Mode::Save};
    SteeringInput DXInput;  // keyboard and controller, read once a tick

    // The game and the ports that are not components of their own. Members are built in the
    // order they are declared, and TheGame keeps references to DXDraw's surface, Sounds, Title,
    // DXTimer, LevelAdvance, Random and DXInput: it must stay declared after all of them.
    SoundCues Sounds;
    PlayAreaStatus DXDrawStatus{*DXDraw};  // what a screen reader hears of the play area
    WindowCaption Title{*this, DXDrawStatus};
    MenuSwitch LevelAdvance;
    SeededRandom Random;
    Game TheGame;
    TFormAbout* FormAbout = nullptr;  // set only while the About box is open
    QSet<QMenu*> OpenMenus;           // menus of the bar open now; play holds while any is

    // Command handlers, named after their component and event (NNewClick: NNew clicked).
    void FormCreate();
    void NNewClick();
    void NQuitClick();
    void NSoundOnClick();
    void NSoundOffClick();
    void DXTimerTimer(int lagCount);
    void NLevelClick();
    void NSaveClick();
    void NLoadClick();
    void NAboutClick();

    // The folder both file dialogs start in: "saves" beside the executable (never the working
    // directory) when that exists, else the player's data folder.
    static QString SavesFolder();

    // Whether the window has been on screen once and the work that waits for that is done.
    bool FirstFrameDone() const { return StartedAfterFirstFrame; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    void BuildMenu();
    void OnFocusWindowChanged();
    void MenuOpened(QMenu* menu, bool open);
    void Wire(QAction* item, void (TMainForm::*handler)());
    void BringToFront();
    // What the first frame does not show, done once it is on screen (or minimised): the window
    // icon, and the controller, which would also start by itself at the first tick.
    void AfterFirstFrame();
    bool StartedAfterFirstFrame = false;
};

}  // namespace quorrel
