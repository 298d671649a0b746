// Frame composition on a QImage in 502 x 576 logical pixels, retained between frames.
#include "BackSurface.h"

#include <QFont>
#include <QtMath>
#include <algorithm>
#include <cstring>
#include <tuple>

namespace quorrel {

namespace {

using Op = BackSurface::Op;
using Key = BackSurface::Key;
using Frame = BackSurface::Frame;

const QRect Bounds(0, 0, SurfaceWidth, SurfaceHeight);

// QRect::intersects, inline: it runs for many pairs each tick.
bool Meet(const QRect& a, const QRect& b) {
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

bool SameBase(const Op& a, const Op& b) {
    return a.What == b.What &&
           (a.What != Op::Kind::Draw || (a.Picture == b.Picture && a.X == b.X && a.Y == b.Y));
}

bool Before(const Key& a, const Key& b) {
    return std::tie(a.Picture, a.X, a.Y) < std::tie(b.Picture, b.X, b.Y);
}

// Two frames can be compared op by op when they start from the same base and hold only
// pictures, whose covered area is known before drawing.
bool Comparable(const Frame& a, const Frame& b) {
    return !a.Ops.empty() && !b.Ops.empty() && SameBase(a.Ops[0], b.Ops[0]) && a.Texts.empty() &&
           b.Texts.empty();
}

// Sorts the overlays into those that share pixels with another overlay (where the order of
// drawing matters, so they are never taken as unchanged) and the rest.
void Finish(Frame& f, std::vector<int>& order) {
    const std::vector<Op>& ops = f.Ops;
    order.clear();
    for (int i = 1; i < static_cast<int>(ops.size()); ++i) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return ops[a].Area.top() < ops[b].Area.top(); });
    std::vector<bool> tangled(ops.size(), false);
    for (size_t i = 0; i < order.size(); ++i) {
        const QRect& a = ops[order[i]].Area;
        for (size_t j = i + 1; j < order.size() && ops[order[j]].Area.top() <= a.bottom(); ++j)
            if (Meet(a, ops[order[j]].Area)) tangled[order[i]] = tangled[order[j]] = true;
    }
    f.Loose.clear();
    f.Tangled = QRegion();
    for (size_t i = 1; i < ops.size(); ++i) {
        if (tangled[i])
            f.Tangled += ops[i].Area;
        else
            f.Loose.push_back({ops[i].Picture, ops[i].X, ops[i].Y, ops[i].Area});
    }
    std::sort(f.Loose.begin(), f.Loose.end(), Before);
}

// Where two finished, comparable frames can differ: the overlays in one but not the other
// (counted as multisets of picture and place), and every overlay that overlaps another.
// Outside that, a pixel is covered by the same single overlay in both frames, or by none,
// over the same base.
QRegion Changed(const Frame& a, const Frame& b) {
    QRegion out = a.Tangled + b.Tangled;
    auto ia = a.Loose.begin(), ib = b.Loose.begin();
    while (ia != a.Loose.end() || ib != b.Loose.end()) {
        if (ib == b.Loose.end() || (ia != a.Loose.end() && Before(*ia, *ib))) {
            out += (ia++)->Area;
        } else if (ia == a.Loose.end() || Before(*ib, *ia)) {
            out += (ib++)->Area;
        } else {
            ++ia;
            ++ib;
        }
    }
    return out & Bounds;
}

}  // namespace

BackSurface::BackSurface(const PictureList& pictures, qreal devicePixelRatio)
    : Pictures(pictures), Dpr(devicePixelRatio) {
    Held.Ops.resize(1);  // a clear, as the buffer will be made
    Now.Ops.resize(1);
}

QImage& BackSurface::Back() {
    if (Buffer.isNull()) {
        Buffer = QImage(qRound(SurfaceWidth * Dpr), qRound(SurfaceHeight * Dpr),
                        QImage::Format_RGB32);
        Buffer.setDevicePixelRatio(Dpr);
        Buffer.fill(Qt::black);
    }
    return Buffer;
}

const QImage& BackSurface::Image() {
    if (!Compose().isEmpty()) BufferShown = false;
    return Back();
}

void BackSurface::Clear() {
    Now.Ops.clear();
    Now.Ops.emplace_back();
    Now.Texts.clear();
}

void BackSurface::Draw(int picture, int32_t x, int32_t y) {
    if (picture < 0 || picture >= PictureList::Count) return;
    const QImage& image = Pictures[picture];
    // Wholly outside: nothing to do (and no painter call with huge offsets).
    if (x >= SurfaceWidth || y >= SurfaceHeight || x <= -image.width() || y <= -image.height())
        return;
    // An opaque picture over the whole surface hides everything before it: a new base.
    const bool coversWhole = !image.hasAlphaChannel() && x <= 0 && y <= 0 &&
                             x + image.width() >= SurfaceWidth &&
                             y + image.height() >= SurfaceHeight;
    if (coversWhole) {
        Now.Ops.clear();
        Now.Texts.clear();
    }
    Op op;
    op.What = Op::Kind::Draw;
    op.Picture = picture;
    op.X = x;
    op.Y = y;
    op.Area = QRect(x, y, image.width(), image.height()) & Bounds;
    Now.Ops.push_back(op);
}

