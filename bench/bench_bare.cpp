// The start-up and memory reference: a bare Qt window of the game's size with a menu bar and
// nothing else, built with the same flags and run the same way as the game (bench.sh).
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

#include "StartupProbe.h"
#include "Surface.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    quorrel::StartupProbe::InstallIfAsked();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Game"));
    menu->addAction(QStringLiteral("&New"));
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
