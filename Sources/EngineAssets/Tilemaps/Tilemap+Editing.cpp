/*
 * Answers lookups on a tile grid by cell, world point, name or tag, and applies edits to its
 * layers. Rows count downwards from the top while world y grows upwards from the bottom row, so
 * the world conversions mirror the row. Lookups leave the stored data as it is and read absent
 * entries as empty. The painting calls first bring every layer to the full grid size, then write
 * cell by cell and answer how many cells changed. A flood fill is a region search whose result
 * goes to the ordinary paint.
 */
#include "EngineAssets/Tilemaps/Tilemap.h"

#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>

namespace quarn {

// MARK: Queries

bool Tilemap::contains(int64_t x, int64_t y) const { return x >= 0 && x < cols() && y >= 0 && y < rowCount(); }

// With duplicate names the lowest index wins, so a later layer of the same name is reachable only
// by index.
std::optional<std::size_t> Tilemap::layerIndex(std::string_view name) const {
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].name == name) return i;
    return std::nullopt;
}

std::optional<std::size_t> Tilemap::terrainIndex(std::string_view name) const {
    for (std::size_t i = 0; i < terrains.size(); ++i)
        if (terrains[i].name == name) return i;
    return std::nullopt;
}

// A layer's data may be shorter than the grid before `normalize` has run; a cell past its end
// reads as empty, the same as one outside the grid.
TileCell Tilemap::cell(std::size_t layer, int64_t x, int64_t y) const {
    if (layer >= layers.size() || !contains(x, y)) return {};
    const std::vector<int64_t>& data = layers[layer].data;
    const std::size_t entry = std::size_t(x + y * cols());
    if (entry >= data.size()) return {};
    return TileCell::fromEncoded(data[entry]);
}

// Without an order of its own a layer sorts by its index. The index is not checked here, so the
// caller must pass one below `layers.size()`.
float Tilemap::order(std::size_t ofLayer) const {
    const TilemapLayer& layer = layers[ofLayer];
    return layer.order ? *layer.order : float(ofLayer);
}

TilemapRect Tilemap::cellRect(int64_t x, int64_t y) const {
    const vec2 size = cellSize();
    // With 4 rows, row 3 starts at world y 0 and row 0 at three cell heights.
    return {{float(x) * size.x, float(rowCount() - 1 - y) * size.y}, size};
}

vec2 Tilemap::cellCenter(int64_t x, int64_t y) const {
    const TilemapRect rect = cellRect(x, y);
    return {rect.min.x + rect.size.x * 0.5f, rect.min.y + rect.size.y * 0.5f};
}

// The inverse of `cellRect`. With 4 rows and cells 2 units wide and high, the point (3, 5) floors
// to column 1 and row 2 from the bottom, which is row 1 from the top. A point on a shared edge
// belongs to the cell to its right or above.
std::optional<TilePoint> Tilemap::cell(vec2 atWorld) const {
    const vec2 size = cellSize();
    // A point that is not finite, or a cell past 64 bits, lies nowhere.
    std::optional<int64_t> column = floorToInt64(atWorld.x / size.x);
    std::optional<int64_t> fromBottom = floorToInt64(atWorld.y / size.y);
    if (!column || !fromBottom) return std::nullopt;
    if (*column < 0 || *column >= cols() || *fromBottom < 0 || *fromBottom >= rowCount()) return std::nullopt;
    return TilePoint{*column, rowCount() - 1 - *fromBottom};
}

TileCell Tilemap::cell(std::string_view layer, vec2 atWorld) const {
    std::optional<std::size_t> index = layerIndex(layer);
    std::optional<TilePoint> point = cell(atWorld);
    if (!index || !point) return {};
    return cell(*index, point->x, point->y);
}

const TilemapTile* Tilemap::tileInfo(int64_t tile) const { return tileset.tile(tile); }

// Without a layer name every layer is searched; with one, all layers of that name are, unlike
// `layerIndex`, which stops at the first.
bool Tilemap::hasTag(std::string_view tag, vec2 atWorld, const std::optional<std::string>& layer) const {
    std::optional<TilePoint> point = cell(atWorld);
    if (!point) return false;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layer && layers[i].name != *layer) continue;
        const TileCell found = cell(i, point->x, point->y);
        if (found.isEmpty()) continue;
        // The cell may hold a tile the tileset has no entry for; it then counts as untagged.
        const TilemapTile* info = tileset.tile(found.tile);
        if (info && std::find(info->tags.begin(), info->tags.end(), tag) != info->tags.end()) return true;
    }
    return false;
}

std::vector<TilemapObject> Tilemap::objectsOfType(std::string_view ofType) const {
    std::vector<TilemapObject> found;
    for (const TilemapObject& object : objects)
        if (object.type == ofType) found.push_back(object);
    return found;
}

// The pointer refers into `objects`, so adding or removing objects can invalidate it.
const TilemapObject* Tilemap::object(std::string_view named) const {
    for (const TilemapObject& object : objects)
        if (object.name == named) return &object;
    return nullptr;
}

