// Frame composition on a QImage the size of the play surface in logical pixels, retained between frames.
// SPDX-License-Identifier: MIT
#include "BackSurface.h"

#include <QFont>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace quorrel {

namespace {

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

void DrawPart(const PictureList& pictures, QPainter& p, const Op& op, const QRect& r) {
    if (op.What == Op::Kind::Clear) {
        p.fillRect(r, Qt::black);
        return;
    }
    const QImage& image = pictures[op.Picture];
    const qreal scale = image.devicePixelRatio();
    p.drawImage(QRectF(r), image,
                QRectF((r.x() - op.X) * scale, (r.y() - op.Y) * scale, r.width() * scale,
                       r.height() * scale));
}

// Copies the part `r` of what `op` draws into `back` row by row (opaque pictures at one pixel
// per surface pixel only).
void CopyPart(const PictureList& pictures, QImage& back, const Op& op, const QRect& r) {
    const size_t bytes = static_cast<size_t>(r.width()) * 4;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* to = reinterpret_cast<QRgb*>(back.scanLine(y)) + r.x();
        if (op.What == Op::Kind::Clear) {
            std::fill_n(to, r.width(), QRgb{0xFF000000});
        } else {
            const QImage& image = pictures[op.Picture];
            std::memcpy(
                to, reinterpret_cast<const QRgb*>(image.constScanLine(y - op.Y)) + (r.x() - op.X),
                bytes);
        }
    }
}

void ComposeWhole(const PictureList& pictures, const Frame& frame, QPainter& p) {
    for (size_t i = 0; i < frame.Ops.size(); ++i) {
        const Op& op = frame.Ops[i];
        if (i == 0 || op.What == Op::Kind::Clear) {
            ForEachStripe(QRegion(Bounds), [&](const QRect& r) { DrawPart(pictures, p, op, r); });
        } else if (op.What == Op::Kind::Draw) {
            p.drawImage(QPoint(op.X, op.Y), pictures[op.Picture]);
        } else {
            const TextOp& text = frame.Texts[static_cast<size_t>(op.Text)];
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

}  // namespace

struct BackSurface::Frames {
    std::vector<int> Order;  // scratch for finding overlaps
    Frame Now;               // the frame being drawn
    Frame Held;              // the frame the buffer's pixels show
};

BackSurface::~BackSurface() = default;

BackSurface::BackSurface(const PictureList& pictures, qreal devicePixelRatio)
    : Pictures(pictures), Dpr(devicePixelRatio), Recorded(std::make_unique<Frames>()) {
    Recorded->Held.Ops.resize(1);  // a clear, as the buffer will be made
    Recorded->Now.Ops.resize(1);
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

void BackSurface::SetDevicePixelRatio(qreal devicePixelRatio) {
    if (devicePixelRatio == Dpr) return;
    Dpr = devicePixelRatio;
    // As at construction: no buffer, and what it will hold when made is a clear.
    Buffer = QImage();
    BufferShown = false;
    Recorded->Held = Frame();
    Recorded->Held.Ops.resize(1);
}

void BackSurface::Clear() {
    Frame& now = Recorded->Now;
    now.Ops.clear();
    now.Ops.emplace_back();
    now.Texts.clear();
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
    Frame& now = Recorded->Now;
    if (coversWhole) {
        now.Ops.clear();
        now.Texts.clear();
    }
    Op op;
    op.What = Op::Kind::Draw;
    op.Picture = picture;
    op.X = x;
    op.Y = y;
    op.Area = QRect(x, y, image.width(), image.height()) & Bounds;
    now.Ops.push_back(op);
}

void BackSurface::WriteText(int32_t x, int32_t y, std::string_view text, const TextStyle& style) {
    Op op;
    op.What = Op::Kind::Text;
    op.X = x;
    op.Y = y;
    Frame& now = Recorded->Now;
    op.Text = static_cast<int>(now.Texts.size());
    now.Ops.push_back(op);
    now.Texts.push_back({std::string(text), std::string(style.Font), style.PointSize, style.Rgb});
}

bool BackSurface::Copyable() const {
    if (Dpr != 1.0) return false;
    for (const Op& op : Recorded->Now.Ops)
        if (op.What == Op::Kind::Draw && (Pictures[op.Picture].format() != QImage::Format_RGB32 ||
                                          Pictures[op.Picture].devicePixelRatio() != 1.0))
            return false;
    return true;
}

QRegion BackSurface::Compose() {
    Frame& now = Recorded->Now;
    Frame& held = Recorded->Held;
    Finish(now, Recorded->Order);
    const bool retained = Comparable(now, held);
    const QRegion changed = retained ? Changed(now, held) : QRegion(Bounds);
    if (changed.isEmpty()) {
        // nothing to draw: the buffer already holds this frame
    } else if (retained && Copyable()) {
        // Plain copies of rows: no painter to set up for a few cells.
        for (const QRect& r : changed) {
            CopyPart(Pictures, Back(), now.Ops[0], r);
            for (size_t i = 1; i < now.Ops.size(); ++i)
                if (Meet(now.Ops[i].Area, r))
                    CopyPart(Pictures, Back(), now.Ops[i], now.Ops[i].Area & r);
        }
    } else {
        QPainter p(&Back());
        // Scaled pictures are pixel-doubled, never smeared.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (retained) {
            // The base and then, in order, every overlay that reaches into the changed part.
            ForEachStripe(changed, [&](const QRect& r) {
                DrawPart(Pictures, p, now.Ops[0], r);
                for (size_t i = 1; i < now.Ops.size(); ++i)
                    if (Meet(now.Ops[i].Area, r))
                        DrawPart(Pictures, p, now.Ops[i], now.Ops[i].Area & r);
            });
        } else {
            ComposeWhole(Pictures, now, p);
        }
    }
    held = now;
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
