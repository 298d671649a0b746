// The play area widget: owns the back surface, shows the last presented frame, and paces
// presents to the screen's refresh rate.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "BackSurface.h"
#include "PictureList.h"

namespace quorrel {

class PlayArea final : public QWidget {
    Q_OBJECT
public:
    PlayArea(const PictureList& pictures, QWidget* parent = nullptr);

    Surface& Screen() { return *Back; }
    const QImage& Front() const { return Shown; }
    // Frames per second that presents are held to; 0 turns pacing off (benchmarks).
    void SetPaceHz(double hz) { PaceHz = hz; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Show(const QImage& frame, const QRegion& changed);

    std::unique_ptr<BackSurface> Back;
    double PaceHz = 60;
    QImage Shown;  // the last presented frame; null (black) before the first game
    int64_t NextPresentNs = 0;
};

}  // namespace quorrel
