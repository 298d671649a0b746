// Makes the game's pictures, icon and sound cues from fixed seeds, so that anyone can tune
// and regenerate them: make_assets <output folder>.
// SPDX-License-Identifier: MIT
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "Surface.h"
#include <random>
#include <vector>

#include "Cues.h"

using quorrel::AllCues;
using quorrel::Cue;
using quorrel::CueCount;
using quorrel::CueEntry;

namespace {

constexpr double Pi = 3.14159265358979323846;

// Smooth value noise on a lattice, for clouds, hills and mottling.
class Noise {
public:
    explicit Noise(uint32_t seed) {
        std::mt19937 rng(seed);
        for (float& v : Lattice) v = std::uniform_real_distribution<float>(0, 1)(rng);
    }
    double At(double x, double y) const {
        const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
        const double fx = Fade(x - xi), fy = Fade(y - yi);
        const double a = Cell(xi, yi), b = Cell(xi + 1, yi), c = Cell(xi, yi + 1),
                     d = Cell(xi + 1, yi + 1);
        return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
    }
    // Sum of octaves, 0..1.
    double Fractal(double x, double y, int octaves) const {
        double sum = 0, amp = 1, norm = 0;
        for (int o = 0; o < octaves; ++o) {
            sum += amp * At(x, y);
            norm += amp;
            amp *= 0.5;
            x *= 2;
            y *= 2;
        }
        return sum / norm;
    }

private:
    static double Fade(double t) { return t * t * (3 - 2 * t); }
    double Cell(int x, int y) const {
        return Lattice[static_cast<size_t>((x & 63) + 64 * (y & 63))];
    }
    float Lattice[64 * 64];
};

int Clamp255(double v) {
    return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
}

QRgb Mix(QRgb a, QRgb b, double t) {
    return qRgb(Clamp255(qRed(a) + (qRed(b) - qRed(a)) * t),
                Clamp255(qGreen(a) + (qGreen(b) - qGreen(a)) * t),
                Clamp255(qBlue(a) + (qBlue(b) - qBlue(a)) * t));
}

// A 25 x 25 tile: mottled face inside a one-pixel raised bevel.
QImage Tile(QRgb base, int spread, uint32_t seed, double grain) {
    QImage img(25, 25, QImage::Format_RGB888);
    Noise noise(seed);
    std::mt19937 rng(seed ^ 0x9E3779B9u);
    std::uniform_int_distribution<int> speck(-spread / 3, spread / 3);
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 25; ++x) {
            const double n = noise.Fractal(x * grain, y * grain, 3) - 0.5;
            const double shade = 2 * spread * n + speck(rng);
            // A soft highlight towards the top-left gives the face some depth.
            const double light = 8.0 * (1.0 - (x + y) / 48.0);
            img.setPixel(
                x, y,
                qRgb(Clamp255(qRed(base) + shade + light), Clamp255(qGreen(base) + shade + light),
                     Clamp255(qBlue(base) + shade + light)));
        }
    for (int i = 0; i < 25; ++i) {
        img.setPixel(i, 0, qRgb(255, 255, 255));
        img.setPixel(0, i, qRgb(255, 255, 255));
        img.setPixel(i, 24, qRgb(0, 0, 0));
        img.setPixel(24, i, qRgb(0, 0, 0));
    }
    img.setPixel(24, 0, qRgb(0, 0, 0));
    img.setPixel(0, 24, qRgb(255, 255, 255));
    return img;
}

