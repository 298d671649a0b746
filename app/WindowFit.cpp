// The play area's scale and the window's frame for a screen: see WindowFit.h.
// SPDX-License-Identifier: MIT
#include "WindowFit.h"

#include <QtMath>
#include <cmath>

#include "Desktop.h"
#include "Surface.h"

namespace quorrel {

namespace {
// The play area's logical size when drawn at `scale` device pixels per design pixel: rounded
// up, so that no design pixel is cut off at a fractional ratio.
QSize PlaySize(qreal scale, qreal dpr) {
    const auto side = [&](int design) { return qCeil(design * scale / dpr - 1e-9); };
    return {side(SurfaceWidth), side(SurfaceHeight)};
}
}  // namespace

WindowFit FitWindow(const QRect& available, qreal devicePixelRatio, const QMargins& chrome,
                    QPoint designed) {
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const auto frameAt = [&](qreal scale) { return PlaySize(scale, dpr).grownBy(chrome); };
    const auto fits = [&](qreal scale) {
        const QSize frame = frameAt(scale);
        return frame.width() <= available.width() && frame.height() <= available.height();
    };
    qreal scale = dpr;
    if (dpr > 1 && !fits(dpr)) {
        // Whole multiples only below the screen's own scale: each design pixel stays a square
        // of whole device pixels.
        scale = 1;
        for (int whole = static_cast<int>(std::floor(dpr)); whole > 1; --whole) {
            if (fits(whole)) {
                scale = whole;
                break;
            }
        }
    }
    WindowFit fit;
    fit.Scale = scale;
    fit.PlayArea = PlaySize(scale, dpr);
    const QSize frame = fit.PlayArea.grownBy(chrome);
    fit.Frame = QRect(FitFrame(designed, frame, available), frame);
    return fit;
}

}  // namespace quorrel
