#pragma once
#include "EngineAssets/Tilemaps/TilemapTileset.h"
#include "EngineAssets/Tilemaps/TilesetLayout.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct TilemapColliderShape;
struct PixelSprite;
struct MeshGeometry;

/// One decoded cell. A layer stores cells as integers: -1 (any negative) for
/// empty, else the tile in bits 0-15, flip x in bit 16, flip y in bit 17 and
/// the quarter turns in bits 18-19; higher bits are ignored.
struct TileCell {
    /// Negative for an empty cell.
    int64_t tile = -1;
    bool flipX = false;
    bool flipY = false;
    /// Quarter turns clockwise, 0 to 3.
    int64_t rotation = 0;

    TileCell() = default;
    /// The rotation keeps its two low bits, so -1 is 3 and 5 is 1.
    TileCell(int64_t tile, bool flipX = false, bool flipY = false, int64_t rotation = 0)
        : tile(tile), flipX(flipX), flipY(flipY), rotation(rotation & 3) {}
    static TileCell empty() { return {}; }
    /// Decodes a stored cell integer.
    static TileCell fromEncoded(int64_t encoded);

    int64_t encoded() const;
    bool isEmpty() const { return tile < 0; }
    bool isSideways() const { return (rotation & 1) != 0; }
    /// Where a point of the tile's unit square (y up) lands in the cell: the
    /// flips first, then the quarter turns about the centre.
    vec2 place(vec2 point) const;

    bool operator==(const TileCell&) const = default;
};

struct TilemapLayer {
    std::string name = "Layer";
    /// Cell integers, row-major from the top row, kept as stored.
    std::vector<int64_t> data{};
    /// Draw order, larger in front; absent: the layer's list position.
    std::optional<float> order{};
    /// 1 moves with the world, 0 stays with the camera.
    vec2 parallax{1, 1};
    float opacity = 1;
    bool visible = true;
    bool collision = true;

    static FieldHintTable fieldHints();

    bool operator==(const TilemapLayer&) const = default;
    /// Writes "cells" as rows of `columns` entries (at least 1), the last
    /// row shorter when the data does not fill it.
    void encode(Encoder& encoder, int64_t columns) const;
    /// All cells as one row.
    void encode(Encoder& encoder) const;
    static TilemapLayer decode(Decoder& decoder);
};

struct TilemapObject {
    std::string name = "Object";
    std::string type{};
    /// World units from the map's bottom-left corner.
    vec2 position{};
    /// (0, 0) for a point.
    vec2 size{};
    bool trigger = false;
    std::map<std::string, JSONValue> properties{};

    static FieldHintTable fieldHints();

    bool operator==(const TilemapObject&) const = default;
    void encode(Encoder& encoder) const;
    static TilemapObject decode(Decoder& decoder);
};

/// A cell position: x is the column from the left, y the row from the top.
struct TilePoint {
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const TilePoint&) const = default;
};

/// A rectangle in world units.
struct TilemapRect {
    vec2 min{};
    vec2 size{};
    bool operator==(const TilemapRect&) const = default;
};

/// A grid level of tile layers, terrains for auto-tiling and free objects,
/// stored as a ".tilemap" file. Sizes may lie outside their limits; every
/// operation reads the clamped values and every edit normalizes first.
/// World space has y up with the origin at the bottom-left corner; cell rows
/// count down from the top.
struct Tilemap {
    int64_t tileWidth = 16;
    int64_t tileHeight = 16;
    int64_t columns = 32;
    int64_t rows = 18;
    /// 0 or less: one tile width is one world unit.
    float pixelsPerUnit = 0;
    int64_t chunkSize = 16;
    TilemapTileset tileset{};
    std::vector<TilemapLayer> layers{};
    std::vector<TilemapTerrainSet> terrains{};
    std::vector<TilemapObject> objects{};
    std::optional<vec4> background{};

    static constexpr int64_t maxSide = 1024;
    /// The most cells a file may hold over all its layers once normalized:
    /// padding would otherwise let a few bytes ask for gigabytes.
    static constexpr int64_t maxFileCells = 4194304;

