// Tilemap files come from outside: any bytes must read as a map or fail with
// a parse or decoding error, and whatever reads must normalize, answer its
// queries, take a flood, a terrain paint and an auto-tile, and write back
// into a file that reads again.
#include "EngineAssets/Tilemaps/Tilemap.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Tilemap map;
    try {
        map = Tilemap::fromFileData(text);
    } catch (const Error&) {
        return 0;
    }
    (void)map.fileData();
    (void)map.worldSize();
    (void)map.chunkCounts();
    for (const TilemapTerrainSet& terrain : map.terrains)
        for (int64_t mask = 0; mask < 256; ++mask) (void)terrain.tile(mask);
    for (const TilemapTile& tile : map.tileset.tiles) {
        (void)outline(tile.collision, tile.points);
        if (tile.animation) (void)tile.animation->frame(2.5f);
    }
    (void)map.tileset.source.paths();
    map.normalize();
    (void)map.usedTiles();
    (void)map.paintedCounts();
    for (std::size_t layer = 0; layer < map.layers.size() && layer < 4; ++layer) {
        (void)map.order(layer);
        (void)map.hasTag("solid", {0.5f, 0.5f}, map.layers[layer].name);
        (void)map.cell(map.layers[layer].name, {1.5f, 2.5f});
        (void)map.floodRegion(layer, 0, 0);
        for (std::size_t terrain = 0; terrain < map.terrains.size() && terrain < 4; ++terrain) {
            (void)map.terrainMask(layer, 1, 1, map.terrains[terrain]);
            (void)map.paintTerrain(layer, terrain, map.rectCells(0, 0, 2, 2), false);
            (void)map.paintTerrain(layer, terrain, {{1, 1}}, true);
            map.autotile(layer, terrain);
        }
        (void)map.floodFill(layer, map.cols() - 1, map.rowCount() - 1, TileCell(3, true));
        (void)map.paintRandom(layer, map.rectCells(0, 0, 3, 3), {1, -1, 70000}, int64_t(size), true, false, 7);
    }
    map.resize(map.cols() + 1, map.rowCount() - 1, true);
    (void)Tilemap::fromFileData(map.fileData());
    return 0;
}
