// The Surface port over an off-screen image; presenting hands the frame to a sink.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Drawing is retained: a frame is recorded as a list of operations and composed at present
// (or when its pixels are asked for), and only where it differs from what the buffer already
// holds. The rules redraw the background and every segment each tick, but a moving worm
// changes two or three cells, and touching only those keeps a tick's memory traffic small.
class BackSurface final : public Surface {
public:
    // `devicePixelRatio` > 1 keeps pictures crisp (pixel-doubled) and text sharp on dense screens.
    BackSurface(const PictureList& pictures, qreal devicePixelRatio = 1.0);

    void Clear() override;
    void Draw(int picture, int32_t x, int32_t y) override;
    void WriteText(int32_t x, int32_t y, std::string_view text, const TextStyle& style) override;
    void Present() override;

    // Receives each presented frame and the part of it, in surface pixels, that can differ
    // from the frame presented before. The frame is the surface's own buffer: it stays valid
    // while the surface lives and changes at the next present (or Image()), so a receiver
    // keeps a pointer to it; a copy would cost a whole-buffer copy at the next present.
    std::function<void(const QImage&, const QRegion&)> OnPresent;
    // The back surface as drawn so far.
    const QImage& Image();

    // One recorded drawing operation.
    struct Op {
        enum class Kind : uint8_t { Clear, Draw, Text };
        Kind What = Kind::Clear;
        int Picture = 0;  // Draw
        int32_t X = 0, Y = 0;
        QRect Area;     // Draw: the part of the surface it covers (clipped)
        int Text = -1;  // Text: index into the frame's texts
    };
    struct TextOp {
        std::string Text, Font;
        int PointSize = 0;
        uint32_t Rgb = 0;
    };
    // An overlay by picture and place, the unit in which frames are compared.
    struct Key {
        int Picture;
        int32_t X, Y;
        QRect Area;
    };
    // A frame: its base (a clear, or an opaque picture over the whole surface) first, then
    // the overlays drawn on it in order.
    struct Frame {
        std::vector<Op> Ops;
        std::vector<TextOp> Texts;
        // Worked out before the frame is compared: the overlays that overlap no other, sorted
        // by picture and place, and the area of those that do (there drawing order matters).
        std::vector<Key> Loose;
        QRegion Tangled;
    };

private:
    // The buffer, made (black) on first use: a window that has shown no game needs none.
    QImage& Back();
    // Brings the buffer's pixels to the frame recorded so far; returns where they changed.
    QRegion Compose();
    void ComposeWhole(QPainter& p);
    void DrawPart(QPainter& p, const Op& op, const QRect& r) const;
    // Whether the frame can be composed by copying rows: one pixel per surface pixel and
    // only opaque pictures in the buffer's own format.
    bool Copyable() const;
    void CopyPart(const Op& op, const QRect& r);

    const PictureList& Pictures;
    const qreal Dpr;
    std::vector<int> Order;  // scratch for finding overlaps
    Frame Now;  // the frame being drawn; a frame without a clear goes on from the one shown
    // One buffer, which the window also shows from: a frame is composed into it only at its
    // present (or when Image() asks), and nothing else runs between the two, so the window
    // never sees a half-composed frame. Held is the frame its pixels show.
    QImage Buffer;
    Frame Held;
    // The buffer holds the frame last presented (not so before the first present, nor after
    // Image() composed one that is not presented yet).
    bool BufferShown = false;
};

}  // namespace quorrel
