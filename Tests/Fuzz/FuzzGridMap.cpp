// Grid-map files come from outside: any bytes must read as a document or
// fail with an error; whatever reads must write back to bytes that read the
// same, resolve its placements, and give each placement a transform, a box
// and a chunk. Each map is then edited as the painting tools edit it, with
// coordinates and spans drawn from the input and capped as tools cap them.
#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 65536) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    GridMap map;
    try {
        map = AssetJSON::decodeFile<GridMap>(text);
    } catch (const Error&) {
        return 0;
    }
    const std::string bytes = map.fileData();
    if (AssetJSON::decodeFile<GridMap>(bytes).fileData() != bytes) std::abort();

    std::vector<std::string> warnings;
    const std::vector<GridPlacement> placed = map.placements(warnings);
    if (placed.size() > map.cells.size()) std::abort();
    for (const GridPlacement& p : placed) {
        if (p.piece < 0 || std::size_t(p.piece) >= map.pieces.size() || p.turns < 0 || p.turns > 3) std::abort();
        (void)map.transform(p);
        (void)map.box(p);
        (void)map.chunk(p.cell.at);
    }
    for (const GridCell& cell : map.cells) (void)map.covered(cell);

    // The input's own bytes steer the edits.
    std::size_t at = 0;
    auto next = [&]() -> int64_t { return size ? int64_t(int8_t(data[at++ % size])) : 0; };
    auto coord = [&]() -> GridCoord {
        if (!map.cells.empty() && next() & 1) {
            const GridCoord& c = map.cells[std::size_t(next() & 0x7f) % map.cells.size()].at;
            // Kept a span away from the limits, as tools keep them.
            const int64_t edge = GridCoord::limit - 128;
            auto inside = [&](int64_t v) { return std::clamp<int64_t>(v, -edge, edge); };
            return {inside(c.x) + next() % 4, inside(c.y), inside(c.z) + next() % 4};
        }
        return {next(), next() % 4, next()};
    };
    const std::string name = map.pieces.empty() ? "Ghost" : map.pieces[std::size_t(next() & 0x7f) % map.pieces.size()].name;
    const std::string layer = map.layerNames()[std::size_t(next() & 0x7f) % map.layerNames().size()];
    // Spans kept to 16 cells a side, well inside what tools allow.
    const GridCoord from = coord();
    GridCoord to = coord();
    to = {from.x + to.x % 16, from.y + to.y % 2, from.z + to.z % 16};
    const std::vector<GridCoord> stroke = GridMap::line(from, to);
    const std::vector<GridCoord> rect = GridMap::rectangle(from, to, next() & 1);
    (void)GridMap::box(from, to);
    map.paint(name, map.footprintSteps(stroke, name, next() * 45, next() & 1), next() * 45, next() & 1, next() & 1,
              next() & 1 ? std::optional<std::string>(layer) : std::nullopt);
    std::vector<std::string> names;
    for (const GridPiece& piece : map.pieces) names.push_back(piece.name);
    if (next() & 1) names.push_back("Unlisted");
    if (map.paintRandom(names, rect, next(), next() * 90, next() & 1, layer) != (names.empty() ? 0 : int64_t(rect.size())))
        std::abort();
    try {
        const std::vector<GridCoord> region = map.floodRegion(coord(), layer);
        if (region.empty() || int64_t(region.size()) > GridMap::maxCells) std::abort();
    } catch (const GridMap::FillError&) {
    }
    const std::size_t before = map.cells.size();
    if (std::size_t(map.erase({coord(), coord()}, next() & 1 ? std::optional<std::string>(layer) : std::nullopt)) >
        before)
        std::abort();
    map.renamePiece(name, name + " 2");
    (void)map.bounds();
    (void)map.floors();
    (void)map.coord({float(next()), 0, float(next()) * 1e30f}, next());
    return 0;
}
