// A fixed-size window refuses the maximised and full-screen states: see NoMaximise.h.
// SPDX-License-Identifier: MIT
#include "NoMaximise.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace quorrel {

namespace {
constexpr Qt::WindowStates Refused = Qt::WindowMaximized | Qt::WindowFullScreen;

// Refused once the state reaches the widget, which is when the compositor has granted it, and
// only after Qt has answered that grant: told to put the window back while it is still
// moving it to its maximised place, mutter leaves it there (seen at about one try in two when
// taken back as soon as Qt's frame asked, or within the grant's own handling).
class MaximiseRefusal final : public QObject {
public:
    explicit MaximiseRefusal(QWidget& window) : QObject(&window) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange) {
            auto* window = static_cast<QWidget*>(watched);
            const Qt::WindowStates state = window->windowState();
            if (state & Refused)
                QTimer::singleShot(0, window, [window] {
                    window->setWindowState(window->windowState() & ~Refused);
                });
        }
        return false;
    }
};
}  // namespace

void RefuseMaximise(QWidget& window) {
    new MaximiseRefusal(window);
}

}  // namespace quorrel
