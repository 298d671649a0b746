// The main window headless: menu, commands, dialogs, error boxes, keys, and the About box.
#include <fcntl.h>
#include <unistd.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QtTest>
#include <SDL.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "Desktop.h"
#include "ErrorReport.h"
#include "LinkLabel.h"
#include "ManualClock.h"
#include "ProgressFile.h"
#include "ScopedEnv.h"
#include "Unit1.h"
#include "UnitFormAbout.h"
#include "Watchdog.h"

using namespace quorrel;

namespace {

MainFormOptions Quiet() {
    MainFormOptions o;
    o.UseController = false;
    return o;
}

// Time stepped by hand for a window: its tick timer runs on this clock, and a present that
// would sleep for the next refresh moves the clock on instead, recording the wait. Declare it
// before the window, which keeps a reference to the clock.
struct SteppedTime {
    fakes::ManualClock Clock;
    std::vector<int64_t> Waits;  // nanoseconds
    MainFormOptions Options() {
        MainFormOptions o = Quiet();
        o.Clock = &Clock;
        o.PaceWait = [this](int64_t ns) {
            Waits.push_back(ns);
            Clock.Ns += ns;
        };
        return o;
    }
    // Moves time on by `ms` in small steps, running each tick as it falls due, as the timer's
    // wake-up would.
    void Run(TMainForm& form, int64_t ms) {
        for (int64_t t = 0; t < ms; t += 10) {
            Clock.AdvanceMs(10);
            form.DXTimer.Poll();
        }
    }
};

// Runs `step` on the next modal widget once it is up (file dialog, About box).
void WhenModal(std::function<void(QWidget*)> step) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            step(w);
        }
    });
    poll->start();
}

// Answers the next file dialog with `name` (relative to its folder or absolute), or cancels.
// The dialog fills its view from a worker thread and may clear the typed name meanwhile, so
// the answer is repeated until that dialog has closed.
void AnswerFileDialog(const QString& name) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    auto target = std::make_shared<QPointer<QFileDialog>>();
    auto attached = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, [poll, name, target, attached] {
        if (!*attached) {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            *target = dialog;
            *attached = true;
        }
        QFileDialog* dialog = target->data();
        if (!dialog || !dialog->isVisible()) {
            poll->stop();
            poll->deleteLater();
            return;
        }
        if (name.isEmpty()) {
            dialog->reject();
            return;
        }
        // As a player would: type the name into the name box, press Save or Open.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll->start();
}

struct ErrorRecorder {
    QStringList Shown;
    ErrorRecorder() {
        SetErrorSink([this](const QString& t) { Shown << t; });
    }
    ~ErrorRecorder() { SetErrorSink({}); }
};

QStringList Captions(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// The message boxes on screen now.
QList<QMessageBox*> OpenBoxes() {
    QList<QMessageBox*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) open << box;
    return open;
}

// Plays the form's game to its end with no key held.
void PlayToGameOver(TMainForm& form) {
    form.NNewClick();
    for (int t = 0; t < 17; ++t) form.DXTimerTimer(1);
    QVERIFY(!form.DXTimer.Enabled());
}

// Shows the window and makes it the active one, as the game does at start-up.
bool ShowActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        Paints += e->type() == QEvent::Paint;
        return false;
    }
};

// The window's pixels as the platform holds them: on X, read back from the X server.
QImage OnScreen(QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The play area's place in a picture of the window, in the picture's own (device) pixels.
QRect PlayAreaIn(const TMainForm& form, const QImage& window) {
    const qreal dpr = window.devicePixelRatio();
    return QRect(form.DXDraw->mapTo(&form, QPoint(0, 0)) * dpr, form.DXDraw->size() * dpr);
}

// Where the play area on screen differs from the frame it was last given; empty if nowhere.
QString PlayAreaMismatch(TMainForm& form) {
    const QImage front = form.DXDraw->Front().convertToFormat(QImage::Format_RGB32);
    const QImage screen = OnScreen(form);
    const QImage shown = screen.copy(PlayAreaIn(form, screen));
    if (shown.size() != front.size()) return QStringLiteral("size differs");
    for (int y = 0; y < front.height(); ++y)
        for (int x = 0; x < front.width(); ++x)
            if (shown.pixel(x, y) != front.pixel(x, y))
                return QStringLiteral("(%1, %2) is %3, not %4")
                    .arg(x)
                    .arg(y)
                    .arg(shown.pixel(x, y), 8, 16)
                    .arg(front.pixel(x, y), 8, 16);
    return {};
}

// The window on screen with its play area blacked out.
QImage AroundThePlayArea(TMainForm& form) {
    QImage screen = OnScreen(form);
    const QRect area = PlayAreaIn(form, screen);
    screen.setDevicePixelRatio(1);
    QPainter(&screen).fillRect(area, Qt::black);
    return screen;
}

}  // namespace

