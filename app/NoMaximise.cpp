// A fixed-size window refuses the maximised and full-screen states: see NoMaximise.h.
#include "NoMaximise.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace quorrel {

namespace {
constexpr Qt::WindowStates Refused = Qt::WindowMaximized | Qt::WindowFullScreen;

// The state can arrive two ways: a frame drawn by Qt sets it on the platform window, which
// tells the widget only once the compositor has answered (and never, where the window
// manager refuses it); the compositor's own request reaches the widget as a state change.
class MaximiseRefusal final : public QObject {
public:
    explicit MaximiseRefusal(QWidget& window) : QObject(&window), Window(window) {
        window.installEventFilter(this);
        Watch();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange) Refuse();
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) Watch();
        return false;
    }

private:
    void Watch() {
        QWindow* handle = Window.windowHandle();
        if (!handle || handle == Watched) return;
        Watched = handle;
        connect(handle, &QWindow::windowStateChanged, this, [this] { Refuse(); });
    }
    void Refuse() {
        if (Window.windowState() & Refused)
            Window.setWindowState(Window.windowState() & ~Refused);
        if (QWindow* handle = Window.windowHandle(); handle && (handle->windowStates() & Refused))
            handle->setWindowStates(handle->windowStates() & ~Refused);
    }

    QWidget& Window;
    QWindow* Watched = nullptr;
};
}  // namespace

void RefuseMaximise(QWidget& window) {
    new MaximiseRefusal(window);
}

}  // namespace quorrel
