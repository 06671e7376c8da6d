/*
 * Translates tilemaps between memory and their coded file, and derives the grid geometry from the
 * stored sizes. Decoding keeps sizes and cell integers as the file gives them, then refuses a map
 * whose clamped grid times its layer count is too large. The size fields may therefore lie out of
 * range, so geometry goes through the clamping accessors such as cols() and tileW(). Saving runs
 * the other way: fileData() normalizes a copy when the map needs it, then encodes it with layer
 * rows cut at the clamped width.
 */
#include "EngineAssets/Tilemaps/Tilemap.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn {

using componentCoding::readDefaulted;
using componentCoding::readFinite;

// MARK: Cells

TileCell TileCell::fromEncoded(int64_t encoded) {
    if (encoded < 0) return {};
    // For example, 0x50003 has bits 16 and 18 set: tile 3, flipped in x, with one quarter turn.
    return TileCell(encoded & 0xFFFF, (encoded >> 16) & 1, (encoded >> 17) & 1, (encoded >> 18) & 3);
}

int64_t TileCell::encoded() const {
    // Flips and turns of an empty cell are dropped here, so it reads back equal to
    // TileCell::empty().
    if (tile < 0) return -1;
    // tile and rotation are public and can be set past their ranges, so both are masked to stay
    // out of the neighbouring bits; tile 65536 is stored as tile 0.
    return (tile & 0xFFFF) | int64_t(flipX) << 16 | int64_t(flipY) << 17 | (rotation & 3) << 18;
}

vec2 TileCell::place(vec2 point) const {
    if (flipX) point.x = 1 - point.x;
    if (flipY) point.y = 1 - point.y;
    // One clockwise turn sends (x, y) to (y, 1 - x): the top middle (0.5, 1) becomes the right
    // middle (1, 0.5). The flips have to come first, since a flip after an odd number of turns
    // would act on the tile's other axis.
    for (int64_t turn = 0; turn < (rotation & 3); ++turn) point = {point.y, 1 - point.x};
    return point;
}

// MARK: Layers and objects

namespace {

// Rows of integers from a tree, concatenated; false for anything but arrays
// of plain integers, which the coding layer then reads with its own errors.
bool takeRows(const JSONValue& value, std::vector<int64_t>& data) {
    const JSONArray* rows = value.asArray();
    if (!rows) return false;
    std::size_t total = 0;
    for (const JSONValue& row : *rows) {
        const JSONArray* cells = row.asArray();
        if (!cells) return false;
        total += cells->size();
    }
    data.clear();
    data.reserve(total);
    for (const JSONValue& row : *rows)
        for (const JSONValue& cell : *row.asArray()) {
            const int64_t* number = cell.asInt();
            // A failure here leaves data partly filled; the caller has to clear or replace it.
            if (!number) return false;
            data.push_back(*number);
        }
    return true;
}

bool takeFlat(const JSONValue& value, std::vector<int64_t>& data) {
    const JSONArray* cells = value.asArray();
    if (!cells) return false;
    data.clear();
    data.reserve(cells->size());
    for (const JSONValue& cell : *cells) {
        const int64_t* number = cell.asInt();
        if (!number) return false;
        data.push_back(*number);
    }
    return true;
}

// An explicit null counts as absent, so a layer with a null "cells" still falls back to "data".
bool present(KeyedDecodingContainer& c, const char* key) { return c.contains(key) && !c.decodeNil(key); }

void encodeCells(KeyedEncodingContainer& c, const std::vector<int64_t>& data, int64_t columns) {
    auto rows = c.nestedUnkeyedContainer("cells");
    // At least 1, because the loop advances by this width and would not move on with 0.
    const std::size_t width = std::size_t(std::max<int64_t>(columns, 1));
    for (std::size_t start = 0; start < data.size(); start += width) {
        auto row = rows.nestedUnkeyedContainer();
        const std::size_t end = std::min(data.size(), start + width);
        for (std::size_t i = start; i < end; ++i) row.encode(data[i]);
    }
}

void encodeLayer(const TilemapLayer& layer, Encoder& encoder, int64_t columns) {
    auto c = encoder.container();
    c.encode(layer.name, "name");
    encodeCells(c, layer.data, columns);
    c.encodeIfPresent(layer.order, "order");
    // Values equal to the defaults are left out. Decoding starts from a default TilemapLayer, so
    // changing a default in the struct changes what files without the key mean.
    if (layer.parallax.x != 1 || layer.parallax.y != 1) c.encode(layer.parallax, "parallax");
    if (layer.opacity != 1) c.encode(layer.opacity, "opacity");
    if (!layer.visible) c.encode(false, "visible");
    c.encode(layer.collision, "collision");
}

} // namespace