QImage Background() {
    constexpr int W = quorrel::SurfaceWidth, H = quorrel::SurfaceHeight;
    QImage img(W, H, QImage::Format_RGB888);
    Noise clouds(7), hills(11), grass(13);
    const QRgb skyTop = qRgb(38, 96, 186), skyLow = qRgb(150, 200, 240);
    // Three hill ridges, back to front: lighter and bluer far away, rich green close by.
    struct Ridge {
        double Base, Height, Freq, Phase;
        QRgb Light, Dark;
    };
    const Ridge ridges[] = {
        {430, 55, 0.011, 0.7, qRgb(128, 178, 120), qRgb(104, 152, 104)},
        {470, 50, 0.016, 2.1, qRgb(92, 166, 70), qRgb(64, 132, 52)},
        {515, 45, 0.021, 4.0, qRgb(70, 150, 44), qRgb(40, 104, 30)},
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double t = std::pow(y / double(H), 0.85);
            QRgb c = Mix(skyTop, skyLow, t);
            // Clouds: thresholded fractal noise, flattened into horizontal banks.
            const double n = clouds.Fractal(x / 90.0, y / 38.0, 5);
            const double band = std::exp(-std::pow((y - 150) / 150.0, 2));
            const double cover = std::clamp((n * band - 0.36) * 3.2, 0.0, 1.0);
            if (cover > 0) {
                const double shadow = 0.12 * clouds.Fractal(x / 40.0 + 9, y / 20.0 + 3, 3);
                c = Mix(c, Mix(qRgb(255, 255, 255), qRgb(196, 208, 226), shadow * 3), cover);
            }
            for (const Ridge& r : ridges) {
                const double top = r.Base -
                                   r.Height * (0.55 + 0.45 * std::sin(x * r.Freq + r.Phase)) -
                                   18 * (hills.Fractal(x / 60.0 + r.Phase, r.Phase, 4) - 0.5);
                if (y >= top) {
                    const double depth = std::clamp((y - top) / 70.0, 0.0, 1.0);
                    QRgb g = Mix(r.Light, r.Dark, depth);
                    const double tuft = grass.Fractal(x / 6.0, y / 3.0, 2) - 0.5;
                    g = Mix(g, tuft > 0 ? qRgb(150, 200, 90) : qRgb(30, 80, 25),
                            std::abs(tuft) * 0.5);
                    c = Mix(c, g, std::clamp(y - top, 0.0, 1.0));
                }
            }
            img.setPixel(x, y, c);
        }
    return img;
}

