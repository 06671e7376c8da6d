/*
 * Checks the walkable grid, both baked from physics worlds and built by hand from rows of text.
 * Baking samples heights, marks the walkable cells and numbers the connected regions. Queries then
 * snap a point to a cell, search between cells with aStar and drop the path points that a clear
 * sight line makes needless. Cells are numbered row by row, z * width + x, and the expected lists
 * of indices rely on that. The last tests give sizes, settings and lists that a grid must bound or
 * refuse.
 */
#include "EngineRendering/Navigation/NavigationGrid.h"

#include "NavigationBakeWorlds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace quarn;
using namespace quarn::navigationTest;

namespace {

// A flat grid of 1 m cells at height 0; '#' marks a cell that is not walkable.
NavigationGrid flatGrid(std::initializer_list<const char*> rows) {
    // The first row sets the width, so the other rows must be just as long. Each string is one
    // step in z and each character one step in x.
    const int64_t depth = int64_t(rows.size()), width = int64_t(std::strlen(*rows.begin()));
    std::vector<bool> walkable;
    for (const char* row : rows)
        for (int64_t x = 0; x < width; ++x) walkable.push_back(row[x] != '#');
    NavigationSettings settings;
    settings.cellSize = 1;
    // The origin is zero and cells are 1 m, so cell x covers x to x + 1 and its centre is at x +
    // 0.5. The expected points below are such centres.
    return NavigationGrid({}, 1, width, depth, std::vector<float>(std::size_t(width * depth), 0), walkable, settings);
}

} // namespace

TEST(NavigationGrid, BakesTheFloorWithItsBorderWalkableInOneRegion) {
    const auto world = floorWorld();
    // 10 m over 0.5 m cells gives 20 cells a side. All 400 must be walkable: the edge of the baked
    // area is not treated as a drop or a wall.
    const NavigationGrid grid = NavigationGrid::bake(*world, floorBounds(), NavigationSettings());
    EXPECT_EQ(grid.width, 20);
    EXPECT_EQ(grid.depth, 20);
    EXPECT_EQ(grid.cellSize, 0.5f);
    EXPECT_EQ(grid.settings.cellSize, 0.5f);
    EXPECT_EQ(grid.walkableCount(), 400);
    EXPECT_EQ(grid.regionCount, 1);
    EXPECT_EQ(grid.bounds().min, vec3(0, 0, 0));
    EXPECT_EQ(grid.bounds().max, vec3(10, 0, 10));
    EXPECT_EQ(grid, grid);

    const std::optional<std::vector<vec3>> path = grid.findPath({0.3f, 0, 0.3f}, {9.6f, 0, 9.7f});
    ASSERT_TRUE(path);
    // On open floor the path shrinks to its two ends, which stay at the points asked for and don't
    // move to cell centres. The length is therefore that of (9.3, 9.4).
    EXPECT_EQ(path->size(), 2u);
    EXPECT_NEAR(NavigationGrid::length(*path), std::hypot(9.3f, 9.4f), 1e-4f);
    const NavigationSurface& surface = grid;
    EXPECT_EQ(surface.resolution(), 0.5f);
    EXPECT_EQ(surface.navigationPath({0.3f, 0, 0.3f}, {9.6f, 0, 9.7f}, false)->points, *path);
    EXPECT_TRUE(grid.areConnected({1, 0, 1}, {9, 0, 9}));
    // z = 5 lies on the border between the cells centred at 4.75 and 5.25. They are equally near,
    // and the lower one is chosen.
    EXPECT_EQ(grid.nearestWalkablePoint({-1, 0, 5}, 2), vec3(0.25f, 0, 4.75f));
}