std::vector<int64_t> Tilemap::paintedCounts() const {
    std::vector<int64_t> counts;
    counts.reserve(layers.size());
    for (const TilemapLayer& layer : layers)
        counts.push_back(std::count_if(layer.data.begin(), layer.data.end(), [](int64_t v) { return v >= 0; }));
    return counts;
}

// The low 16 bits of a stored value are the tile, so the flipped and turned forms of a tile fall
// on one flag: 5 and 0x10005 both mark tile 5. The flags are then read in rising order, which lets
// each insert go straight to the set's end.
std::set<int64_t> Tilemap::usedTiles() const {
    std::vector<uint8_t> seen(0x10000, 0);
    for (const TilemapLayer& layer : layers)
        for (int64_t value : layer.data)
            if (value >= 0) seen[std::size_t(value & 0xFFFF)] = 1;
    std::set<int64_t> tiles;
    for (std::size_t tile = 0; tile < seen.size(); ++tile)
        if (seen[tile]) tiles.insert(tiles.end(), int64_t(tile));
    return tiles;
}

// The corners may come in any order and both are included. On a 10 by 10 grid, (3, -2) to (1, 1)
// becomes columns 1 to 3 and rows 0 to 1, six cells listed row by row.
std::vector<TilePoint> Tilemap::rectCells(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
    const int64_t left = std::max<int64_t>(std::min(x0, x1), 0);
    const int64_t right = std::min(std::max(x0, x1), cols() - 1);
    const int64_t top = std::max<int64_t>(std::min(y0, y1), 0);
    const int64_t bottom = std::min(std::max(y0, y1), rowCount() - 1);
    std::vector<TilePoint> cells;
    // A rectangle wholly off the grid leaves a reversed range; returning here also keeps a
    // negative count out of the `reserve` below.
    if (left > right || top > bottom) return cells;
    cells.reserve(std::size_t((right - left + 1) * (bottom - top + 1)));
    for (int64_t y = top; y <= bottom; ++y)
        for (int64_t x = left; x <= right; ++x) cells.push_back({x, y});
    return cells;
}

std::vector<TilePoint> Tilemap::floodRegion(std::size_t layer, int64_t x, int64_t y) const {
    std::vector<TilePoint> region;
    if (layer >= layers.size() || !contains(x, y)) return region;
    const int64_t width = cols();
    const int64_t height = rowCount();
    // Cells are alike when their low 20 bits (tile, flips, turns) match, or
    // both are empty.
    const std::vector<int64_t>& data = layers[layer].data;
    const std::size_t cells = std::size_t(width * height);
    const int64_t* stored = data.data();
    const std::size_t storedCount = data.size();
    auto key = [stored, storedCount](std::size_t entry) -> int64_t {
        // Masked values are never negative, so -1 stands for empty without matching any painted
        // cell.
        if (entry >= storedCount || stored[entry] < 0) return -1;
        return stored[entry] & 0xFFFFF;
    };
    const int64_t target = key(std::size_t(x + y * width));
    // A visited flag per cell and a stack of our own: the region may be the
    // whole grid, far deeper than recursion could go. Each cell enters the
    // stack at most once, so both lists are sized for the grid up front, and
    // the stack packs a cell into 32 bits (each side is at most 1024).
    std::vector<uint8_t> visited(cells, 0);
    std::vector<uint32_t> stack;
    stack.reserve(cells);
    // x takes the low 16 bits and y the high ones: (3, 2) packs to 131075.
    auto pack = [](int64_t px, int64_t py) { return uint32_t(px) | uint32_t(py) << 16; };
    stack.push_back(pack(x, y));
    // Cells are flagged when pushed, not when popped; otherwise several neighbours could push the
    // same cell and the region would list it twice.
    visited[std::size_t(x + y * width)] = 1;
    region.reserve(cells);
    uint8_t* seen = visited.data();
    const std::size_t row = std::size_t(width);
    while (!stack.empty()) {
        const int64_t hx = int64_t(stack.back() & 0xFFFF);
        const int64_t hy = int64_t(stack.back() >> 16);
        stack.pop_back();
        region.push_back({hx, hy});
        const std::size_t entry = std::size_t(hx) + std::size_t(hy) * row;
        // The column test must come first: at the right edge `entry + 1` is the first cell of the
        // next row, and the fill would wrap around. Only the four side neighbours are followed, so
        // regions touching at a corner stay apart.
        if (hx + 1 < width && !seen[entry + 1] && key(entry + 1) == target) {
            seen[entry + 1] = 1;
            stack.push_back(pack(hx + 1, hy));
        }
        if (hx > 0 && !seen[entry - 1] && key(entry - 1) == target) {
            seen[entry - 1] = 1;
            stack.push_back(pack(hx - 1, hy));
        }
        if (hy + 1 < height && !seen[entry + row] && key(entry + row) == target) {
            seen[entry + row] = 1;
            stack.push_back(pack(hx, hy + 1));
        }
        if (hy > 0 && !seen[entry - row] && key(entry - row) == target) {
            seen[entry - row] = 1;
            stack.push_back(pack(hx, hy - 1));
        }
    }
    // The region was reserved for the whole grid; with a capacity of 10000, a result under 2500
    // cells gives the spare memory back.
    if (region.size() * 4 < region.capacity()) region.shrink_to_fit();
    return region;
}

