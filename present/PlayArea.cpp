// Play area: repaints re-show the last frame, so the game-over frame stays while no tick runs.
#include "PlayArea.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <chrono>
#include <thread>

#include "Surface.h"

namespace quorrel {

PlayArea::PlayArea(const PictureList& pictures, QWidget* parent, const MonotonicClock& clock,
                   PaceWait wait)
    : QWidget(parent), Clock(clock), Wait(std::move(wait)) {
    if (!Wait) Wait = [](int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); };
    setFixedSize(SurfaceWidth, SurfaceHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    const QScreen* s = screen();
    const qreal dpr = s ? s->devicePixelRatio() : 1.0;
    const double rate = s ? s->refreshRate() : 0.0;
    PaceHz = rate >= 20 && rate <= 500 ? rate : 60.0;
    Back = std::make_unique<BackSurface>(pictures, dpr);
    Back->OnPresent = [this](const QImage& frame, const QRegion& changed) { Show(frame, changed); };
}

void PlayArea::Show(const QImage& frame, const QRegion& changed) {
    // Like waiting for the vertical blank: never more than one present per refresh, so the
    // game runs at the display's rate when the interval is shorter than a refresh.
    if (PaceHz > 0) {
        const int64_t period = static_cast<int64_t>(1e9 / PaceHz);
        const int64_t now = Clock.NowNs();
        if (now < NextPresentNs) {
            Wait(NextPresentNs - now);
            NextPresentNs += period;
        } else {
            NextPresentNs = now + period;
        }
    }
    Shown = frame;     // shared with the back surface's buffer, which is not drawn on again yet
    repaint(changed);  // only what can differ from the frame on screen
}

void PlayArea::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (Shown.isNull()) {
        p.fillRect(event->rect(), Qt::black);
        return;
    }
    const qreal dpr = Shown.devicePixelRatio();
    ForEachStripe(event->region(), [&](const QRect& r) {
        p.drawImage(r, Shown, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
    });
}

}  // namespace quorrel
