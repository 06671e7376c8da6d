#include "EngineAssets/GridMaps/GridMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

GridPiece paintPiece(std::string name, std::array<int64_t, 2> footprint = {1, 1}, std::string layer = "") {
    GridPiece p;
    p.name = std::move(name);
    p.asset = "Models/x.glb";
    p.footprint = footprint;
    p.layer = std::move(layer);
    return p;
}

// Floor tiles, a wall, a 2 x 1 and a 2 x 3 piece.
GridMap paintMap() {
    GridMap map;
    map.pieces = {paintPiece("Tile", {1, 1}, "floor"), paintPiece("Wall", {1, 1}, "walls"),
                  paintPiece("Wide", {2, 1}, "floor"), paintPiece("Big", {2, 3}, "floor")};
    return map;
}

std::vector<std::string> piecesOf(const GridMap& map) {
    std::vector<std::string> names;
    for (const GridCell& c : map.cells) names.push_back(c.piece);
    return names;
}

// The hash steps written out again, apart from the map's own.
uint64_t referenceHash(int64_t seed, GridCoord c) {
    const uint64_t K = 0x9E3779B97F4A7C15ull;
    uint64_t h = uint64_t(seed) * K;
    for (int64_t v : {c.x, c.y, c.z}) {
        h = h ^ (uint64_t(v) + K + (h << 6) + (h >> 2));
        h = h ^ (h >> 30);
        h = h * 0xBF58476D1CE4E5B9ull;
        h = h ^ (h >> 27);
        h = h * 0x94D049BB133111EBull;
        h = h ^ (h >> 31);
    }
    return h;
}

} // namespace

TEST(GridMapPainting, FootprintsReplaceOnlyTheirOwnLayer) {
    GridMap map = paintMap();
    EXPECT_EQ(map.paint("Tile", {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}}), 3);
    EXPECT_EQ(map.paint("Wall", {{0, 0, 0}}), 1);
    // A 2 x 1 piece removes both tiles it covers, keeps the rest in order,
    // and never touches the wall on its own layer.
    EXPECT_EQ(map.paint("Wide", {{0, 0, 0}}), 1);
    EXPECT_EQ(piecesOf(map), (std::vector<std::string>{"Tile", "Wall", "Wide"}));
    EXPECT_EQ(map.cells.back(), GridCell({0, 0, 0}, "Wide", "floor"));
    EXPECT_EQ(map.cells.back().layer, "floor");

    // Painting on "walls" leaves the floor alone at the same coordinate.
    map.paint("Tile", {{0, 0, 0}}, 0, false, false, "walls");
    EXPECT_EQ(piecesOf(map), (std::vector<std::string>{"Tile", "Wide", "Tile"}));
    EXPECT_EQ(map.cells.back().layer, "walls");

    // Repainting the same piece moves it to the end.
    map.paint("Tile", {{5, 0, 0}});
    EXPECT_EQ(map.cells.back().at, (GridCoord{5, 0, 0}));
    EXPECT_EQ(map.cells.size(), 3u);
    EXPECT_EQ(map.paint("Tile", {}), 0);
    EXPECT_EQ(map.cells.size(), 3u);
}

TEST(GridMapPainting, StoredRotationsAndTurnedFootprints) {
    GridMap map = paintMap();
    for (auto [degrees, stored] : std::vector<std::pair<int64_t, int64_t>>{
             {-90, 270}, {45, 90}, {-45, 270}, {135, 180}, {360, 0}}) {
        map.paint("Tile", {{0, 0, 0}}, degrees, true, false);
        EXPECT_EQ(map.cells.back().rotation, stored) << degrees;
        EXPECT_TRUE(map.cells.back().flipX);
        EXPECT_FALSE(map.cells.back().flipZ);
    }
    EXPECT_EQ(map.cells.size(), 1u);

    // 2 x 3 turned once covers 3 columns and 2 rows: it takes (2, 0, 1) but
    // not (0, 0, 2).
    map.cells.clear();
    map.paint("Tile", {{2, 0, 1}, {0, 0, 2}});
    map.paint("Big", {{0, 0, 0}}, 90);
    EXPECT_EQ(piecesOf(map), (std::vector<std::string>{"Tile", "Big"}));
    EXPECT_EQ(map.cells.front().at, (GridCoord{0, 0, 2}));
    EXPECT_EQ(map.bounds(), (std::pair<GridCoord, GridCoord>{{0, 0, 0}, {2, 0, 2}}));
}