void BackSurface::WriteText(int32_t x, int32_t y, std::string_view text, const TextStyle& style) {
    Op op;
    op.What = Op::Kind::Text;
    op.X = x;
    op.Y = y;
    op.Text = static_cast<int>(Now.Texts.size());
    Now.Ops.push_back(op);
    Now.Texts.push_back({std::string(text), std::string(style.Font), style.PointSize, style.Rgb});
}

void BackSurface::DrawPart(QPainter& p, const Op& op, const QRect& r) const {
    if (op.What == Op::Kind::Clear) {
        p.fillRect(r, Qt::black);
        return;
    }
    const QImage& image = Pictures[op.Picture];
    const qreal scale = image.devicePixelRatio();
    p.drawImage(QRectF(r), image,
                QRectF((r.x() - op.X) * scale, (r.y() - op.Y) * scale, r.width() * scale,
                       r.height() * scale));
}

bool BackSurface::Copyable() const {
    if (Dpr != 1.0) return false;
    for (const Op& op : Now.Ops)
        if (op.What == Op::Kind::Draw && (Pictures[op.Picture].format() != QImage::Format_RGB32 ||
                                          Pictures[op.Picture].devicePixelRatio() != 1.0))
            return false;
    return true;
}

void BackSurface::CopyPart(const Op& op, const QRect& r) {
    QImage& back = Back();
    const size_t bytes = static_cast<size_t>(r.width()) * 4;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* to = reinterpret_cast<QRgb*>(back.scanLine(y)) + r.x();
        if (op.What == Op::Kind::Clear) {
            std::fill_n(to, r.width(), QRgb{0xFF000000});
        } else {
            const QImage& image = Pictures[op.Picture];
            std::memcpy(
                to, reinterpret_cast<const QRgb*>(image.constScanLine(y - op.Y)) + (r.x() - op.X),
                bytes);
        }
    }
}

void BackSurface::ComposeWhole(QPainter& p) {
    for (size_t i = 0; i < Now.Ops.size(); ++i) {
        const Op& op = Now.Ops[i];
        if (i == 0 || op.What == Op::Kind::Clear) {
            ForEachStripe(QRegion(Bounds), [&](const QRect& r) { DrawPart(p, op, r); });
        } else if (op.What == Op::Kind::Draw) {
            p.drawImage(QPoint(op.X, op.Y), Pictures[op.Picture]);
        } else {
            const TextOp& text = Now.Texts[static_cast<size_t>(op.Text)];
            QFont font(QString::fromStdString(text.Font));
            font.setPointSize(text.PointSize);
            p.setFont(font);
            p.setPen(QColor::fromRgb(text.Rgb));
            p.setBackgroundMode(Qt::TransparentMode);  // glyphs only
            p.drawText(QRect(op.X, op.Y, SurfaceWidth * 4, SurfaceHeight * 4),
                       Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text.Text));
        }
    }
}

QRegion BackSurface::Compose() {
    Finish(Now, Order);
    const bool retained = Comparable(Now, Held);
    const QRegion changed = retained ? Changed(Now, Held) : QRegion(Bounds);
    if (changed.isEmpty()) {
        // nothing to draw: the buffer already holds this frame
    } else if (retained && Copyable()) {
        // Plain copies of rows: no painter to set up for a few cells.
        for (const QRect& r : changed) {
            CopyPart(Now.Ops[0], r);
            for (size_t i = 1; i < Now.Ops.size(); ++i)
                if (Meet(Now.Ops[i].Area, r)) CopyPart(Now.Ops[i], Now.Ops[i].Area & r);
        }
    } else {
        QPainter p(&Back());
        // Scaled pictures are pixel-doubled, never smeared.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (retained) {
            // The base and then, in order, every overlay that reaches into the changed part.
            ForEachStripe(changed, [&](const QRect& r) {
                DrawPart(p, Now.Ops[0], r);
                for (size_t i = 1; i < Now.Ops.size(); ++i)
                    if (Meet(Now.Ops[i].Area, r)) DrawPart(p, Now.Ops[i], Now.Ops[i].Area & r);
            });
        } else {
            ComposeWhole(p);
        }
    }
    Held = Now;
    return changed;
}

void BackSurface::Present() {
    const bool wasShown = BufferShown;
    const QRegion changed = Compose();
    BufferShown = true;
    if (OnPresent) OnPresent(Back(), wasShown ? changed : QRegion(Bounds));
    // `Now` stays as it is: drawing on without a clear goes on from the frame just shown.
}

}  // namespace quorrel
