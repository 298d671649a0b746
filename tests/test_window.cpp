// The main window headless: menu, commands, dialogs, error boxes, keys, and the About box.
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAccessible>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QStyle>
#include <QtTest>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <SDL.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include "Application.h"
#include "CaptionText.h"
#include "CueFolder.h"
#include "Desktop.h"
#include "ErrorReport.h"
#include "FontWarmUp.h"
#include "LinkLabel.h"
#include "ManualClock.h"
#include "ProgressFile.h"
#include "QtChinese.h"
#include "ScopedEnv.h"
#include "Termination.h"
#include "Unit1.h"
#include "UnitFormAbout.h"
#include "Watchdog.h"
#include "WindowIcon.h"
#include "WindowFit.h"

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

// Leaves the process only `free` descriptors to open, for one scope: no descriptor numbers
// above those in use, and all the free ones below taken but `free`.
class StarvedOfDescriptors {
public:
    explicit StarvedOfDescriptors(int free) {
        ::getrlimit(RLIMIT_NOFILE, &Old);
        int highest = 2;
        for (const QString& name :
             QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
            highest = std::max(highest, name.toInt());
        rlimit tight = Old;
        tight.rlim_cur = static_cast<rlim_t>(highest + 1 + free);
        ::setrlimit(RLIMIT_NOFILE, &tight);
        for (int fd; (fd = ::eventfd(0, EFD_CLOEXEC)) >= 0;) Taken.push_back(fd);
        for (int i = 0; i < free && !Taken.empty(); ++i) {
            ::close(Taken.back());
            Taken.pop_back();
        }
    }
    ~StarvedOfDescriptors() {
        for (int fd : Taken) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &Old);
    }

private:
    rlimit Old{};
    std::vector<int> Taken;
};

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

