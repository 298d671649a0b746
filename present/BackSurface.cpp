// Frame composition on a QImage in 502 x 576 logical pixels, retained between frames.
#include "BackSurface.h"

#include <QFont>
#include <QtMath>
#include <algorithm>
#include <tuple>

namespace quorrel {

namespace {

using Op = BackSurface::Op;
using Frame = BackSurface::Frame;

const QRect Bounds(0, 0, SurfaceWidth, SurfaceHeight);

bool SameBase(const Op& a, const Op& b) {
    return a.What == b.What &&
           (a.What != Op::Kind::Draw || (a.Picture == b.Picture && a.X == b.X && a.Y == b.Y));
}

bool HasText(const Frame& f) {
    return std::any_of(f.begin(), f.end(), [](const Op& op) { return op.What == Op::Kind::Text; });
}

// Two frames can be compared op by op when they start from the same base and hold only
// pictures, whose covered area is known before drawing.
bool Comparable(const Frame& a, const Frame& b) {
    return !a.empty() && !b.empty() && SameBase(a[0], b[0]) && !HasText(a) && !HasText(b);
}

// Marks the overlays that share pixels with another overlay: where they meet, the order of
// drawing matters, so those are never taken as unchanged.
void MarkOverlaps(Frame& f) {
    for (Op& op : f) op.Overlaps = false;
    for (size_t i = 1; i < f.size(); ++i)
        for (size_t j = i + 1; j < f.size(); ++j)
            if (f[i].Area.intersects(f[j].Area)) f[i].Overlaps = f[j].Overlaps = true;
}

struct Key {
    int Picture;
    int32_t X, Y;
    QRect Area;
    bool operator<(const Key& o) const {
        return std::tie(Picture, X, Y) < std::tie(o.Picture, o.X, o.Y);
    }
    bool operator==(const Key& o) const { return Picture == o.Picture && X == o.X && Y == o.Y; }
};

// Where two comparable frames can differ: the overlays in one but not the other (counted as
// multisets of picture and place), and every overlay that overlaps another. Outside that, a
// pixel is covered by the same single overlay in both frames, or by none, over the same base.
QRegion Changed(const Frame& a, const Frame& b) {
    QRegion out;
    std::vector<Key> ka, kb;
    auto collect = [&out](const Frame& f, std::vector<Key>& keys) {
        keys.reserve(f.size());
        for (size_t i = 1; i < f.size(); ++i) {
            const Op& op = f[i];
            if (op.Overlaps)
                out += op.Area;
            else
                keys.push_back({op.Picture, op.X, op.Y, op.Area});
        }
        std::sort(keys.begin(), keys.end());
    };
    collect(a, ka);
    collect(b, kb);
    auto ia = ka.begin(), ib = kb.begin();
    while (ia != ka.end() || ib != kb.end()) {
        if (ib == kb.end() || (ia != ka.end() && *ia < *ib)) {
            out += (ia++)->Area;
        } else if (ia == ka.end() || *ib < *ia) {
            out += (ib++)->Area;
        } else {
            ++ia;
            ++ib;
        }
    }
    return out & Bounds;
}

}  // namespace

BackSurface::BackSurface(const PictureList& pictures, qreal devicePixelRatio) : Pictures(pictures) {
    for (int i = 0; i < 2; ++i) {
        QImage& buffer = Buffers[i];
        buffer = QImage(qRound(SurfaceWidth * devicePixelRatio),
                        qRound(SurfaceHeight * devicePixelRatio), QImage::Format_RGB32);
        buffer.setDevicePixelRatio(devicePixelRatio);
        buffer.fill(Qt::black);
        Held[i] = Frame(1);  // a clear
    }
    Now = Frame(1);
}

const QImage& BackSurface::Image() {
    Compose();
    return Back();
}

void BackSurface::Clear() {
    Now.clear();
    Now.emplace_back();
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
    if (coversWhole) Now.clear();
    Op op;
    op.What = Op::Kind::Draw;
    op.Picture = picture;
    op.X = x;
    op.Y = y;
    op.Area = QRect(x, y, image.width(), image.height()) & Bounds;
    Now.push_back(std::move(op));
}

void BackSurface::WriteText(int32_t x, int32_t y, std::string_view text, const TextStyle& style) {
    Op op;
    op.What = Op::Kind::Text;
    op.X = x;
    op.Y = y;
    op.Text = std::string(text);
    op.Font = std::string(style.Font);
    op.PointSize = style.PointSize;
    op.Rgb = style.Rgb;
    Now.push_back(std::move(op));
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

void BackSurface::ComposeWhole(QPainter& p) {
    for (size_t i = 0; i < Now.size(); ++i) {
        const Op& op = Now[i];
        if (i == 0 || op.What == Op::Kind::Clear) {
            ForEachStripe(QRegion(Bounds), [&](const QRect& r) { DrawPart(p, op, r); });
        } else if (op.What == Op::Kind::Draw) {
            p.drawImage(QPoint(op.X, op.Y), Pictures[op.Picture]);
        } else {
            QFont font(QString::fromStdString(op.Font));
            font.setPointSize(op.PointSize);
            p.setFont(font);
            p.setPen(QColor::fromRgb(op.Rgb));
            p.setBackgroundMode(Qt::TransparentMode);  // glyphs only
            p.drawText(QRect(op.X, op.Y, SurfaceWidth * 4, SurfaceHeight * 4),
                       Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(op.Text));
        }
    }
}

void BackSurface::Compose() {
    MarkOverlaps(Now);
    Frame& held = Held[BackIndex];
    const bool retained = Comparable(Now, held);
    const QRegion changed = retained ? Changed(Now, held) : QRegion(Bounds);
    if (!changed.isEmpty()) {
        QPainter p(&Back());
        // Scaled pictures are pixel-doubled, never smeared.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        if (retained) {
            // The base and then, in order, every overlay that reaches into the changed part.
            ForEachStripe(changed, [&](const QRect& r) {
                DrawPart(p, Now[0], r);
                for (size_t i = 1; i < Now.size(); ++i)
                    if (Now[i].Area.intersects(r)) DrawPart(p, Now[i], Now[i].Area & r);
            });
        } else {
            ComposeWhole(p);
        }
    }
    held = Now;
}

void BackSurface::Present() {
    Compose();
    const Frame& shown = Held[1 - BackIndex];
    const QRegion changed =
        ShownKnown && Comparable(Now, shown) ? Changed(Now, shown) : QRegion(Bounds);
    ShownKnown = true;
    if (OnPresent) OnPresent(Back(), changed);
    BackIndex = 1 - BackIndex;
    // `Now` stays as it is: drawing on without a clear goes on from the frame just shown.
}

}  // namespace quorrel
