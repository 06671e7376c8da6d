/*
 * Checks the editing side of Tilemap: resizing, cell lookup, painting, flood filling, random picks
 * and terrain tiling. A layer is one row-by-row list of integers in which −1 is an empty cell. Row
 * 0 is the top of the map while world y grows upwards, so a world point and its row run in
 * opposite directions. Edits return how many cells changed, and many tests lean on that count to
 * prove that repeats, duplicates and cells outside the grid do nothing.
 */
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineAssets/Tilemaps/TilemapStarter.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

const std::filesystem::path editingFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Tilemaps";

Tilemap gridMap(int64_t columns, int64_t rows, std::vector<int64_t> data = {}) {
    Tilemap map;
    map.columns = columns;
    map.rows = rows;
    TilemapLayer layer;
    // Given data is stored as it is, even when its length does not match the grid; the tests of
    // normalize and of short layers depend on that. Empty data means a full grid of empty cells.
    layer.data = data.empty() ? std::vector<int64_t>(std::size_t(columns * rows), -1) : std::move(data);
    map.layers.push_back(std::move(layer));
    return map;
}

// Cell (x, y) holds y × 10 + x.
Tilemap numberedMap(int64_t columns, int64_t rows) {
    std::vector<int64_t> data;
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < columns; ++x) data.push_back(y * 10 + x);
    return gridMap(columns, rows, data);
}

Tilemap starterMap(int64_t side) {
    Tilemap map = gridMap(side, side);
    // The starter terrain becomes index 0, the terrain number passed to paintTerrain in the tests
    // below.
    map.terrains.push_back(TilemapStarter::terrain());
    return map;
}

} // namespace

TEST(TilemapEditing, ResizeKeepsTheLeftEdgeAndTheTopOrBottomRows) {
    Tilemap top = numberedMap(4, 3);
    top.resize(4, 5, false);
    EXPECT_EQ(top.layers[0].data, (std::vector<int64_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, -1, -1, -1, -1,
                                                         -1, -1, -1, -1}));
    Tilemap bottom = numberedMap(4, 3);
    // The last argument chooses which rows stay put. With true the bottom rows are kept, so new
    // rows appear at the start of the data; with false they are added at the end.
    bottom.resize(4, 5, true);
    EXPECT_EQ(bottom.layers[0].data, (std::vector<int64_t>{-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 10, 11, 12, 13,
                                                            20, 21, 22, 23}));
    Tilemap shrink = numberedMap(4, 5);
    shrink.resize(2, 3, true);
    // Keeping the bottom 3 of 5 rows leaves rows 2 to 4, and the columns are cut on the right: 20,
    // 21, 30, 31, 40, 41.
    EXPECT_EQ(shrink.layers[0].data, (std::vector<int64_t>{20, 21, 30, 31, 40, 41}));
    Tilemap shrinkTop = numberedMap(4, 5);
    shrinkTop.resize(2, 3, false);
    EXPECT_EQ(shrinkTop.layers[0].data, (std::vector<int64_t>{0, 1, 10, 11, 20, 21}));
    Tilemap wider = numberedMap(2, 1);
    // Zero rows are raised to one, so the single row survives and gains an empty cell on its
    // right.
    wider.resize(3, 0, true);
    EXPECT_EQ(wider.rows, 1);
    EXPECT_EQ(wider.layers[0].data, (std::vector<int64_t>{0, 1, -1}));
}

