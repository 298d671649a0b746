// Main window: components, menu wiring and command handlers. The rules live in Game.
// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>
#include <chrono>

#include "Desktop.h"
#include "ErrorReport.h"
#include "KeyEvents.h"
#include "MenuBarStyle.h"
#include "NoMaximise.h"
#include "ProgressFile.h"
#include "SavesFolder.h"
#include "UnitFormAbout.h"
#include "WaylandKeyboardServer.h"
#include "WindowIcon.h"
#include "XlibKeyboardServer.h"

namespace quorrel {

bool MenuSwitch::Checked() const {
    return Item && Item->isChecked();
}

namespace {
std::unique_ptr<ControllerInput> MakeController(bool use) {
    return use ? std::make_unique<ControllerInput>() : nullptr;
}

// The display server's key map where there is one (X11, Wayland); the application's key
// events elsewhere.
std::unique_ptr<KeySource> MakeKeys() {
    if (auto x11 = MakeX11KeySource()) return x11;
    if (auto wayland = MakeWaylandKeySource()) return wayland;
    return std::make_unique<KeyEventSource>();
}
}  // namespace

TMainForm::TMainForm(const MainFormOptions& options, QWidget* parent)
    : QMainWindow(parent),
      MainMenu(new QMenuBar(this)),
      NGame(new QMenu(QStringLiteral("游戏(&G)"), MainMenu)),
      NNew(new QAction(QStringLiteral("开始(&N)"), this)),
      NQuit(new QAction(QStringLiteral("退出(&Q)"), this)),
      N6(new QAction(this)),
      NSound(new QMenu(QStringLiteral("音效"), NGame)),
      NSoundOn(new QAction(QStringLiteral("开"), this)),
      NSoundOff(new QAction(QStringLiteral("关"), this)),
      NAbout(new QAction(QStringLiteral("关于(&A)"), this)),
      TimerClock(options.Clock ? *options.Clock : TheSteadyClock()),
      DXDraw(new PlayArea(DXImageList, this, TimerClock, options.PaceWait)),
      DXTimer(TimerClock, this),
      NLevel(new QAction(QStringLiteral("允许过关"), this)),
      N8(new QAction(this)),
      NSave(new QAction(QStringLiteral("储存进度(&S)"), this)),
      NLoad(new QAction(QStringLiteral("读取进度(&R)"), this)),
      DXInput([this] { return isActiveWindow(); }, MakeKeys(),
              MakeController(options.UseController)),
      Sounds(options.SoundFolder),
      TheGame(GamePorts{DXDraw->Screen(), Sounds, Title, DXTimer, LevelAdvance, Random, DXInput}) {
    setObjectName(QStringLiteral("MainForm"));
    LevelAdvance.Item = NLevel;
    BuildMenu();
    setCentralWidget(DXDraw);
    Title.ShowStart();
    // Fixed size with a minimise box and no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    RefuseMaximise(*this);
    // The window is exactly the menu bar over the play area, and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The designed top-left corner of the window, moved only as far as it takes to fit on screen.
    constexpr QPoint DesignedPosition{488, 148};
    PlaceOnScreen(*this, DXDraw, DesignedPosition, options.AvailableArea);
    DXDraw->setFocus();

    DXTimer.OnTimer = [this](int lag) { Guarded([&] { DXTimerTimer(lag); }); };
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TMainForm::OnFocusWindowChanged);
    FormCreate();
}

TMainForm::~TMainForm() {
    DXTimer.SetEnabled(false);
}

void TMainForm::Wire(QAction* item, void (TMainForm::*handler)()) {
    connect(item, &QAction::triggered, this,
            [this, handler] { Guarded([&] { (this->*handler)(); }); });
}

void TMainForm::BuildMenu() {
    // A lone Alt tap leaves the arrow keys to the game; Alt plus an access key still works.
    MainMenu->setStyle(new MenuBarStyle(MainMenu));
    setMenuBar(MainMenu);
    N6->setSeparator(true);
    N8->setSeparator(true);
    for (QAction* a : {NSoundOn, NSoundOff, NLevel}) a->setCheckable(true);
    NSoundOn->setChecked(true);
    NLevel->setChecked(true);
    NSound->addAction(NSoundOn);
    NSound->addAction(NSoundOff);
    NGame->addAction(NNew);
    NGame->addAction(N6);
    NGame->addMenu(NSound);
    NGame->addAction(NLevel);
    NGame->addAction(N8);
    NGame->addAction(NSave);
    NGame->addAction(NLoad);
    MainMenu->addMenu(NGame);
    MainMenu->addAction(NAbout);  // act when clicked, no submenu
    MainMenu->addAction(NQuit);

    Wire(NNew, &TMainForm::NNewClick);
    Wire(NQuit, &TMainForm::NQuitClick);
    Wire(NSoundOn, &TMainForm::NSoundOnClick);
    Wire(NSoundOff, &TMainForm::NSoundOffClick);
    // Qt flips a checkable item before `triggered`; undo that so NLevelClick does the flip.
    connect(NLevel, &QAction::triggered, this, [this](bool checked) {
        NLevel->setChecked(!checked);
        Guarded([&] { NLevelClick(); });
    });
    Wire(NSave, &TMainForm::NSaveClick);
    Wire(NLoad, &TMainForm::NLoadClick);
    Wire(NAbout, &TMainForm::NAboutClick);

    // Play holds while any menu is open, as the player cannot steer from there.
    for (QMenu* menu : {NGame, NSound}) {
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { MenuOpened(menu, true); });
        connect(menu, &QMenu::aboutToHide, this, [this, menu] { MenuOpened(menu, false); });
    }
}

