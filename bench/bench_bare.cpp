// The start-up and memory reference: a bare Qt window of the game's size with a menu bar, and
// a Game → Open… that runs one plain Qt file dialog set up like the game's, with nothing
// trimmed after it; built with the same flags and run the same way as the game (bench.sh).
// `bench_bare tick` is the desktop-cost reference: the same window repainting one cell every
// 100 ms, as a toolkit program showing a game at level 1 would at the least; `bench_bare wake`
// the same timer drawing nothing.
// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>
#include <QStandardPaths>
#include <QWidget>
#include <cstdio>

#include "StartupProbe.h"
#include "Surface.h"

namespace {
// The folder the game's load dialog opens in when nothing is beside the program, so that both
// dialogs list the same names.
QString SavesFolder() {
    const QString saves =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("quorrel/saves"));
    return QDir(saves).exists() ? saves : QDir::homePath();
}

// One cell that changes colour at every tick.
class Blinker final : public QWidget {
public:
    void Tick() {
        On = !On;
        update(Cell);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.fillRect(Cell, On ? Qt::white : Qt::black);
    }

private:
    const QRect Cell{225, 300, 25, 25};
    bool On = false;
};

void OpenFile(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QStringLiteral("savl (*.savl)"));
    dialog.setDirectory(SavesFolder());
    dialog.exec();
}
}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    quorrel::StartupProbe::InstallIfAsked();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Game"));
    menu->addAction(QStringLiteral("&New"));
    menu->addAction(QStringLiteral("&Open…"), &window, [&window] { OpenFile(&window); });
    window.menuBar()->addAction(QStringLiteral("&About"));
    window.menuBar()->addAction(QStringLiteral("&Quit"), &window, &QWidget::close);
    auto* area = new Blinker;
    area->setFixedSize(quorrel::SurfaceWidth, quorrel::SurfaceHeight);
    area->setAttribute(Qt::WA_OpaquePaintEvent);
    window.setCentralWidget(area);
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, area, &Blinker::Tick);
    // `wake`: the same timer waking the event loop with nothing to do, the least a tick costs.
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "wake") QObject::disconnect(&ticks, nullptr, nullptr, nullptr);
    if (mode == "tick" || mode == "wake") ticks.start(100);
    window.show();
    if (ticks.isActive()) std::puts("ready"), std::fflush(stdout);
    return app.exec();
}
