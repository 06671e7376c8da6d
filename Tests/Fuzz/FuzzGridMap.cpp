// Grid-map files come from outside: any bytes must read as a document or
// fail with an error; whatever reads must write back to bytes that read the
// same, resolve its placements, and give each placement a transform, a box
// and a chunk.
#include "EngineAssets/GridMaps/GridMap.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    return 0;
}
