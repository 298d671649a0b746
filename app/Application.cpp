// The application object's event guard.
// SPDX-License-Identifier: MIT
#include "Application.h"

#include "ErrorReport.h"

namespace quorrel {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Stays false when the handler throws, so Qt is told that an event whose handling failed was
    // not handled.
    bool handled = false;
    Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace quorrel
