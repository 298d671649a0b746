// Signals that end the session (SIGTERM, SIGINT, SIGHUP) turned into a clean close of the window.
// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

namespace quorrel {

// Routes SIGTERM, SIGINT and SIGHUP (a service manager, Ctrl+C, the terminal or session
// closing) into a wake-up socket that the event loop reads, so that no signal kills the game
// in the middle of a save. Call it first thing in main, before anything that might hang: until
// a window listens (CloseOnTermination), such a signal ends the process at once with status 0,
// as there is nothing yet to save or close. Calling it again is harmless.
void InstallTerminationSignals();

// Closes `window` as the Quit command would once one of those signals has come, so that the
// program ends with status 0. An open dialog is dismissed first, as cancelled, and the window
// closes once it is gone. A command running at the time (a save) runs to its end first, since
// the close comes from the event loop. Installs the signal handlers if that has not been done.
void CloseOnTermination(QWidget& window);

}  // namespace quorrel
