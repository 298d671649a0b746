// The main window: owns every component, wires the menu, and hands each command to the game.
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QSet>
#include <functional>
#include <memory>

#include "DXDraw.h"
#include "DXInput.h"
#include "FileDialog.h"
#include "Game.h"
#include "LevelSwitch.h"
#include "MonotonicClock.h"
#include "PictureList.h"
#include "RandomSource.h"
#include "SoundCues.h"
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
};

class TMainForm final : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(const MainFormOptions& options = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Components, in the order they are made.
    QMenuBar* MainMenu;
    QMenu* NGame;
    QAction* NNew;
    QAction* NQuit;
    QAction* N6;
    QMenu* NSound;
    QAction* NSoundOn;
    QAction* NSoundOff;
    QAction* NAbout;
    PictureList DXImageList;
    quorrel::DXDraw* DXDraw;
    SteadyClock TimerClock;
    TickTimer DXTimer;
    QAction* NLevel;
    QAction* N8;
    QAction* NSave;
    QAction* NLoad;
    FileDialog OpenDialog{FileDialog::Mode::Open};
    FileDialog SaveDialog{FileDialog::Mode::Save};
    quorrel::DXInput DXInput;

    // The game and the ports that are not components of their own.
    SoundCues Sounds;
    WindowCaption Title{*this};
    MenuSwitch LevelAdvance;
    SeededRandom Random;
    Game TheGame;
    TFormAbout* FormAbout = nullptr;  // set only while the About box is open
    QSet<QMenu*> OpenMenus;           // menus of the bar open now; play holds while any is

    // Command handlers.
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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormClose();
    void BuildMenu();
    void OnFocusWindowChanged();
    void MenuOpened(QMenu* menu, bool open);
    void Wire(QAction* item, void (TMainForm::*handler)());
    void BringToFront();
};

}  // namespace quorrel