// Where `shown` differs from the frame the play area was last given; empty if nowhere.
QString Mismatch(TMainForm& form, const QImage& shown) {
    const QImage front = form.DXDraw->Front().convertToFormat(QImage::Format_RGB32);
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

// Where the play area on screen differs from the frame it was last given; empty if nowhere.
QString PlayAreaMismatch(TMainForm& form) {
    const QImage screen = OnScreen(form);
    return Mismatch(form, screen.copy(PlayAreaIn(form, screen)));
}

// The same for the play area as its paint event draws it, in device pixels.
QString PaintedMismatch(TMainForm& form) {
    QImage painted = form.DXDraw->grab().toImage().convertToFormat(QImage::Format_RGB32);
    painted.setDevicePixelRatio(1);
    return Mismatch(form, painted);
}

// The window on screen with its play area blacked out.
QImage AroundThePlayArea(TMainForm& form) {
    QImage screen = OnScreen(form);
    const QRect area = PlayAreaIn(form, screen);
    screen.setDevicePixelRatio(1);
    QPainter(&screen).fillRect(area, Qt::black);
    return screen;
}


// What a screen reader is sent about the play area while this lives: each description-changed
// event of `area`, as the description it then reads, and each showing of `notice` with the
// notification role, as the name it then speaks. Accessibility is switched on meanwhile, as a
// screen reader does through the platform's bridge (QAccessible::setActive only tells
// observers); the events come here instead of going to the bridge.
class ScreenReaderEvents {
public:
    ScreenReaderEvents(const QObject* area, const QObject* notice) {
        Area = area;
        Notice = notice;
        Described.clear();
        Announced.clear();
        QAccessible::installUpdateHandler(&Record);
        if (Bridge()) Bridge()->setActive(true);
    }
    ~ScreenReaderEvents() {
        if (Bridge()) Bridge()->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        Area = Notice = nullptr;
    }
    bool Listening() const { return QAccessible::isActive(); }
    static inline QStringList Described;
    static inline QStringList Announced;

private:
    static QPlatformAccessibility* Bridge() {
        return QGuiApplicationPrivate::platformIntegration()->accessibility();
    }
    static void Record(QAccessibleEvent* event) {
        QAccessibleInterface* face = event->accessibleInterface();
        if (event->object() == Area && event->type() == QAccessible::DescriptionChanged)
            Described << face->text(QAccessible::Description);
        if (event->object() == Notice && event->type() == QAccessible::ObjectShow &&
            face->role() == QAccessible::Notification)
            Announced << face->text(QAccessible::Name);
    }
    static inline const QObject* Area = nullptr;
    static inline const QObject* Notice = nullptr;
};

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

// The four columns (name, size, type, date) of the entry `name` in the list of a file dialog
// opened on `folder`, as the player reads them; empty when it never shows up. The dialog is
// cancelled once it is read.
QStringList DialogRow(quorrel::FileDialog::Mode mode, const QString& folder, const QString& name) {
    QStringList row;
    WhenModal([&](QWidget* w) {
        auto* poll = new QTimer(w);
        auto deadline = std::make_shared<QDeadlineTimer>(10000);
        QObject::connect(poll, &QTimer::timeout, w, [&, w, poll, deadline] {
            auto* view = w->findChild<QTreeView*>();
            QAbstractItemModel* model = view ? view->model() : nullptr;
            const QModelIndex root = view ? view->rootIndex() : QModelIndex();
            for (int r = 0; model && r < model->rowCount(root); ++r) {
                if (model->index(r, 0, root).data().toString() != name) continue;
                for (int c = 0; c < 4; ++c) row << model->index(r, c, root).data().toString();
            }
            if (!row.isEmpty() || deadline->hasExpired()) {
                poll->stop();
                qobject_cast<QDialog*>(w)->reject();
            }
        });
        poll->start(20);
    });
    quorrel::FileDialog dialog(mode);
    dialog.InitialDir = folder;
    if (dialog.Execute(nullptr)) return {};
    return row;
}

class TestWindow : public QObject {
    Q_OBJECT
    // Each test takes well under a second; twenty leave room for a loaded machine and the
    // sanitizers, and stay far below ctest's timeout.
    quorrel::testing::TestDeadline Deadline{std::chrono::seconds(20)};

private slots:
    void init() { Deadline.Start(QTest::currentTestFunction()); }
    void cleanup() { Deadline.Stop(); }

    void startUp() {
        TMainForm form(Quiet());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QString::fromUtf8("Quorrel(多媒体版)    得分:0    第1关"));
        QCOMPARE(form.centralWidget()->size(), QSize(SurfaceWidth, SurfaceHeight));
        QCOMPARE(form.centralWidget()->y(), form.menuBar()->height());
        QCOMPARE(form.size(), QSize(SurfaceWidth, SurfaceHeight + form.menuBar()->height()));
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

    // Fontconfig's own start runs on a thread of its own, once: the constructor does not wait
    // for it, Wait does. And it is found here, where the toolkit's fonts come from fontconfig.
    void fontWarmUpRunsAlongside() {
        static std::promise<void> release;
        static std::shared_future<void> released;
        static std::atomic<int> runs{0};
        static std::thread::id ranOn;
        release = std::promise<void>();
        released = release.get_future().share();
        const FontWarmUp::Init held = [] {
            ranOn = std::this_thread::get_id();
            released.wait();
            return ++runs;
        };
        FontWarmUp warm(held);
        QCOMPARE(runs.load(), 0);
        release.set_value();
        warm.Wait();
        QCOMPARE(runs.load(), 1);
        QVERIFY(ranOn != std::this_thread::get_id());
        warm.Wait();
        QCOMPARE(runs.load(), 1);
        FontWarmUp(nullptr).Wait();  // no fontconfig: nothing to wait for
        QVERIFY(FontWarmUp::Fontconfig());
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

    // With almost no descriptors left, the file dialog's worker threads could not get their
    // wake-up descriptors and GLib would end the game: the command fails first with "Too many
    // open files." and the timer stays off, as after any failed command; with descriptors
    // back the dialog opens again.
    void fileDialogsNeedFreeDescriptors_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("load") << false;
    }
    void fileDialogsNeedFreeDescriptors() {
        QFETCH(bool, save);
        ErrorRecorder errors;
        TMainForm form(Quiet());
        form.show();
        form.NNewClick();
        int opened = 0;
        QTimer cancel;  // whatever dialog opens is cancelled, so that nothing waits on it
        connect(&cancel, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++opened;
                dialog->reject();
            }
        });
        cancel.start(10);
        QAction* command = save ? form.NSave : form.NLoad;
        {
            StarvedOfDescriptors starved(3);
            command->trigger();
        }
        QCOMPARE(errors.Shown, QStringList{"Too many open files."});
        QCOMPARE(opened, 0);
        QVERIFY(!form.DXTimer.Enabled());
        command->trigger();
        QCOMPARE(opened, 1);
        QVERIFY(form.DXTimer.Enabled());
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

    // A link opens on a release of the left button over it, as a button clicks: pressing on
    // it and letting go elsewhere takes the press back. Points are in the link's own pixels;
    // a gesture that must not open is followed by a click that does, so the count shows it.
    void linkOpensOnlyOnAReleaseOverIt_data() {
        QTest::addColumn<QPoint>("press");    // (-1, -1): the middle
        QTest::addColumn<QPoint>("release");  // (-2, ...): this far right of the link's width
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("opens");
        const QPoint middle(-1, -1);
        QTest::newRow("press and release over it") << middle << middle << int(Qt::LeftButton) << true;
        QTest::newRow("released below it") << middle << QPoint(2, 200) << int(Qt::LeftButton) << false;
        QTest::newRow("released on its last column") << middle << QPoint(-2, -1) << int(Qt::LeftButton) << true;
        QTest::newRow("released just right of it") << middle << QPoint(-2, 0) << int(Qt::LeftButton) << false;
        QTest::newRow("released above it") << middle << QPoint(2, -5) << int(Qt::LeftButton) << false;
        QTest::newRow("the right button") << middle << middle << int(Qt::RightButton) << false;
    }
    void linkOpensOnlyOnAReleaseOverIt() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(int, button);
        QFETCH(bool, opens);
        FakeOpener opener(0);
        TMainForm form(Quiet());
        TFormAbout about(&form);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        LinkLabel* link = about.RzURLLabel4;
        auto at = [&](QPoint p) {
            if (p == QPoint(-1, -1)) return link->rect().center();
            if (p.x() == -2) return QPoint(link->width() + p.y(), link->height() / 2);
            return p;
        };
        QSignalSpy done(link, &LinkLabel::OpenerDone);
        QTest::mousePress(link, Qt::MouseButton(button), {}, at(press));
        QTest::mouseRelease(link, Qt::MouseButton(button), {}, at(release));
        if (opens) QVERIFY(done.wait(5000));
        QTest::mouseClick(link, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), opens ? 2 : 1, 5000);
        QTest::qWait(200);  // an opener started by the gesture would answer meanwhile
        QCOMPARE(done.count(), opens ? 2 : 1);
        QCOMPARE(opener.Opened().size(), opens ? 2 : 1);
    }

    // Both links by keyboard: Tab reaches them from the button the box opens on, and the keys
    // that press a button follow them; Enter on the button still closes the box.
    void linkKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("follows");
        QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
        QTest::newRow("a letter") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false;
        QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    }
    void linkKeys() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, follows);
        FakeOpener opener(0);
        TMainForm form(Quiet());
        TFormAbout about(&form);
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QCOMPARE(QApplication::focusWidget(), about.Button1);
        const QList<QWidget*> chain{about.RzURLLabel4, about.RzURLLabel1, about.Button1};
        for (QWidget* next : chain) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), about.RzURLLabel1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        LinkLabel* link = about.RzURLLabel4;
        QCOMPARE(QApplication::focusWidget(), link);

        QSignalSpy done(link, &LinkLabel::OpenerDone);
        QTest::keyClick(link, Qt::Key(key), modifiers);
        QVERIFY(about.isVisible());  // the key went to the link, not to the box's button
        if (follows) {
            QVERIFY(done.wait(5000));
            QVERIFY(link->Followed());
            QCOMPARE(opener.Opened(), QStringList{HomePage});
        } else {
            QVERIFY(!done.wait(300));
            QVERIFY(opener.Opened().isEmpty());
        }
        // Back on the button, Enter closes the box.
        about.Button1->setFocus();
        QTest::keyClick(about.Button1, Qt::Key_Return);
        QVERIFY(!about.isVisible());
    }

    // A held Enter opens the link once, not once per repeat.
    void linkKeyRepeatOpensOnce() {
        FakeOpener opener(0);
        TMainForm form(Quiet());
        TFormAbout about(&form);
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        LinkLabel* link = about.RzURLLabel1;
        link->setFocus();
        QSignalSpy done(link, &LinkLabel::OpenerDone);
        QKeyEvent first(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(link, &first);
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(link, &repeat);
            QVERIFY(repeat.isAccepted());  // still not the box's: a repeat must not close it
        }
        QVERIFY(done.wait(5000));
        QVERIFY(!done.wait(300));
        QCOMPARE(opener.Opened(), QStringList{QStringLiteral("mailto:") + ContactMail});
        QVERIFY(about.isVisible());
    }

    // The focus shows once the keyboard moves it: a link reached by Tab is framed, and the
    // frame goes when Tab moves on.
    void linkFocusFrame() {
        TMainForm form(Quiet());
        TFormAbout about(&form);
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QMap<LinkLabel*, QImage> framed, plain;
        for (LinkLabel* link : {about.RzURLLabel4, about.RzURLLabel1}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(link->hasFocus());
            framed[link] = link->grab().toImage();
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(about.Button1->hasFocus());
        for (LinkLabel* link : {about.RzURLLabel4, about.RzURLLabel1}) {
            plain[link] = link->grab().toImage();
            QCOMPARE(plain[link].size(), framed[link].size());
            QVERIFY(plain[link] != framed[link]);
        }
    }

    // What a screen reader sees: links by name, each with a press action that opens it (the
    // colour still waiting for the opener's success), and that take the focus.
    void linksInTheAccessibilityTree_data() {
        QTest::addColumn<int>("exitCode");
        QTest::newRow("opener succeeds") << 0;
        QTest::newRow("opener fails") << 4;
    }
    void linksInTheAccessibilityTree() {
        QFETCH(int, exitCode);
        FakeOpener opener(exitCode);
        // As with a screen reader running: every widget is given its accessible face as it
        // is made.
        QAccessible::setActive(true);
        struct Inactive {
            ~Inactive() { QAccessible::setActive(false); }
        } inactive;
        TMainForm form(Quiet());
        TFormAbout about(&form);
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(&about);
        QVERIFY(box);
        QList<QAccessibleInterface*> links;
        for (int i = 0; i < box->childCount(); ++i)
            if (box->child(i)->role() == QAccessible::Link) links << box->child(i);
        QCOMPARE(links.size(), 2);
        const QStringList targets{HomePage, QStringLiteral("mailto:") + ContactMail};
        for (int i = 0; i < 2; ++i) {
            QAccessibleInterface* a = links[i];
            auto* link = qobject_cast<LinkLabel*>(a->object());
            QVERIFY(link);
            QCOMPARE(a->text(QAccessible::Name), link->text());
            QVERIFY(a->state().focusable);
            QAccessibleActionInterface* actions = a->actionInterface();
            QVERIFY(actions);
            QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
            actions->doAction(QAccessibleActionInterface::setFocusAction());
            QVERIFY(link->hasFocus());
            QVERIFY(a->state().focused);
            QSignalSpy done(link, &LinkLabel::OpenerDone);
            actions->doAction(QAccessibleActionInterface::pressAction());
            QVERIFY(!link->Followed());  // not before the opener has answered
            QVERIFY(done.wait(5000));
            QCOMPARE(link->Followed(), exitCode == 0);
            QCOMPARE(opener.Opened().value(i), targets[i]);
        }
    }

    // The play area as a screen reader meets it: named, described with the caption's score
    // and level and whether the game is over, and for each change of that one
    // description-changed event and one showing of the notification that speaks it; nothing
    // for a tick that changes nothing.
    void playAreaDescription_data() {
        QTest::addColumn<QString>("play");
        QTest::addColumn<QStringList>("heard");
        const auto said = [](int32_t score, uint8_t level, bool over) {
            return PlayAreaDescription(score, level, over);
        };
        QTest::newRow("ticks without food") << "new tick tick tick" << QStringList{};
        QTest::newRow("a food") << "new food" << QStringList{said(10, 1, false)};
        QTest::newRow("the food that ends a level")
            << "new last-food" << QStringList{said(300, 1, false), said(0, 2, false)};
        QTest::newRow("game over") << "over" << QStringList{said(0, 1, true)};
        QTest::newRow("a new game after game over")
            << "over new" << QStringList{said(0, 1, true), said(0, 1, false)};
        QTest::newRow("a resumed game over at the wall ends again")
            << "over resume tick" << QStringList{said(0, 1, true)};
        QTest::newRow("a resumed game over in the body plays on")
            << "new coiled tick resume tick" << QStringList{said(0, 1, true), said(0, 1, false)};
        QTest::newRow("a load keeps the caption's score")
            << "new food load tick" << QStringList{said(10, 1, false)};
    }
    void playAreaDescription() {
        QFETCH(QString, play);
        QFETCH(QStringList, heard);
        SteppedTime time;
        TMainForm form(time.Options());
        form.show();  // a notification is shown, and so spoken, only in a window on screen
        QAccessibleInterface* area = QAccessible::queryAccessibleInterface(form.DXDraw);
        QVERIFY(area);
        QCOMPARE(area->text(QAccessible::Name), PlayAreaName());
        QCOMPARE(area->text(QAccessible::Description), PlayAreaDescription(0, 1, false));
        ScreenReaderEvents events(form.DXDraw, &form.DXDrawStatus.Announcement());
        GameState& s = form.TheGame.State;
        for (const QString& step : play.split(' ')) {
            if (step == "new") {
                form.NNewClick();
            } else if (step == "tick") {
                form.DXTimerTimer(1);
            } else if (step == "food" || step == "last-food") {
                if (step == "last-food") s.Score = 290;
                s.FoodX = s.Worm[1].X;  // the cell the head moves into next
                s.FoodY = s.Worm[1].Y - CellSize;
                form.DXTimerTimer(1);
            } else if (step == "over") {
                PlayToGameOver(form);
            } else if (step == "coiled") {
                // Heading up into its own body: the head's next cell is the fourth segment's.
                s.Direction = DirUp;
                s.Worm[1] = {100, 400};
                s.Worm[2] = {125, 400};
                s.Worm[3] = {125, 375};
                s.Worm[4] = {100, 375};
                s.Worm[5] = {75, 375};
            } else if (step == "resume") {
                form.DXTimer.SetEnabled(true);  // as a cancelled file dialog does
            } else if (step == "load") {
                GameState loaded = s;
                loaded.Score = 120;
                loaded.Level = 3;
                s = loaded;  // what a load changes: the state, not the caption
                form.DXTimer.SetEnabled(true);
            }
        }
        const QString now = heard.isEmpty() ? PlayAreaDescription(0, 1, false) : heard.last();
        QCOMPARE(area->text(QAccessible::Description), now);
        QCOMPARE(area->text(QAccessible::Name), PlayAreaName());
        QVERIFY2(events.Listening(), "accessibility could not be switched on");
        QCOMPARE(events.Described, heard);
        QCOMPARE(events.Announced, heard);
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

    // Sizes and dates in the dialog's list read as its words do, whatever the system's locale.
    void fileDialogColumnsInChinese() {
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        if (QLocale::system().formattedDataSize(23) == chinese.formattedDataSize(23))
            QSKIP("the system's locale writes sizes as zh_CN does: nothing to tell apart");
        QTemporaryDir dir;
        const QString path = dir.filePath("game.savl");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("01234567890123456789012");  // 23 bytes
        f.close();
        const QDateTime modified = QFileInfo(path).lastModified();
        const QStringList row = DialogRow(FileDialog::Mode::Open, dir.path(), "game.savl");
        QCOMPARE(row.size(), 4);
        QCOMPARE(row[1], chinese.formattedDataSize(23));
        QCOMPARE(row[3], chinese.toString(modified, QLocale::ShortFormat));
    }

    // A folder in either dialog's list has no size (a folder's is not the size of what it
    // holds), and still its date.
    void fileDialogFoldersShowNoSize_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("load") << int(FileDialog::Mode::Open);
        QTest::newRow("save") << int(FileDialog::Mode::Save);
    }
    void fileDialogFoldersShowNoSize() {
        QFETCH(int, mode);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("old saves"));
        const QDateTime modified = QFileInfo(dir.filePath("old saves")).lastModified();
        const QStringList row = DialogRow(FileDialog::Mode(mode), dir.path(), "old saves");
        QCOMPARE(row.size(), 4);
        QCOMPARE(row[1], QString());
        QCOMPARE(row[3], QLocale().toString(modified, QLocale::ShortFormat));
    }

    void windowIconHasEveryDrawnSize() {
        const QIcon icon = WindowIcon();
        const QList<int> drawn{16, 24, 32, 48, 64, 128, 256};
        QList<int> sizes;
        for (const QSize& s : icon.availableSizes()) sizes << s.width();
        std::sort(sizes.begin(), sizes.end());
        QCOMPARE(sizes, drawn);
        // Each size is the drawn picture, not another one scaled.
        for (int size : drawn) {
            const QString file = size == 32 ? QStringLiteral(":/icons/quorrel.png")
                                            : QStringLiteral(":/icons/quorrel-%1.png").arg(size);
            QCOMPARE(icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(
                         QImage::Format_ARGB32),
                     QImage(file).convertToFormat(QImage::Format_ARGB32));
        }
    }

    // The icon waits for the first frame, or for a window mapped minimised, which has none
    // until it is restored; then every drawn size is on the window.
    void windowIconOnceOnScreen_data() {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("shown") << false;
        QTest::newRow("shown minimised") << true;
    }
    void windowIconOnceOnScreen() {
        QFETCH(bool, minimised);
        TMainForm form(Quiet());
        QVERIFY(form.windowIcon().availableSizes().isEmpty());
        if (minimised)
            form.showMinimized();
        else
            form.show();
        QTRY_VERIFY(form.FirstFrameDone());
        QCOMPARE(form.windowIcon().availableSizes().size(), WindowIcon().availableSizes().size());
    }

    void cueFolder_data() {
        QTest::addColumn<bool>("soundsHere");      // a "sounds" folder in the working directory
        QTest::addColumn<bool>("soundsIsFile");    // ...or a file by that name
        QTest::addColumn<bool>("installed");       // the installed cues folder exists
        QTest::addColumn<QString>("expected");     // "here", "installed"
        QTest::newRow("run from its own folder") << true << false << true << "here";
        QTest::newRow("own folder, nothing installed") << true << false << false << "here";
        QTest::newRow("run from anywhere else") << false << false << true << "installed";
        QTest::newRow("a file named sounds") << false << true << true << "installed";
        QTest::newRow("no cues anywhere") << false << false << false << "here";
    }
    void cueFolder() {
        QFETCH(bool, soundsHere);
        QFETCH(bool, soundsIsFile);
        QFETCH(bool, installed);
        QFETCH(QString, expected);
        QTemporaryDir work, data;
        if (soundsHere) QVERIFY(QDir(work.path()).mkdir("sounds"));
        if (soundsIsFile) {
            QFile f(work.filePath("sounds"));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString cues = data.filePath("quorrel/sounds");
        if (installed) QVERIFY(QDir().mkpath(cues));
        // Relative when found here: the cues follow the working directory, as they always have.
        QCOMPARE(CueFolder(work.path(), cues),
                 expected == "here" ? QStringLiteral("sounds") : cues);
    }

    void placement_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QPoint>("expected");
        const QSize frame(SurfaceWidth, SurfaceHeight + 44);  // with a menu bar and a title bar
        const int w = frame.width(), h = frame.height();  // 502 x 620
        QTest::newRow("fits: designed place")
            << QRect(0, 0, 1280, 1024) << frame << QPoint(488, 148);
        QTest::newRow("fits exactly") << QRect(0, 0, 488 + w, 148 + h) << frame << QPoint(488, 148);
        QTest::newRow("panel on top, still fits")
            << QRect(0, 30, 1280, 994) << frame << QPoint(488, 148);
        QTest::newRow("too narrow on the right")
            << QRect(0, 0, 800, 1024) << frame << QPoint(800 - w, 148);
        QTest::newRow("too short at the bottom")
            << QRect(0, 0, 1280, 720) << frame << QPoint(488, 720 - h);
        QTest::newRow("panel below the designed top")
            << QRect(0, 200, 1280, 824) << frame << QPoint(488, 200);
        QTest::newRow("screen to the right")
            << QRect(1280, 0, 1920, 1080) << frame << QPoint(1280, 148);
        QTest::newRow("taller than the area")
            << QRect(0, 0, 640, 512) << frame << QPoint(640 - w, 0);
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

    // Screens by their available area in logical pixels (a 32 px top bar taken off) and scale.
    // The chrome is a title bar and a menu bar above the play area and a thin frame round it.
    void fitWindow_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QSize>("playArea");
        QTest::addColumn<QPoint>("topLeft");
        const int w = SurfaceWidth, h = SurfaceHeight;
        const QSize design(w, h);
        QTest::newRow("1920x1080 at 1") << QRect(0, 32, 1920, 1048) << 1.0 << 1.0 << design
                                        << QPoint(488, 148);
        QTest::newRow("1920x1080 at 1.25: the screen's scale fits")
            << QRect(0, 32, 1536, 832) << 1.25 << 1.25 << design << QPoint(488, 148);
        QTest::newRow("1920x1080 at 1.5: fits, moved up")
            << QRect(0, 32, 1280, 688) << 1.5 << 1.5 << design << QPoint(488, 688 + 32 - h - 63);
        QTest::newRow("1920x1080 at 2: one device pixel per design pixel")
            << QRect(0, 32, 960, 508) << 2.0 << 1.0 << design / 2 << QPoint(488, 148);
        QTest::newRow("1280x1024 at 2: the same")
            << QRect(0, 0, 640, 512) << 2.0 << 1.0 << design / 2 << QPoint(640 - 253, 148);
        QTest::newRow("1366x768 at 1") << QRect(0, 32, 1366, 736) << 1.0 << 1.0 << design
                                       << QPoint(488, 736 + 32 - h - 63);
        QTest::newRow("3840x2160 at 3 with a tall panel: twice, a whole multiple")
            << QRect(0, 0, 1280, 620) << 3.0 << 2.0 << QSize(335, 384) << QPoint(488, 148);
        QTest::newRow("1920x1080 at 2.5: once, rounded up to whole logical pixels")
            << QRect(0, 32, 768, 400) << 2.5 << 1.0 << QSize(201, 231) << QPoint(488, 432 - 294);
        QTest::newRow("smaller than the design: top-left reachable")
            << QRect(10, 20, 400, 300) << 1.0 << 1.0 << design << QPoint(10, 20);
        QTest::newRow("smaller than the design at 2: never below one device pixel")
            << QRect(0, 32, 200, 200) << 2.0 << 1.0 << design / 2 << QPoint(0, 32);
    }
    void fitWindow() {
        QFETCH(QRect, available);
        QFETCH(qreal, dpr);
        QFETCH(qreal, scale);
        QFETCH(QSize, playArea);
        QFETCH(QPoint, topLeft);
        const QMargins chrome(1, 37 + 25, 1, 1);  // title bar 37, menu bar 25
        const WindowFit fit = FitWindow(available, dpr, chrome, {488, 148});
        QCOMPARE(fit.Scale, scale);
        QCOMPARE(fit.PlayArea, playArea);
        QCOMPARE(fit.Frame, QRect(topLeft, playArea.grownBy(chrome)));
        const bool roomAtOne =
            qCeil(SurfaceWidth / dpr) + 2 <= available.width() &&
            qCeil(SurfaceHeight / dpr) + 63 <= available.height();
        if (roomAtOne) QVERIFY(available.contains(fit.Frame));  // the whole window on screen
    }

    // A screen too small for the window at its own scale: the play area is drawn at one device
    // pixel per design pixel, and stays right when the window moves to a roomy screen. Run with
    // QT_SCALE_FACTOR=2 by test_window_scaled; skipped at one.
    void smallScreenDrawsTheAreaAtAScaleThatFits() {
        if (qApp->devicePixelRatio() < 2) QSKIP("needs a scale of 2 or more");
        // Qt's offscreen screen grabs only a logical-sized corner of a scaled window: there
        // the play area is drawn through its paint event instead.
        const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
        QRect area(0, 0, 640, 512);  // 1280 x 1024 at 2
        SteppedTime time;
        MainFormOptions options = time.Options();
        options.AvailableArea = [&] { return area; };
        TMainForm form(options);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.DXDraw->Scale(), 1.0);
        QCOMPARE(form.DXDraw->size(), QSize(SurfaceWidth, SurfaceHeight) / 2);
        QVERIFY(area.contains(form.frameGeometry()));
        form.NNewClick();
        form.DXTimerTimer(1);
        QCOMPARE(form.DXDraw->Front().size(), QSize(SurfaceWidth, SurfaceHeight));
        QTRY_COMPARE(onX ? PlayAreaMismatch(form) : PaintedMismatch(form), QString());
        for (int t = 0; t < 6; ++t) form.DXTimerTimer(1);  // cells drawn through the scale
        QCOMPARE(form.TheGame.State.Worm[1], (Position{100, 225}));
        QTRY_COMPARE(onX ? PlayAreaMismatch(form) : PaintedMismatch(form), QString());
        // A roomy screen: back at the screen's own scale, the frame shown again at it.
        area = QRect(0, 0, 1920, 1080);
        QCoreApplication::sendEvent(&form, new QEvent(QEvent::ScreenChangeInternal));
        QCOMPARE(form.DXDraw->Scale(), 2.0);
        QCOMPARE(form.DXDraw->size(), QSize(SurfaceWidth, SurfaceHeight));
        QCOMPARE(form.DXDraw->Front().size(), QSize(SurfaceWidth, SurfaceHeight) * 2);
        QTRY_COMPARE(onX ? PlayAreaMismatch(form) : PaintedMismatch(form), QString());
    }

    // The maximise button of Qt's own Wayland frame sets the state on the window itself, and
    // the compositor's answer comes back as a state change: either is taken back at once, and
    // the window stays where and as large as it was.
    void maximiseIsRefused_data() {
        QTest::addColumn<bool>("about");
        QTest::addColumn<int>("state");
        QTest::newRow("main window, maximised") << false << int(Qt::WindowMaximized);
        QTest::newRow("main window, full screen") << false << int(Qt::WindowFullScreen);
        QTest::newRow("About box, maximised") << true << int(Qt::WindowMaximized);
    }
    void maximiseIsRefused() {
        QFETCH(bool, about);
        QFETCH(int, state);
        TMainForm form(Quiet());
        TFormAbout box(&form);
        QWidget& window = about ? static_cast<QWidget&>(box) : form;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        window.windowHandle()->setWindowStates(Qt::WindowStates(state));
        QTRY_COMPARE(window.windowHandle()->windowStates(), Qt::WindowStates());
        QCOMPARE(window.windowState(), Qt::WindowNoState);
        QTRY_COMPARE(window.geometry(), before);
        QTest::qWait(50);  // nothing comes after
        QCOMPARE(window.geometry(), before);
        QCOMPARE(window.windowState(), Qt::WindowNoState);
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

    // Each signal that ends a session closes the window as Quit does, rather than killing the
    // game where it stands (SIGHUP's default would end it with status 129, mid-save).
    void sessionSignalsCloseTheWindow_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void sessionSignalsCloseTheWindow() {
        QFETCH(int, signal);
        auto* form = new TMainForm(Quiet());
        QPointer<TMainForm> alive(form);
        CloseOnTermination(*form);
        form->show();
        QCOMPARE(::raise(signal), 0);
        QVERIFY(alive);  // closed from the event loop, never from the handler
        QTRY_VERIFY(alive.isNull());
    }

    // The same from the event loop the game runs in, in a process of its own: one level deep,
    // where a close is not put off for a dialog, and a signal that ended the process on the
    // spot (status 0, nothing closed) tells itself apart from the window's close (42).
    void sessionSignalsCloseFromTheRunningLoop() {
        const int got = testing::RunWithin(10, [] {
            QWidget window;
            CloseOnTermination(window);
            window.show();
            QEventLoop loop;
            bool closedInHandler = false;
            QTimer::singleShot(0, &loop, [&] {
                ::raise(SIGTERM);
                closedInHandler = !window.isVisible();
            });
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (!window.isVisible()) loop.quit();
            });
            poll.start(5);
            loop.exec();
            return closedInHandler ? 1 : 42;
        });
        QCOMPARE(got, 42);  // 0: ended in the handler; 1: closed in it; TimedOut: never closed
    }

    // The session ends in the middle of a save: the save runs to its end, whole on disk, and
    // only then does the window close.
    void hangUpDuringASaveLetsItFinish() {
        auto* form = new TMainForm(Quiet());
        QPointer<TMainForm> alive(form);
        CloseOnTermination(*form);
        form->show();
        form->NNewClick();
        progress::SaveCalls calls = progress::SystemSaveCalls();
        calls.Write = [](int fd, const void* data, size_t size, long offset) -> long {
            ::raise(SIGHUP);
            return ::pwrite(fd, data, size, offset);
        };
        QTemporaryDir dir;
        const QString path = dir.filePath("hup.savl");
        progress::Save(path.toStdString(), form->TheGame.State, 100, calls);
        QVERIFY(alive);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().toStdString(), progress::FormatProgress(form->TheGame.State, 100));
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
    // Likewise the file dialog's history, which Qt keeps in the config folder.
    QTemporaryDir dataHome, configHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_window.moc"