// The spiral worm icon, drawn in a 32-unit square at any size.
void DrawIcon(QPainter& p, double size, bool smooth) {
    p.setRenderHint(QPainter::Antialiasing, smooth);
    p.scale(size / 32.0, size / 32.0);
    p.fillRect(QRectF(0, 0, 32, 32), QColor(192, 192, 192));
    const QPointF path[] = {{3, 28}, {28, 28}, {28, 3}, {3, 3},   {3, 23},  {23, 23},
                            {23, 8}, {8, 8},   {8, 18}, {18, 18}, {18, 13}, {14.5, 13}};
    QPainterPath band(path[0]);
    for (const QPointF& pt : path) band.lineTo(pt);
    p.setPen(QPen(QColor(64, 64, 0), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(band);
    p.setPen(
        QPen(QColor(128, 128, 0), smooth ? 1.8 : 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(band);
    // Head facing left at the centre, with an eye and a forked tongue.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(64, 64, 0));
    p.drawRect(QRectF(12, 11, 5, 5));
    p.setBrush(QColor(128, 128, 0));
    p.drawRect(QRectF(13, 12, 3, 3));
    p.setBrush(QColor(128, 0, 128));
    p.drawRect(QRectF(13, 12, 1, 1));
    p.setBrush(QColor(0, 0, 0));
    p.drawRect(QRectF(11, 13, 1, 1));
    p.drawRect(QRectF(10, 12, 1, 1));
    p.drawRect(QRectF(10, 14, 1, 1));
}

// The 16 colours of the 32 px master, in the classic table but for the dark band edge.
QVector<QRgb> SixteenColours() {
    QVector<QRgb> sixteen;
    for (QRgb c :
         {0x000000u, 0x800000u, 0x008000u, 0x808000u, 0x000080u, 0x800080u, 0x008080u, 0xC0C0C0u,
          0x808080u, 0xFF0000u, 0x00FF00u, 0xFFFF00u, 0x0000FFu, 0xFF00FFu, 0x00FFFFu, 0xFFFFFFu})
        sixteen.push_back(0xFF000000u | c);
    sixteen[2] = qRgb(64, 64, 0);
    return sixteen;
}

// The same spiral set pixel by pixel on a small grid, so that no size is a resampled copy:
// a band `band` px wide (a dark rim round a light core from 3 px up) with `gap` px of field
// between the turns, `margin` px from the edge, the head at the inner end of the coil.
QImage PixelIcon(int size, int band, int gap, int margin) {
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(qRgb(192, 192, 192));
    const QRgb dark = qRgb(64, 64, 0), light = qRgb(128, 128, 0);
    auto fill = [&](int x0, int y0, int x1, int y1, QRgb c) {
        for (int y = std::max(0, y0); y <= std::min(size - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(size - 1, x1); ++x) img.setPixel(x, y, c);
    };
    // Corner points of the band's top-left pixel: round the edge, then ever tighter turns.
    const int far = size - margin - band, pitch = band + gap;
    QVector<QPoint> pts{{margin, far}, {far, far}, {far, margin}, {margin, margin}};
    // Each new stretch must leave a full gap to the band it runs beside.
    for (int k = 1;; ++k) {
        const int lo = margin + k * pitch, hi = far - k * pitch;
        if (hi < lo) break;
        pts << QPoint(lo - pitch, hi) << QPoint(hi, hi);
        if (hi - lo < pitch) break;
        pts << QPoint(hi, lo) << QPoint(lo, lo);
    }
    auto segments = [&](int inset, QRgb c) {
        for (int i = 1; i < pts.size(); ++i) {
            const QPoint a = pts[i - 1], b = pts[i];
            fill(std::min(a.x(), b.x()) + inset, std::min(a.y(), b.y()) + inset,
                 std::max(a.x(), b.x()) + band - 1 - inset,
                 std::max(a.y(), b.y()) + band - 1 - inset, c);
        }
    };
    const bool rimmed = band >= 3;
    segments(0, rimmed ? dark : light);
    if (rimmed) segments(1, light);
    // The head: one pixel wider than the band all round, facing the way the last turn runs.
    const QPoint end = pts.back(), before = pts[pts.size() - 2];
    const QPoint dir((end.x() > before.x()) - (end.x() < before.x()),
                     (end.y() > before.y()) - (end.y() < before.y()));
    const int grow = rimmed ? 1 : 0;
    const int hx = end.x() - grow, hy = end.y() - grow, hs = band + 2 * grow;
    fill(hx, hy, hx + hs - 1, hy + hs - 1, dark);
    if (rimmed) fill(hx + 1, hy + 1, hx + hs - 2, hy + hs - 2, light);
    const QPoint mid(hx + hs / 2, hy + hs / 2);
    const QPoint side(-dir.y(), dir.x());  // a quarter turn from the heading
    const int reach = hs / 2;
    // The eye near the front, to one side; the forked tongue out in front.
    const int eye = std::max(1, band / 3);
    const QPoint eyeAt = mid + dir * (reach - 1 - eye / 2) - side * (reach - 1 - eye / 2);
    fill(eyeAt.x() - (eye - 1) / 2, eyeAt.y() - (eye - 1) / 2, eyeAt.x() + eye / 2,
         eyeAt.y() + eye / 2, qRgb(128, 0, 128));
    const QPoint tip = mid + dir * (reach + 1);
    fill(tip.x(), tip.y(), tip.x(), tip.y(), qRgb(0, 0, 0));
    for (int s : {-1, 1}) {
        const QPoint fork = tip + dir + side * s;
        fill(fork.x(), fork.y(), fork.x(), fork.y(), qRgb(0, 0, 0));
    }
    return img.convertToFormat(QImage::Format_Indexed8, SixteenColours(), Qt::ThresholdDither);
}

QImage Icon(int size) {
    if (size % 32 == 0) {
        // Pixel art: the 16-colour 32 px master, scaled by whole pixels.
        QImage master(32, 32, QImage::Format_RGB32);
        {
            QPainter p(&master);
            DrawIcon(p, 32, false);
        }
        master =
            master.convertToFormat(QImage::Format_Indexed8, SixteenColours(), Qt::ThresholdDither);
        return size == 32
                   ? master
                   : master.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    // The small sizes, each drawn on its own pixel grid.
    if (size == 16) return PixelIcon(16, 2, 1, 1);
    if (size == 24) return PixelIcon(24, 3, 1, 1);
    if (size == 48) return PixelIcon(48, 5, 2, 2);
    QImage img(size, size, QImage::Format_ARGB32);
    QPainter p(&img);
    DrawIcon(p, size, true);
    return img;
}

// 16-bit mono PCM at 44.1 kHz.
struct Wave {
    static constexpr int Rate = 44100;
    std::vector<double> Samples;
    void Tone(double start, double length, double f0, double f1, double amp, double attack,
              double squareness = 0) {
        const size_t first = static_cast<size_t>(start * Rate),
                     n = static_cast<size_t>(length * Rate);
        if (Samples.size() < first + n) Samples.resize(first + n, 0.0);
        double phase = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / Rate;
            const double f = f0 + (f1 - f0) * (t / length);
            phase += 2 * Pi * f / Rate;
            double s = std::sin(phase);
            s = (1 - squareness) * s + squareness * std::tanh(4 * s);  // a little bite
            const double env = std::min(1.0, t / attack) * std::exp(-3.0 * t / length) *
                               std::min(1.0, (length - t) / 0.01);
            Samples[first + i] += amp * env * s;
        }
    }
    bool Write(const QString& path) const {
        std::ofstream out(path.toStdString(), std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t bytes = static_cast<uint32_t>(Samples.size() * 2);
        out.write("RIFF", 4);
        u32(36 + bytes);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(1);
        u32(Rate);
        u32(Rate * 2);
        u16(2);
        u16(16);
        out.write("data", 4);
        u32(bytes);
        for (double s : Samples)
            u16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(s, -1.0, 1.0) * 32767)));
        return bool(out);
    }
};

double Note(int semitonesFromA4) {
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

bool Save(const QImage& img, const QString& path) {
    if (img.save(path)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);  // for QPainter's fonts and raster engine
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_assets <output folder>\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(QStringLiteral("sounds"));
    out.mkpath(QStringLiteral("icons"));
    bool ok = Save(Tile(qRgb(112, 193, 238), 22, 101, 0.35), out.filePath("segment.png")) &&
              Save(Tile(qRgb(157, 165, 154), 30, 202, 0.55), out.filePath("food.png")) &&
              Save(Background(), out.filePath("background.png")) &&
              Save(Icon(32), out.filePath("quorrel.png"));
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        ok = ok && Save(Icon(size), out.filePath(QStringLiteral("icons/quorrel-%1.png").arg(size)));

    Wave waves[CueCount], fallback;  // by Cue
    Wave& begin = waves[size_t(Cue::Begin)];
    Wave& eat = waves[size_t(Cue::Eat)];
    Wave& level = waves[size_t(Cue::Level)];
    Wave& over = waves[size_t(Cue::Over)];
    const int jingle[] = {3, 7, 10, 15};  // C5 E5 G5 C6
    for (int i = 0; i < 4; ++i)
        begin.Tone(0.085 * i, i == 3 ? 0.26 : 0.11, Note(jingle[i]), Note(jingle[i]), 0.42, 0.005,
                   0.3);
    eat.Tone(0, 0.085, 620, 1250, 0.5, 0.002);
    const int fanfare[] = {-2, 3, 7, 10};  // G4 C5 E5 G5, then a held C6 chord
    for (int i = 0; i < 4; ++i)
        level.Tone(0.09 * i, 0.12, Note(fanfare[i]), Note(fanfare[i]), 0.38, 0.004, 0.45);
    level.Tone(0.36, 0.42, Note(15), Note(15), 0.3, 0.01, 0.45);
    level.Tone(0.36, 0.42, Note(10), Note(10), 0.2, 0.01, 0.2);
    over.Tone(0, 0.7, Note(-2), Note(-26), 0.5, 0.01, 0.35);
    over.Tone(0.05, 0.65, Note(-9), Note(-33), 0.25, 0.01, 0.2);
    fallback.Tone(0, 0.25, 880, 880, 0.45, 0.003);
    fallback.Tone(0, 0.25, 1320, 1320, 0.15, 0.003);
    for (const CueEntry& cue : AllCues)
        ok = ok && waves[size_t(cue.Id)].Write(out.filePath(QStringLiteral("sounds/") + cue.File));
    ok = ok && fallback.Write(out.filePath("default.wav"));
    return ok ? 0 : 1;
}
