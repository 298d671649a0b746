// Program entry: the application object, its title, the main window, and the event loop.
#include <QDir>

#include "ErrorReport.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    quorrel::Application app(argc, argv);
    // The title names the task-bar entry and captions the error boxes. The display name is
    // left unset so that Qt does not append it to the window caption.
    QApplication::setApplicationName(QStringLiteral("Quorrel"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.Quorrel"));

    auto* MainForm = new quorrel::TMainForm;  // frees itself when closed
    MainForm->show();
    MainForm->raise();
    MainForm->activateWindow();
    return app.exec();
}
