// Program entry: the application object, its title, the main window, and the event loop.
// SPDX-License-Identifier: MIT
#include <malloc.h>

#include <QDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <ctime>

#include "Application.h"
#include "ChineseFont.h"
#include "CueFolder.h"
#include "FontWarmUp.h"
#include "QtChinese.h"
#include "StartupProbe.h"
#include "Termination.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    // Before the toolkit, the display or the sound device get a chance to hang.
    quorrel::InstallTerminationSignals();
    // Every thread that allocates gets a malloc arena of its own by default, each reserving
    // 64 MB of address space; the sound server's and the toolkit's threads took five, over 300
    // MB, for a few kilobytes each. Under an address-space limit (ulimit -v 1000000) those
    // reservations made the window's next paint fail with std::bad_alloc. Two arenas are
    // plenty for a game whose threads mostly wait. Before any thread starts.
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX")) ::mallopt(M_ARENA_MAX, 2);
    // Each present sends a few changed cells. Through shared memory every flush ends in a
    // round trip to the X server (two thread wake-ups per tick); sent over the socket, those
    // few kilobytes cost less than the wait.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    // While the toolkit connects to the display, which needs no fonts. After the last change
    // to the environment: fontconfig reads it on that thread.
    quorrel::FontWarmUp fonts;
    quorrel::Application app(argc, argv);
    quorrel::StartupProbe::InstallIfAsked();
    // The title names the task-bar entry and captions the error boxes. The display name is
    // left unset so that Qt does not append it to the window caption.
    QApplication::setApplicationName(QStringLiteral("Quorrel"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.Quorrel"));
    fonts.Wait();  // before the first font lookup, the font check just below
    quorrel::LoadQtChinese();
    if (!quorrel::HasChineseFont())
        std::fputs("quorrel: no Chinese font installed, so the texts show as empty boxes; "
                   "install fonts-wqy-microhei (or fonts-noto-cjk)\n",
                   stderr);

    quorrel::MainFormOptions options;
    options.SoundFolder =
        quorrel::CueFolder(QDir::currentPath(), QStringLiteral(QUORREL_CUE_DIR)).toStdString();
    auto* MainForm = new quorrel::TMainForm(options);  // frees itself when closed
    quorrel::CloseOnTermination(*MainForm);
    MainForm->show();
    MainForm->raise();
    MainForm->activateWindow();
    return app.exec();
}
