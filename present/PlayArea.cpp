// Play area: repaints re-show the last frame, so the game-over frame stays while no tick runs.
// SPDX-License-Identifier: MIT
#include "PlayArea.h"

#include <QBackingStore>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "Surface.h"

namespace quorrel {

namespace {
// Whether a widget of the same window lies over `region` (in `area`'s pixels): a child of
// `area`, or a sibling of it or of one of its parents stacked above, opaque or not.
bool WidgetOver(const QWidget* area, const QRegion& region) {
    const auto over = [&](const QObject* o, const QPoint& offset) {
        const auto* w = qobject_cast<const QWidget*>(o);
        return w && !w->isWindow() && w->isVisible() &&
               region.translated(offset).intersects(w->geometry());
    };
    for (const QObject* child : area->children())
        if (over(child, QPoint(0, 0))) return true;
    QPoint offset(0, 0);  // from `area` to the parent of `w`
    for (const QWidget* w = area; !w->isWindow(); w = w->parentWidget()) {
        offset += w->pos();
        const QObjectList& siblings = w->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i)
            if (over(siblings[i], offset)) return true;
    }
    return false;
}
}  // namespace

std::vector<QRegion> FlushParts(const QRegion& changed, int width) {
    int64_t bytes = 0;
    for (const QRect& r : changed) bytes += int64_t{r.width()} * r.height() * 4;
    if (bytes == 0) return {};  // a frame equal to the one shown: no painter, no flush
    if (bytes <= FlushBytes) return {changed};
    // Bands of whole rows, each within FlushBytes even where it is the area's whole width.
    const int rows = std::max(1, static_cast<int>(FlushBytes / (int64_t{width} * 4)));
    const QRect bounds = changed.boundingRect();
    std::vector<QRegion> parts;
    for (int y = bounds.top(); y <= bounds.bottom(); y += rows) {
        const QRegion part = changed.intersected(QRect(bounds.left(), y, bounds.width(), rows));
        if (!part.isEmpty()) parts.push_back(part);
    }
    return parts;
}

PlayArea::PlayArea(const PictureList& pictures, QWidget* parent, const MonotonicClock& clock,
                   PaceWait wait)
    : QWidget(parent),
      Clock(clock),
      Wait(std::move(wait)),
      OnX(QGuiApplication::platformName() == QLatin1String("xcb")) {
    if (!Wait) Wait = [](int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); };
    setFixedSize(SurfaceWidth, SurfaceHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    const QScreen* s = screen();
    const qreal dpr = s ? s->devicePixelRatio() : 1.0;
    const double rate = s ? s->refreshRate() : 0.0;
    PaceHz = rate >= 20 && rate <= 500 ? rate : 60.0;
    DrawScale = dpr;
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
    Shown = &frame;
    // Only what can differ from the frame on screen, in parts of at most FlushBytes.
    for (const QRegion& part : FlushParts(changed, SurfaceWidth))
        if (!PresentDirect(part)) repaint(OnWidget(part));
}

void PlayArea::SetScale(qreal scale, QSize size) {
    if (scale == DrawScale && size == this->size()) return;
    DrawScale = scale;
    setFixedSize(size);
    Back->SetDevicePixelRatio(scale);
    if (Shown) Back->Present();  // the frame shown, drawn again at the new scale
}

qreal PlayArea::ToWidget() const {
    return width() == SurfaceWidth ? 1.0 : qreal(width()) / SurfaceWidth;
}

QRegion PlayArea::OnWidget(const QRegion& region) const {
    const qreal k = ToWidget();
    if (k == 1.0) return region;
    QRegion out;
    for (const QRect& r : region)
        out += QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k).toAlignedRect();
    return out;
}

QRegion PlayArea::OnSurface(const QRegion& region) const {
    const qreal k = ToWidget();
    if (k == 1.0) return region;
    QRegion out;
    for (const QRect& r : region)
        out += QRectF(r.x() / k, r.y() / k, r.width() / k, r.height() / k).toAlignedRect();
    return out & QRect(0, 0, SurfaceWidth, SurfaceHeight);
}

// A tick changes two or three cells, and repaint() spends more on Qt's widget machinery (the
// repaint manager, a paint event sent through the application, a redirected painter) than on
// drawing them. So where nothing can come out differently, the cells go straight into the
// window's backing store, as paintEvent would draw them, and only they are flushed to the
// window. Returns false, having done nothing, where that is not sound, and repaint() does it:
// - not X: elsewhere backing stores work otherwise (Wayland's swaps buffers), and this is
//   checked pixel for pixel on X only;
// - no backing store or native window yet, the window not exposed (hidden, minimised) or not
//   yet painted at its present size (a resize pending), or drawing through OpenGL;
// - a fractional scale, a window scale unlike the frame's, or the area drawn at a scale of its
//   own (a small screen): cells would not end on whole device pixels, and only the paint
//   event's own clipping is known to be right there;
// - a painter already open on the widget or the backing store, or updates switched off;
// - cells cut off by a parent's edge or under another widget of the window, or the play area
//   with a native window of its own.
// Other windows on top need nothing: X clips drawing to what is visible and the expose that
// uncovers the rest flushes the backing store, which holds the cells. A repaint still pending
// (an expose) is harmless too: paintEvent draws the same frame.
bool PlayArea::PresentDirect(const QRegion& changed) {
    if (!OnX || !isVisible() || !updatesEnabled() || paintingActive() || internalWinId() ||
        ToWidget() != 1.0)
        return false;
    const qreal dpr = Shown->devicePixelRatio();
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = backingStore();
    if (!handle || !store || !handle->isExposed() ||
        handle->surfaceType() != QSurface::RasterSurface || store->size() != top->size() ||
        handle->devicePixelRatio() != dpr || dpr != std::floor(dpr))
        return false;
    const QPaintDevice* device = store->paintDevice();
    if (!device || device->paintingActive() || !(changed - visibleRegion()).isEmpty() ||
        WidgetOver(this, changed))
        return false;
    const QPoint offset = mapTo(top, QPoint(0, 0));
    const QRegion onWindow = changed.translated(offset);
    store->beginPaint(onWindow);
    {
        QPainter p(store->paintDevice());
        DrawShown(p, changed, offset);
    }
    store->endPaint();
    store->flush(onWindow, handle);
    return true;
}

const QImage& PlayArea::Front() const {
    static const QImage none;
    return Shown ? *Shown : none;
}

void PlayArea::DrawShown(QPainter& p, const QRegion& region, const QPoint& offset) const {
    const qreal dpr = Shown->devicePixelRatio();
    const qreal k = ToWidget();
    ForEachStripe(region, [&](const QRect& r) {
        const QRectF source(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr);
        if (k == 1.0) {
            p.drawImage(r.translated(offset), *Shown, source);
        } else {
            p.drawImage(QRectF(r.x() * k + offset.x(), r.y() * k + offset.y(), r.width() * k,
                               r.height() * k),
                        *Shown, source);
        }
    });
}

void PlayArea::focusInEvent(QFocusEvent* event) {
    event->accept();
}

void PlayArea::focusOutEvent(QFocusEvent* event) {
    event->accept();
}

void PlayArea::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (!Shown) {
        p.fillRect(event->rect(), Qt::black);
        return;
    }
    DrawShown(p, OnSurface(event->region()), QPoint(0, 0));
}

}  // namespace quorrel
