#pragma once
#include "EngineCore/Math/Mat4.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quarn {

/// A tile of the shadow atlas in texels, y down from the top-left corner.
struct ShadowRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const ShadowRect&) const = default;
    /// Overlap with positive area; shared edges do not count.
    bool intersects(const ShadowRect& o) const {
        return o.x < x + width && x < o.x + o.width && o.y < y + height && y < o.y + o.height;
    }
};

/// The cascade tiles in a grid at the top, spot and point tiles on shelves below.
struct ShadowAtlasLayout {
    static constexpr int64_t maxSpotShadows = 8;
    static constexpr int64_t maxPointShadows = 4;
    /// Clip x, y in −1...1 to texture coordinates with y down.
    static const Mat4 clipToTexture;

    int64_t tileSize = 0;
    int64_t cascades = 1;
    int64_t width = 0;
    int64_t height = 0;
    int64_t spotSize = 0;
    int64_t faceSize = 0;
    std::vector<ShadowRect> cascadeRects;
    std::vector<ShadowRect> spotRects;
    std::vector<ShadowRect> pointRects;

    ShadowAtlasLayout(int64_t tileSize, int64_t cascades, bool localShadows);
    bool hasLocalShadows() const { return !spotRects.empty(); }
    bool operator==(const ShadowAtlasLayout&) const = default;

    struct Packed {
        std::vector<ShadowRect> rects;
        int64_t height = 0;
    };
    /// Tallest first on shelves of the width; rects come back in input order.
    static Packed packShelves(const std::vector<std::pair<int64_t, int64_t>>& sizes, int64_t width);
    /// Maps a tile's clip space onto that rectangle of the atlas's clip space.
    Mat4 clipTransform(const ShadowRect& rect) const;
};

} // namespace quarn