FieldHintTable TilemapLayer::fieldHints() {
    using componentCoding::ranged;
    using componentCoding::tooltip;
    FieldHints hidden{.hidden = true};
    return {
        {"data", hidden},
        {"opacity", ranged(0, 1, 0.05)},
        {"parallax", ranged(0, 2, 0.05, "1 moves with the world, 0 stays with the camera")},
        {"collision", tooltip("Tiles with a collision shape on this layer collide")},
        {"order", tooltip("Draw order: larger is in front (blank: the list order)")},
    };
}

void TilemapLayer::encode(Encoder& encoder, int64_t columns) const { encodeLayer(*this, encoder, columns); }

void TilemapLayer::encode(Encoder& encoder) const {
    // Taking the entry count as the width puts everything in one row; a layer without entries
    // writes an empty "cells" list.
    encodeLayer(*this, encoder, std::max<int64_t>(int64_t(data.size()), 1));
}

TilemapLayer TilemapLayer::decode(Decoder& decoder) {
    const JSONObject* object = nullptr;
    if (auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder)) object = tree->value().asObject();
    auto c = decoder.container();
    TilemapLayer layer;
    // A large layer's cells are taken from the tree directly; anything
    // unusual goes through the coding layer for its errors.
    if (present(c, "cells")) {
        const JSONValue* cells = object ? object->find("cells") : nullptr;
        if (!cells || !takeRows(*cells, layer.data)) {
            // takeRows may have stopped halfway, and the rows below are appended, so what it left
            // must go first.
            layer.data.clear();
            for (const std::vector<int64_t>& row : c.decode<std::vector<std::vector<int64_t>>>("cells"))
                layer.data.insert(layer.data.end(), row.begin(), row.end());
        }
    } else if (present(c, "data")) {
        const JSONValue* cells = object ? object->find("data") : nullptr;
        if (!cells || !takeFlat(*cells, layer.data)) layer.data = c.decode<std::vector<int64_t>>("data");
    }
    readDefaulted(c, "name", layer.name);
    readFinite(c, "order", layer.order);
    readFinite(c, "parallax", layer.parallax);
    readFinite(c, "opacity", layer.opacity);
    readDefaulted(c, "visible", layer.visible);
    readDefaulted(c, "collision", layer.collision);
    return layer;
}

FieldHintTable TilemapObject::fieldHints() {
    using componentCoding::tooltip;
    FieldHints position{.step = 0.25, .tooltip = "World units from the map's bottom-left corner"};
    FieldHints size{.step = 0.25, .tooltip = "0 for a point"};
    return {
        {"position", position},
        {"size", size},
        {"trigger", tooltip("With a size: a trigger Collider2D box in the placed prefab")},
        {"properties", FieldHints{.hidden = true}},
    };
}

void TilemapObject::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
    c.encode(position, "position");
    c.encode(size, "size");
    c.encode(trigger, "trigger");
    c.encode(properties, "properties");
}

TilemapObject TilemapObject::decode(Decoder& decoder) {
    auto c = decoder.container();
    TilemapObject object;
    readDefaulted(c, "name", object.name);
    readDefaulted(c, "type", object.type);
    readFinite(c, "position", object.position);
    readFinite(c, "size", object.size);
    readDefaulted(c, "trigger", object.trigger);
    readDefaulted(c, "properties", object.properties);
    return object;
}

// MARK: Derived geometry

namespace {
// The lower bound of 1 lets callers divide by a side, and the upper bound keeps the product of two
// sides at 1024 × 1024 or less.
int64_t clampSide(int64_t value) { return std::clamp<int64_t>(value, 1, Tilemap::maxSide); }
} // namespace

int64_t Tilemap::cols() const { return clampSide(columns); }
int64_t Tilemap::rowCount() const { return clampSide(rows); }
int64_t Tilemap::tileW() const { return clampSide(tileWidth); }
int64_t Tilemap::tileH() const { return clampSide(tileHeight); }
int64_t Tilemap::chunk() const { return std::clamp<int64_t>(chunkSize, 1, 256); }

float Tilemap::unitsPerPixel() const {
    // Without a positive density a tile is one unit wide and its height follows in proportion: 16
    // × 8 pixels give a cell of 1 × 0.5.
    return pixelsPerUnit > 0 ? 1 / pixelsPerUnit : 1 / float(tileW());
}

vec2 Tilemap::cellSize() const {
    const float unit = unitsPerPixel();
    return {float(tileW()) * unit, float(tileH()) * unit};
}

vec2 Tilemap::worldSize() const {
    const vec2 cell = cellSize();
    return {float(cols()) * cell.x, float(rowCount()) * cell.y};
}

