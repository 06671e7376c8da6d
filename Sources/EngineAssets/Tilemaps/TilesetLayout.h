#pragma once
#include "EngineCore/Images/Image.h"

#include <cstdint>
#include <optional>

namespace quarn {

/// Where each tile lies in a tile-set image: tiles of one size on a grid
/// with a margin around it and spacing between, numbered row by row from
/// the top-left.
struct TilesetLayout {
    int64_t imageWidth = 0;
    int64_t imageHeight = 0;
    int64_t tileWidth = 1;
    int64_t tileHeight = 1;
    int64_t margin = 0;
    int64_t spacing = 0;
    /// Tiles per row; 0 when not one fits.
    int64_t columns = 0;
    /// Usable tiles, indices 0 to count - 1.
    int64_t count = 0;

    TilesetLayout() = default;
    /// The eight fields as given.
    static TilesetLayout raw(int64_t imageWidth, int64_t imageHeight, int64_t tileWidth, int64_t tileHeight,
                             int64_t margin, int64_t spacing, int64_t columns, int64_t count);
    /// The grid the image holds, tile sides raised to 1; `count` at most the
    /// grid. A step (tile plus spacing) of 0 or less gives no columns;
    /// margin and spacing are held within ±2^40.
    TilesetLayout(int64_t imageWidth, int64_t imageHeight, int64_t tileWidth, int64_t tileHeight, int64_t margin,
                  int64_t spacing, std::optional<int64_t> count = std::nullopt);

    /// 0 without columns, else count / columns rounded up.
    int64_t rows() const;
    bool contains(int64_t index) const { return index >= 0 && index < count; }

    struct Rect {
        int64_t x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect&) const = default;
    };
    struct UV {
        float minU = 0, minV = 0, maxU = 0, maxV = 0;
        bool operator==(const UV&) const = default;
    };
    /// The tile's pixels; every tile at (margin, margin) without columns.
    Rect rect(int64_t index) const;
    /// Texture coordinates of the tile, v down like the rows, each edge moved
    /// `inset` pixels inward.
    UV uv(int64_t index, float inset) const;

    bool operator==(const TilesetLayout&) const = default;
};

/// A built tile set: its image and where the tiles are.
struct TilesetBuild {
    Image image;
    TilesetLayout layout;
};

} // namespace quarn
