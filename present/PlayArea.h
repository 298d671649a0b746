// The play area widget: owns the back surface, shows the last presented frame, and paces
// presents to the screen's refresh rate.
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BackSurface.h"
#include "MonotonicClock.h"
#include "PictureList.h"

class QPainter;

namespace quorrel {

// X's backing store sends each flushed part of the window through a copy buffer of its own,
// which it keeps at the largest size it ever needed: a whole frame (a new game, a load) sent
// at once left 1.1 MB there for the life of the process. So a present goes to the window in
// parts of at most this many bytes of pixels, each flushed on its own; a tick's few cells
// (a few kilobytes) are one part.
inline constexpr int64_t FlushBytes = 128 * 1024;
// `changed` (in play-area pixels, `width` pixels wide) cut into bands of whole rows, each
// within FlushBytes; `changed` itself when it is within FlushBytes; none when it is empty.
std::vector<QRegion> FlushParts(const QRegion& changed, int width);

class PlayArea final : public QWidget {
    Q_OBJECT
public:
    // Waits `ns` nanoseconds (more than 0) for the next refresh; tests record it instead.
    using PaceWait = std::function<void(int64_t ns)>;

    // Presents are paced on `clock`; an empty `wait` sleeps the calling thread.
    PlayArea(const PictureList& pictures, QWidget* parent = nullptr,
             const MonotonicClock& clock = TheSteadyClock(), PaceWait wait = {});

    Surface& Screen() { return *Back; }
    // The last presented frame; a null image before the first.
    const QImage& Front() const;
    // Frames per second that presents are held to; 0 turns pacing off (benchmarks).
    void SetPaceHz(double hz) { PaceHz = hz; }
    // Draws the play area at `scale` device pixels per surface pixel in a widget of `size`
    // logical pixels, the last frame shown again at once; the screen's own scale until then.
    void SetScale(qreal scale, QSize size);
    qreal Scale() const { return DrawScale; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The area looks the same with and without the keyboard focus, so gaining or losing it
    // (the window activated, a menu or dialog opened or closed) repaints nothing: QWidget's
    // own handlers repaint the whole area, and X's backing store sent that part of the window
    // through a copy buffer of its own that it then kept, 1.1 MB, for the life of the process.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Show(const QImage& frame, const QRegion& changed);
    // Puts `changed` of the shown frame on the window without a paint event; false, having
    // done nothing, where that could come out differently from one.
    bool PresentDirect(const QRegion& changed);
    // Draws `region` of the shown frame (in surface pixels) at `offset` on `p`'s device.
    void DrawShown(QPainter& p, const QRegion& region, const QPoint& offset) const;
    // Logical pixels of the widget per surface pixel: 1 at the screen's own scale.
    qreal ToWidget() const;
    // `region` from surface pixels to the widget's pixels and back, rounded outwards.
    QRegion OnWidget(const QRegion& region) const;
    QRegion OnSurface(const QRegion& region) const;

    std::unique_ptr<BackSurface> Back;
    const MonotonicClock& Clock;
    PaceWait Wait;
    double PaceHz = 60;
    qreal DrawScale = 1;  // device pixels per surface pixel
    // The last presented frame: the back surface's buffer, which it composes the next frame
    // into only at that frame's present. Null (black) before the first game.
    const QImage* Shown = nullptr;
    const bool OnX;  // the X platform, whose backing store PresentDirect writes to
    int64_t NextPresentNs = 0;
};

}  // namespace quorrel