// MARK: Edits

void Tilemap::normalize() {
    tileWidth = tileW();
    tileHeight = tileH();
    columns = cols();
    rows = rowCount();
    // Lists are cut or padded at the end only. Lookups also index by `cols()`, so every kept entry
    // stays at the cell it was read from before.
    const std::size_t cells = std::size_t(columns * rows);
    for (TilemapLayer& layer : layers) layer.data.resize(cells, -1);
}

void Tilemap::resize(int64_t newColumns, int64_t newRows, bool anchorBottom) {
    // The copy below steps through the old data by `oldColumns`, which holds only once each layer
    // has exactly the old grid's size.
    normalize();
    const int64_t oldColumns = columns;
    const int64_t oldRows = rows;
    columns = std::clamp<int64_t>(newColumns, 1, maxSide);
    rows = std::clamp<int64_t>(newRows, 1, maxSide);
    // Growing from 4 to 6 rows with the bottom anchored gives a shift of 2: old row 0 lands in row
    // 2 and rows 0 and 1 stay empty. Shrinking from 6 to 4 gives -2 and drops the top two rows.
    // Either way the kept cells hold their world position.
    const int64_t shift = anchorBottom ? rows - oldRows : 0;
    const int64_t kept = std::min(oldColumns, columns);
    for (TilemapLayer& layer : layers) {
        std::vector<int64_t> data(std::size_t(columns * rows), -1);
        for (int64_t row = 0; row < rows; ++row) {
            const int64_t source = row - shift;
            if (source < 0 || source >= oldRows) continue;
            std::copy_n(layer.data.begin() + source * oldColumns, kept, data.begin() + row * columns);
        }
        layer.data = std::move(data);
    }
}

void Tilemap::setCell(std::size_t layer, int64_t x, int64_t y, const TileCell& value) {
    if (layer >= layers.size() || !contains(x, y)) return;
    // Writing needs the entry to exist, so a grid not yet in shape is normalised first; once it
    // is, single writes skip that work.
    if (columns != cols() || rows != rowCount() || layers[layer].data.size() != std::size_t(cols() * rowCount()))
        normalize();
    layers[layer].data[std::size_t(x + y * columns)] = value.encoded();
}

// A cell listed twice counts once, since the second visit finds the value already stored.
int64_t Tilemap::paint(std::size_t layer, const std::vector<TilePoint>& cells, const TileCell& value) {
    normalize();
    // Nothing is written to a layer that does not exist, so nothing counts.
    if (layer >= layers.size()) return 0;
    // Compared as it will be stored (a tile's low 16 bits, any negative tile
    // empty), so painting what is already there counts nothing.
    const TileCell stored = TileCell::fromEncoded(value.encoded());
    int64_t changed = 0;
    for (const TilePoint& point : cells) {
        if (!contains(point.x, point.y)) continue;
        if (cell(layer, point.x, point.y) != stored) ++changed;
        setCell(layer, point.x, point.y, stored);
    }
    return changed;
}

// The region is complete before the first write, so painting cannot influence the search. A start
// outside the grid gives an empty region and the answer 0.
int64_t Tilemap::floodFill(std::size_t layer, int64_t x, int64_t y, const TileCell& value) {
    return paint(layer, floodRegion(layer, x, y), value);
}

// The pick depends only on the seed, the cell and `count`, so repainting in another order or over
// another area gives a cell the same result. `count` must not be 0, as it is the divisor.
uint64_t Tilemap::randomPick(int64_t seed, int64_t x, int64_t y, uint64_t count) {
    uint64_t h = (uint64_t(seed) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(x) * 0xBF58476D1CE4E5B9ull) ^
                 (uint64_t(y) * 0x94D049BB133111EBull);
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h % count;
}

// A tile repeated in `tiles` is picked more often: {1, 1, 2} gives tile 1 two of the three slots.
// The flips and rotation are the same for every cell.
int64_t Tilemap::paintRandom(std::size_t layer, const std::vector<TilePoint>& cells, const std::vector<int64_t>& tiles,
                             int64_t seed, bool flipX, bool flipY, int64_t rotation) {
    // This also keeps a count of 0 from reaching `randomPick`.
    if (tiles.empty()) return 0;
    normalize();
    if (layer >= layers.size()) return 0;
    int64_t changed = 0;
    for (const TilePoint& point : cells) {
        if (!contains(point.x, point.y)) continue;
        const int64_t tile = tiles[std::size_t(randomPick(seed, point.x, point.y, tiles.size()))];
        // Compared as it will be stored, as `paint` does.
        const TileCell value = TileCell::fromEncoded(TileCell(tile, flipX, flipY, rotation).encoded());
        if (cell(layer, point.x, point.y) != value) ++changed;
        setCell(layer, point.x, point.y, value);
    }
    return changed;
}

} // namespace quarn
