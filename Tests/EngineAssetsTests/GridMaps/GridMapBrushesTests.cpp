/*
 * Pins the geometry the brushes produce and the limits of the fill. Shapes turn two corners into a
 * list of coordinates, footprintSteps thins a stroke to the anchors where a piece fits side by
 * side, and floodRegion collects a connected area or throws a FillError. The fill tests start from
 * a painted ring of walls, so they also depend on rectangle, paint and erase. Expected lists are
 * compared with their order.
 */
#include "EngineAssets/GridMaps/GridMap.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;

namespace {

using Coords = std::vector<GridCoord>;

GridPiece brushPiece(std::string name, std::array<int64_t, 2> footprint, std::string layer = "floor") {
    GridPiece p;
    p.name = std::move(name);
    p.asset = "Models/x.glb";
    p.footprint = footprint;
    p.layer = std::move(layer);
    return p;
}

// A ring of one-cell walls from `lo` to `hi` on floor 0, painted.
GridMap walledRoom(GridCoord lo, GridCoord hi) {
    GridMap map;
    // The pieces must be listed before painting: that is how the ring lands on the walls layer and
    // leaves the floor layer empty.
    map.pieces = {brushPiece("Wall", {1, 1}, "walls"), brushPiece("Floor", {1, 1})};
    map.paint("Wall", GridMap::rectangle(lo, hi, true));
    return map;
}

// Only a FillError is caught here. If the fill succeeds, the failure is already recorded and the
// returned value merely satisfies the signature.
GridMap::FillError::Kind fillFailure(const GridMap& map, GridCoord from, std::string_view layer) {
    try {
        (void)map.floodRegion(from, layer);
    } catch (const GridMap::FillError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "the fill succeeded";
    return {};
}

} // namespace

TEST(GridMapBrushes, Shapes) {
    struct Case {
        const char* name;
        Coords got;
        Coords want;
    };
    // A line steps along the longer of x and z and stays on the floor of its first point: from (0,
    // 0, 0) to (3, 5, 1), z is x / 3 rounded, giving 0, 0, 1, 1. Rectangles too take their floor
    // from the first corner, here 1 and not 9. Corners may come in either order, and in rectangles
    // and boxes x runs fastest, then z, then y.
    const Case cases[] = {
        {"line", GridMap::line({0, 0, 0}, {3, 5, 1}), {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 0, 1}}},
        {"point", GridMap::line({2, 0, 2}, {2, 0, 2}), {{2, 0, 2}}},
        {"diagonal", GridMap::line({0, 0, 0}, {-2, 0, -2}), {{0, 0, 0}, {-1, 0, -1}, {-2, 0, -2}}},
        {"steep", GridMap::line({0, 1, 0}, {1, 0, 3}), {{0, 1, 0}, {0, 1, 1}, {1, 1, 2}, {1, 1, 3}}},
        {"outline",
         GridMap::rectangle({2, 1, 0}, {0, 9, 2}, true),
         {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 1, 1}, {2, 1, 1}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2}}},
        {"filled",
         GridMap::rectangle({2, 1, 0}, {0, 9, 2}, false),
         {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 1, 1}, {1, 1, 1}, {2, 1, 1}, {0, 1, 2}, {1, 1, 2}, {2, 1, 2}}},
        {"box",
         GridMap::box({1, 1, 1}, {0, 0, 0}),
         {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_EQ(GridMap::box({0, 0, 0}, {99, 9, 99}).size(), 100000u);
}

TEST(GridMapBrushes, FootprintSteps) {
    GridMap map;
    map.pieces = {brushPiece("Square", {2, 2}), brushPiece("One", {1, 1}), brushPiece("Wide", {2, 1})};
    const Coords row = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    struct Case {
        const char* name;
        Coords stroke;
        const char* piece;
        int64_t rotation;
        // When set, an anchor is kept only if the stroke holds the piece's whole footprint, so a 2
        // x 2 piece on a single row gives nothing.
        bool inside;
        Coords want;
    };
    // The lattice starts at the stroke's first cell. With width 2 and first cell 5, the cells 5,
    // 4, 3, 6 belong to anchors 5, 3, 3, 5, and each anchor is listed once, in the order reached.
    const Case cases[] = {
        {"square", row, "Square", 0, false, {{0, 0, 0}, {2, 0, 0}}},
        {"square inside a row", row, "Square", 0, true, {}},
        {"one cell", row, "One", 0, true, row},
        {"unknown piece", row, "Ghost", 0, true, row},
        {"lattice from the first", {{5, 0, 0}, {4, 0, 0}, {3, 0, 0}, {6, 0, 0}}, "Wide", 0, false,
         {{5, 0, 0}, {3, 0, 0}}},
        // Turned once the steps swap: one column, two rows.
        {"turned", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 2}}, "Wide", 90, false,
         {{0, 0, 0}, {1, 0, 0}, {0, 0, 2}}},
        // The anchor at 2 lacks (3, 0, 0) and is dropped for good.
        {"inside drops", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}}, "Wide", 0, true, {{0, 0, 0}}},
        {"floors apart", {{0, 0, 0}, {1, 1, 0}}, "Wide", 0, false, {{0, 0, 0}, {0, 1, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(map.footprintSteps(c.stroke, c.piece, c.rotation, c.inside), c.want) << c.name;
}

TEST(GridMapBrushes, FillEnclosedRooms) {
    GridMap room = walledRoom({-2, 0, -2}, {2, 0, 2});
    const Coords nine = GridMap::rectangle({-1, 0, -1}, {1, 0, 1}, false);
    EXPECT_EQ(room.floodRegion({0, 0, 0}, "walls"), nine);
    EXPECT_EQ(room.floodRegion({0, 0, 0}, "floor"), nine);
    EXPECT_EQ(room.floodRegion({0, 0, 0}, "props"), nine);

    GridMap corner = room;
    // A missing corner opens nothing, since the fill moves only to side neighbours.
    EXPECT_EQ(corner.erase({{2, 0, 2}}), 1);
    EXPECT_EQ(corner.floodRegion({0, 0, 0}, "walls"), nine);
    GridMap side = room;
    EXPECT_EQ(side.erase({{2, 0, 0}}), 1);
    EXPECT_EQ(fillFailure(side, {0, 0, 0}, "walls"), GridMap::FillError::Kind::notEnclosed);
    EXPECT_EQ(fillFailure(GridMap(), {4, 2, 4}, "floor"), GridMap::FillError::Kind::notEnclosed);
    // Other floors wall nothing in.
    GridMap upstairs = room;
    EXPECT_EQ(fillFailure(upstairs, {0, 1, 0}, "walls"), GridMap::FillError::Kind::notEnclosed);
}

// Starting on a painted cell collects the connected cells with the same piece on that layer and
// needs no enclosing walls: the run at x = 5 and 6 lies outside the ring.
TEST(GridMapBrushes, FillSelectsOnePieceOnOneLayer) {
    GridMap map = walledRoom({-2, 0, -2}, {2, 0, 2});
    map.paint("Floor", {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}, {0, 1, 0}});
    map.paint("Floor", {{0, 0, 1}}, 0, false, false, "props");
    map.paint("Tile", {{4, 0, 0}}, 0, false, false, "floor");
    map.paint("Floor", {{-1, 0, 0}});
    // The last cell at a coordinate decides: the tile over a floor cuts it.
    map.paint("Floor", {{2, 0, 0}, {6, 0, 0}});
    // Added directly because paint would have replaced the floor piece, and the point is two cells
    // on one coordinate. It separates x = 1 from the floor at x = 3.
    map.cells.push_back(GridCell({2, 0, 0}, "Tile", "floor"));
    EXPECT_EQ(map.floodRegion({0, 0, 0}, "floor"), (Coords{{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(map.floodRegion({5, 0, 0}, "floor"), (Coords{{5, 0, 0}, {6, 0, 0}}));
}

TEST(GridMapBrushes, FillLimitAndMessages) {
    // 400 x 500 inside the ring is exactly the limit.
    GridMap exact = walledRoom({-1, 0, -1}, {400, 0, 500});
    const Coords region = exact.floodRegion({7, 0, 9}, "floor");
    EXPECT_EQ(int64_t(region.size()), GridMap::maxCells);
    EXPECT_TRUE(std::is_sorted(region.begin(), region.end()));
    EXPECT_EQ(region.front(), (GridCoord{0, 0, 0}));
    EXPECT_EQ(region.back(), (GridCoord{399, 0, 499}));

    // A notch one cell deep makes one more.
    GridMap over = exact;
    over.erase({{400, 0, 0}});
    // Closes the notch again, with ring walls on its other two sides. The area then has 200001
    // cells and fails for its size, not for being open.
    over.paint("Wall", {{401, 0, 0}});
    EXPECT_EQ(fillFailure(over, {7, 0, 9}, "floor"), GridMap::FillError::Kind::tooBig);

    EXPECT_STREQ(GridMap::FillError(GridMap::FillError::Kind::tooBig).what(), "the area is larger than 200000 cells");
    EXPECT_STREQ(GridMap::FillError(GridMap::FillError::Kind::notEnclosed).what(),
                 "the area isn't enclosed (it reaches the edge of what is painted on this floor)");
    EXPECT_EQ(GridMap::FillError(GridMap::FillError::Kind::tooBig), GridMap::FillError(GridMap::FillError::Kind::tooBig));
    EXPECT_FALSE(GridMap::FillError(GridMap::FillError::Kind::tooBig) ==
                 GridMap::FillError(GridMap::FillError::Kind::notEnclosed));
}

TEST(GridMapBrushesDeathTest, CoordinatesBeyondTheLimitStop) {
    const GridCoord far{0, 0, GridCoord::limit + 1};
    EXPECT_DEATH(GridMap::line({}, far), "beyond");
    EXPECT_DEATH(GridMap::rectangle(far, {}, false), "beyond");
    EXPECT_DEATH(GridMap::box({}, far), "beyond");
    GridMap map;
    map.pieces = {brushPiece("Wide", {2, 1})};
    // The bad coordinate comes second, so checking only the first cell of a stroke wouldn't do.
    EXPECT_DEATH(map.footprintSteps({{}, far}, "Wide", 0, false), "beyond");
    EXPECT_DEATH((void)map.floodRegion(far, "floor"), "beyond");
}
