// Captions, pictures and frame composition on the back surface.
// SPDX-License-Identifier: MIT
#include <QFocusEvent>
#include <QPainter>
#include <QtTest>
#include <random>

#include "BackSurface.h"
#include "CaptionText.h"
#include "ManualClock.h"
#include "PictureList.h"
#include "PlayArea.h"

using namespace quorrel;

namespace {
QRgb Rgb(const QImage& img, int x, int y) {
    return img.pixel(x, y) & 0xFFFFFF;
}

// Bytes of 32-bit pixels in `region`.
int64_t Bytes(const QRegion& region) {
    int64_t n = 0;
    for (const QRect& r : region) n += int64_t{r.width()} * r.height() * 4;
    return n;
}

// The region's rectangles, for a failure message.
QString Rects(const QRegion& region) {
    QStringList out;
    for (const QRect& r : region)
        out << QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    return "{" + out.join("; ") + "}";
}

}  // namespace

// Two regions cover the same pixels. QRegion's == compares how each is cut into rectangles,
// and the same cover built another way is cut otherwise.
#define COMPARE_COVER(actual, expected)                                               \
    QVERIFY2(((actual) ^ (expected)).isEmpty(),                                       \
             qPrintable(Rects(actual) + " does not cover what " + Rects(expected) + " does"))

namespace {

// Counts the paint events its object gets.
struct PaintCounter final : QObject {
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        Paints += event->type() == QEvent::Paint;
        return false;
    }
};

// One test's drawing: the real pictures and a back surface over them, cleared.
struct Canvas {
    PictureList Pictures;
    BackSurface Surface;
    explicit Canvas(qreal devicePixelRatio = 1.0) : Surface(Pictures, devicePixelRatio) {
        Surface.Clear();
    }
    // The colour the surface holds at (x, y).
    QRgb At(int x, int y) { return Rgb(Surface.Image(), x, y); }
    // The colour of picture `picture` at (x, y) of its own.
    QRgb Of(int picture, int x, int y) const { return Rgb(Pictures[picture], x, y); }
};

// Draws each frame both on a back surface and plainly on a reference image, and keeps a
// screen that repaints only the regions the surface reports; checks all three agree.
struct Mirror {
    PictureList Pictures;
    BackSurface Surface;
    qreal Dpr;
    QImage Reference, Screen;
    QRegion Last;
    int Frames = 0, FirstWrongFrame = 0, FirstWrongScreen = 0, FirstWrongImage = 0, Images = 0;

    explicit Mirror(qreal dpr = 1.0)
        : Surface(Pictures, dpr),
          Dpr(dpr),
          Reference(qRound(SurfaceWidth * dpr), qRound(SurfaceHeight * dpr), QImage::Format_RGB32) {
        Reference.setDevicePixelRatio(dpr);
        Reference.fill(Qt::black);
        Screen = Reference.copy();
        Screen.setDevicePixelRatio(1);  // painted in its own pixels
        Surface.OnPresent = [this](const QImage& frame, const QRegion& changed) {
            ++Frames;
            QPainter p(&Screen);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& r : changed) {
                const QRect px(qRound(r.x() * Dpr), qRound(r.y() * Dpr), qRound(r.width() * Dpr),
                               qRound(r.height() * Dpr));
                p.drawImage(px, frame, px);
            }
            p.end();
            Last = changed;
            QImage shown = frame.convertToFormat(QImage::Format_RGB32);
            if (!FirstWrongFrame && shown != Reference) FirstWrongFrame = Frames;
            shown.setDevicePixelRatio(1);
            if (!FirstWrongScreen && Screen != shown) FirstWrongScreen = Frames;
        };
    }
    template <class F>
    void Plain(F&& paint) {
        QPainter p(&Reference);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        paint(p);
    }
    void Clear() {
        Surface.Clear();
        Reference.fill(Qt::black);
    }
    void Draw(int picture, int32_t x, int32_t y) {
        Surface.Draw(picture, x, y);
        Plain([&](QPainter& p) { p.drawImage(QPoint(x, y), Pictures[picture]); });
    }
    void Text() {
        const TextStyle style{"Arial", 35, 0xFF0000};
        Surface.WriteText(100, 300, "GAME OVER!", style);
        Plain([&](QPainter& p) {
            QFont font("Arial");
            font.setPointSize(35);
            p.setFont(font);
            p.setPen(QColor::fromRgb(style.Rgb));
            p.drawText(QRect(100, 300, 2008, 2304), Qt::AlignLeft | Qt::AlignTop, "GAME OVER!");
        });
    }
    void Present() { Surface.Present(); }
    // The surface as drawn so far equals the plain drawing at this moment.
    void CheckImage() {
        ++Images;
        if (!FirstWrongImage && Surface.Image().convertToFormat(QImage::Format_RGB32) != Reference)
            FirstWrongImage = Images;
    }
    // Runs a script: C clear, B background, S x y segment, F x y food, T text, P present,
    // I check the image mid-frame.
    void Run(const QString& script) {
        const QStringList words = script.split(' ', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString& w = words[i];
            auto number = [&] { return words[++i].toInt(); };
            if (w == "C")
                Clear();
            else if (w == "B")
                Draw(2, 0, 0);
            else if (w == "S" || w == "F") {
                const int x = number(), y = number();
                Draw(w == "S" ? 0 : 1, x, y);
            } else if (w == "T")
                Text();
            else if (w == "P")
                Present();
            else if (w == "I")
                CheckImage();
        }
    }
};
}  // namespace