TEST(GridMapPainting, LayersOfPaintedCells) {
    // An empty layer is no layer; an unlisted piece is one cell on the first
    // layer; a layer outside `layers` is kept as given.
    GridMap a = paintMap(), b = paintMap();
    a.paint("Wall", {{1, 0, 1}}, 0, false, false, "");
    b.paint("Wall", {{1, 0, 1}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.cells.back().layer, "walls");

    GridMap map = paintMap();
    map.paint("Tile", {{0, 0, 0}, {1, 0, 0}});
    map.paint("Ghost", {{1, 0, 0}});
    EXPECT_EQ(piecesOf(map), (std::vector<std::string>{"Tile", "Ghost"}));
    EXPECT_EQ(map.cells.back().layer, "floor");
    map.paint("Wall", {{0, 0, 0}}, 0, false, false, "attic");
    EXPECT_EQ(map.cells.back().layer, "attic");
    EXPECT_EQ(map.cellIndex({0, 0, 0}, "attic"), 2);
}

TEST(GridMapPainting, RandomPaintingFollowsTheHash) {
    // The values the steps give for seed 7, checked against the map.
    struct Case {
        GridCoord at;
        uint64_t hash;
        const char* name;
        int64_t rotation;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0xa06d33f078062ae0ull, "B", 0},
        {{1, 0, 0}, 0x0863cde5eed59bddull, "A", 90},
        {{3, 1, -4}, 0x75c415d33aa4cca4ull, "B", 180},
    };
    GridMap map;
    std::vector<GridCoord> at;
    for (const Case& c : cases) {
        EXPECT_EQ(referenceHash(7, c.at), c.hash) << c.at.description();
        at.push_back(c.at);
    }
    EXPECT_EQ(map.paintRandom({"A", "B", "C"}, at, 7, 0, true), 3);
    ASSERT_EQ(map.cells.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(map.cells[i].piece, cases[i].name);
        EXPECT_EQ(map.cells[i].rotation, cases[i].rotation);
    }
    // Without random turns the given rotation, never flipped.
    GridMap fixed;
    fixed.paintRandom({"A", "B", "C"}, at, 7, 270, false);
    for (const GridCell& c : fixed.cells) EXPECT_EQ(c.rotation, 270);

    GridMap empty;
    EXPECT_EQ(empty.paintRandom({}, at, 7), 0);
    EXPECT_TRUE(empty.cells.empty());
    GridMap one;
    one.paintRandom({"Only"}, at, -3);
    EXPECT_EQ(piecesOf(one), (std::vector<std::string>{"Only", "Only", "Only"}));

    // Independent of what the map holds.
    GridMap x = paintMap(), y = paintMap();
    x.paint("Tile", {{9, 9, 9}});
    y.paint("Tile", {{9, 9, 9}});
    x.paintRandom({"Tile", "Wide"}, at, 11, 0, true);
    y.paintRandom({"Tile", "Wide"}, at, 11, 0, true);
    EXPECT_EQ(x, y);
}

TEST(GridMapPainting, NamesTakenFromTheMapItselfSurviveThePaint) {
    // The name passed lives in a cell that the batch replaces and in a list
    // that grows while painting: every painted cell still gets it whole.
    GridMap map = paintMap();
    map.paint("Tile", {{0, 0, 0}});
    map.cells.shrink_to_fit();
    std::vector<GridCoord> at;
    for (int64_t x = 0; x < 64; ++x) at.push_back({x, 0, 0});
    EXPECT_EQ(map.paint(map.cells[0].piece, at), 64);
    ASSERT_EQ(map.cells.size(), 64u);
    for (const GridCell& c : map.cells) EXPECT_EQ(c.piece, "Tile");

    // The same with random painting from names the caller keeps in the map.
    map.pieces[0].join = GridJoin{"", "Tile", "Tile", "Tile", "Tile", "Tile", {"Wide", "Big"}};
    EXPECT_EQ(map.paintRandom(map.pieces[0].join->joinsWith, at, 5), 64);
    for (const GridCell& c : map.cells) EXPECT_TRUE(c.piece == "Wide" || c.piece == "Big") << c.piece;
}

TEST(GridMapPainting, EraseOnLayersAndFootprints) {
    GridMap map = paintMap();
    map.paint("Tile", {{0, 0, 0}});
    map.paint("Wall", {{0, 0, 0}});
    map.paint("Big", {{4, 0, 0}});
    map.paint("Tile", {{9, 0, 0}});
    // An empty layer name matches no resolved layer here.
    EXPECT_EQ(map.erase({{0, 0, 0}}, ""), 0);
    EXPECT_EQ(map.erase({{0, 0, 0}}, "walls"), 1);
    // Inside the big footprint, away from its `at`.
    EXPECT_EQ(map.erase({{5, 0, 2}, {0, 0, 0}}), 2);
    EXPECT_EQ(piecesOf(map), (std::vector<std::string>{"Tile"}));
    // Cells resolving to an empty name (layers given as such) do match it.
    GridMap blank;
    blank.layers = {""};
    blank.cells = {GridCell({0, 0, 0}, "X")};
    EXPECT_EQ(blank.erase({{0, 0, 0}}, ""), 1);
}

