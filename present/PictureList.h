// The three pictures the game draws, decoded from the embedded resources with colour keys on
// first use, so that start-up (whose first frame shows none of them) does not wait for them.
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <array>

namespace quorrel {

class PictureList {
public:
    // Decodes nothing yet.
    PictureList() = default;
    // Decodes the bundled pictures unless done already; throws std::runtime_error if one is
    // missing or misshapen (and tries again at the next call).
    void Load() const;
    bool Loaded() const { return IsLoaded; }
    // Pictures indexed as SegmentPicture, FoodPicture, BackgroundPicture, decoded on the first
    // call if Load() has not run. Keyed pictures are premultiplied ARGB with the key colour
    // made fully transparent.
    const QImage& operator[](int index) const {
        if (!IsLoaded) Load();
        return Items[static_cast<size_t>(index)];
    }
    static constexpr int Count = 3;

    // Turns every pixel of `key` (0xRRGGBB) transparent.
    static QImage ApplyColourKey(const QImage& picture, QRgb key);

private:
    // Filled once; decoding is not a change anyone can see, so it may happen through const.
    mutable std::array<QImage, Count> Items;
    mutable bool IsLoaded = false;
};

}  // namespace quorrel