class TestPresent : public QObject {
    Q_OBJECT
private slots:
    void captions() {
        QCOMPARE(StartCaption(), QString::fromUtf8("Quorrel(多媒体版)    得分:0    第1关"));
        QCOMPARE(RunningCaption(10, 1),
                 QString::fromUtf8("Quorrel(DirectX版)    得分：10    第1关"));
        QCOMPARE(RunningCaption(-20, 255),
                 QString::fromUtf8("Quorrel(DirectX版)    得分：-20    第255关"));
        QCOMPARE(RunningCaption(1234567, 0),
                 QString::fromUtf8("Quorrel(DirectX版)    得分：1234567    第0关"));
    }

    // What a screen reader says of the play area: the running caption's score and level, and
    // game over before them.
    void playAreaTexts() {
        QCOMPARE(PlayAreaName(), QString::fromUtf8("游戏区域"));
        QCOMPARE(PlayAreaDescription(0, 1, false), QString::fromUtf8("得分：0    第1关"));
        QCOMPARE(PlayAreaDescription(-20, 255, false), QString::fromUtf8("得分：-20    第255关"));
        QCOMPARE(PlayAreaDescription(290, 0, true),
                 QString::fromUtf8("游戏结束    得分：290    第0关"));
    }

    void picturesKeepTheirShapeAndAvoidTheirKeys_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<uint>("key");
        QTest::newRow("segment") << ":/pictures/segment.png" << 0x008000u;
        QTest::newRow("food") << ":/pictures/food.png" << 0xFF0000u;
    }
    void picturesKeepTheirShapeAndAvoidTheirKeys() {
        QFETCH(QString, path);
        QFETCH(uint, key);
        const QImage img(path);
        QCOMPARE(img.size(), QSize(25, 25));
        QVERIFY(!img.hasAlphaChannel());
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 25; ++x) QVERIFY(Rgb(img, x, y) != key);
        // The raised bevel, with its two odd corners.
        for (int i = 0; i < 24; ++i) {
            QCOMPARE(Rgb(img, i, 0), 0xFFFFFFu);
            QCOMPARE(Rgb(img, 0, i + 1), 0xFFFFFFu);
            QCOMPARE(Rgb(img, i + 1, 24), 0u);
            QCOMPARE(Rgb(img, 24, i), 0u);
        }
        QCOMPARE(Rgb(img, 24, 0), 0u);
        QCOMPARE(Rgb(img, 0, 24), 0xFFFFFFu);
    }

    void backgroundFillsTheSurface() {
        const QImage img(QStringLiteral(":/pictures/background.png"));
        QCOMPARE(img.size(), QSize(SurfaceWidth, SurfaceHeight));
        const QRgb sky = img.pixel(250, 10), hill = img.pixel(250, 570);
        QVERIFY(qBlue(sky) > qGreen(sky) && qBlue(sky) > qRed(sky));
        QVERIFY(qGreen(hill) > qBlue(hill) && qGreen(hill) > qRed(hill));
    }

    void colourKeyTurnsTransparent() {
        QImage img(2, 1, QImage::Format_RGB888);
        img.setPixel(0, 0, qRgb(0, 128, 0));
        img.setPixel(1, 0, qRgb(0, 129, 0));
        const QImage keyed = PictureList::ApplyColourKey(img, 0x008000);
        QCOMPARE(qAlpha(keyed.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(keyed.pixel(1, 0)), 255);
        // Without the key anywhere the picture is opaque, and the same colours.
        img.setPixel(0, 0, qRgb(1, 2, 3));
        const QImage plain = PictureList::ApplyColourKey(img, 0x008000);
        QVERIFY(!plain.hasAlphaChannel());
        QCOMPARE(plain.pixel(0, 0), qRgb(1, 2, 3));
        QCOMPARE(plain.pixel(1, 0), qRgb(0, 129, 0));
    }

    // Partial pictures are clipped, pictures wholly outside draw nothing.
    void drawingClips_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("visible");  // pixels of the picture that land on the surface
        QTest::newRow("inside") << 100 << 400 << 625;
        QTest::newRow("top-left corner cut") << -10 << -20 << 15 * 5;
        QTest::newRow("right edge cut") << SurfaceWidth - 12 << 0 << 12 * 25;
        QTest::newRow("bottom edge cut") << 0 << SurfaceHeight - 6 << 25 * 6;
        QTest::newRow("left of the field") << -25 << 100 << 0;
        QTest::newRow("above the field") << 100 << -25 << 0;
        QTest::newRow("right of the surface") << SurfaceWidth << 0 << 0;
        QTest::newRow("far away") << INT32_MAX - 5 << INT32_MIN + 5 << 0;
    }
    void drawingClips() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, visible);
        Canvas c;
        c.Surface.Draw(0, x, y);
        const QImage& img = c.Surface.Image();
        int lit = 0;
        for (int py = 0; py < img.height(); ++py)
            for (int px = 0; px < img.width(); ++px) lit += Rgb(img, px, py) != 0;
        // The segment's bottom and right bevel are black, so count its face and lit bevel.
        const QImage& seg = c.Pictures[0];
        int litInPicture = 0;
        for (int py = 0; py < 25; ++py)
            for (int px = 0; px < 25; ++px) {
                const int64_t sx = int64_t{x} + px, sy = int64_t{y} + py;
                if (sx >= 0 && sx < SurfaceWidth && sy >= 0 && sy < SurfaceHeight && (seg.pixel(px, py) & 0xFFFFFF))
                    ++litInPicture;
            }
        QCOMPARE(lit, litInPicture);
        QVERIFY(lit <= visible);
        if (visible == 0) QCOMPARE(lit, 0);
    }

    void laterDrawsCoverEarlierOnes() {
        Canvas c;
        c.Surface.Draw(2, 0, 0);
        c.Surface.Draw(0, 200, 200);
        c.Surface.Draw(1, 200, 200);
        QCOMPARE(c.At(212, 212), c.Of(1, 12, 12));
        QCOMPARE(c.At(5, 5), c.Of(2, 5, 5));
        c.Surface.Clear();
        QCOMPARE(c.At(212, 212), 0u);
    }

    void gameOverTextIsGlyphsOnly() {
        Canvas c;
        c.Surface.Draw(2, 0, 0);
        c.Surface.WriteText(100, 300, "GAME OVER!", TextStyle{"Arial", 35, 0xFF0000});
        const QImage& img = c.Surface.Image();
        const QImage& background = c.Pictures[2];
        int red = 0, unchanged = 0;
        for (int y = 300; y < 360; ++y)
            for (int x = 100; x < 400; ++x) {
                const QRgb p = img.pixel(x, y);
                if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) ++red;
                if (p == background.pixel(x, y)) ++unchanged;
            }
        QVERIFY2(red > 800, qPrintable(QString::number(red)));               // the glyphs are there
        QVERIFY2(unchanged > 8000, qPrintable(QString::number(unchanged)));  // no box behind
        for (int x = 0; x < 100; ++x) QCOMPARE(img.pixel(x, 320), background.pixel(x, 320));
    }

    void presentHandsOverTheFrame() {
        Canvas c;
        QImage shown;
        c.Surface.OnPresent = [&](const QImage& frame, const QRegion&) { shown = frame; };
        c.Surface.Draw(1, 0, 0);
        c.Surface.Present();
        QCOMPARE(shown.size(), QSize(SurfaceWidth, SurfaceHeight));
        QCOMPARE(Rgb(shown, 12, 12), c.Of(1, 12, 12));
        c.Surface.Clear();  // the next frame leaves the shown one alone
        c.Surface.Draw(0, 0, 0);
        QCOMPARE(Rgb(shown, 12, 12), c.Of(1, 12, 12));
        QCOMPARE(c.At(12, 12), c.Of(0, 12, 12));
        QCOMPARE(c.At(30, 30), 0u);
    }

    // A frame equal to the one shown writes no pixel of the buffer (no painter, no copy) and
    // hands over nothing to show; one cell moved writes again.
    void unchangedFrameWritesNothing() {
        Canvas c;
        const QImage* shown = nullptr;
        QRegion changed;
        c.Surface.OnPresent = [&](const QImage& frame, const QRegion& r) {
            shown = &frame;
            changed = r;
        };
        auto tick = [&](int x) {
            c.Surface.Clear();
            c.Surface.Draw(BackgroundPicture, 0, 0);
            c.Surface.Draw(SegmentPicture, x, 100);
            c.Surface.Draw(FoodPicture, 250, 350);
            c.Surface.Present();
        };
        tick(100);
        tick(100);
        const qint64 written = shown->cacheKey();  // changes with every write access
        tick(100);
        QVERIFY(changed.isEmpty());
        QCOMPARE(shown->cacheKey(), written);
        tick(125);
        COMPARE_COVER(changed, QRegion(100, 100, 50, 25));
        QVERIFY(shown->cacheKey() != written);
    }

    // Without a clear, drawing goes on over the frame last presented.
    void drawingOnAfterPresentKeepsTheFrame() {
        Canvas c;
        c.Surface.Draw(1, 0, 0);
        c.Surface.Present();
        c.Surface.Draw(0, 100, 100);
        QCOMPARE(c.At(12, 12), c.Of(1, 12, 12));
        QCOMPARE(c.At(112, 112), c.Of(0, 12, 12));
        c.Surface.Present();
        c.Surface.Clear();
        c.Surface.Present();
        QCOMPARE(c.At(12, 12), 0u);
    }

    // Through a seeded run of game-like frames (moving worm, food, level advance, game over,
    // drawing on without a clear), every presented frame equals the same drawing done plainly
    // on a fresh image, and a screen that repaints only the reported regions equals it too.
    void framesAndChangedRegionsStayExact() {
        Canvas c;
        BackSurface& surface = c.Surface;
        const PictureList& pictures = c.Pictures;
        QImage reference(SurfaceWidth, SurfaceHeight, QImage::Format_RGB32), screen = reference;
        reference.fill(Qt::black);
        screen.fill(Qt::black);
        QRegion last;
        int frames = 0, firstWrongFrame = 0, firstWrongScreen = 0;
        surface.OnPresent = [&](const QImage& frame, const QRegion& changed) {
            ++frames;
            QPainter p(&screen);
            for (const QRect& r : changed) p.drawImage(r, frame, r);
            p.end();
            last = changed;
            const QImage shown = frame.convertToFormat(QImage::Format_RGB32);
            if (!firstWrongFrame && shown != reference) firstWrongFrame = frames;
            if (!firstWrongScreen && screen != shown) firstWrongScreen = frames;
        };
        const TextStyle style{"Arial", 35, 0xFF0000};
        auto clear = [&] {
            surface.Clear();
            reference.fill(Qt::black);
        };
        auto draw = [&](int picture, int32_t x, int32_t y) {
            surface.Draw(picture, x, y);
            QPainter(&reference).drawImage(QPoint(x, y), pictures[picture]);
        };
        auto gameOverText = [&] {
            surface.WriteText(100, 300, "GAME OVER!", style);
            QPainter p(&reference);
            QFont font("Arial");
            font.setPointSize(35);
            p.setFont(font);
            p.setPen(QColor::fromRgb(style.Rgb));
            p.drawText(QRect(100, 300, 2008, 2304), Qt::AlignLeft | Qt::AlignTop, "GAME OVER!");
        };
        std::mt19937 rng(3);
        auto cell = [&](int n) { return static_cast<int32_t>(rng() % n) * 25; };
        for (int f = 0; f < 300; ++f) {
            const unsigned kind = rng() % 10;
            if (kind == 9) {  // drawing on over the last frame
                draw(0, cell(20), cell(23));
                surface.Present();
                continue;
            }
            clear();
            if (kind != 8) draw(2, 0, 0);  // 8: a level advance frame, no background
            const int n = kind == 8 ? 0 : 1 + static_cast<int>(rng() % 12);
            for (int i = 0; i < n; ++i)
                draw(0, cell(21) - 25 + static_cast<int32_t>(rng() % 3), cell(23));
            if (kind == 7) {  // game over
                clear();
                draw(2, 0, 0);
                gameOverText();
            }
            draw(1, cell(20), cell(23));
            surface.Present();
        }
        QCOMPARE(frames, 300);
        QCOMPARE(firstWrongFrame, 0);
        QCOMPARE(firstWrongScreen, 0);
        // A frame that only moves a few cells on the same background repaints just those cells.
        clear();
        draw(2, 0, 0);
        draw(0, 100, 100);
        surface.Present();
        clear();
        draw(2, 0, 0);
        draw(0, 125, 100);
        surface.Present();
        COMPARE_COVER(last, QRegion(100, 100, 50, 25));
        QCOMPARE(firstWrongFrame, 0);
    }

    // Cases that a surface redrawing only what changed could get wrong.
    void retainedFramesStayExact_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<qreal>("dpr");
        const std::pair<const char*, const char*> scripts[] = {
            {"same picture moved",
             "C B S 100 100 P C B S 125 100 P C B S 125 125 P C B S 100 100 P"},
            {"overlapping pair swapped in order",
             "C B S 100 100 F 110 100 P C B F 110 100 S 100 100 P C B S 100 100 F 110 100 P"
             " C B F 110 100 S 100 100 P"},
            {"pair sharing one row swapped in order",
             "C B S 100 100 F 100 124 P C B F 100 124 S 100 100 P C B S 100 100 F 100 124 P"},
            {"pair sharing one column swapped in order",
             "C B S 100 100 F 124 100 P C B F 124 100 S 100 100 P C B S 100 100 F 124 100 P"},
            {"same picture twice then once", "C B S 100 100 S 100 100 P C B S 100 100 P P"},
            {"drawing on after a retained frame",
             "C B S 100 100 P C B S 125 100 P S 200 200 P C B S 125 100 P S 150 150 P C B P"},
            {"text appears and goes",
             "C B S 100 100 P C B T S 100 100 P C B S 100 100 P C B S 125 100 P C B T P C B P"},
            {"image mid-frame",
             "C B S 100 100 P C B I S 125 100 I F 125 110 P I C B S 100 100 I P C B S 150 100 P"},
            {"clear without background",
             "C B S 100 100 P C S 100 100 P C B S 100 100 P C S 125 100 P C S 125 100 P"},
            {"cut at the edges",
             "C B S -10 -10 S 490 560 P C B S -10 -5 S 490 560 P C B S 490 565 P"},
            {"odd places",
             "C B S 101 103 F 37 251 P C B S 102 103 F 37 252 P C B S 101 103 P C B F 38 251 P"},
            {"background hides what came before",
             "C S 100 100 B P C B S 100 100 B P C S 100 100 P C S 100 100 B S 20 20 P"},
        };
        for (const qreal dpr : {1.0, 1.5, 2.0})
            for (const auto& [name, script] : scripts)
                QTest::addRow("%s, dpr %g", name, dpr) << QString::fromLatin1(script) << dpr;
    }
    void retainedFramesStayExact() {
        QFETCH(QString, script);
        QFETCH(qreal, dpr);
        Mirror m(dpr);
        m.Run(script);
        QVERIFY(m.Frames > 0);
        QCOMPARE(m.FirstWrongFrame, 0);
        QCOMPARE(m.FirstWrongScreen, 0);
        QCOMPARE(m.FirstWrongImage, 0);
    }

    // The same cases with pictures that have see-through parts, which blend over what is below.
    void retainedFramesWithKeyedPicturesStayExact_data() { retainedFramesStayExact_data(); }
    void retainedFramesWithKeyedPicturesStayExact() {
        QFETCH(QString, script);
        QFETCH(qreal, dpr);
        Mirror m(dpr);
        for (int picture : {0, 1}) {
            // Only this test's own list is changed: it is not const, and nothing else shares it.
            auto& image = const_cast<QImage&>(m.Pictures[picture]);
            image = PictureList::ApplyColourKey(image, image.pixel(12, 12));
            QVERIFY(image.hasAlphaChannel());
        }
        m.Run(script);
        QVERIFY(m.Frames > 0);
        QCOMPARE(m.FirstWrongFrame, 0);
        QCOMPARE(m.FirstWrongScreen, 0);
        QCOMPARE(m.FirstWrongImage, 0);
    }

    // A 40-segment worm going round a loop of 42 cells repaints the cell its head enters and
    // the one its tail leaves, nothing else; the frames stay exact all the way.
    void circlingWormRepaintsOnlyChangedCells() {
        Mirror m;
        std::vector<QPoint> loop;  // the border of an 11 x 12 cell block, clockwise
        for (int c = 0; c < 11; ++c) loop.emplace_back(50 + 25 * c, 50);
        for (int r = 1; r < 11; ++r) loop.emplace_back(300, 50 + 25 * r);
        for (int c = 10; c >= 0; --c) loop.emplace_back(50 + 25 * c, 325);
        for (int r = 10; r >= 1; --r) loop.emplace_back(50, 50 + 25 * r);
        QCOMPARE(loop.size(), size_t{42});
        for (int tick = 0; tick < 100; ++tick) {
            m.Clear();
            m.Draw(2, 0, 0);
            for (int i = 0; i < 40; ++i) {
                const QPoint& cell = loop[static_cast<size_t>(tick + 42 - i) % 42];
                m.Draw(0, cell.x(), cell.y());
            }
            m.Draw(1, 400, 450);
            m.Present();
            if (tick == 0) continue;
            const QPoint head = loop[static_cast<size_t>(tick) % 42];
            const QPoint gone = loop[static_cast<size_t>(tick + 42 - 40) % 42];
            COMPARE_COVER(m.Last, QRegion(QRect(head, QSize(25, 25))) + QRect(gone, QSize(25, 25)));
        }
        QCOMPARE(m.FirstWrongFrame, 0);
        QCOMPARE(m.FirstWrongScreen, 0);
    }

    void denseScreensStayCrisp() {
        Canvas c(2.0);
        c.Surface.Draw(1, 25, 25);
        const QImage& img = c.Surface.Image();
        QCOMPARE(img.size(), QSize(2 * SurfaceWidth, 2 * SurfaceHeight));
        // Each picture pixel becomes a 2 x 2 block of exactly its colour.
        for (int py = 0; py < 25; ++py)
            for (int px = 0; px < 25; ++px) {
                const QRgb want = c.Of(1, px, py);
                for (int d = 0; d < 4; ++d)
                    QCOMPARE(Rgb(img, 50 + 2 * px + d % 2, 50 + 2 * py + d / 2), want);
            }
    }

    // A present reaches the window in parts each within FlushBytes that together are exactly
    // what changed, and a tick's few cells in one part.
    void presentsReachTheWindowInSmallParts_data() {
        QTest::addColumn<QRegion>("changed");
        QTest::newRow("a tick's three cells")
            << (QRegion(25, 25, 25, 25) + QRect(50, 25, 25, 25) + QRect(450, 525, 25, 25));
        QTest::newRow("the whole area") << QRegion(0, 0, SurfaceWidth, SurfaceHeight);
        const QRegion grid(0, 0, Columns * CellSize, Rows * CellSize);
        QTest::newRow("the grid, narrower than the area") << grid;
        QTest::newRow("a caption line") << QRegion(10, 200, 480, 30);
        QTest::newRow("one full-height column") << QRegion(0, 0, 25, SurfaceHeight);
        QTest::newRow("the grid but a cell")
            << (grid - QRegion(250, 300, 25, 25));
        QTest::newRow("cells far apart, together just over")
            << (QRegion(0, 0, 256, 128) + QRect(100, 500, 2, 1));
        QTest::newRow("exactly FlushBytes") << QRegion(0, 0, 256, int(FlushBytes / 1024));
        QTest::newRow("nothing") << QRegion();
    }
    void presentsReachTheWindowInSmallParts() {
        QFETCH(QRegion, changed);
        const std::vector<QRegion> parts = FlushParts(changed, SurfaceWidth);
        QRegion all;
        for (const QRegion& part : parts) {
            QVERIFY(Bytes(part) <= FlushBytes);
            QVERIFY(!all.intersects(part));
            all += part;
        }
        COMPARE_COVER(all, changed);
        // Nothing changed: no part, so nothing opens a painter on the window or flushes it.
        if (Bytes(changed) <= FlushBytes)
            QCOMPARE(parts.size(), changed.isEmpty() ? size_t{0} : size_t{1});
    }

    // Whatever the height of a change, its parts leave no row out: whole-width changes of
    // every height up to several parts' worth.
    void presentPartsLeaveNoRowOut() {
        for (int height = 1; height <= SurfaceHeight; ++height) {
            const QRegion changed(0, SurfaceHeight - height, SurfaceWidth, height);
            QRegion all;
            for (const QRegion& part : FlushParts(changed, SurfaceWidth)) all += part;
            QVERIFY2((all ^ changed).isEmpty(), qPrintable(QString("height %1").arg(height)));
        }
    }

    // The area looks the same with and without the keyboard focus: gaining or losing it
    // (the window activated, a menu or a dialog shown) repaints none of it.
    void focusChangesRepaintNothing() {
        PictureList pictures;
        PlayArea area(pictures);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QCoreApplication::processEvents();
        PaintCounter counter;
        area.installEventFilter(&counter);
        for (const QEvent::Type type : {QEvent::FocusIn, QEvent::FocusOut, QEvent::FocusIn}) {
            QFocusEvent focus(type, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(&area, &focus);
        }
        QCoreApplication::processEvents();
        QCOMPARE(counter.Paints, 0);
        area.update();  // the counter does count a repaint
        QCoreApplication::processEvents();
        QCOMPARE(counter.Paints, 1);
    }

    // At most one present per refresh: a present that comes before the next refresh waits
    // for it, counted from the refresh and not from the present; a late one goes at once.
    void presentsKeepToTheRefreshRate() {
        PictureList pictures;
        fakes::ManualClock clock;
        std::vector<int64_t> waits;
        PlayArea area(pictures, nullptr, clock, [&](int64_t ns) {
            waits.push_back(ns);
            clock.Ns += ns;  // as the sleep would
        });
        area.SetPaceHz(50);  // a refresh every 20 ms
        Surface& screen = area.Screen();
        screen.Clear();
        screen.Present();  // the first goes at once
        screen.Present();  // the same instant: a whole refresh later
        clock.AdvanceMs(5);
        screen.Present();  // 5 ms into that refresh: the 15 ms left
        QCOMPARE(waits, (std::vector<int64_t>{20'000'000, 15'000'000}));
        QVERIFY(!area.Front().isNull());
        clock.AdvanceMs(100);
        screen.Present();  // long after the last refresh
        QCOMPARE(waits.size(), size_t{2});
        area.SetPaceHz(0);  // off
        for (int i = 0; i < 3; ++i) screen.Present();
        QCOMPARE(waits.size(), size_t{2});
    }
};

QTEST_MAIN(TestPresent)
#include "test_present.moc"
