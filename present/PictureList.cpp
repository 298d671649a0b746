// Picture loading. The keys are dark green (0x008000) for the segment and pure red for the
// food; the pictures are made without those colours, so both draw as opaque squares.
// SPDX-License-Identifier: MIT
#include "PictureList.h"

#include <stdexcept>

#include "Surface.h"

namespace quorrel {

namespace {

struct PictureInfo {
    const char* Path;
    int Width, Height;
    bool Keyed;
    QRgb Key;
};

constexpr PictureInfo Infos[PictureList::Count] = {
    {":/pictures/segment.png", 25, 25, true, 0x008000},
    {":/pictures/food.png", 25, 25, true, 0xFF0000},
    {":/pictures/background.png", SurfaceWidth, SurfaceHeight, false, 0},
};

}  // namespace

QImage PictureList::ApplyColourKey(const QImage& picture, QRgb key) {
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    bool keyed = false;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) {
                line[x] = 0;
                keyed = true;
            }
    }
    // A picture without its key colour is opaque: drawn as a plain copy of rows, several
    // times cheaper than blending, and a long worm draws dozens of them every tick.
    return out.convertToFormat(keyed ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

void PictureList::Load() const {
    if (IsLoaded) return;
    std::array<QImage, Count> items;
    for (int i = 0; i < Count; ++i) {
        const PictureInfo& info = Infos[i];
        QImage image(QString::fromLatin1(info.Path));
        if (image.isNull() || image.width() != info.Width || image.height() != info.Height)
            throw std::runtime_error(std::string("picture missing or misshapen: ") + info.Path);
        items[static_cast<size_t>(i)] = info.Keyed ? ApplyColourKey(image, info.Key)
                                                   : image.convertToFormat(QImage::Format_RGB32);
    }
    Items = std::move(items);
    IsLoaded = true;
}

}  // namespace quorrel
