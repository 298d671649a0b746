// Window placement: the frame fitted into the screen's available area, again as it changes.
// SPDX-License-Identifier: MIT
#include "Desktop.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "PlayArea.h"
#include "WaylandOutput.h"
#include "WindowFit.h"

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
    ScreenFitter(QWidget& window, PlayArea* play, QPoint designed,
                 std::function<QRect()> available)
        : QObject(&window),
          Window(window),
          Play(play),
          Designed(designed),
          Available(std::move(available)) {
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
        case QEvent::ScreenChangeInternal:  // another screen, maybe of another scale
            if (Window.isVisible()) Fit();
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
            area = ReachableArea(*screen);
        }
        if (area.isEmpty()) {
            Window.move(Designed);
            return;
        }
        // The fixed-size layout settles the size only when it first runs.
        Window.adjustSize();
        QPoint at = FitFrame(Designed, Window.size().grownBy(Margins), area);
        // A second round when the menu bar's height changed with the play area's width.
        for (int round = 0; Play && round < 2; ++round) {
            const QSize around = Window.size() - Play->size();  // the menu bar
            const WindowFit fit =
                FitWindow(area, Window.devicePixelRatio(),
                          Margins + QMargins(0, around.height(), around.width(), 0), Designed);
            at = fit.Frame.topLeft();
            if (fit.PlayArea == Play->size() && fit.Scale == Play->Scale()) break;
            Play->SetScale(fit.Scale, fit.PlayArea);
            Window.adjustSize();
        }
        const QPoint now = Window.geometry().topLeft() - QPoint(Margins.left(), Margins.top());
        if (now != at || !Window.isVisible()) Window.move(at);
    }

    QWidget& Window;
    PlayArea* Play;
    QPoint Designed;
    std::function<QRect()> Available;
    QMargins Margins;
};
}  // namespace

void PlaceOnScreen(QWidget& window, PlayArea* play, QPoint designed,
                   std::function<QRect()> available) {
    new ScreenFitter(window, play, designed, std::move(available));
}

}  // namespace quorrel
