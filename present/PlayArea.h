// The play area widget: owns the back surface, shows the last presented frame, and paces
// presents to the screen's refresh rate.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "BackSurface.h"
#include "MonotonicClock.h"
#include "PictureList.h"

class QPainter;

namespace quorrel {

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Show(const QImage& frame, const QRegion& changed);
    // Puts `changed` of the shown frame on the window without a paint event; false, having
    // done nothing, where that could come out differently from one.
    bool PresentDirect(const QRegion& changed);
    // Draws `region` of the shown frame (in play-area pixels) at `offset` on `p`'s device.
    void DrawShown(QPainter& p, const QRegion& region, const QPoint& offset) const;

    std::unique_ptr<BackSurface> Back;
    const MonotonicClock& Clock;
    PaceWait Wait;
    double PaceHz = 60;
    // The last presented frame: the back surface's buffer, which it composes the next frame
    // into only at that frame's present. Null (black) before the first game.
    const QImage* Shown = nullptr;
    const bool OnX;  // the X platform, whose backing store PresentDirect writes to
    int64_t NextPresentNs = 0;
};

}  // namespace quorrel
