/*
 * Chooses tiles for terrain cells from which of their neighbours belong to the same terrain. Each
 * neighbour sets one bit of a mask, TilemapTerrainSet reduces the mask, and a table of choices
 * turns it into a tile index. Painting first writes a provisional tile into the listed cells and
 * then retiles them with their neighbours, while autotiling runs the same step over a whole layer.
 * Both call normalize() before they touch the cells; reading a mask changes nothing.
 */
#include "EngineAssets/Tilemaps/Tilemap.h"

#include <algorithm>
#include <array>

namespace quarn {

namespace {

// Neighbour offsets (dx, dy) of each mask bit, rows counting down.
constexpr std::array<TilePoint, 4> edgeSteps{{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}};
// Clockwise from straight up, so bit 1 is up-right and bit 7 is up-left. The shifts written out in
// retile repeat this order and the one above, so they must change together.
constexpr std::array<TilePoint, 8> blobSteps{{{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

// Membership by tile index: a cell's index is its low 16 bits, so a table
// of 65536 flags answers every cell.
std::vector<uint8_t> memberFlags(const std::set<int64_t>& members) {
    // Indexes outside 0 to 65535 are dropped, as they have no slot in the table.
    std::vector<uint8_t> flags(0x10000, 0);
    for (int64_t tile : members)
        if (tile >= 0 && tile <= 0xFFFF) flags[std::size_t(tile)] = 1;
    return flags;
}

// The unreduced mask of a cell, from the layer as it stands.
int64_t rawMask(const std::vector<int64_t>* data, int64_t width, int64_t height, int64_t x, int64_t y,
                const TilemapTerrainSet& terrain, const std::vector<uint8_t>& members) {
    auto isMember = [&](int64_t nx, int64_t ny) {
        // The edge rule is tested before the data, so positions past the border count as members
        // under edgesConnect even when the layer doesn't exist.
        if (nx < 0 || nx >= width || ny < 0 || ny >= height) return terrain.edgesConnect;
        if (!data) return false;
        const std::size_t entry = std::size_t(nx + ny * width);
        if (entry >= data->size()) return false;
        const int64_t value = (*data)[entry];
        // Negative cells are empty. Bits above the low 16 are ignored, so 0x10005 is tested as
        // tile 5.
        return value >= 0 && members[std::size_t(value & 0xFFFF)] != 0;
    };
    int64_t mask = 0;
    if (terrain.mode == TilemapTerrainMode::edges) {
        // Members above and to the left set bits 0 and 3, which gives mask 9.
        for (std::size_t bit = 0; bit < edgeSteps.size(); ++bit)
            if (isMember(x + edgeSteps[bit].x, y + edgeSteps[bit].y)) mask |= int64_t(1) << bit;
    } else {
        for (std::size_t bit = 0; bit < blobSteps.size(); ++bit)
            if (isMember(x + blobSteps[bit].x, y + blobSteps[bit].y)) mask |= int64_t(1) << bit;
    }
    return mask;
}

} // namespace

// Doesn't ask whether the cell itself is a member. Given members replace the terrain's own, and a
// layer index out of range reads as a layer without cells.
int64_t Tilemap::terrainMask(std::size_t layer, int64_t x, int64_t y, const TilemapTerrainSet& terrain,
                             const std::optional<std::set<int64_t>>& members) const {
    const std::vector<uint8_t> flags = memberFlags(members ? *members : terrain.members());
    const std::vector<int64_t>* data = layer < layers.size() ? &layers[layer].data : nullptr;
    const int64_t mask = rawMask(data, cols(), rowCount(), x, y, terrain, flags);
    return TilemapTerrainSet::reduced(mask, terrain.mode);
}

// Rewrites only cells that already hold a member; a mask without a tile leaves its cell as it was.
// No positions means the whole layer. The members table needs all 65536 flags, because it is
// indexed with any 16-bit value.
void Tilemap::retile(std::size_t layer, const TilemapTerrainSet& terrain, const std::vector<uint8_t>& members,
                     const std::vector<std::size_t>* positions) {
    if (layer >= layers.size()) return;
    // Every reduced mask fits in eight bits, so the choices are made once.
    std::array<std::optional<int64_t>, 256> choice{};
    const std::map<int64_t, int64_t> table = terrain.table();
    const int64_t maskCount = terrain.mode == TilemapTerrainMode::edges ? 16 : 256;
    for (int64_t mask = 0; mask < maskCount; ++mask) choice[std::size_t(mask)] = terrain.tile(mask, table);
    const int64_t width = cols();
    const int64_t height = rowCount();
    std::vector<int64_t>& data = layers[layer].data;
    // Data shorter than the grid reads as empty past its end, and empty cells are skipped, so
    // neither pass writes beyond the vector.
    const std::size_t cells = std::min(std::size_t(width * height), data.size());
    auto stored = [](int64_t tile) { return tile < 0 ? -1 : (tile & 0xFFFF); };
    if (!positions) {
        // Every cell: membership goes into a grid with a one-cell border that
        // holds the edge rule, so every mask reads the same way. Masks read
        // only this grid, so the layer can be written as it goes.
        const std::size_t w = std::size_t(width), padded = w + 2;
        // On a map 3 wide a padded row has 5 entries: cell (0, 0) sits at 6, its upper neighbour
        // at 1 and its left one at 5, so no lookup needs a bounds test.
        std::vector<uint8_t> in(padded * std::size_t(height + 2), terrain.edgesConnect ? 1 : 0);
        for (std::size_t y = 0; y < std::size_t(height); ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t position = y * w + x;
                const int64_t value = position < cells ? data[position] : -1;
                in[(y + 1) * padded + x + 1] = value >= 0 && members[std::size_t(value & 0xFFFF)];
            }
        const bool edges = terrain.mode == TilemapTerrainMode::edges;
        for (std::size_t y = 0; y < std::size_t(height); ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t g = (y + 1) * padded + x + 1;
                if (!in[g]) continue;
                int64_t mask = 0;
                if (edges) {
                    mask = in[g - padded] | in[g + 1] << 1 | in[g + padded] << 2 | in[g - 1] << 3;
                } else {
                    mask = TilemapTerrainSet::reduced(in[g - padded] | in[g - padded + 1] << 1 | in[g + 1] << 2 |
                                                          in[g + padded + 1] << 3 | in[g + padded] << 4 |
                                                          in[g + padded - 1] << 5 | in[g - 1] << 6 |
                                                          in[g - padded - 1] << 7,
                                                      terrain.mode);
                }
                if (const std::optional<int64_t>& tile = choice[std::size_t(mask)]) data[y * w + x] = stored(*tile);
            }
        return;
    }
    // Listed cells: masks from the layer itself, all read before any write.
    std::vector<std::pair<std::size_t, int64_t>> writes;
    writes.reserve(positions->size());
    for (std::size_t position : *positions) {
        // Also guards the division below: a map of width 0 has no cells, so every position stops
        // here.
        if (position >= cells) continue;
        const int64_t x = int64_t(position) % width;
        const int64_t y = int64_t(position) / width;
        const int64_t value = data[position];
        if (value < 0 || !members[std::size_t(value & 0xFFFF)]) continue;
        const int64_t mask =
            TilemapTerrainSet::reduced(rawMask(&data, width, height, x, y, terrain, members), terrain.mode);
        if (const std::optional<int64_t>& tile = choice[std::size_t(mask)]) writes.emplace_back(position, *tile);
    }
    for (const auto& [position, tile] : writes) data[position] = stored(tile);
}

// Returns how many cells differ from the layer as normalize() left it, or 0 when an index is out
// of range or the terrain has no members.
int64_t Tilemap::paintTerrain(std::size_t layer, std::size_t terrain, const std::vector<TilePoint>& cells,
                              bool erase) {
    if (terrain >= terrains.size() || layer >= layers.size()) return 0;
    // Runs before the references into terrains and layers are taken, so nothing it changes can
    // leave them stale.
    normalize();
    const TilemapTerrainSet& set = terrains[terrain];
    const std::set<int64_t> members = set.members();
    if (members.empty()) return 0;
    std::optional<int64_t> interior = set.tile(set.fullMask());
    // The tile for a fully surrounded cell is provisional: if it is a member, retile sees the cell
    // as terrain and picks the tile for its real mask.
    const int64_t painted = erase || !interior || *interior < 0 ? -1 : (*interior & 0xFFFF);
    const std::vector<int64_t> before = layers[layer].data;
    std::vector<int64_t>& data = layers[layer].data;
    std::vector<std::size_t> around;
    around.reserve(cells.size() * 9);
    for (const TilePoint& point : cells) {
        if (contains(point.x, point.y)) data[std::size_t(point.x + point.y * columns)] = painted;
        // A cell outside the grid still retiles its neighbours inside.
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) {
                // Far-off cells are skipped before any sum could overflow.
                if (point.x < -1 || point.x > columns || point.y < -1 || point.y > rows) continue;
                const int64_t nx = point.x + dx;
                const int64_t ny = point.y + dy;
                if (contains(nx, ny)) around.push_back(std::size_t(nx + ny * columns));
            }
    }
    // Neighbourhoods overlap: two cells side by side list 18 positions, of which 12 are distinct.
    std::sort(around.begin(), around.end());
    around.erase(std::unique(around.begin(), around.end()), around.end());
    retile(layer, set, memberFlags(members), &around);
    int64_t changed = 0;
    // Compares end states, so a cell that retiling returned to its old tile isn't counted.
    for (std::size_t i = 0; i < data.size(); ++i) changed += data[i] != before[i];
    return changed;
}

// Passing no positions selects the whole-layer pass. Empty cells and cells of other terrains keep
// their value but still shape the masks around them.
void Tilemap::autotile(std::size_t layer, std::size_t terrain) {
    if (layer >= layers.size() || terrain >= terrains.size()) return;
    normalize();
    retile(layer, terrains[terrain], memberFlags(terrains[terrain].members()), nullptr);
}

} // namespace quarn