TEST(GridMapPainting, LookupsTakeTheLaterCell) {
    GridMap map = paintMap();
    EXPECT_FALSE(map.bounds());
    EXPECT_TRUE(map.floors().empty());
    // Overlapping cells are possible in a file.
    map.cells = {GridCell({0, 0, 0}, "Big"), GridCell({1, 0, 1}, "Tile"), GridCell({1, 0, 1}, "Wall"),
                 GridCell({-3, 4, 7}, "Tile"), GridCell({0, -2, 0}, "Tile")};
    EXPECT_EQ(map.cellIndex({1, 0, 1}, "floor"), 1);
    EXPECT_EQ(map.cellIndex({0, 0, 2}, "floor"), 0);
    EXPECT_EQ(map.cellIndex({1, 0, 1}, "walls"), 2);
    EXPECT_FALSE(map.cellIndex({2, 0, 0}, "floor"));
    EXPECT_EQ(map.floors(), (std::vector<int64_t>{-2, 0, 4}));
    EXPECT_EQ(map.bounds(), (std::pair<GridCoord, GridCoord>{{-3, -2, 0}, {1, 4, 7}}));
}

TEST(GridMapPainting, CoordinatesAndOrigins) {
    GridMap map;
    map.cellSize = {1, 1, 1};
    EXPECT_EQ(map.coord({-0.5f, 7, 0.2f}, 3), (GridCoord{-1, 3, 0}));
    EXPECT_EQ(map.origin({2, 1, -3}), vec3(2, 1, -3));
    map.cellSize = {2, 3, 0.5f};
    EXPECT_EQ(map.coord({3.9f, 0, -0.1f}, -1), (GridCoord{1, -1, -1}));
    EXPECT_EQ(map.origin({1, 2, 3}), vec3(2, 6, 1.5f));
    // Positions without a grid cell saturate, NaN gives 0.
    const float inf = std::numeric_limits<float>::infinity();
    constexpr int64_t top = std::numeric_limits<int64_t>::max(), bottom = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(map.coord({inf, 0, -inf}, 0), (GridCoord{top, 0, bottom}));
    EXPECT_EQ(map.coord({1e30f, 0, -1e30f}, 0), (GridCoord{top, 0, bottom}));
    EXPECT_EQ(map.coord({std::nanf(""), 0, 2}, 0), (GridCoord{0, 0, 4}));
}

TEST(GridMapPainting, RenameFollowsJoinsAndCells) {
    GridMap map;
    GridPiece wall = paintPiece("Wall");
    wall.join = GridJoin{"Wall Single", "", "", "", "Wall Tee", "", {"Wall Tee", "Door"}};
    GridPiece fence = paintPiece("Fence");
    fence.join = GridJoin{"", "", "", "", "Wall Tee", "", {}};
    map.pieces = {wall, fence, paintPiece("Wall Tee")};
    map.cells = {GridCell({0, 0, 0}, "Wall Tee"), GridCell({1, 0, 0}, "Wall"), GridCell({2, 0, 0}, "Wall Tee")};
    const GridMap before = map;
    map.renamePiece("Wall Tee", "Wall Tee");
    EXPECT_EQ(map, before);

    // The name passed may be the piece's own, which the rename changes.
    map.renamePiece(map.pieces[2].name, "Tee");
    EXPECT_EQ(map.pieces[0].join->tee, "Tee");
    EXPECT_EQ(map.pieces[0].join->joinsWith, (std::vector<std::string>{"Tee", "Door"}));
    EXPECT_EQ(map.pieces[0].join->single, "Wall Single");
    EXPECT_EQ(map.pieces[1].join->tee, "Tee");
    EXPECT_EQ(map.pieces[2].name, "Tee");
    EXPECT_EQ(piecesOf(map), (std::vector<std::string>{"Tee", "Wall", "Tee"}));
    EXPECT_EQ(map.pieces[2].asset, before.pieces[2].asset);
}

TEST(GridMapPaintingDeathTest, CoordinatesBeyondTheLimitStop) {
    GridMap map = paintMap();
    const GridCoord far{GridCoord::limit + 1, 0, 0};
    EXPECT_DEATH(map.paint("Tile", {far}), "beyond");
    EXPECT_DEATH(map.erase({{0, 0, -GridCoord::limit - 1}}), "beyond");
}

