// Session-ending signals: an async-signal-safe handler, a wake-up socket, and the close that
// the event loop makes of them.
// SPDX-License-Identifier: MIT
#include "Termination.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <csignal>

namespace quorrel {

namespace {
int terminationPipe[2] = {-1, -1};
// Set once a window reads the socket. Before that there is nothing to save or close, and a
// start-up stuck in the toolkit or a device must still end on the signal, so the process ends
// at once, as cleanly as a close would.
volatile std::sig_atomic_t listening = 0;

// Only async-signal-safe calls here; the event loop reads the pipe and does the rest. The
// signal can land between a failing call and the read of its errno, so errno is put back; and
// the write end never blocks, so a burst of signals cannot stall the game in here (one byte
// waiting is enough to close).
void OnTerminationSignal(int) {
    if (!listening) ::_exit(0);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    errno = saved;
}

// Closes the window from the main event loop only. A dialog's own loop (the About box, a file
// dialog, an error box) runs inside one of the window's handlers, and a window closed from in
// there would be freed, with the dialog on that handler's stack, before the handler returns.
// So any open dialog is dismissed first, and the close waits until its loop has ended.
void CloseFromMainLoop(QPointer<QWidget> target) {
    if (!target) return;
    if (QThread::currentThread()->loopLevel() > 1) {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
        QTimer::singleShot(10, target, [target] { CloseFromMainLoop(target); });
        return;
    }
    target->close();
}
}  // namespace

void InstallTerminationSignals() {
    if (terminationPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0) return;
    ::fcntl(terminationPipe[1], F_SETFL, ::fcntl(terminationPipe[1], F_GETFL) | O_NONBLOCK);
    ::fcntl(terminationPipe[0], F_SETFL, ::fcntl(terminationPipe[0], F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void CloseOnTermination(QWidget& window) {
    InstallTerminationSignals();
    if (terminationPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &window);
    QPointer<QWidget> target(&window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [target] {
        char bytes[64];
        while (::read(terminationPipe[0], bytes, sizeof bytes) > 0) {
        }
        CloseFromMainLoop(target);
    });
    listening = 1;
}

}  // namespace quorrel