TEST(TilemapEditing, NormalizeClampsSizesAndFitsEveryLayer) {
    Tilemap map = gridMap(2, 2, {1, 2, 3, 4, 5, 6, 7});
    map.layers.push_back(TilemapLayer{.data = {9}});
    map.tileWidth = 0;
    map.tileHeight = 5000;
    map.chunkSize = 1000;
    map.normalize();
    // Surplus cells are cut from the end and missing ones filled with −1, so the cells already
    // inside the grid keep their index.
    EXPECT_EQ(map.layers[0].data, (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(map.layers[1].data, (std::vector<int64_t>{9, -1, -1, -1}));
    EXPECT_EQ(map.tileWidth, 1);
    EXPECT_EQ(map.tileHeight, 1024);
    EXPECT_EQ(map.chunkSize, 1000);
}

TEST(TilemapEditing, CellQueriesAnswerEmptyOrNoneOutsideTheGrid) {
    Tilemap map = gridMap(3, 10, {});
    map.layers[0].data.resize(5);
    // Writing to a cell beyond the shortened data first grows the layer to its full 3 × 10 cells.
    // The 5 quarter turns are stored modulo 4, which is why 1 is read back.
    map.setCell(0, 0, 9, TileCell(4, false, false, 5));
    EXPECT_EQ(map.layers[0].data.size(), 30u);
    EXPECT_EQ(map.cell(0, 0, 9), TileCell(4, false, false, 1));
    // A cell is one world unit here and the map's lower left corner is the origin, so (0, 0) falls
    // in the bottom row, 9. A y of 9.9 falls in row 0.
    EXPECT_EQ(map.cell(vec2(0, 0)), (TilePoint{0, 9}));
    EXPECT_EQ(map.cell(vec2(2.9f, 9.9f)), (TilePoint{2, 0}));
    EXPECT_EQ(map.cell("Layer", vec2(0.5f, 0.5f)), TileCell(4, false, false, 1));
    EXPECT_TRUE(map.cell("Other", vec2(0.5f, 0.5f)).isEmpty());
    const float inf = std::numeric_limits<float>::infinity();
    // The lower edges belong to the grid and the upper ones do not, so x = 3 is outside. NaN,
    // infinity and 1e30 have to be ruled out before a cast, since converting such floats to an
    // integer is undefined.
    for (vec2 outside : {vec2(-0.1f, 0), vec2(0, -0.1f), vec2(3, 0), vec2(0, 10), vec2(std::nanf(""), 0),
                         vec2(0, inf), vec2(-inf, 0), vec2(1e30f, 1e30f)})
        EXPECT_EQ(map.cell(outside), std::nullopt) << outside.x << ", " << outside.y;
    EXPECT_TRUE(map.cell(1, 0, 0).isEmpty());
    EXPECT_TRUE(map.cell(0, -1, 0).isEmpty());
    EXPECT_TRUE(map.cell(0, 3, 0).isEmpty());

    // Reads tolerate a layer shorter than the grid.
    Tilemap shortLayer = gridMap(3, 3, {1, 2});
    EXPECT_EQ(shortLayer.cell(0, 1, 0), TileCell(2));
    EXPECT_TRUE(shortLayer.cell(0, 2, 2).isEmpty());
    EXPECT_EQ(shortLayer.paintedCounts(), std::vector<int64_t>{2});
}

TEST(TilemapEditing, TagsAreFoundUnderAWorldPointInTheNamedLayers) {
    Tilemap map = gridMap(2, 2, {1, -1, -1, 2});
    map.layers.push_back(TilemapLayer{.name = "hazards", .data = {-1, 3, -1, -1}});
    map.tileset.setTile({.index = 2, .tags = {"water"}});
    map.tileset.setTile({.index = 3, .tags = {"spikes", "hurt"}});
    // Tile 2 is the last entry of a 2 × 2 layer, column 1 of the bottom row, which is world (1.5,
    // 0.5). Without a layer name all layers are searched; with one, only that layer counts.
    EXPECT_TRUE(map.hasTag("water", {1.5f, 0.5f}));
    EXPECT_FALSE(map.hasTag("water", {1.5f, 0.5f}, "hazards"));
    EXPECT_TRUE(map.hasTag("hurt", {1.5f, 1.5f}, "hazards"));
    EXPECT_FALSE(map.hasTag("hurt", {0.5f, 1.5f}));
    EXPECT_FALSE(map.hasTag("water", {std::nanf(""), 0.5f}));
    EXPECT_EQ(map.usedTiles(), (std::set<int64_t>{1, 2, 3}));
    EXPECT_EQ(map.paintedCounts(), (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(map.layerIndex("hazards"), 1u);
    EXPECT_EQ(map.layerIndex("none"), std::nullopt);
}

TEST(TilemapEditing, PaintCountsEachChangedCellOnceAndSkipsCellsOutsideTheGrid) {
    Tilemap map = gridMap(3, 3);
    const std::vector<TilePoint> cells{{0, 0}, {0, 0}, {-1, 0}, {2, 2}, {3, 0}};
    // Of the five cells, (0, 0) appears twice and two are outside the grid, so two cells change.
    // The same call again changes none.
    EXPECT_EQ(map.paint(0, cells, TileCell(5)), 2);
    EXPECT_EQ(map.paint(0, cells, TileCell(5)), 0);
    // A tile past 16 bits is stored by its low bits, so it is already there.
    EXPECT_EQ(map.paint(0, {{0, 0}}, TileCell(65536 + 5)), 0);
    EXPECT_EQ(map.paint(1, cells, TileCell(5)), 0);
    // The corners may come in either order and the cells are listed row by row. Rectangles are
    // clipped to the grid, so one wholly to its left gives an empty list.
    EXPECT_EQ(map.rectCells(2, 1, 0, 0), (std::vector<TilePoint>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(map.rectCells(-5, 2, -1, 9), std::vector<TilePoint>{});
    EXPECT_EQ(map.rectCells(2, 5, 9, 2), (std::vector<TilePoint>{{2, 2}}));
}

TEST(TilemapEditing, FloodRegionWalksLikeCellsWithAnExplicitStack) {
    std::vector<int64_t> checker;
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < 4; ++x) checker.push_back((x + y) % 2);
    Tilemap board = gridMap(4, 4, checker);
    // Cells join through their sides and not their corners, so on a checkerboard each region is a
    // single cell.
    EXPECT_EQ(board.floodRegion(0, 1, 1), (std::vector<TilePoint>{{1, 1}}));
    // Flips count: a flipped tile is not the same cell.
    Tilemap flipped = gridMap(3, 1, {1, 65537, 1});
    EXPECT_EQ(flipped.floodRegion(0, 0, 0), (std::vector<TilePoint>{{0, 0}}));

    Tilemap small = gridMap(2, 2);
    // The order is checked as well as the set: down from (0, 0) to (0, 1), across to (1, 1), then
    // up to (1, 0). Changing the order in which neighbours are pushed would break this.
    EXPECT_EQ(small.floodRegion(0, 0, 0), (std::vector<TilePoint>{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    EXPECT_TRUE(small.floodRegion(0, 2, 0).empty());
    EXPECT_TRUE(small.floodRegion(1, 0, 0).empty());

    // The whole of the largest grid, deeper than any call stack.
    Tilemap empty = gridMap(1024, 1024);
    EXPECT_EQ(empty.floodRegion(0, 512, 512).size(), 1024u * 1024u);
    EXPECT_EQ(empty.floodFill(0, 0, 0, TileCell(2)), 1024 * 1024);
    EXPECT_EQ(empty.paintedCounts(), std::vector<int64_t>{1024 * 1024});
}

TEST(TilemapEditing, RandomPaintingPicksByPositionAndSeedAlone) {
    Tilemap map = gridMap(8, 8);
    const std::vector<TilePoint> all = map.rectCells(0, 0, 7, 7);
    EXPECT_EQ(map.paintRandom(0, all, {}, 1), 0);
    EXPECT_EQ(map.paintedCounts(), std::vector<int64_t>{0});
    // A single candidate is picked for every cell, so all 64 change. The flips are applied to each
    // cell, and 6 turns are stored as 2.
    EXPECT_EQ(map.paintRandom(0, all, {4}, 99, true, false, 6), 64);
    EXPECT_EQ(map.cell(0, 3, 3), TileCell(4, true, false, 2));

    const std::vector<int64_t> candidates{10, 11, 12, 13, 14};
    Tilemap alone = gridMap(8, 8);
    Tilemap together = gridMap(8, 8);
    alone.paintRandom(0, {{5, 2}}, candidates, -3);
    together.paintRandom(0, all, candidates, -3);
    // Painting one cell or the whole grid must give that cell the same tile, so a pick may not
    // depend on the order or number of cells painted.
    EXPECT_EQ(alone.cell(0, 5, 2), together.cell(0, 5, 2));
    EXPECT_EQ(together.paintRandom(0, all, candidates, -3), 0);
    std::set<int64_t> seen;
    for (const TilePoint& p : all) seen.insert(together.cell(0, p.x, p.y).tile);
    // Guards against a pick that is repeatable but stuck: over 64 cells all five candidates must
    // turn up.
    EXPECT_EQ(seen.size(), candidates.size());

    // The wrapping hash, worked by hand for seed 1 at (0, 0).
    uint64_t h = 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    // The pick is the hash modulo the number of candidates. A count as large as 1000003 makes it
    // unlikely that a wrong hash passes by chance.
    EXPECT_EQ(Tilemap::randomPick(1, 0, 0, 1000003), h % 1000003);
}

TEST(TilemapEditing, TerrainMasksCountMembersAndTheMapEdge) {
    Tilemap map = starterMap(5);
    map.setCell(0, 2, 2, TileCell(0));
    map.setCell(0, 0, 0, TileCell(0));
    TilemapTerrainSet terrain = TilemapStarter::terrain();
    EXPECT_EQ(map.terrainMask(0, 2, 2, terrain), 0);
    // The bits are 1 for up, 2 for right, 4 for down and 8 for left. In the top left corner the
    // map's edge counts as a member above and to the left, 1 + 8 = 9.
    EXPECT_EQ(map.terrainMask(0, 0, 0, terrain), 9);
    terrain.edgesConnect = false;
    EXPECT_EQ(map.terrainMask(0, 0, 0, terrain), 0);
    // Flips and turns do not change membership; an explicit member set does.
    map.setCell(0, 2, 1, TileCell(3, true, true, 3));
    EXPECT_EQ(map.terrainMask(0, 2, 2, terrain), 1);
    EXPECT_EQ(map.terrainMask(0, 2, 2, terrain, std::set<int64_t>{7}), 0);
    // Layer 1 does not exist, so there are no neighbours to find, but the map's edge still counts.
    EXPECT_EQ(map.terrainMask(1, 0, 0, TilemapStarter::terrain()), 9);

    // Blob: everything around but the above-right cell, then without the one above.
    Tilemap blob = gridMap(3, 3, {1, 1, -1, 1, -1, 1, 1, 1, 1});
    const TilemapTerrainSet set{.mode = TilemapTerrainMode::blob, .tiles = {{"0", 1}}, .edgesConnect = false};
    // Blob bits run clockwise from 1 for above to 128 for above left. All eight give 255, and the
    // missing cell above right takes away 2. The centre is empty itself, so a mask describes the
    // neighbours alone.
    EXPECT_EQ(blob.terrainMask(0, 1, 1, set), 253);
    blob.setCell(0, 1, 0, TileCell::empty());
    // A corner counts only when both sides next to it are members. Losing the cell above removes
    // its own 1 and also the 128 above left, so 253 − 129 = 124.
    EXPECT_EQ(blob.terrainMask(0, 1, 1, set), 124);
}

TEST(TilemapEditing, PaintingStarterTerrainRetilesTheBlockAndItsNeighbours) {
    Tilemap one = starterMap(5);
    EXPECT_EQ(one.paintTerrain(0, 0, {{2, 2}}, false), 1);
    EXPECT_EQ(one.cell(0, 2, 2), TileCell(0));

    Tilemap block = starterMap(5);
    EXPECT_EQ(block.paintTerrain(0, 0, block.rectCells(1, 1, 3, 3), false), 9);
    // In the starter set the tile number equals the mask. The centre has all four sides, 15, while
    // the block's top left cell has right and down, 2 + 4 = 6.
    EXPECT_EQ(block.cell(0, 2, 2).tile, 15);
    EXPECT_EQ(block.cell(0, 1, 1).tile, 6);
    EXPECT_EQ(block.cell(0, 3, 1).tile, 12);
    EXPECT_EQ(block.cell(0, 3, 3).tile, 9);
    EXPECT_EQ(block.cell(0, 1, 3).tile, 3);
    EXPECT_EQ(block.cell(0, 2, 1).tile, 14);

    // Erasing the centre retiles the eight members around it and nothing else.
    block.setCell(0, 0, 0, TileCell(40));
    const std::vector<int64_t> before = block.layers[0].data;
    // Five cells change: the erased centre and its four side neighbours. The cell above it goes
    // from 14 to 10 by losing the down bit, while the corners have the same mask as before. Tile
    // 40 is not part of the terrain and stays.
    EXPECT_EQ(block.paintTerrain(0, 0, {{2, 2}}, true), 5);
    EXPECT_TRUE(block.cell(0, 2, 2).isEmpty());
    EXPECT_EQ(block.cell(0, 2, 1).tile, 10);
    EXPECT_EQ(block.cell(0, 1, 1).tile, 6);
    EXPECT_EQ(block.cell(0, 0, 0).tile, 40);

    // Cells outside the grid still retile their neighbours inside it.
    Tilemap edge = starterMap(3);
    edge.setCell(0, 0, 0, TileCell(15));
    // (−1, −1) cannot be painted, but its diagonal neighbour (0, 0) is retiled from 15 to 9. The
    // second cell sits at the limits of int64_t, where working out a neighbour by plain addition
    // would overflow.
    EXPECT_EQ(edge.paintTerrain(0, 0, {{-1, -1}, {INT64_MAX, INT64_MIN}}, false), 1);
    EXPECT_EQ(edge.cell(0, 0, 0).tile, 9);

    Tilemap none = starterMap(3);
    none.terrains[0].first = -1;
    // A terrain whose `first` is −1 paints nothing, and neither does a terrain index or layer that
    // does not exist.
    EXPECT_EQ(none.paintTerrain(0, 0, {{1, 1}}, false), 0);
    EXPECT_EQ(none.paintTerrain(0, 1, {{1, 1}}, false), 0);
    EXPECT_EQ(none.paintTerrain(1, 0, {{1, 1}}, false), 0);
    EXPECT_EQ(none.paintedCounts(), std::vector<int64_t>{0});
}

TEST(TilemapEditing, AutotileRetilesEveryMemberInBothModes) {
    Tilemap map = Tilemap::fromFileData(test::readText(editingFixtures / "terrain.tilemap"));
    map.autotile(0, 0);
    // The fixture holds its layers in pairs: layer 1 is the expected result for layer 0, and layer
    // 3 for layer 2.
    EXPECT_EQ(map.layers[0].data, map.layers[1].data);
    map.autotile(2, 1);
    EXPECT_EQ(map.layers[2].data, map.layers[3].data);
    // Retiling a tiled layer changes nothing; a round trip keeps the odd keys.
    const Tilemap tiled = map;
    map.autotile(0, 0);
    map.autotile(2, 1);
    // Layer 9 does not exist, so this call must leave the map as it is.
    map.autotile(9, 0);
    EXPECT_EQ(map, tiled);
    EXPECT_EQ(Tilemap::fromFileData(map.fileData()), map);
    // A tile key that is not a number is kept through loading, although it cannot match a mask.
    EXPECT_EQ(map.terrains[1].tiles.count("abc"), 1u);
    EXPECT_EQ(map.terrainIndex("Blob"), 1u);
}