// Long random strokes give the cells a scan per painted coordinate gives:
// the same survivors in the same order. With the 40 x 40 pieces the strokes
// are too wide for an index and take the scan itself.
TEST(GridMapPainting, StrokesReplaceWhatAScanPerCoordinateWould) {
    // Close strokes, strokes of huge pieces, and strokes spread too far
    // apart for an array over their bounds.
    for (const int mode : {0, 1, 2}) {
        const bool huge = mode == 1;
        const int64_t spread = mode == 2 ? 100000 : 1;
        GridMap map = paintMap();
        map.pieces.push_back(paintPiece("Huge", {40, 40}, "floor"));
        struct Placed {
            GridCoord at;
            std::string piece, layer;
            int64_t w, d, rotation;
        };
        std::vector<Placed> model;
        // Cells as a file may hold them: two on one coordinate, and a third
        // whose footprint holds it too.
        for (const Placed& p : {Placed{{5 * spread, 0, 5 * spread}, "Tile", "floor", 1, 1, 0},
                                Placed{{5 * spread, 0, 5 * spread}, "Tile", "floor", 1, 1, 0},
                                Placed{{4 * spread, 0, 4 * spread}, "Big", "floor", 2, 3, 0}}) {
            map.cells.push_back(GridCell(p.at, p.piece, p.layer, p.rotation));
            model.push_back(p);
        }
        uint64_t state = 7;
        auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
        const char* names[] = {"Tile", "Wall", "Wide", "Big", "Huge"};
        for (int stroke = 0; stroke < 12; ++stroke) {
            const std::string name = names[huge && stroke % 4 == 0 ? 4 : next() % 4];
            const int64_t rotation = int64_t(next() % 4) * 90;
            std::vector<GridCoord> at;
            for (int i = 0; i < (name == "Huge" ? 3 : 150); ++i)
                at.push_back({int64_t(next() % 12) * spread, int64_t(next() % 2), int64_t(next() % 12) * spread});
            ASSERT_EQ(map.paint(name, at, rotation), int64_t(at.size()));
            const GridPiece& p = *map.piece(name);
            int64_t w = p.footprint[0], d = p.footprint[1];
            if ((rotation / 90) & 1) std::swap(w, d);
            for (const GridCoord& c : at) {
                std::erase_if(model, [&](const Placed& o) {
                    return o.layer == p.layer && o.at.y == c.y && o.at.x < c.x + w && c.x < o.at.x + o.w &&
                           o.at.z < c.z + d && c.z < o.at.z + o.d;
                });
                model.push_back({c, name, p.layer, w, d, rotation});
            }
            // After every stroke: later strokes can hide a cell left behind.
            ASSERT_EQ(map.cells.size(), model.size()) << mode << " stroke " << stroke;
            for (std::size_t i = 0; i < model.size(); ++i)
                ASSERT_EQ(map.cells[i], GridCell(model[i].at, model[i].piece, model[i].layer, model[i].rotation))
                    << mode << " stroke " << stroke << " cell " << i;
        }
    }
}

// A random fill gives what painting its coordinates one at a time with the
// hashed names and turns gives, also where the batch overwrites its own
// cells, with names of several footprints and layers, and in each index.
TEST(GridMapPainting, RandomPaintingMatchesPaintingEachCoordinateInTurn) {
    struct Mode {
        std::vector<std::string> names;
        int64_t spread;
        bool randomRotation;
    };
    const Mode modes[] = {
        {{"Tile", "Wall", "Wide", "Big"}, 1, true},
        {{"Tile", "Wall", "Wide", "Big"}, 1, false},
        {{"Tile", "Wide", "Big"}, 100000, true},
        {{"Tile", "Huge", "Wall"}, 1, true},
        // One block on two layers.
        {{"Tile", "Wall"}, 1, true},
        // All one block on one layer, the unknown names on the first layer.
        {{"Tile", "A", "Tile", "B"}, 1, true},
    };
    for (std::size_t m = 0; m < std::size(modes); ++m) {
        const Mode& mode = modes[m];
        GridMap batch = paintMap();
        batch.pieces.push_back(paintPiece("Huge", {40, 40}, "floor"));
        batch.paint("Wall", {{1, 0, 1}, {2, 0, 2}});
        batch.paint("Tile", {{3, 0, 3}});
        GridMap single = batch;
        uint64_t state = 11;
        auto next = [&] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
        std::vector<GridCoord> at;
        for (int i = 0; i < 300; ++i)
            at.push_back({int64_t(next() % 10) * mode.spread, int64_t(next() % 2), int64_t(next() % 10) * mode.spread});
        ASSERT_EQ(batch.paintRandom(mode.names, at, 5, 90, mode.randomRotation), 300);
        for (const GridCoord& c : at) {
            const uint64_t h = referenceHash(5, c);
            const int64_t rotation = mode.randomRotation ? int64_t((h >> 20) & 3) * 90 : 90;
            single.paint(mode.names[h % mode.names.size()], {c}, rotation);
        }
        ASSERT_EQ(batch.cells.size(), single.cells.size()) << m;
        for (std::size_t i = 0; i < batch.cells.size(); ++i)
            ASSERT_EQ(batch.cells[i], single.cells[i]) << m << " cell " << i;
    }
}