void TMainForm::MenuOpened(QMenu* menu, bool open) {
    if (open)
        OpenMenus.insert(menu);
    else
        OpenMenus.remove(menu);
    DXTimer.SetPaused(!OpenMenus.isEmpty());
}

QString TMainForm::SavesFolder() {
    return quorrel::SavesFolder(QCoreApplication::applicationDirPath());
}

void TMainForm::FormCreate() {
    const QString saves = SavesFolder();
    OpenDialog.InitialDir = saves;
    SaveDialog.InitialDir = saves;
    // No palette to set up here: a 256-colour desktop would take its palette from the pictures,
    // but Qt draws in true colour on every display it supports.
    NSoundOnClick();
    Random.Seed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                      std::chrono::system_clock::now().time_since_epoch().count()));
}

void TMainForm::NNewClick() {
    // The pictures are decoded when play first needs them (a window that has shown no game
    // holds none), here rather than in the first tick, which would come that much late.
    DXImageList.Load();
    TheGame.NewGame();
}

void TMainForm::NQuitClick() {
    close();
}

void TMainForm::NSoundOnClick() {
    TheGame.SoundOn = true;
    NSoundOn->setChecked(true);
    NSoundOff->setChecked(false);
}

void TMainForm::NSoundOffClick() {
    TheGame.SoundOn = false;
    NSoundOn->setChecked(false);
    NSoundOff->setChecked(true);
}

void TMainForm::DXTimerTimer(int /*lagCount: one call moves one cell, however late*/) {
    TheGame.Tick();
    // Within a tick only game over stops the timer. A game-over frame that a cancelled dialog
    // set going again can play on at the next tick, which then says the game is not over.
    DXDrawStatus.ShowOver(!DXTimer.Enabled());
}

void TMainForm::NLevelClick() {
    NLevel->setChecked(!NLevel->isChecked());
}

void TMainForm::NSaveClick() {
    DXTimer.SetEnabled(false);
    const bool chosen = SaveDialog.Execute(this);
    BringToFront();
    // A failure throws out of here, leaving the timer off until Start or a later command.
    if (chosen)
        progress::Save(SaveDialog.FileName.toStdString(), TheGame.State, DXTimer.Interval());
    DXTimer.SetEnabled(true);
}

void TMainForm::NLoadClick() {
    DXTimer.SetEnabled(false);
    const bool chosen = OpenDialog.Execute(this);
    BringToFront();
    if (chosen) {
        const progress::SavedGame saved = progress::Load(OpenDialog.FileName.toStdString());
        int32_t interval = DXTimer.Interval();
        progress::Apply(saved, TheGame.State, interval);
        DXTimer.SetInterval(interval);
    }
    DXImageList.Load();  // as for Start: play goes on from here
    DXTimer.SetEnabled(true);
}

void TMainForm::NAboutClick() {
    TFormAbout box(this);
    FormAbout = &box;
    box.exec();
    FormAbout = nullptr;
    BringToFront();
}

void TMainForm::BringToFront() {
    raise();
    activateWindow();
}

void TMainForm::FormClose() {
    setAttribute(Qt::WA_DeleteOnClose);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The native window exists from here on; its first expose paints the first frame.
    if (!StartedAfterFirstFrame && windowHandle()) windowHandle()->installEventFilter(this);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle()) {
        const bool exposed = event->type() == QEvent::Expose && windowHandle()->isExposed();
        // A window the window manager maps minimised is not exposed until it is restored, and
        // its task-bar entry shows the icon meanwhile.
        const bool minimised = event->type() == QEvent::WindowStateChange &&
                               (windowHandle()->windowStates() & Qt::WindowMinimized);
        if (exposed || minimised) {
            watched->removeEventFilter(this);
            // Queued behind this expose, whose handling paints and flushes the first frame.
            QTimer::singleShot(0, this, &TMainForm::AfterFirstFrame);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::AfterFirstFrame() {
    if (StartedAfterFirstFrame) return;
    StartedAfterFirstFrame = true;
    // Set before the window is mapped, every size of the icon is decoded and sent as pixels
    // ahead of the map, and the window manager reads them all before it shows the window.
    setWindowIcon(WindowIcon());
    DXInput.StartController();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TMainForm::OnFocusWindowChanged() {
    // Ticks go on behind our own dialogs and pause only when none of our windows is active.
    // Keys need nothing here: the snapshot reads them cleared while this window is not in front.
    DXTimer.SetActive(QGuiApplication::focusWindow() != nullptr);
}

}  // namespace quorrel