TEST(NavigationGrid, SteepGroundAndABoxShapeTheWalkableCells) {
    {
        // A 60° slope keeps its height but gives no ground.
        const auto world = floorWorld();
        addBox(*world, {5, 1, 5}, {1, 0.2f, 1}, MotionType::staticBody, aboutZ(60));
        const NavigationGrid grid = NavigationGrid::bake(*world, floorBounds(), NavigationSettings());
        const std::optional<float> top = grid.height({4.75f, 0, 4.75f});
        ASSERT_TRUE(top);
        // A height above the floor shows that the sample hit the slope, so the cell is refused for
        // its steepness and not for lack of a surface.
        EXPECT_GT(*top, 0.1f);
        EXPECT_FALSE(grid.isWalkable({4.75f, 0, 4.75f}));
        EXPECT_TRUE(grid.isWalkable({1, 0, 1}));
    }
    // A 1 m box: floor cells whose probe reaches it are blocked, and its top
    // cells all border a floor cell 1 m below (more than 0.4 + tan 45° × 0.5).
    const auto world = floorWorld();
    addBox(*world, {5, 0.5f, 5}, {0.5f, 0.5f, 0.5f});
    const NavigationGrid grid = NavigationGrid::bake(*world, floorBounds(), NavigationSettings());
    for (int64_t z = 0; z < 20; ++z)
        for (int64_t x = 0; x < 20; ++x) {
            // The box covers 4.5 to 5.5, which is cells 9 and 10. The ring around them is blocked
            // too, which makes cells 8 to 11 on both axes.
            const bool near = x >= 8 && x <= 11 && z >= 8 && z <= 11;
            EXPECT_EQ(grid.isWalkable(x, z), !near) << x << ", " << z;
        }
    // A blocked cell keeps its sampled height, here the top of the box.
    EXPECT_EQ(grid.height({5, 0, 5}), 1.0f);
    // The top of the box adds no region, since none of its cells is walkable.
    EXPECT_EQ(grid.regionCount, 1);
}

TEST(NavigationGrid, SearchesDiagonallyWithoutCuttingCorners) {
    const NavigationGrid open = flatGrid({".....", ".....", ".....", ".....", "....."});
    // In a grid 5 cells wide a diagonal step adds 6 to the index. The cells run from 0 to 24, so a
    // goal of 25 gives no path.
    EXPECT_EQ(open.aStar(0, 24), (std::vector<int64_t>{0, 6, 12, 18, 24}));
    EXPECT_EQ(open.aStar(7, 7), (std::vector<int64_t>{7}));
    EXPECT_FALSE(open.aStar(0, 25));

    const NavigationGrid walled = flatGrid({".#.", "...", "..."});
    // The diagonal from 0 to 4 passes between cells 1 and 3. Cell 1 is blocked, so the path goes
    // round through 3.
    EXPECT_EQ(walled.aStar(0, 4), (std::vector<int64_t>{0, 3, 4}));
    EXPECT_EQ(walled.aStar(0, 2), (std::vector<int64_t>{0, 3, 4, 5, 2}));

    // A step higher than `stepHeight` is a wall too, and a region of its own.
    NavigationGrid stepped = flatGrid({"...", "...", "..."});
    stepped.heights[1] = 0.5f;
    // Regions are stored in the grid, so changing a height in place would leave them out of date.
    // Building the grid again numbers them from the new heights: cell 1 alone, and the other eight
    // together.
    stepped = NavigationGrid(stepped.origin, 1, 3, 3, stepped.heights, stepped.walkable, stepped.settings);
    EXPECT_EQ(stepped.aStar(0, 2), (std::vector<int64_t>{0, 3, 4, 5, 2}));
    EXPECT_EQ(stepped.regionCount, 2);
}

