/*
 * Computes where the shadow tiles lie in one shared atlas and the matrices that place them there.
 * The constructor fixes the cascade grid first, because its width is the shelf width for packing
 * the local tiles and its height is the offset they are moved down by. Without local shadows the
 * two local rect lists stay empty, which is what hasLocalShadows() tests.
 */
#include "EngineRendering/Shadows/ShadowAtlasLayout.h"

#include <algorithm>
#include <numeric>

namespace quarn {

const Mat4 ShadowAtlasLayout::clipToTexture{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}};

ShadowAtlasLayout::ShadowAtlasLayout(int64_t tileSize, int64_t cascadeCount, bool localShadows)
    : tileSize(tileSize) {
    int64_t columns = cascadeCount < 2 ? 1 : 2;
    cascades = cascadeCount < 2 ? 1 : std::min<int64_t>(cascadeCount, 4);
    width = tileSize * columns;
    const ShadowRect grid[4] = {{0, 0, tileSize, tileSize},
                                {tileSize, 0, tileSize, tileSize},
                                {0, tileSize, tileSize, tileSize},
                                {tileSize, tileSize, tileSize, tileSize}};
    cascadeRects.assign(grid, grid + cascades);
    // Rows rounded up: three cascades in two columns need (2 + 3 - 1) / 2 = 2 rows.
    int64_t cascadeHeight = tileSize * ((columns + cascades - 1) / columns);
    spotSize = std::max<int64_t>(tileSize / 4, 16);
    faceSize = std::max<int64_t>(tileSize / 8, 8);
    height = cascadeHeight;
    if (!localShadows) return;
    std::vector<std::pair<int64_t, int64_t>> sizes(maxSpotShadows, {spotSize, spotSize});
    sizes.insert(sizes.end(), maxPointShadows, {3 * faceSize, 2 * faceSize});
    Packed packed = packShelves(sizes, width);
    for (auto& r : packed.rects) r.y += cascadeHeight;
    // Splitting by position works because the packer returns rects in input order, spots first.
    // For 1024-texel tiles in two columns, eight 256-wide spots fill one 2048-wide shelf and four
    // 384-wide point blocks the next, adding 512 rows.
    spotRects.assign(packed.rects.begin(), packed.rects.begin() + maxSpotShadows);
    pointRects.assign(packed.rects.begin() + maxSpotShadows, packed.rects.end());
    height = cascadeHeight + packed.height;
}

ShadowAtlasLayout::Packed ShadowAtlasLayout::packShelves(const std::vector<std::pair<int64_t, int64_t>>& sizes,
                                                         int64_t shelfWidth) {
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a].second > sizes[b].second; });
    Packed out;
    out.rects.resize(sizes.size());
    int64_t x = 0, y = 0, shelf = 0;
    for (size_t i : order) {
        auto [w, h] = sizes[i];
        // The x > 0 test lets an item wider than the shelf start at its left edge instead of
        // opening another shelf first.
        if (x > 0 && x + w > shelfWidth) {
            y += shelf;
            x = 0;
            shelf = 0;
        }
        out.rects[i] = {x, y, w, h};
        x += w;
        shelf = std::max(shelf, h);
    }
    out.height = y + shelf;
    return out;
}

// The y offset is negated because rects count down and clip space counts up. A 1024-wide tile at x
// = 0 in a 2048-wide atlas gets scale 0.5 and offset -0.5, so -1...1 becomes -1...0.
Mat4 ShadowAtlasLayout::clipTransform(const ShadowRect& r) const {
    float W = float(width), H = float(height);
    return {{float(r.width) / W, 0, 0, 0},
            {0, float(r.height) / H, 0, 0},
            {0, 0, 1, 0},
            {float(2 * r.x + r.width) / W - 1, 1 - float(2 * r.y + r.height) / H, 0, 1}};
}

} // namespace quarn
