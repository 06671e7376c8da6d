/*
 * Turns a map's tile set source into one RGBA image and a layout that locates each tile in it. A
 * single image is used as loaded, a list of images is packed into a near-square grid, and sprite
 * frames are packed with a one-pixel border around each. When a source can't be built, a warning
 * is added and a plain one-tile placeholder is returned. The layout can also be worked out from
 * the image size alone, so the packing code and the layout rules must agree on spacing and column
 * count. The rest derives animations from sprite tags, merges them into a copy of the map and
 * reports inconsistent map data.
 */
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

namespace quarn {

namespace {

/// Fixed limits: a list longer than this, or a built image past these
/// sizes, gives the placeholder rather than a huge allocation.
constexpr std::size_t maxTilesetImagePaths = 4096;
constexpr int64_t maxTilesetSide = 16384;
// For square images this limit is reached before the side limit: 8192 x 8192 x 4 bytes is exactly
// 256 MiB. At the full side of 16384 the other side can be at most 4096.
constexpr int64_t maxTilesetBytes = int64_t(256) * 1024 * 1024;
constexpr int64_t maxTilesetOffset = int64_t(1) << 40;

// A divisor of zero or less gives 0, which covers a negative spacing that cancels the tile size. A
// negative dividend, such as margins wider than the image, gives 0 too.
int64_t tilesetDivide(int64_t a, int64_t b) { return b > 0 ? std::max<int64_t>(0, a / b) : 0; }

/// Rounded-up square root of n, computed in single precision as the grid
/// rule wants; at least 1.
int64_t tilesetGridColumns(int64_t n) {
    // Five tiles have a root of about 2.24 and get 3 columns, hence 2 rows. Raising n to at least
    // 1 keeps the result usable as a divisor for an empty list.
    const float root = std::ceil(std::sqrt(float(std::max<int64_t>(n, 1))));
    return std::max<int64_t>(1, floorToInt64(root).value_or(1));
}

/// The size message when width x height RGBA pixels are too many; none
/// when they fit. Multiplied in 64 bits after each side is checked.
std::optional<std::string> tilesetOversize(int64_t width, int64_t height) {
    if (width <= maxTilesetSide && height <= maxTilesetSide && width * height * 4 <= maxTilesetBytes) return std::nullopt;
    return "tile set: the image would be " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, over 16384 x 16384";
}

} // namespace

// Stores the values as given, without the clamping and grid arithmetic of the constructor, for
// callers that have already worked out their columns and count.
TilesetLayout TilesetLayout::raw(int64_t imageWidth, int64_t imageHeight, int64_t tileWidth, int64_t tileHeight,
                                 int64_t margin, int64_t spacing, int64_t columns, int64_t count) {
    TilesetLayout layout;
    layout.imageWidth = imageWidth;
    layout.imageHeight = imageHeight;
    layout.tileWidth = tileWidth;
    layout.tileHeight = tileHeight;
    layout.margin = margin;
    layout.spacing = spacing;
    layout.columns = columns;
    layout.count = count;
    return layout;
}

// A row of n tiles has only n - 1 gaps, so one spacing is added before dividing by tile plus
// spacing. With width 100, tile 16, margin 1 and spacing 2 that is (100 - 2 + 2) / 18 = 5 columns,
// which take up 90 pixels.
TilesetLayout::TilesetLayout(int64_t imageWidth, int64_t imageHeight, int64_t tileWidth, int64_t tileHeight,
                             int64_t margin, int64_t spacing, std::optional<int64_t> count)
    : imageWidth(imageWidth), imageHeight(imageHeight), tileWidth(std::max<int64_t>(tileWidth, 1)),
      tileHeight(std::max<int64_t>(tileHeight, 1)), margin(std::clamp(margin, -maxTilesetOffset, maxTilesetOffset)),
      spacing(std::clamp(spacing, -maxTilesetOffset, maxTilesetOffset)) {
    // Margins and spacings come from files: held within 2^40 (far past any
    // image) so that the sums below cannot overflow; a grid past 64 bits
    // saturates.
    columns = tilesetDivide(imageWidth - 2 * this->margin + this->spacing, this->tileWidth + this->spacing);
    // The parameters hide the members of the same name; this-> selects the clamped values, and the
    // plain names would bring back the raw ones.
    const int64_t gridRows = tilesetDivide(imageHeight - 2 * this->margin + this->spacing, this->tileHeight + this->spacing);
    int64_t grid = 0;
    if (__builtin_mul_overflow(columns, gridRows, &grid)) grid = INT64_MAX;
    // A given count can lower the total but not raise it above what the grid holds, and a negative
    // one becomes 0.
    this->count = count ? std::max<int64_t>(0, std::min(grid, *count)) : grid;
}

// Rows in use, rounded up, not the rows the image could hold: 5 tiles in 3 columns give 2.
int64_t TilesetLayout::rows() const { return columns <= 0 ? 0 : (count + columns - 1) / columns; }

// The index isn't checked against count. With 5 columns, tile 16, margin 1 and spacing 2, index 7
// is row 1, column 2, at x = 1 + 2 * 18 = 37 and y = 19. Without columns every index gives the
// first cell.
TilesetLayout::Rect TilesetLayout::rect(int64_t index) const {
    const int64_t row = columns > 0 ? index / columns : 0;
    const int64_t column = columns > 0 ? index % columns : 0;
    return {margin + column * (tileWidth + spacing), margin + row * (tileHeight + spacing), tileWidth, tileHeight};
}

// The inset, in pixels, moves all four sides inward: for a 16-pixel tile at x 0 in a 64-pixel
// image, 0.5 gives 0.5 / 64 to 15.5 / 64. Image sides below 1 count as 1 to avoid dividing by
// zero.
TilesetLayout::UV TilesetLayout::uv(int64_t index, float inset) const {
    const Rect r = rect(index);
    const float w = float(std::max<int64_t>(imageWidth, 1));
    const float h = float(std::max<int64_t>(imageHeight, 1));
    return {(float(r.x) + inset) / w, (float(r.y) + inset) / h, (float(r.x + r.width) - inset) / w,
            (float(r.y + r.height) - inset) / h};
}

// Works from the image size alone and reads no pixels. Each branch has to match the way
// buildTileset lays out that kind of source.
TilesetLayout Tilemap::tilesetLayout(int64_t imageWidth, int64_t imageHeight, std::optional<int64_t> tileCount) const {
    const int64_t tw = tileW();
    const int64_t th = tileH();
    return std::visit(
        [&](const auto& source) -> TilesetLayout {
            using T = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<T, TilesetSource::Image>) {
                // tileCount plays no part here: every whole tile that fits in the image counts.
                return TilesetLayout(imageWidth, imageHeight, tw, th, source.margin, source.spacing);
            } else if constexpr (std::is_same_v<T, TilesetSource::Images>) {
                const int64_t columns = tilesetDivide(imageWidth, tw);
                const int64_t grid = columns * tilesetDivide(imageHeight, th);
                // Without a tileCount the number of listed paths is used; either way the grid caps
                // it, so unused cells at the end of the last row aren't counted as tiles.
                const int64_t wanted = tileCount ? *tileCount : int64_t(source.paths.size());
                return TilesetLayout::raw(imageWidth, imageHeight, tw, th, 0, 0, columns,
                                          std::max<int64_t>(0, std::min(grid, wanted)));
            } else if constexpr (std::is_same_v<T, TilesetSource::Sprite>) {
                // Each tile takes two extra pixels per axis for its border. Margin 1 and spacing 2
                // make the rectangles skip it: 16-pixel tiles start at 1, 19 and 37.
                const int64_t columns = tilesetDivide(imageWidth, tw + 2);
                const int64_t grid = columns * tilesetDivide(imageHeight, th + 2);
                return TilesetLayout::raw(imageWidth, imageHeight, tw, th, 1, 2, columns,
                                          std::max<int64_t>(0, std::min(grid, tileCount.value_or(grid))));
            } else {
                return TilesetLayout::raw(imageWidth, imageHeight, tw, th, 0, 0, tilesetDivide(imageWidth, tw), 0);
            }
        },
        tileset.source.form);
}

