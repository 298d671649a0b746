// The three pictures the game draws, loaded from the embedded resources with colour keys.
#pragma once

#include <QImage>
#include <array>

namespace quorrel {

class PictureList {
public:
    // Loads the bundled pictures; throws std::runtime_error if one is missing or misshapen.
    PictureList();
    // Pictures indexed as SegmentPicture, FoodPicture, BackgroundPicture. Keyed pictures are
    // premultiplied ARGB with the key colour made fully transparent.
    const QImage& operator[](int index) const { return Items[static_cast<size_t>(index)]; }
    static constexpr int Count = 3;

    // Turns every pixel of `key` (0xRRGGBB) transparent.
    static QImage ApplyColourKey(const QImage& picture, QRgb key);

private:
    std::array<QImage, Count> Items;
};

}  // namespace quorrel