TilePoint Tilemap::chunkCounts() const {
    const int64_t side = chunk();
    // Rounds up so that a partial chunk at the right or bottom counts: 33 columns in chunks of 16
    // give 3.
    return {(cols() + side - 1) / side, (rowCount() + side - 1) / side};
}

// MARK: The file

namespace {

// "tileSize" and "size": none gives the defaults, one gives both sides.
void readPair(KeyedDecodingContainer& c, const char* key, int64_t& first, int64_t& second) {
    std::optional<std::vector<int64_t>> values = c.decodeIfPresent<std::vector<int64_t>>(key);
    if (!values || values->empty()) return;
    first = (*values)[0];
    second = values->size() > 1 ? (*values)[1] : (*values)[0];
}

} // namespace

void Tilemap::encode(Encoder& encoder) const {
    auto c = encoder.container();
    // The sizes go out as stored, unclamped, while the layer rows below use cols(); the two agree
    // once the map is normalized, which fileData() sees to.
    c.encode(std::vector<int64_t>{tileWidth, tileHeight}, "tileSize");
    c.encode(std::vector<int64_t>{columns, rows}, "size");
    c.encode(pixelsPerUnit, "pixelsPerUnit");
    c.encode(chunkSize, "chunkSize");
    c.encode(tileset, "tileset");
    {
        auto list = c.nestedUnkeyedContainer("layers");
        const int64_t width = cols();
        for (const TilemapLayer& layer : layers) layer.encode(*list.superEncoder(), width);
    }
    c.encode(terrains, "terrains");
    c.encode(objects, "objects");
    c.encodeIfPresent(background, "background");
}

Tilemap Tilemap::decode(Decoder& decoder) {
    auto c = decoder.container();
    Tilemap map;
    readPair(c, "tileSize", map.tileWidth, map.tileHeight);
    readPair(c, "size", map.columns, map.rows);
    readFinite(c, "pixelsPerUnit", map.pixelsPerUnit);
    readDefaulted(c, "chunkSize", map.chunkSize);
    readDefaulted(c, "tileset", map.tileset);
    readDefaulted(c, "layers", map.layers);
    readDefaulted(c, "terrains", map.terrains);
    readDefaulted(c, "objects", map.objects);
    readFinite(c, "background", map.background);
    // Normalizing pads every layer to the whole grid, so the cell count is
    // bounded here, before anything is padded.
    const int64_t cells = int64_t(map.layers.size()) * map.cols() * map.rowCount();
    // The clamped sides bound one layer to 1048576 cells, so four full-size layers reach the limit
    // of 4194304 exactly and pass, while a fifth is refused. The number of entries a layer really
    // holds plays no part.
    if (cells > maxFileCells) {
        CodingPath path = c.codingPath();
        path.emplace_back("layers");
        throw DecodingError::dataCorrupted(std::move(path), "The map asks for " + std::to_string(cells) +
                                                                " cells over its layers; at most " +
                                                                std::to_string(maxFileCells) + " are read.");
    }
    return map;
}

bool Tilemap::isNormalized() const {
    // Comparing the raw fields with their clamped values first means the product below is taken
    // from sides between 1 and 1024.
    if (columns != cols() || rows != rowCount() || tileWidth != tileW() || tileHeight != tileH()) return false;
    const std::size_t cells = std::size_t(columns * rows);
    return std::all_of(layers.begin(), layers.end(),
                       [&](const TilemapLayer& layer) { return layer.data.size() == cells; });
}

std::string Tilemap::fileData() const {
    // A map already in shape is encoded without a copy; otherwise the copy takes the changes, so
    // saving leaves this map as it is.
    if (isNormalized()) return AssetJSON::encode(*this);
    Tilemap copy = *this;
    copy.normalize();
    return AssetJSON::encode(copy);
}

// The result is not normalized: sizes and layer lengths stay as the file had them.
Tilemap Tilemap::fromFileData(std::string_view bytes) { return AssetJSON::decodeFile<Tilemap>(bytes); }

} // namespace quarn

std::size_t std::hash<quarn::TileCell>::operator()(const quarn::TileCell& cell) const noexcept {
    std::size_t h = std::hash<int64_t>()(cell.tile);
    // Each step also stirs in shifts of the previous hash, so the order of the fields counts. The
    // four fields hashed are the ones operator== compares, which gives equal cells equal hashes.
    auto mix = [&h](std::size_t value) { h ^= value + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(std::hash<bool>()(cell.flipX));
    mix(std::hash<bool>()(cell.flipY));
    mix(std::hash<int64_t>()(cell.rotation));
    return h;
}