namespace {

// One opaque white tile at the map's tile size, with a count of 0 so that the layout offers no
// real tiles.
TilesetBuild tilesetPlaceholder(int64_t tw, int64_t th) {
    return {Image(tw, th, std::vector<uint8_t>(std::size_t(tw * th * 4), 255)),
            TilesetLayout::raw(tw, th, tw, th, 0, 0, 1, 0)};
}

std::string tilesetSizeText(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

} // namespace

// Problems don't stop the build: each is appended to warnings, which is not cleared first, and the
// caller still gets an image with a layout.
TilesetBuild Tilemap::buildTileset(const ImageLoader& load, const SpriteLoader& loadSprite,
                                   std::vector<std::string>& warnings) const {
    const int64_t tw = tileW();
    const int64_t th = tileH();
    const std::string tileText = tilesetSizeText(tw, th);
    if (const auto* source = std::get_if<TilesetSource::Image>(&tileset.source.form)) {
        if (source->path.empty()) {
            warnings.emplace_back("the tile set has no image");
            return tilesetPlaceholder(tw, th);
        }
        std::optional<Image> image = load(source->path);
        if (!image) {
            warnings.push_back("tile set: can't read the image '" + source->path + "'");
            return tilesetPlaceholder(tw, th);
        }
        // Must come before the return below, which moves the image away. An image too small for
        // one tile is still returned, with a count of 0.
        TilesetLayout layout = tilesetLayout(image->width(), image->height());
        if (layout.count == 0)
            warnings.push_back("tile set: '" + source->path + "' (" + tilesetSizeText(image->width(), image->height()) +
                               ") is smaller than one " + tileText + " tile");
        return {std::move(*image), layout};
    }
    if (const auto* source = std::get_if<TilesetSource::Images>(&tileset.source.form)) {
        const std::vector<std::string>& paths = source->paths;
        if (paths.empty()) {
            warnings.emplace_back("the tile set has no images");
            return tilesetPlaceholder(tw, th);
        }
        const int64_t n = int64_t(paths.size());
        const int64_t columns = tilesetGridColumns(n);
        const int64_t rows = (n + columns - 1) / columns;
        // Tested before any file is loaded or any pixel memory is reserved.
        if (paths.size() > maxTilesetImagePaths) {
            warnings.push_back("tile set: " + std::to_string(n) + " images, over the 4096 a tile set may list");
            return tilesetPlaceholder(tw, th);
        }
        const int64_t width = columns * tw;
        const int64_t height = rows * th;
        if (std::optional<std::string> message = tilesetOversize(width, height)) {
            warnings.push_back(std::move(*message));
            return tilesetPlaceholder(tw, th);
        }
        // Starts fully transparent, so cells that receive no pixels stay see-through.
        std::vector<uint8_t> pixels(std::size_t(width * height * 4), 0);
        for (int64_t i = 0; i < n; ++i) {
            const std::string& path = paths[std::size_t(i)];
            std::optional<Image> image = load(path);
            // A failed image leaves its cell blank instead of closing the gap, because a tile's
            // index is its place in the list and later tiles must keep theirs.
            if (!image) {
                warnings.push_back("tile set: can't read the image '" + path + "' (tile " + std::to_string(i) + ")");
                continue;
            }
            if (image->width() != tw || image->height() != th)
                warnings.push_back("tile set: '" + path + "' is " + tilesetSizeText(image->width(), image->height()) +
                                   ", not " + tileText + "; cropped or padded");
            // Copies from the top left: larger images lose their right and bottom parts, smaller
            // ones leave those parts transparent.
            const int64_t copyW = std::min(image->width(), tw);
            const int64_t copyH = std::min(image->height(), th);
            // With 3 columns of 16-pixel tiles, tile 4 lands in column 1, row 1, at (16, 16).
            const int64_t cellX = (i % columns) * tw;
            const int64_t cellY = (i / columns) * th;
            // Goes row by row because the source and the packed image have different row lengths.
            for (int64_t y = 0; y < copyH; ++y)
                std::memcpy(&pixels[std::size_t(((cellY + y) * width + cellX) * 4)],
                            &image->pixels()[std::size_t(y * image->width() * 4)], std::size_t(copyW * 4));
        }
        return {Image(width, height, std::move(pixels)), TilesetLayout::raw(width, height, tw, th, 0, 0, columns, n)};
    }
    if (const auto* source = std::get_if<TilesetSource::Sprite>(&tileset.source.form)) {
        if (source->path.empty()) {
            warnings.emplace_back("the tile set has no sprite");
            return tilesetPlaceholder(tw, th);
        }
        std::optional<PixelSprite> sprite = loadSprite(source->path);
        if (!sprite || sprite->frames.empty()) {
            warnings.push_back("tile set: can't read the sprite '" + source->path + "'");
            return tilesetPlaceholder(tw, th);
        }
        if (sprite->width != tw || sprite->height != th)
            warnings.push_back("tile set: '" + source->path + "' frames are " + tilesetSizeText(sprite->width, sprite->height) +
                               ", not " + tileText + "; cropped or padded");
        const int64_t frames = int64_t(sprite->frames.size());
        const int64_t columns = tilesetGridColumns(frames);
        const int64_t rows = std::max<int64_t>(1, (frames + columns - 1) / columns);
        // spriteTileset allocates without a limit of its own, so the size, borders included, has
        // to be checked before the call.
        if (std::optional<std::string> message = tilesetOversize(columns * (tw + 2), rows * (th + 2))) {
            warnings.push_back(std::move(*message));
            return tilesetPlaceholder(tw, th);
        }
        return spriteTileset(*sprite);
    }
    // The other three kinds have returned by now. If the variant held yet another kind, std::get
    // would throw.
    const auto& unsupported = std::get<TilesetSource::Unsupported>(tileset.source.form);
    warnings.push_back("tile set: the source kind '" + unsupported.kind + "' isn't supported by this engine version");
    return tilesetPlaceholder(tw, th);
}

// Packs frame i as tile i. The returned layout comes from tilesetLayout, which accounts for the
// borders only when the map's source is a sprite, so call it on such a map and with a size already
// checked.
TilesetBuild Tilemap::spriteTileset(const PixelSprite& sprite) const {
    const int64_t tw = tileW();
    const int64_t th = tileH();
    const int64_t frames = int64_t(sprite.frames.size());
    const int64_t columns = tilesetGridColumns(frames);
    // At least one row, so a sprite without frames still gives an image of one blank cell.
    const int64_t rows = std::max<int64_t>(1, (frames + columns - 1) / columns);
    const int64_t cellW = tw + 2;
    const int64_t cellH = th + 2;
    const int64_t width = columns * cellW;
    const int64_t height = rows * cellH;
    std::vector<uint8_t> pixels(std::size_t(width * height * 4), 0);
    for (int64_t i = 0; i < frames; ++i) {
        const Image frame = sprite.image(i);
        const int64_t originX = (i % columns) * cellW;
        const int64_t originY = (i / columns) * cellH;
        for (int64_t y = 0; y < cellH; ++y) {
            // The border repeats the tile's outermost pixels.
            const int64_t sy = std::clamp<int64_t>(y - 1, 0, th - 1);
            // Clamping is to the tile size, not the frame size. A smaller frame therefore leaves
            // the rest of its cell, border included, transparent, while a larger one is cropped
            // and its border repeats the last pixels kept.
            if (sy >= frame.height()) continue;
            for (int64_t x = 0; x < cellW; ++x) {
                // For a 16-pixel tile, x 0 and 1 both read column 0, and x 16 and 17 both read
                // column 15.
                const int64_t sx = std::clamp<int64_t>(x - 1, 0, tw - 1);
                if (sx >= frame.width()) continue;
                std::memcpy(&pixels[std::size_t(((originY + y) * width + originX + x) * 4)],
                            &frame.pixels()[std::size_t((sy * frame.width() + sx) * 4)], 4);
            }
        }
    }
    return {Image(width, height, std::move(pixels)), tilesetLayout(width, height, frames)};
}

// Keys each animation by its clip's first frame; since spriteTileset puts frame i at tile i, that
// number serves as a tile index.
std::map<int64_t, TilemapAnimation> Tilemap::spriteTagAnimations(const PixelSprite& sprite) {
    std::map<int64_t, TilemapAnimation> animations;
    if (sprite.tags.empty() || sprite.frames.empty()) return animations;
    for (const SpriteSheetClip& clip : sprite.clips()) {
        if (clip.frames.empty()) continue;
        const int64_t first = clip.frames.front();
        const bool moves = std::any_of(clip.frames.begin(), clip.frames.end(), [&](int64_t f) { return f != first; });
        // Clips that stay on one frame, such as 4, 4, 4, are skipped. If two clips start on the
        // same frame, the earlier one in clips() wins.
        if (!moves || animations.contains(first)) continue;
        animations.emplace(first, TilemapAnimation{clip.frames, clip.fps, std::string(clip.mode.name())});
    }
    return animations;
}

// Leaves this map untouched and returns a changed copy. Tiles that already have an animation keep
// it.
Tilemap Tilemap::addingAnimations(const std::map<int64_t, TilemapAnimation>& animations) const {
    Tilemap copy = *this;
    for (const auto& [index, animation] : animations) {
        const TilemapTile* existing = copy.tileset.tile(index);
        if (existing && existing->animation) continue;
        // Takes the whole entry by value before setTile alters the tiles that existing points
        // into, so its other settings are carried over.
        TilemapTile entry = existing ? *existing : TilemapTile{};
        entry.index = index;
        entry.animation = animation;
        copy.tileset.setTile(entry);
    }
    return copy;
}

// Only reports and changes nothing. Without a tileCount the checks that compare indexes with the
// tile set's size are skipped, and the others still run.
std::vector<std::string> Tilemap::validate(std::optional<int64_t> tileCount) const {
    std::vector<std::string> messages;
    // The views point into the layers' own names, which stay unchanged while this method runs.
    std::set<std::string_view> names;
    for (const TilemapLayer& layer : layers)
        if (!names.insert(layer.name).second) {
            messages.emplace_back("some layers share a name; tools use the first");
            break;
        }
    if (tileCount) {
        const int64_t n = *tileCount;
        std::vector<int64_t> outside;
        for (int64_t tile : usedTiles())
            if (tile >= n) outside.push_back(tile);
        if (!outside.empty()) {
            std::string text = outside.size() == 1 ? "cells use tile " : "cells use tiles ";
            // Lists at most eight indexes to keep the message short. Tiles 12 and 15 in a set of
            // 10 read "cells use tiles 12, 15 but the tile set has 10".
            for (std::size_t i = 0; i < outside.size() && i < 8; ++i)
                text += (i ? ", " : "") + std::to_string(outside[i]);
            messages.push_back(text + " but the tile set has " + std::to_string(n));
        }
        for (const TilemapTile& entry : tileset.tiles) {
            if (entry.index < 0 || entry.index >= n)
                messages.push_back("tile entry " + std::to_string(entry.index) + " is outside the tile set (" +
                                   std::to_string(n) + " tiles)");
            if (!entry.animation) continue;
            // Stops at the first frame out of range, so each tile entry adds at most one message
            // about its animation.
            for (int64_t frame : entry.animation->frames)
                if (frame < 0 || frame >= n) {
                    messages.push_back("tile " + std::to_string(entry.index) + ": animation frame " +
                                       std::to_string(frame) + " is outside the tile set");
                    break;
                }
        }
    }
    for (const TilemapTile& entry : tileset.tiles)
        if (entry.collision == TileCollision::polygon && entry.points.size() < 3)
            messages.push_back("tile " + std::to_string(entry.index) + ": a polygon collision needs at least 3 points");
    for (const TilemapTerrainSet& terrain : terrains)
        if (terrain.table().empty() && !terrain.fill)
            messages.push_back("terrain '" + terrain.name + "' has no tiles (set first or tiles)");
    // Layers without any data aren't reported; 12 cells on a 4 x 4 map are.
    const int64_t cells = cols() * rowCount();
    for (const TilemapLayer& layer : layers)
        if (!layer.data.empty() && int64_t(layer.data.size()) != cells)
            messages.push_back("layer '" + layer.name + "' has " + std::to_string(layer.data.size()) + " cells, the map " +
                               std::to_string(cells) + "; padded or cut");
    return messages;
}

} // namespace quarn
