// The Surface port over an off-screen image; presenting hands the frame to a sink.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <functional>
#include <optional>

#include "PictureList.h"
#include "Surface.h"

namespace quorrel {

// Calls `f` for the rectangles of `region`, cut into stripes of at most 48 rows. Qt's raster
// engine hands a blit of 96 or more rows to its thread pool, which for our few cells costs
// more in thread wake-ups than the copy itself.
template <class F>
void ForEachStripe(const QRegion& region, F&& f) {
    constexpr int Rows = 48;
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); y += Rows)
            f(QRect(r.left(), y, r.width(), std::min(Rows, r.bottom() + 1 - y)));
}

class BackSurface final : public Surface {
public:
    // `devicePixelRatio` > 1 keeps pictures crisp (pixel-doubled) and text sharp on dense screens.
    BackSurface(const PictureList& pictures, qreal devicePixelRatio = 1.0);

    void Clear() override;
    void Draw(int picture, int32_t x, int32_t y) override;
    void WriteText(int32_t x, int32_t y, std::string_view text, const TextStyle& style) override;
    void Present() override;

    // Receives each presented frame (shared, not copied) and the part of it, in surface
    // pixels, that can differ from the frame presented before.
    std::function<void(const QImage&, const QRegion&)> OnPresent;
    // The back surface as drawn so far.
    const QImage& Image();

private:
    QImage& Back() { return Buffers[BackIndex]; }
    // Brings the back buffer up to date before drawing on it.
    void Prepare(bool coveredWhole = false);
    QPainter& Painter();
    void EndPainting();
    void Damage(const QRect& area);
    QRegion Differing(const QRegion& candidates) const;

    const PictureList& Pictures;
    // Damage tracking: a frame is a base (black, or an opaque picture over the whole surface)
    // with overlays drawn on it. Two frames on the same base differ only inside their overlays.
    static constexpr int UnknownBase = -2, BlackBase = -1;
    int Base = BlackBase, ShownBase = UnknownBase;
    QRegion Overlays, ShownOverlays;
    // What each buffer really holds, kept up to date with every change to its pixels: drawing
    // a base again over a buffer that already has it repaints only that buffer's overlays.
    int HeldBase[2] = {BlackBase, BlackBase};
    QRegion HeldOverlays[2];
    // Presenting swaps buffers instead of copying: the presented one stays with the window.
    QImage Buffers[2];
    int BackIndex = 0;
    bool HoldsOldFrame = false;      // the back buffer still has the frame before last
    bool ClearPending = false;       // a clear not yet carried out (the background often covers it)
    std::optional<QPainter> Canvas;  // open across one frame's drawing, closed at present
};

}  // namespace quorrel
