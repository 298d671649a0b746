// The start-up and memory reference: a bare Qt window of the game's size with a menu bar, and
// a Game → Open… that runs one plain Qt file dialog set up like the game's, with nothing
// trimmed after it; built with the same flags and run the same way as the game (bench.sh).
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QStandardPaths>
#include <QWidget>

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
    auto* area = new QWidget;
    area->setFixedSize(quorrel::SurfaceWidth, quorrel::SurfaceHeight);
    area->setAutoFillBackground(true);
    area->setPalette(QPalette(Qt::black));
    window.setCentralWidget(area);
    window.show();
    return app.exec();
}
