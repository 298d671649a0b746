// The Surface port over an off-screen image; presenting hands the frame to a sink.
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRegion>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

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
    ~BackSurface() override;
    BackSurface(const BackSurface&) = delete;
    BackSurface& operator=(const BackSurface&) = delete;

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
    // Draws from now on at `devicePixelRatio` device pixels per surface pixel; the buffer is
    // made anew at the next present, which shows the whole frame.
    void SetDevicePixelRatio(qreal devicePixelRatio);

private:
    struct Frames;  // what is recorded: kept inside BackSurface.cpp

    // The buffer, made (black) on first use: a window that has shown no game needs none.
    QImage& Back();
    // Brings the buffer's pixels to the frame recorded so far; returns where they changed.
    QRegion Compose();
    // Whether the frame can be composed by copying rows: one pixel per surface pixel and
    // only opaque pictures in the buffer's own format.
    bool Copyable() const;

    const PictureList& Pictures;
    qreal Dpr;
    // The frame being drawn (a frame without a clear goes on from the one shown) and the
    // frame the buffer's pixels show.
    std::unique_ptr<Frames> Recorded;
    // One buffer, which the window also shows from: a frame is composed into it only at its
    // present (or when Image() asks), and nothing else runs between the two, so the window
    // never sees a half-composed frame.
    QImage Buffer;
    // The buffer holds the frame last presented (not so before the first present, nor after
    // Image() composed one that is not presented yet).
    bool BufferShown = false;
};

}  // namespace quorrel