// Stands in for the desktop's URL opener: a script that records its argument, chatters on both
// output streams, and exits with the given code (137: killed; -1: no such program at all).
class FakeOpener {
public:
    explicit FakeOpener(int exitCode) {
        const QString script = Dir.filePath("opener");
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write the fake opener");
        const QString end = exitCode == 137 ? QStringLiteral("kill -9 $$")
                                            : QStringLiteral("exit %1").arg(exitCode);
        f.write(
            QStringLiteral(
                "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\necho chatter\necho chatter >&2\n%2\n")
                .arg(Dir.filePath("log"), end)
                .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Previous = LinkLabel::Opener;
        LinkLabel::Opener = exitCode < 0 ? Dir.filePath("missing") : script;
    }
    ~FakeOpener() { LinkLabel::Opener = Previous; }
    QStringList Opened() const {
        QFile f(Dir.filePath("log"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir Dir;
    QString Previous;
};

// Sends our own stderr to a file while it lives, so a test can see what reached it.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        Saved = dup(2);
        const int fd = ::open(qPrintable(Dir.filePath("err")), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { Restore(); }
    QString Text() {
        Restore();
        QFile f(Dir.filePath("err"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    void Restore() {
        if (Saved < 0) return;
        std::fflush(stderr);
        dup2(Saved, 2);
        ::close(Saved);
        Saved = -1;
    }
    QTemporaryDir Dir;
    int Saved = -1;
};

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void startUp() {
        TMainForm form(Quiet());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QString::fromUtf8("Quorrel(多媒体版)    得分:0    第1关"));
        QCOMPARE(form.centralWidget()->size(), QSize(502, 576));
        QCOMPARE(form.centralWidget()->y(), form.menuBar()->height());
        QCOMPARE(form.size(), QSize(502, 576 + form.menuBar()->height()));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(Captions(form.MainMenu->actions()),
                 QStringList({"游戏(&G)", "关于(&A)", "退出(&Q)"}));
        QVERIFY(!form.NAbout->menu());
        QVERIFY(!form.NQuit->menu());
        QCOMPARE(Captions(form.NGame->actions()),
                 QStringList(
                     {"开始(&N)", "-", "音效", "允许过关", "-", "储存进度(&S)", "读取进度(&R)"}));
        QCOMPARE(Captions(form.NSound->actions()), QStringList({"开", "关"}));
        QVERIFY(form.NSoundOn->isChecked());
        QVERIFY(!form.NSoundOff->isChecked());
        QVERIFY(form.NLevel->isChecked());
        for (QAction* a : form.findChildren<QAction*>()) QVERIFY(a->shortcut().isEmpty());
        QVERIFY(form.TheGame.SoundOn);
        QVERIFY(!form.DXTimer.Enabled());
        QCOMPARE(form.DXTimer.Interval(), 100);
        QVERIFY(form.TheGame.State == GameState{});
        QVERIFY(form.DXDraw->Front().isNull());  // black until the first frame
        QImage blank = form.DXDraw->grab().toImage();
        QCOMPARE(blank.pixel(250, 250) & 0xFFFFFF, 0u);
    }

    // Start-up does only what its first frame shows, a black play area: the pictures wait
    // for the first game and the controller for the window to be on screen.
    void startupLeavesOutWhatTheFirstFrameDoesNotShow() {
        MainFormOptions options = Quiet();
        options.UseController = true;
        TMainForm form(options);
        QVERIFY(!form.DXImageList.Loaded());
        QVERIFY(!SDL_WasInit(SDL_INIT_GAMECONTROLLER));
        QVERIFY(ShowActive(form));
        QTRY_VERIFY(form.FirstFrameDone());
        QVERIFY(SDL_WasInit(SDL_INIT_GAMECONTROLLER));
        QVERIFY(!form.DXImageList.Loaded());
        form.NNewClick();
        QVERIFY(form.DXImageList.Loaded());
    }

    void savesFolder_data() {
        QTest::addColumn<bool>("besideExists");
        QTest::newRow("saves beside the executable") << true;
        QTest::newRow("no saves beside it: the player's data folder") << false;
    }
    void savesFolder() {
        QFETCH(bool, besideExists);
        QTemporaryDir data;
        const fakes::ScopedEnv dataHome("XDG_DATA_HOME", data.path().toUtf8());
        const QString beside = QCoreApplication::applicationDirPath() + "/saves";
        bool madeBeside = false;
        if (besideExists && !QDir(beside).exists()) madeBeside = QDir().mkdir(beside);
        struct Restore {
            QString Beside;
            bool Made;
            ~Restore() {
                if (Made) QDir().rmdir(Beside);
            }
        } restore{beside, madeBeside};
        if (!besideExists && QDir(beside).exists())
            QSKIP("a saves folder already sits beside the test program");

        // Named relative to the executable, not to the working directory.
        const QString before = QDir::currentPath();
        QTemporaryDir elsewhere;
        QDir::setCurrent(elsewhere.path());
        TMainForm form(Quiet());
        QDir::setCurrent(before);
        const QString expected = besideExists ? beside : data.path() + "/quorrel/saves";
        QCOMPARE(form.OpenDialog.InitialDir, expected);
        QCOMPARE(form.SaveDialog.InitialDir, expected);
        QCOMPARE(QDir(data.path() + "/quorrel").exists(), false);  // nothing made up front

        // Each dialog opens there, the data folder made on first use.
        for (bool save : {true, false}) {
            QString shownIn, title;
            QStringList buttons;
            WhenModal([&](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                if (dialog) {
                    shownIn = dialog->directory().absolutePath();
                    title = dialog->windowTitle();
                    for (QPushButton* b : dialog->findChildren<QPushButton*>())
                        if (b->isVisible()) buttons << b->text();
                }
                qobject_cast<QDialog*>(w)->reject();
            });
            save ? form.NSaveClick() : form.NLoadClick();
            QCOMPARE(shownIn, expected);
            // In Chinese, as the rest of the game: title and every button.
            QCOMPARE(title, QString::fromUtf8(save ? "另存为" : "打开"));
            QVERIFY(!buttons.isEmpty());
            for (const QString& b : buttons)
                QVERIFY2(!b.contains(QRegularExpression("[A-Za-z]{2}")), qPrintable(b));
        }
    }

    void soundItems_data() {
        QTest::addColumn<QString>("clicks");  // 'n' on, 'f' off
        QTest::addColumn<bool>("soundOn");
        QTest::newRow("on again") << "n" << true;
        QTest::newRow("off") << "f" << false;
        QTest::newRow("off twice") << "ff" << false;
        QTest::newRow("off then on") << "fn" << true;
        QTest::newRow("on, off, off, on, on") << "nffnn" << true;
    }
    void soundItems() {
        QFETCH(QString, clicks);
        QFETCH(bool, soundOn);
        TMainForm form(Quiet());
        for (QChar c : clicks) (c == 'n' ? form.NSoundOn : form.NSoundOff)->trigger();
        QCOMPARE(form.TheGame.SoundOn, soundOn);
        QCOMPARE(form.NSoundOn->isChecked(), soundOn);
        QCOMPARE(form.NSoundOff->isChecked(), !soundOn);
    }

    void levelSwitchFlipsOncePerClickAndSurvivesNewGames() {
        TMainForm form(Quiet());
        form.NLevel->trigger();
        QVERIFY(!form.NLevel->isChecked());
        QVERIFY(!form.LevelAdvance.Checked());
        form.NNewClick();
        QVERIFY(!form.NLevel->isChecked());
        form.NLevel->trigger();
        QVERIFY(form.NLevel->isChecked());
    }

    void startCommand() {
        SteppedTime time;
        TMainForm form(time.Options());
        form.setWindowTitle("old");
        form.NNew->trigger();
        QCOMPARE(form.windowTitle(), StartCaption());
        QVERIFY(form.DXTimer.Enabled());
        QCOMPARE(form.TheGame.State.WormLength, 5);
        QCOMPARE(form.TheGame.State.Worm[1], (Position{100, 400}));
        form.DXTimerTimer(1);
        QVERIFY(!form.DXDraw->Front().isNull());
        QCOMPARE(form.TheGame.State.Worm[1], (Position{100, 375}));
        // The first frame went at once; a second in the same instant waits for the next
        // refresh, on the window's own clock.
        QVERIFY(time.Waits.empty());
        form.DXTimerTimer(1);
        QCOMPARE(time.Waits.size(), size_t{1});
        QVERIFY(time.Waits[0] > 0 && time.Waits[0] <= 50'000'000);
    }

    // Each present shows the new frame exactly in the play area's place and leaves the rest of
    // the window alone, with another window over the play area meanwhile or not. On X at a
    // whole-number scale the cells go straight to the window, without a paint event; elsewhere
    // they go through one. Run on X at several scales by the test_window_x tests, which read
    // the pixels back from the X server.
    void presentsReachTheWindow_data() {
        QTest::addColumn<bool>("covered");
        QTest::newRow("nothing over the window") << false;
        QTest::newRow("another window over the play area") << true;
    }
    void presentsReachTheWindow() {
        QFETCH(bool, covered);
        SteppedTime time;
        TMainForm form(time.Options());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.NNewClick();
        form.DXTimerTimer(1);  // the first frame covers the whole play area
        QTRY_COMPARE(PlayAreaMismatch(form), QString());
        const QImage around = AroundThePlayArea(form);

        std::unique_ptr<QWidget> cover;
        if (covered) {
            // Placed by itself, not by a window manager.
            cover = std::make_unique<QWidget>(
                nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
            cover->setStyleSheet("background: magenta");
            cover->setGeometry(QRect(form.DXDraw->mapToGlobal(QPoint(0, 0)), QSize(300, 500)));
            cover->show();
            QVERIFY(QTest::qWaitForWindowExposed(cover.get()));
        }
        PaintCounter counter;
        form.DXDraw->installEventFilter(&counter);
        for (int t = 0; t < 6; ++t) form.DXTimerTimer(1);  // the head climbs six cells
        form.DXDraw->removeEventFilter(&counter);
        QCOMPARE(form.TheGame.State.Worm[1], (Position{100, 225}));
        const qreal dpr = form.devicePixelRatio();
        const bool direct =
            QGuiApplication::platformName() == QLatin1String("xcb") && dpr == std::floor(dpr);
        QCOMPARE(counter.Paints == 0, direct);
        if (cover) cover->hide();  // the expose that follows shows the rest

        QTRY_COMPARE(PlayAreaMismatch(form), QString());
        QVERIFY(AroundThePlayArea(form) == around);  // nothing drawn outside the play area
    }

    // A widget of the window's own over the play area stays on top of the cells beneath it.
    void presentsLeaveWidgetsOnTopAlone() {
        SteppedTime time;
        TMainForm form(time.Options());
        auto* over = new QWidget(&form);  // over the head's way up column 4
        over->setStyleSheet("background: magenta");
        over->setGeometry(QRect(form.DXDraw->mapTo(&form, QPoint(90, 200)), QSize(50, 100)));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.NNewClick();
        QTest::qWait(100);  // done with the updates that showing it asked for
        for (int t = 0; t < 7; ++t) form.DXTimerTimer(1);
        QCOMPARE(form.TheGame.State.Worm[1], (Position{100, 225}));
        QImage shown = OnScreen(form);
        const qreal dpr = shown.devicePixelRatio();
        shown.setDevicePixelRatio(1);
        const QRect area(over->pos() * dpr, over->size() * dpr);
        QImage magenta(area.size(), shown.format());
        magenta.fill(Qt::magenta);
        QCOMPARE(shown.copy(area), magenta);
    }

    void keysReachTheGameOnlyWhileActive() {
        SteppedTime time;
        TMainForm form(time.Options());
        QVERIFY(ShowActive(form));
        QTest::keyPress(&form, Qt::Key_Left);
        QCOMPARE(form.DXInput.Snapshot(), (DirectionStates{false, false, true, false}));
        QTest::keyPress(&form, Qt::Key_8, Qt::KeypadModifier);
        QCOMPARE(form.DXInput.Snapshot(), (DirectionStates{true, false, true, false}));
        QTest::keyRelease(&form, Qt::Key_Left);
        QTest::keyRelease(&form, Qt::Key_8, Qt::KeypadModifier);
        QCOMPARE(form.DXInput.Snapshot(), DirectionStates{});
        // Steering through a real tick.
        form.NNewClick();
        QTest::keyPress(&form, Qt::Key_L);
        form.DXTimerTimer(1);
        QCOMPARE(form.TheGame.State.Direction, DirRight);
        QTest::keyRelease(&form, Qt::Key_L);
    }

    // Any open menu of the bar holds play, the submenu too, until the last one closes.
    void menusHoldPlay() {
        SteppedTime time;
        TMainForm form(time.Options());
        QVERIFY(ShowActive(form));
        form.NNewClick();
        QVERIFY(form.DXTimer.Running());
        time.Run(form, 60);  // part of the way to the first tick
        form.NGame->popup(form.mapToGlobal(QPoint(0, 0)));
        QTRY_VERIFY(form.NGame->isVisible());
        QVERIFY(form.DXTimer.Paused());
        form.NSound->popup(form.mapToGlobal(QPoint(100, 0)));
        QTRY_VERIFY(form.NSound->isVisible());
        form.NSound->hide();
        QVERIFY(form.DXTimer.Paused());  // the Game menu is still open
        const GameState before = form.TheGame.State;
        time.Run(form, 250);
        QVERIFY(form.TheGame.State == before);
        form.NGame->hide();
        QVERIFY(!form.DXTimer.Paused());
        QVERIFY(form.DXTimer.Enabled());
        // The tick that fell due meanwhile comes at once, and only that one.
        form.DXTimer.Poll();
        QCOMPARE(form.TheGame.State.Worm[1], (Position{before.Worm[1].X, before.Worm[1].Y - 25}));
        form.DXTimer.Poll();
        QCOMPARE(form.TheGame.State.Worm[1], (Position{before.Worm[1].X, before.Worm[1].Y - 25}));
        // A lone Alt tap does not take the keys to the menu bar.
        QCOMPARE(form.MainMenu->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr,
                                                   form.MainMenu),
                 0);
    }

    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter gains a stop") << "File not found"
                                             << "File not found.";
        QTest::newRow("digit gains a stop") << "I/O error 42"
                                            << "I/O error 42.";
        QTest::newRow("stop stays single") << "Done."
                                           << "Done.";
        QTest::newRow("bracket sorts before '.'") << "bad (x)"
                                                  << "bad (x)";
        QTest::newRow("comma sorts before '.'") << "a,"
                                                << "a,";
        QTest::newRow("slash sorts after '.'") << "a/"
                                               << "a/.";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("Chinese") << "错误"
                                 << "错误.";
    }
    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    // Exceptions from handlers and from any event become error boxes, and the program goes on.
    void failuresAreReportedInOnePlace() {
        ErrorRecorder errors;
        Guarded([] { throw progress::InOutError(progress::DiskFull); });
        bool ranAfter = false;
        QTimer::singleShot(0, [] { throw std::runtime_error("tick failed"); });
        QTimer::singleShot(5, [&] { ranAfter = true; });
        QTRY_VERIFY(ranAfter);
        QCOMPARE(errors.Shown, QStringList({"Disk full.", "tick failed."}));
    }

    // The real box: an error while one is open (a tick behind the box, say) goes to stderr
    // instead of stacking a second box on the first, and once the box is closed the next error
    // gets a box of its own again.
    void errorBoxesDoNotStack() {
        QString text, title;
        bool secondRaised = false;
        int mostOpen = 0;
        StderrCapture err;
        // Timers on the stack, so that nothing of this test is left polling for the next one's
        // dialogs when it fails.
        QTimer raiser, closer;
        raiser.setInterval(10);
        closer.setInterval(10);
        // Once the first box is up, a second error comes.
        QObject::connect(&raiser, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            raiser.stop();
            text = box->text();
            title = box->windowTitle();
            secondRaised = true;
            ReportError(QStringLiteral("second"));  // a stacked box would run its loop in here
        });
        // Then counts the boxes and closes them all, so that a stacked box fails the test
        // instead of hanging it.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!secondRaised) return;
            closer.stop();
            const QList<QMessageBox*> open = OpenBoxes();
            mostOpen = int(open.size());
            for (QMessageBox* box : open) box->done(QMessageBox::Ok);
        });
        raiser.start();
        closer.start();
        ReportError(QStringLiteral("first"));
        QCOMPARE(mostOpen, 1);
        QCOMPARE(text, QStringLiteral("first."));
        QCOMPARE(title, QStringLiteral("Quorrel"));
        QVERIFY(OpenBoxes().isEmpty());
        QVERIFY2(err.Text().contains("quorrel: second.\n"), "the second error reached stderr");

        // The next error, once the box is closed, gets a box again.
        QString third;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            answer.stop();
            third = box->text();
            box->done(QMessageBox::Ok);
        });
        answer.start();
        ReportError(QStringLiteral("third"));
        QCOMPARE(third, QStringLiteral("third."));
    }

    void cancellingResumesTheTimer_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("afterGameOver");
        QTest::newRow("save, zero state") << true << false;
        QTest::newRow("load, zero state") << false << false;
        QTest::newRow("save, after game over") << true << true;
        QTest::newRow("load, after game over") << false << true;
    }
    void cancellingResumesTheTimer() {
        QFETCH(bool, save);
        QFETCH(bool, afterGameOver);
        SteppedTime time;
        TMainForm form(time.Options());
        form.show();
        if (afterGameOver) PlayToGameOver(form);
        const GameState before = form.TheGame.State;
        bool enabledDuringDialog = true;
        WhenModal([&](QWidget* w) {
            enabledDuringDialog = form.DXTimer.Enabled();
            qobject_cast<QDialog*>(w)->reject();
        });
        save ? form.NSaveClick() : form.NLoadClick();
        QVERIFY(!enabledDuringDialog);
        QVERIFY(form.DXTimer.Enabled());
        QVERIFY(form.TheGame.State == before);
        form.DXTimerTimer(1);
        if (afterGameOver) {
            // Still outside the field: the wall test ends the game again at once.
            QVERIFY(!form.DXTimer.Enabled());
        } else {
            // The zero state eats the food lying on its head entry.
            QCOMPARE(form.TheGame.State.Score, 10);
            QCOMPARE(form.windowTitle(), RunningCaption(10, 0));
        }
    }

    // Closing a dialog of the game menu or the About box brings the window back to the front
    // (offscreen, nothing else gives it back).
    void windowComesBackAfterADialog_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("save") << 0;
        QTest::newRow("load") << 1;
        QTest::newRow("about") << 2;
    }
    void windowComesBackAfterADialog() {
        QFETCH(int, command);
        TMainForm form(Quiet());
        QVERIFY(ShowActive(form));
        QWidget* shown = nullptr;
        WhenModal([&](QWidget* w) {
            shown = w;
            qobject_cast<QDialog*>(w)->reject();
        });
        void (TMainForm::*handler)() = command == 0   ? &TMainForm::NSaveClick
                                       : command == 1 ? &TMainForm::NLoadClick
                                                      : &TMainForm::NAboutClick;
        (form.*handler)();
        QVERIFY(shown);
        QTRY_VERIFY(form.isActiveWindow());
        QCOMPARE(QApplication::activeWindow(), &form);
    }

    void saveThenLoadThroughTheDialogs() {
        QTemporaryDir dir;
        SteppedTime time;
        TMainForm form(time.Options());
        form.show();
        form.NNewClick();
        for (int t = 0; t < 3; ++t) form.DXTimerTimer(1);
        form.DXTimer.SetInterval(70);
        const GameState saved = form.TheGame.State;
        AnswerFileDialog(dir.filePath("mine"));  // no extension typed
        form.NSaveClick();
        QVERIFY(form.DXTimer.Enabled());
        QFile file(dir.filePath("mine.savl"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().toStdString(), progress::FormatProgress(saved, 70));

        form.NNewClick();
        form.DXTimerTimer(1);
        const QString caption = form.windowTitle();
        AnswerFileDialog(dir.filePath("mine.savl"));
        form.NLoadClick();
        QCOMPARE(progress::FormatProgress(form.TheGame.State, form.DXTimer.Interval()),
                 progress::FormatProgress(saved, 70));
        QCOMPARE(form.windowTitle(), caption);  // loading leaves the caption alone
        QVERIFY(form.DXTimer.Enabled());
    }

    void failedLoadChangesNothing_data() {
        QTest::addColumn<QByteArray>("contents");  // empty: the file does not exist
        QTest::addColumn<QString>("shown");
        QTest::newRow("missing file") << QByteArray() << "File not found.";
        QTest::newRow("bad number late in the file")
            << QByteArray("30\r\n50\r\n9\r\n1\r\n0\r\n0\r\n2\r\n25\r\nx\r\n")
            << "Invalid numeric input.";
        QTest::newRow("worm too long")
            << QByteArray("30\r\n50\r\n9\r\n201\r\n") << "Invalid numeric input.";
    }
    void failedLoadChangesNothing() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, shown);
        ErrorRecorder errors;
        QTemporaryDir dir;
        const QString path = dir.filePath("bad.savl");
        if (!contents.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        SteppedTime time;
        TMainForm form(time.Options());
        form.show();
        form.NNewClick();
        form.DXTimerTimer(1);
        const GameState before = form.TheGame.State;
        AnswerFileDialog(path);
        form.NLoad->trigger();
        QCOMPARE(errors.Shown, QStringList{shown});
        QVERIFY(form.TheGame.State == before);
        QCOMPARE(form.DXTimer.Interval(), 100);
        QVERIFY(!form.DXTimer.Enabled());  // paused until Start or another command
    }

    void aboutBox() {
        SteppedTime time;
        TMainForm form(time.Options());
        QVERIFY(ShowActive(form));
        form.NNewClick();
        QTest::keyPress(&form, Qt::Key_K);
        int checks = 0;
        WhenModal([&](QWidget* w) {
            auto* about = qobject_cast<TFormAbout*>(w);
            QVERIFY(about);
            // Whatever fails below, the box closes, so that exec() returns.
            struct Closer {
                QDialog* Box;
                ~Closer() { Box->reject(); }
            } closer{about};
            QCOMPARE(form.FormAbout, about);
            QCOMPARE(about->windowTitle(), QString::fromUtf8("关于"));
            QCOMPARE(about->size(), QSize(302, 257));
            QCOMPARE(about->minimumSize(), about->maximumSize());
            QVERIFY(!(about->windowFlags() &
                      (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            QCOMPARE(about->Image1->geometry(), QRect(136, 8, 32, 32));
            QVERIFY(!about->Image1->pixmap().isNull());
            QCOMPARE(about->Label1->text(), QString::fromUtf8("Quorrel(多媒体版)"));
            QVERIFY(about->Label1->font().bold());
            QCOMPARE(about->Label1->font().pixelSize(), 13);
            QCOMPARE(about->Label1->pos(), QPoint(88, 50));
            QCOMPARE(about->Label2->text(), QString("(Ver 2.3)"));
            QCOMPARE(about->Label5->text(), QString::fromUtf8("主页:"));
            QCOMPARE(about->Label6->text(), QString::fromUtf8("邮件:"));
            QCOMPARE(about->Label6->geometry().right(), 8 + 88 - 1);
            QCOMPARE(about->RzURLLabel4->pos(), QPoint(101, 89));
            QCOMPARE(about->RzURLLabel1->pos(), QPoint(100, 113));
            QCOMPARE(about->Memo1->geometry(), QRect(35, 136, 246, 81));
            QVERIFY(about->Memo1->isReadOnly());
            QCOMPARE(
                about->Memo1->toPlainText(),
                QString::fromUtf8(
                    "玩法:\n    方向键控制小蛇移动，小蛇不能撞墙，也\n\n    不能碰到自己的身体。"));
            QCOMPARE(about->Button1->geometry(), QRect(208, 224, 75, 25));
            QCOMPARE(about->Button1->text(), QString::fromUtf8("关闭"));
            // The game ticks on behind the box, but no key reaches it.
            QTRY_COMPARE(form.DXInput.Snapshot(), DirectionStates{});
            const int32_t y = form.TheGame.State.Worm[1].Y;
            time.Run(form, 350);
            QCOMPARE(form.TheGame.State.Worm[1].Y, y - 3 * 25);  // a cell each 100 ms
            QCOMPARE(form.TheGame.State.Direction, DirUp);
            ++checks;
            QTest::mouseClick(about->Button1, Qt::LeftButton);
            QVERIFY(!about->isVisible());  // the button closed it, not the guard
        });
        form.NAboutClick();
        QCOMPARE(checks, 1);
        QVERIFY(!form.FormAbout);
        QVERIFY(form.findChildren<TFormAbout*>().isEmpty());  // freed on close
        // Escape closes a fresh box too.
        WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        form.NAboutClick();
        QVERIFY(!form.FormAbout);
    }

    void linkLabels() {
        FakeOpener opener(0);
        TMainForm form(Quiet());
        for (int round = 0; round < 2; ++round) {
            TFormAbout about(&form);
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            for (LinkLabel* link : {about.RzURLLabel4, about.RzURLLabel1}) {
                QVERIFY(!link->Followed());  // fresh colours on each opening
                QCOMPARE(link->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF,
                         LinkLabel::NormalColour);
                QVERIFY(link->font().underline());
                QCOMPARE(link->font().pixelSize(), 11);
                QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
            }
            for (LinkLabel* link : {about.RzURLLabel4, about.RzURLLabel1}) {
                QSignalSpy done(link, &LinkLabel::OpenerDone);
                QTest::mouseClick(link, Qt::LeftButton);
                // The click returns at once; the colour waits for the opener's answer.
                QVERIFY(!link->Followed());
                QVERIFY(done.wait(5000));
                QCOMPARE(done.takeFirst().at(0).toBool(), true);
                QCOMPARE(link->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF,
                         LinkLabel::FollowedColour);
            }
        }
        QCOMPARE(opener.Opened(), QStringList({HomePage, QStringLiteral("mailto:") + ContactMail,
                                               HomePage, QStringLiteral("mailto:") + ContactMail}));
    }

    void linkOpenerFailures_data() {
        QTest::addColumn<int>("exitCode");  // -1: no such program
        QTest::newRow("opener reports failure") << 4;
        QTest::newRow("opener killed") << 137;
        QTest::newRow("no opener installed") << -1;
    }
    void linkOpenerFailures() {
        QFETCH(int, exitCode);
        FakeOpener opener(exitCode);
        TMainForm form(Quiet());
        TFormAbout about(&form);
        LinkLabel* link = about.RzURLLabel4;
        QSignalSpy done(link, &LinkLabel::OpenerDone);
        {
            StderrCapture err;
            link->Follow();
            QVERIFY(done.wait(5000));
            QVERIFY2(!err.Text().contains("chatter"), qPrintable(err.Text()));
        }
        QCOMPARE(done.takeFirst().at(0).toBool(), false);
        QVERIFY(!link->Followed());
        QCOMPARE(link->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF,
                 LinkLabel::NormalColour);
    }

    void placement_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QPoint>("expected");
        const QSize frame(502, 620);
        QTest::newRow("fits: designed place")
            << QRect(0, 0, 1280, 1024) << frame << QPoint(488, 148);
        QTest::newRow("fits exactly") << QRect(0, 0, 990, 768) << frame << QPoint(488, 148);
        QTest::newRow("panel on top, still fits")
            << QRect(0, 30, 1280, 994) << frame << QPoint(488, 148);
        QTest::newRow("too narrow on the right")
            << QRect(0, 0, 800, 1024) << frame << QPoint(298, 148);
        QTest::newRow("too short at the bottom")
            << QRect(0, 0, 1280, 720) << frame << QPoint(488, 100);
        QTest::newRow("panel below the designed top")
            << QRect(0, 200, 1280, 824) << frame << QPoint(488, 200);
        QTest::newRow("screen to the right")
            << QRect(1280, 0, 1920, 1080) << frame << QPoint(1280, 148);
        QTest::newRow("taller than the area") << QRect(0, 0, 640, 512) << frame << QPoint(138, 0);
        QTest::newRow("larger both ways") << QRect(10, 20, 400, 300) << frame << QPoint(10, 20);
    }
    void placement() {
        QFETCH(QRect, area);
        QFETCH(QSize, frame);
        QFETCH(QPoint, expected);
        QCOMPARE(FitFrame({488, 148}, frame, area), expected);
    }

    void windowFitsASmallScreen() {
        MainFormOptions small = Quiet();
        small.AvailableArea = [] { return QRect(0, 0, 640, 480); };
        TMainForm form(small);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.frameGeometry().topLeft(), QPoint(640 - form.frameGeometry().width(), 0));
        MainFormOptions large = Quiet();
        large.AvailableArea = [] { return QRect(0, 0, 1920, 1080); };
        TMainForm roomy(large);
        roomy.show();
        QVERIFY(QTest::qWaitForWindowExposed(&roomy));
        QCOMPARE(roomy.frameGeometry().topLeft(), QPoint(488, 148));
    }

    // A burst of SIGTERM far beyond what the wake-up socket holds, with no event loop running
    // to drain it: no signal may stall in the handler, none may change errno under the code it
    // interrupts, and the window still closes once the loop runs.
    void terminationSignalsNeverStallOrTouchErrno() {
        auto* form = new TMainForm(Quiet());
        QPointer<TMainForm> alive(form);
        CloseOnTermination(*form);
        form->show();
        const int got = testing::RunWithin(10, [] {
            for (int i = 0; i < 100000; ++i) {
                errno = EDOM;
                ::raise(SIGTERM);
                if (errno != EDOM) return 1;
            }
            return 0;
        });
        QCOMPARE(got, 0);  // 1: errno changed; TimedOut: a signal stalled
        QTRY_VERIFY(alive.isNull());
    }

    void quitClosesTheWindow() {
        auto* form = new TMainForm(Quiet());
        QPointer<TMainForm> alive(form);
        form->show();
        form->NNewClick();
        form->NQuit->trigger();
        QTRY_VERIFY(alive.isNull());  // freed on close, nothing asked
    }
};

// Our own application object, so that its event guard is under test too.
int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    quorrel::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorrel"));
    // As the game does at start-up: Qt's own dialog texts in Chinese.
    if (!LoadQtChinese()) qFatal("Qt's zh_CN translation is not installed");
    // Whatever the dialogs make in the player's data folder goes to a throw-away one.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_window.moc"
