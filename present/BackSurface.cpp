// Frame composition on a QImage in 502 x 576 logical pixels.
#include "BackSurface.h"

#include <QFont>
#include <QtMath>
#include <cstring>

#include "GameState.h"

namespace quorrel {

BackSurface::BackSurface(const PictureList& pictures, qreal devicePixelRatio) : Pictures(pictures) {
    for (QImage& buffer : Buffers) {
        buffer = QImage(qRound(SurfaceWidth * devicePixelRatio),
                        qRound(SurfaceHeight * devicePixelRatio), QImage::Format_RGB32);
        buffer.setDevicePixelRatio(devicePixelRatio);
        buffer.fill(Qt::black);
    }
}

void BackSurface::Prepare(bool coveredWhole) {
    if (HoldsOldFrame) {
        // Drawing on without a clear: start from the frame just presented, as a blit would.
        // Base and overlays carry on from it too.
        Back() = Buffers[1 - BackIndex].copy();
        HeldBase[BackIndex] = HeldBase[1 - BackIndex];
        HeldOverlays[BackIndex] = HeldOverlays[1 - BackIndex];
        HoldsOldFrame = false;
    }
    if (ClearPending && !coveredWhole) {
        EndPainting();
        Back().fill(Qt::black);
        HeldBase[BackIndex] = BlackBase;
        HeldOverlays[BackIndex] = QRegion();
    }
    ClearPending = false;
}

const QImage& BackSurface::Image() {
    Prepare();
    EndPainting();
    return Back();
}

QPainter& BackSurface::Painter() {
    if (!Canvas) {
        Canvas.emplace(&Back());
        // Scaled pictures are pixel-doubled, never smeared.
        Canvas->setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    return *Canvas;
}

void BackSurface::EndPainting() {
    Canvas.reset();
}

void BackSurface::Damage(const QRect& area) {
    const QRect inside = area & QRect(0, 0, SurfaceWidth, SurfaceHeight);
    Overlays += inside;
    HeldOverlays[BackIndex] += inside;
}

void BackSurface::Clear() {
    EndPainting();
    HoldsOldFrame = false;  // everything will be overwritten
    ClearPending = true;
    Base = BlackBase;
    Overlays = QRegion();
}

void BackSurface::Draw(int picture, int32_t x, int32_t y) {
    if (picture < 0 || picture >= PictureList::Count) return;
    const QImage& image = Pictures[picture];
    // Wholly outside: nothing to do (and no painter call with huge offsets).
    if (x >= SurfaceWidth || y >= SurfaceHeight || x <= -image.width() || y <= -image.height())
        return;
    // An opaque picture over the whole surface hides the clear before it.
    const bool coversWhole = !image.hasAlphaChannel() && x <= 0 && y <= 0 &&
                             x + image.width() >= SurfaceWidth &&
                             y + image.height() >= SurfaceHeight;
    if (coversWhole && x == 0 && y == 0 && HeldBase[BackIndex] == picture) {
        // The buffer already has this picture under its overlays (whatever the pending copy or
        // clear would have left is covered anyway): put the picture back where they are.
        HoldsOldFrame = false;
        ClearPending = false;
        const qreal scale = image.devicePixelRatio();
        ForEachStripe(HeldOverlays[BackIndex], [&](const QRect& r) {
            Painter().drawImage(
                QRectF(r), image,
                QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale));
        });
    } else {
        Prepare(coversWhole);
        Painter().drawImage(QPoint(x, y), image);
    }
    if (coversWhole && x == 0 && y == 0) {
        Base = picture;
        Overlays = QRegion();
        HeldBase[BackIndex] = picture;
        HeldOverlays[BackIndex] = QRegion();
    } else {
        Damage(QRect(x, y, image.width(), image.height()));
    }
}

void BackSurface::WriteText(int32_t x, int32_t y, std::string_view text, const TextStyle& style) {
    Prepare();
    QPainter& p = Painter();
    QFont font(QString::fromUtf8(style.Font.data(), static_cast<qsizetype>(style.Font.size())));
    font.setPointSize(style.PointSize);
    p.setFont(font);
    p.setPen(QColor::fromRgb(style.Rgb));
    p.setBackgroundMode(Qt::TransparentMode);  // glyphs only
    QRect drawn;
    p.drawText(QRect(x, y, SurfaceWidth * 4, SurfaceHeight * 4), Qt::AlignLeft | Qt::AlignTop,
               QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), &drawn);
    Damage(drawn.adjusted(-4, -4, 4, 4));  // antialiased edges may reach past the box
    EndPainting();                         // the canvas is released before anything else is drawn
}

QRegion BackSurface::Differing(const QRegion& candidates) const {
    // Cell-sized tiles of the candidates whose pixels differ from the frame on screen: a worm
    // that moves one cell changes two cells, though all of its cells were drawn again.
    const QImage& now = Buffers[BackIndex];
    const QImage& shown = Buffers[1 - BackIndex];
    const qreal dpr = now.devicePixelRatio();
    const QRect bounds(0, 0, now.width(), now.height());
    QRegion out;
    for (const QRect& r : candidates)
        for (int ty = r.top(); ty <= r.bottom(); ty += CellSize)
            for (int tx = r.left(); tx <= r.right(); tx += CellSize) {
                const QRect tile(tx, ty, std::min(CellSize, r.right() + 1 - tx),
                                 std::min(CellSize, r.bottom() + 1 - ty));
                const QRect px =
                    QRect(qFloor(tile.x() * dpr), qFloor(tile.y() * dpr),
                          qCeil(tile.width() * dpr) + 1, qCeil(tile.height() * dpr) + 1) &
                    bounds;
                const size_t bytes = static_cast<size_t>(px.width()) * 4;  // RGB32
                for (int y = px.top(); y <= px.bottom(); ++y)
                    if (std::memcmp(now.constScanLine(y) + px.x() * 4,
                                    shown.constScanLine(y) + px.x() * 4, bytes) != 0) {
                        out += tile;
                        break;
                    }
            }
    return out;
}

void BackSurface::Present() {
    Prepare();
    EndPainting();
    const QRegion changed = Base == ShownBase ? Differing(Overlays + ShownOverlays)
                                              : QRegion(0, 0, SurfaceWidth, SurfaceHeight);
    ShownBase = Base;
    ShownOverlays = Overlays;
    if (OnPresent) OnPresent(Back(), changed);
    BackIndex = 1 - BackIndex;
    HoldsOldFrame = true;
}

}  // namespace quorrel
