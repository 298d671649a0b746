// Window placement: the frame fitted into the screen's available area, again as it changes.
#include "Desktop.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace quorrel {

namespace {
int FitAxis(int designed, int length, int areaStart, int areaLength) {
    if (length >= areaLength) return areaStart;
    return std::clamp(designed, areaStart, areaStart + areaLength - length);
}
}  // namespace

QPoint FitFrame(QPoint designed, QSize frame, const QRect& available) {
    return {FitAxis(designed.x(), frame.width(), available.x(), available.width()),
            FitAxis(designed.y(), frame.height(), available.y(), available.height())};
}

namespace {
// Refits the window when it is shown and whenever the window manager's frame round it changes
// size; a move by the player keeps the frame, so it is left alone. The frame is read from the
// platform window, which learns of new frame extents as they are set, rather than from the
// widget, which updates its copy only on its next move or resize: a title bar added after the
// window was placed moves nothing, and would leave the bottom row under the screen's edge.
// So the frame is looked at again when the window manager hands over the focus (it has framed
// the window by then) and twice more shortly after the window is shown.
class ScreenFitter final : public QObject {
public:
    ScreenFitter(QWidget& window, QPoint designed, std::function<QRect()> available)
        : QObject(&window), Window(window), Designed(designed), Available(std::move(available)) {
        window.installEventFilter(this);
        Fit();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            Fit();
            for (int ms : LateLooksMs) QTimer::singleShot(ms, this, [this] { FitIfFramed(); });
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            FitIfFramed();
            break;
        default:
            break;
        }
        return false;
    }

    static constexpr int LateLooksMs[] = {250, 1000};

private:
    QMargins Frame() const {
        const QWindow* handle = Window.windowHandle();
        return handle ? handle->frameMargins() : QMargins();
    }
    void FitIfFramed() {
        if (Window.isVisible() && Frame() != Margins) Fit();
    }
    void Fit() {
        Margins = Frame();
        QRect area;
        if (Available) {
            area = Available();
        } else if (QScreen* screen = Window.screen()) {
            area = screen->availableGeometry();
        }
        if (area.isEmpty()) {
            Window.move(Designed);
            return;
        }
        // The fixed-size layout settles the size only when it first runs.
        Window.adjustSize();
        const QSize frame = Window.size().grownBy(Margins);
        const QPoint now = Window.geometry().topLeft() - QPoint(Margins.left(), Margins.top());
        const QPoint at = FitFrame(Designed, frame, area);
        if (now != at || !Window.isVisible()) Window.move(at);
    }

    QWidget& Window;
    QPoint Designed;
    std::function<QRect()> Available;
    QMargins Margins;
};
}  // namespace

void PlaceOnScreen(QWidget& window, QPoint designed, std::function<QRect()> available) {
    new ScreenFitter(window, designed, std::move(available));
}

}  // namespace quorrel