    // MARK: Derived geometry

    int64_t cols() const;
    int64_t rowCount() const;
    int64_t tileW() const;
    int64_t tileH() const;
    /// The chunk side clamped into 1 to 256.
    int64_t chunk() const;
    float unitsPerPixel() const;
    vec2 cellSize() const;
    vec2 worldSize() const;
    /// Chunks across and down.
    TilePoint chunkCounts() const;

    // MARK: Queries

    bool contains(int64_t x, int64_t y) const;
    std::optional<std::size_t> layerIndex(std::string_view name) const;
    std::optional<std::size_t> terrainIndex(std::string_view name) const;
    /// The empty cell outside the layers, the grid or the layer's data.
    TileCell cell(std::size_t layer, int64_t x, int64_t y) const;
    /// The layer's order, else its index; `layer` must be a valid index.
    float order(std::size_t ofLayer) const;
    TilemapRect cellRect(int64_t x, int64_t y) const;
    vec2 cellCenter(int64_t x, int64_t y) const;
    /// The cell under a world point; none outside the grid or for a point
    /// that is not finite.
    std::optional<TilePoint> cell(vec2 atWorld) const;
    /// The cell under a world point in the first layer of that name.
    TileCell cell(std::string_view layer, vec2 atWorld) const;
    const TilemapTile* tileInfo(int64_t tile) const;
    /// Whether a tile under the point carries the tag, in every layer or in
    /// the layers of one name.
    bool hasTag(std::string_view tag, vec2 atWorld, const std::optional<std::string>& layer = std::nullopt) const;
    /// Every object of the type, in list order (the field takes the plain name).
    std::vector<TilemapObject> objectsOfType(std::string_view type) const;
    const TilemapObject* object(std::string_view named) const;
    /// Per layer, its entries that are not negative.
    std::vector<int64_t> paintedCounts() const;
    std::set<int64_t> usedTiles() const;
    /// The cells of the rectangle between two corners, cut to the grid, row
    /// by row from the top.
    std::vector<TilePoint> rectCells(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const;
    /// The 4-connected cells equal to the start cell, in the order a
    /// last-in first-out walk takes them.
    std::vector<TilePoint> floodRegion(std::size_t layer, int64_t x, int64_t y) const;
    /// The neighbour mask of a cell for a terrain, reduced in blob mode;
    /// without `members`, the terrain's own.
    int64_t terrainMask(std::size_t layer, int64_t x, int64_t y, const TilemapTerrainSet& terrain,
                        const std::optional<std::set<int64_t>>& members = std::nullopt) const;

    // MARK: Edits (each normalizes before it writes)

    /// Clamps the sizes and fits every layer to columns × rows entries.
    void normalize();
    /// Columns keep their left edge; rows their top edge, or with
    /// `anchorBottom` their bottom edge.
    void resize(int64_t columns, int64_t rows, bool anchorBottom);
    void setCell(std::size_t layer, int64_t x, int64_t y, const TileCell& cell);
    /// How many cells changed.
    int64_t paint(std::size_t layer, const std::vector<TilePoint>& cells, const TileCell& cell);
    int64_t floodFill(std::size_t layer, int64_t x, int64_t y, const TileCell& cell);
    /// Each cell gets the candidate its position and the seed pick, so a
    /// cell gets the same tile whatever else is painted with it.
    int64_t paintRandom(std::size_t layer, const std::vector<TilePoint>& cells, const std::vector<int64_t>& tiles,
                        int64_t seed, bool flipX = false, bool flipY = false, int64_t rotation = 0);
    /// Paints (or erases) terrain and retiles the cells around; how many
    /// entries changed, neighbours included.
    int64_t paintTerrain(std::size_t layer, std::size_t terrain, const std::vector<TilePoint>& cells, bool erase);
    /// Retiles every member cell of the layer.
    void autotile(std::size_t layer, std::size_t terrain);

    // MARK: Collision (TilemapCollision.h)

    /// The colliding cells of the layers with `collision` on, merged: solid
    /// boxes grown right then down, partial and one-way boxes along rows,
    /// and one polygon per sloped or free-form cell; layer by layer, and
    /// within a layer solids, then edges and platforms, then polygons. A
    /// cell whose outline is not finite adds nothing.
    std::vector<TilemapColliderShape> collisionShapes() const;

    // MARK: The tile set (Tilemap+Tileset.cpp)

    /// The layout of a tile-set image of that size for this map's source:
    /// an image cut with its margin and spacing (the tile count unused), a
    /// list packed without gaps, a sprite's extruded cells (margin 1,
    /// spacing 2), nothing for a kind this engine does not read.
    TilesetLayout tilesetLayout(int64_t imageWidth, int64_t imageHeight,
                                std::optional<int64_t> tileCount = std::nullopt) const;
    using ImageLoader = std::function<std::optional<Image>(const std::string& path)>;
    using SpriteLoader = std::function<std::optional<PixelSprite>(const std::string& path)>;
    /// The tile-set image and layout from the source's files; every problem
    /// appends a message and a usable result stands in (the placeholder:
    /// one opaque white tile with count 0). Never fails.
    TilesetBuild buildTileset(const ImageLoader& load, const SpriteLoader& loadSprite,
                              std::vector<std::string>& warnings) const;
    /// One cell per frame with a one-pixel extruded border.
    TilesetBuild spriteTileset(const PixelSprite& sprite) const;
    /// Per first frame, the animation of each tag that shows at least two
    /// different frames; the first tag wins a shared first frame.
    static std::map<int64_t, TilemapAnimation> spriteTagAnimations(const PixelSprite& sprite);
    /// A copy whose tile entries carry the animations, except where the
    /// file already gives the entry one.
    Tilemap addingAnimations(const std::map<int64_t, TilemapAnimation>& animations) const;
    /// What is wrong with the map, against a tile set of `tileCount` tiles
    /// when it is known; changes nothing.
    std::vector<std::string> validate(std::optional<int64_t> tileCount = std::nullopt) const;

    // MARK: Meshes (TilemapImporter.cpp)

    /// The quads of one chunk's cells, leaving out the tiles in `skipping`;
    /// none when no cell is drawn.
    std::optional<MeshGeometry> chunkMesh(std::size_t layer, int64_t cx, int64_t cy, const TilesetLayout& layout,
                                          const std::set<int64_t>& skipping) const;
    /// The quads of every cell showing `tile`, drawn with the picture of
    /// `frame`; none when no cell is drawn.
    std::optional<MeshGeometry> tileMesh(std::size_t layer, int64_t tile, int64_t frame,
                                         const TilesetLayout& layout) const;

    /// The seeded pick of `paintRandom`: an index below `count`.
    static uint64_t randomPick(int64_t seed, int64_t x, int64_t y, uint64_t count);

    // MARK: The file

    bool operator==(const Tilemap&) const = default;
    /// Layers written with rows of `cols()` cells, as the map holds them.
    void encode(Encoder& encoder) const;
    static Tilemap decode(Decoder& decoder);
    /// The ".tilemap" bytes of a normalized copy; throws EncodingError.
    std::string fileData() const;
    /// Reads ".tilemap" bytes; throws JSONValueParser::ParseError or
    /// DecodingError.
    static Tilemap fromFileData(std::string_view bytes);

private:
    /// The quads of the cells in columns [x0, x1) and rows [y0, y1): each
    /// drawn with the tile `picture` gives for its own, or skipped for none.
    template <typename Picture>
    std::optional<MeshGeometry> cellsMesh(std::size_t layer, int64_t x0, int64_t x1, int64_t y0, int64_t y1,
                                          const TilesetLayout& layout, const Picture& picture) const;
    bool isNormalized() const;
    void retile(std::size_t layer, const TilemapTerrainSet& terrain, const std::vector<uint8_t>& members,
                const std::vector<std::size_t>* positions);
};

} // namespace quarn

template <>
struct std::hash<quarn::TileCell> {
    std::size_t operator()(const quarn::TileCell& cell) const noexcept;
};