TEST(NavigationGrid, PathsStayInTheStartRegionUnlessPartial) {
    const NavigationGrid grid = flatGrid({"..#..", "..#..", "..#.."});
    EXPECT_EQ(grid.regionCount, 2);
    EXPECT_FALSE(grid.areConnected({0.5f, 0, 0.5f}, {4.5f, 0, 0.5f}));
    EXPECT_FALSE(grid.findPath({0.5f, 0, 1.5f}, {4.5f, 0, 1.5f}, false));
    const std::optional<std::vector<vec3>> partial = grid.findPath({0.5f, 0, 1.5f}, {4.5f, 0, 1.5f}, true);
    ASSERT_TRUE(partial);
    // The partial path ends at the centre of the start region's cell nearest the goal, right
    // beside the wall.
    EXPECT_EQ(partial->back(), vec3(1.5f, 0, 1.5f));
    // A goal off the walkable cells snaps into the start's region.
    EXPECT_EQ(grid.findPath({0.5f, 0, 0.5f}, {2.5f, 0, 0.4f}, false)->back(), vec3(1.5f, 0, 0.5f));
    // Start and goal in one cell give the two points.
    EXPECT_EQ(grid.findPath({0.2f, 0, 0.2f}, {0.7f, 0, 0.8f}),
              (std::vector<vec3>{{0.2f, 0, 0.2f}, {0.7f, 0, 0.8f}}));
    // The start lies far outside the grid, and with no cell near enough to snap to there is no
    // path.
    EXPECT_FALSE(grid.findPath({40, 0, 40}, {0.5f, 0, 0.5f}));
}

TEST(NavigationGrid, NearestWalkableCellSearchesRingsWithinOneCellMore) {
    const NavigationGrid grid = flatGrid({"#.#", "###", "#.."});
    // Distance 0 still reaches one cell further, so the blocked cell 0 finds cell 1, whose centre
    // is exactly 1 m away.
    EXPECT_EQ(grid.nearestWalkableCell({0.5f, 0, 0.5f}, 0), 1);
    // Cell 7's centre is about 1.41 m away, past the 0 + 1 m allowed.
    EXPECT_FALSE(grid.nearestWalkableCell({0.5f, 0, 1.5f}, 0, grid.regions[7]));
    // Cells 1 and 7 are now both in reach at about 1.41 m, and the lower index wins. Asking for
    // the region of cell 7 below rules cell 1 out.
    EXPECT_EQ(grid.nearestWalkableCell({0.5f, 0, 1.5f}, 1), 1);
    EXPECT_EQ(grid.nearestWalkableCell({0.5f, 0, 1.5f}, 1, grid.regions[7]), 7);
    // The distance is measured from the point itself and not from its cell's centre: cell 8 is
    // about 0.91 m away and cell 7 about 1.27 m.
    EXPECT_EQ(grid.nearestWalkableCell({2.4f, 0, 1.6f}, 1), 8);
    // Far outside the grid, and with a distance that is not finite.
    EXPECT_EQ(grid.nearestWalkableCell({-1e6f, 0, 0.5f}, 2e6f), 1);
    EXPECT_EQ(grid.nearestWalkableCell({2.5f, 0, 2.5f}, std::numeric_limits<float>::infinity()), 8);
    // Infinity is a valid search distance, but nan must give nothing, both as the distance and as
    // a coordinate.
    EXPECT_FALSE(grid.nearestWalkableCell({2.5f, 0, 2.5f}, std::nanf("")));
    EXPECT_FALSE(grid.nearestWalkableCell({std::nanf(""), 0, 1}, 5));
}

