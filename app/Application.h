// The application object: Qt's, with every event it delivers guarded against exceptions.
// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

namespace quorrel {

// Guards every event it delivers, as a last line behind the guarded command handlers: an
// exception that leaves a handler is shown in an error box and the program goes on.
class Application final : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quorrel
