/*
 * Works out which physics material each cell of a chunk has. The layers' names are first folded
 * into a palette, then each cell goes to the layer with the most weight at its corners, and the
 * palette entry that covers the most cells becomes the surface's main material.
 */
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Import/TerrainImporter.h"

namespace quarn::meshbuild {

std::optional<PhysicsSurface> chunkPhysicsSurface(const Terrain& terrain, int64_t cx, int64_t cz) {
    // A byte per cell, with 255 kept for "nothing here".
    constexpr std::size_t paletteLimit = 255;
    constexpr uint8_t noCell = 255;
    const std::size_t layerCount = terrain.layers.size();
    std::vector<std::string> palette;
    // Maps layer to palette entry, -1 for none. Layers "grass", "", "grass", "rock" give the
    // palette grass, rock and the entries 0, -1, 0, 1. New names beyond the limit also stay at -1.
    std::vector<int> entryOfLayer(layerCount, -1);
    bool anyNamed = false;
    for (std::size_t l = 0; l < layerCount; ++l) {
        const std::string_view name = utf8::trimmingSpacesAndTabs(terrain.layers[l].physicsMaterial);
        if (name.empty()) continue;
        anyNamed = true;
        const auto found = std::find(palette.begin(), palette.end(), name);
        if (found != palette.end()) {
            entryOfLayer[l] = int(found - palette.begin());
        } else if (palette.size() < paletteLimit) {
            entryOfLayer[l] = int(palette.size());
            palette.emplace_back(name);
        }
    }
    // Past this point the palette has at least one entry, which palette[dominant] below relies on.
    if (!anyNamed) return std::nullopt;

    const std::optional<Terrain::ChunkRange> range = terrain.chunkRange(cx, cz);
    if (!range) return std::nullopt;
    const int64_t x0 = range->x.first, z0 = range->z.first;
    // Cells lie between samples, so samples 0 to 32 make 32 columns and x + 1 below never leaves
    // the chunk's range.
    const int64_t columns = range->x.last - x0, rows = range->z.last - z0;
    if (columns <= 0 || rows <= 0) return std::nullopt;

    std::vector<uint8_t> cells(std::size_t(columns * rows), noCell);
    std::vector<int64_t> counts(palette.size(), 0);
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t z = z0 + r;
        for (int64_t c = 0; c < columns; ++c) {
            const int64_t x = x0 + c;
            float best = 0;
            int64_t winner = -1;
            for (std::size_t l = 0; l < layerCount; ++l) {
                const int64_t layer = int64_t(l);
                const float sum = terrain.weight(layer, x, z) + terrain.weight(layer, x + 1, z) +
                                  terrain.weight(layer, x, z + 1) + terrain.weight(layer, x + 1, z + 1);
                // Strictly greater, starting from 0: a cell without weight has no winner, and a
                // tie goes to the lower layer.
                if (sum > best) {
                    best = sum;
                    winner = layer;
                }
            }
            // Unnamed layers compete too. Where one wins, the cell stays at 255 rather than going
            // to the runner-up.
            if (winner < 0 || entryOfLayer[std::size_t(winner)] < 0) continue;
            const int entry = entryOfLayer[std::size_t(winner)];
            cells[std::size_t(r * columns + c)] = uint8_t(entry);
            ++counts[std::size_t(entry)];
        }
    }

    // On equal counts the earlier entry wins, and entry 0 stands when no cell was assigned.
    std::size_t dominant = 0;
    for (std::size_t e = 1; e < counts.size(); ++e)
        if (counts[e] > counts[dominant]) dominant = e;

    PhysicsSurfaceGrid grid;
    grid.origin = terrain.position(x0, z0);
    grid.cellSize = terrain.cellSize();
    grid.columns = columns;
    grid.rows = rows;
    grid.cells = std::move(cells);
    // Copied out before the palette is moved into the grid.
    std::string material = palette[dominant];
    grid.materials = std::move(palette);
    return PhysicsSurface(std::move(material), std::move(grid));
}

} // namespace quarn::meshbuild