TEST(NavigationGrid, SightLinesNeedEverySideCellOfACorner) {
    const NavigationGrid open = flatGrid({"..", ".."});
    // This line passes exactly through the corner shared by all four cells, so it depends on the
    // two it only touches. The loop below blocks one of them at a time.
    EXPECT_TRUE(open.isClear({0.5f, 0, 0.5f}, {1.5f, 0, 1.5f}));
    for (const NavigationGrid& grid : {flatGrid({".#", ".."}), flatGrid({"..", "#."})})
        EXPECT_FALSE(grid.isClear({0.5f, 0, 0.5f}, {1.5f, 0, 1.5f}));
    const NavigationGrid wall = flatGrid({"....", "..#.", "...."});
    EXPECT_FALSE(wall.isClear({0.5f, 0, 1.5f}, {3.5f, 0, 1.5f}));
    EXPECT_TRUE(wall.isClear({0.5f, 0, 0.5f}, {3.5f, 0, 0.7f}));
    EXPECT_FALSE(wall.isClear({0.5f, 0, 1.5f}, {5, 0, 1.5f}));

    const std::vector<vec3> row{{0.5f, 0, 0.5f}, {1.5f, 0, 0.5f}, {2.5f, 0, 0.5f}, {3.5f, 0, 0.5f}};
    // The first point sees the last along the open top row, so both points between them are
    // dropped.
    EXPECT_EQ(wall.smooth(row), (std::vector<vec3>{row.front(), row.back()}));
    // The first point sees the third, because that line crosses from row 1 to row 2 at x = 1.5,
    // clear of the wall. It can't see the fourth, since the wall cell lies straight between them.
    const std::vector<vec3> around{{0.5f, 0, 1.5f}, {1.5f, 0, 2.5f}, {2.5f, 0, 2.5f}, {3.5f, 0, 1.5f}};
    // The corner at (3, 2) has a wall cell beside it, so the last turn stays.
    EXPECT_EQ(wall.smooth(around), (std::vector<vec3>{around[0], around[2], around[3]}));
}

TEST(NavigationGrid, BadSizesAndValuesGiveABoundedGrid) {
    const auto world = floorWorld();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Bounds that are not finite can't be divided into cells, so the bake falls back to one cell
    // that is not walkable.
    for (const AABB& bounds : {AABB({nan, 0, 0}, {10, 1, 10}), AABB({0, 0, 0}, {inf, 1, 10})}) {
        const NavigationGrid grid = NavigationGrid::bake(*world, bounds, NavigationSettings());
        EXPECT_EQ(grid.cellCount(), 1);
        EXPECT_EQ(grid.walkableCount(), 0);
    }
    NavigationSettings settings;
    settings.cellSize = nan;
    // nan becomes the smallest cell size, 0.05 m, which makes 200 × 200 cells on this floor.
    EXPECT_EQ(NavigationGrid::bake(*world, floorBounds(), settings).cellSize, 0.05f);
    // A radius past the grid ends and erodes nothing of a flat floor.
    settings = NavigationSettings();
    settings.agentRadius = 1e6f;
    EXPECT_EQ(NavigationGrid::bake(*world, floorBounds(), settings).walkableCount(), 400);
    // Whatever `maxCells` says, the cells stay within the cap.
    settings = NavigationSettings();
    settings.maxCells = std::numeric_limits<int64_t>::max();
    const PhysicsWorld empty;
    const NavigationGrid wide = NavigationGrid::bake(empty, AABB({0, 0, 0}, {1e4f, 1, 1e4f}), settings);
    // Each side is rounded up to whole cells, and (a + 1)(b + 1) = ab + a + b + 1, so the count
    // may pass the cap by about width + depth + 1.
    EXPECT_LE(wide.cellCount(), (int64_t(1) << 22) + wide.width + wide.depth + 1);
    // 2^22 cells are 2048 a side, and 10 km over 2048 is about 4.9 m, so the cells must have grown
    // well past the default 0.5 m.
    EXPECT_GT(wide.cellSize, 4);
    // The area is tiny, but the depth can't go below one cell, so the width alone would be
    // 2,000,000 cells at 0.5 m. The limit has to hold for the rounded sides and not just for the
    // area.
    const NavigationGrid thin = NavigationGrid::bake(empty, AABB({0, 0, 0}, {1e6f, 1, 0.01f}), NavigationSettings());
    EXPECT_LE(thin.cellCount(), 250000 + thin.width + thin.depth + 1);
}

TEST(NavigationGridDeathTest, ListsOfTheWrongLengthEndTheProcess) {
    // A 2 × 2 grid needs four heights and gets three, while the walkable list is right. Later
    // queries index both lists by cell, so the constructor stops the process at once.
    EXPECT_DEATH(NavigationGrid({}, 1, 2, 2, {0, 0, 0}, {true, true, true, true}, NavigationSettings()),
                 "NavigationGrid");
}
