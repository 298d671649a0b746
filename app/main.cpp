// Program entry: the application object, its title, the main window, and the event loop.
#include "Desktop.h"
#include "ErrorReport.h"
#include "StartupProbe.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    // Each present sends a few changed cells. Through shared memory every flush ends in a
    // round trip to the X server (two thread wake-ups per tick); sent over the socket, those
    // few kilobytes cost less than the wait.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    quorrel::Application app(argc, argv);
    quorrel::StartupProbe::InstallIfAsked();
    // The title names the task-bar entry and captions the error boxes. The display name is
    // left unset so that Qt does not append it to the window caption.
    QApplication::setApplicationName(QStringLiteral("Quorrel"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.Quorrel"));
    quorrel::LoadQtChinese();

    auto* MainForm = new quorrel::TMainForm;  // frees itself when closed
    quorrel::CloseOnTermination(*MainForm);
    MainForm->show();
    MainForm->raise();
    MainForm->activateWindow();
    return app.exec();
}
