#include "EngineAssets/Tilemaps/TilemapCollision.h"

#include "EngineCore/Math/Quat.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// Tile indices of the entries `collisionMap` puts in the tile set.
enum : int64_t { full = 1, top = 2, bottom = 3, slope = 4, oneWayFull = 5, oneWaySlope = 6, pair = 7, holed = 8 };
constexpr int64_t flipY = 1 << 17, turned = 1 << 18;

TilemapTile entry(int64_t index, TileCollision collision, bool oneWay = false, std::vector<vec2> points = {}) {
    TilemapTile tile;
    tile.index = index;
    tile.collision = collision;
    tile.oneWay = oneWay;
    tile.points = std::move(points);
    return tile;
}

// One layer "Ground" of the given rows; every cell is one world unit.
Tilemap collisionMap(const std::vector<std::vector<int64_t>>& rows) {
    Tilemap map;
    map.columns = int64_t(rows[0].size());
    map.rows = int64_t(rows.size());
    map.tileset.tiles = {entry(full, TileCollision::full),
                         entry(top, TileCollision::top),
                         entry(bottom, TileCollision::bottom),
                         entry(slope, TileCollision::slopeUp),
                         entry(oneWayFull, TileCollision::full, true),
                         entry(oneWaySlope, TileCollision::slopeUp, true),
                         entry(pair, TileCollision::polygon, false, {{0, 0}, {1, 1}}),
                         entry(holed, TileCollision::polygon, false, {{0, 0}, {1, 0}, {NAN, 1}})};
    TilemapLayer layer;
    layer.name = "Ground";
    for (const std::vector<int64_t>& row : rows) layer.data.insert(layer.data.end(), row.begin(), row.end());
    map.layers.push_back(std::move(layer));
    return map;
}

TilemapColliderShape box(std::string name, vec2 position, vec2 half, int64_t cells, bool oneWay = false,
                         float angle = 0) {
    return {std::move(name), position, ColliderShape2D::box(half), oneWay, "Ground", cells, angle};
}

void expectPointsNear(const TilemapColliderShape& shape, const std::vector<vec2>& points) {
    const auto* polygon = shape.shape.as<ColliderShape2D::Polygon>();
    ASSERT_TRUE(polygon) << shape.name;
    ASSERT_EQ(polygon->points.size(), points.size()) << shape.name;
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(polygon->points[i].x, points[i].x, 1e-6f) << shape.name << " point " << i;
        EXPECT_NEAR(polygon->points[i].y, points[i].y, 1e-6f) << shape.name << " point " << i;
    }
}

} // namespace

TEST(TilemapCollision, SolidCellsMergeIntoBoxesGrownRightThenDown) {
    // A 3 × 2 block one cell in from the top left, and an L below it.
    const Tilemap map = collisionMap({{-1, -1, -1, -1, -1},
                                      {-1, full, full, full, -1},
                                      {-1, full, full, full, -1},
                                      {-1, -1, -1, -1, -1},
                                      {full, full, -1, -1, -1},
                                      {full, -1, -1, -1, -1}});
    EXPECT_EQ(map.collisionShapes(), (std::vector<TilemapColliderShape>{
                                         box("Ground solid 1_1", {2.5f, 4}, {1.5f, 1}, 6),
                                         box("Ground solid 0_4", {1, 1.5f}, {1, 0.5f}, 2),
                                         box("Ground solid 0_5", {0.5f, 0.5f}, {0.5f, 0.5f}, 1),
                                     }));
}

TEST(TilemapCollision, PartialAndOneWayCellsMergeAlongRowsOnlyWhenFullWidth) {
    const Tilemap map = collisionMap({{oneWayFull, oneWayFull, oneWayFull | flipY, oneWayFull | flipY},
                                      {top | turned, top | turned, -1, -1},
                                      {bottom, bottom, -1, top}});
    EXPECT_EQ(map.collisionShapes(),
              (std::vector<TilemapColliderShape>{
                  // Facing up, then down: turned by −π, the half extents stay.
                  box("Ground platform 0_0", {1, 2.5f}, {1, 0.5f}, 2, true, 0),
                  box("Ground platform 2_0", {3, 2.5f}, {1, 0.5f}, 2, true, -3.1415925f),
                  // A quarter turn makes (3, 0, 4, 4): a thin upright box, never merged.
                  box("Ground edge 0_1", {0.875f, 1.5f}, {0.125f, 0.5f}, 1),
                  box("Ground edge 1_1", {1.875f, 1.5f}, {0.125f, 0.5f}, 1),
                  box("Ground edge 0_2", {1, 0.25f}, {1, 0.25f}, 2),
                  box("Ground edge 3_2", {3.5f, 0.875f}, {0.5f, 0.125f}, 1),
              }));
    // Sideways platforms swap their half extents so the turned box covers
    // the same cells.
    const Tilemap sideways = collisionMap({{oneWayFull | turned}});
    const std::vector<TilemapColliderShape> shapes = sideways.collisionShapes();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].angle, -1.5707963f);
    const Tilemap left = collisionMap({{oneWayFull | 3 * turned}});
    EXPECT_EQ(left.collisionShapes().at(0).angle, -4.712389f);
}

TEST(TilemapCollision, SlopesAndFreeOutlinesBecomeOnePolygonPerCell) {
    const Tilemap map = collisionMap({{slope, pair, holed, oneWaySlope | turned}, {-1, -1, -1, oneWaySlope}});
    const std::vector<TilemapColliderShape> shapes = map.collisionShapes();
    // The two-point outline and the one holding NaN add nothing.
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].name, "Ground shape 0_0");
    EXPECT_EQ(shapes[0].position, vec2(0.5f, 1.5f));
    EXPECT_EQ(shapes[0].cellCount, 1);
    EXPECT_FALSE(shapes[0].isOneWay);
    expectPointsNear(shapes[0], {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}});
    // Turned a quarter, a one-way slope faces right: the shape is turned by
    // −π/2 and its points by +π/2, so it keeps its place.
    EXPECT_EQ(shapes[1].name, "Ground shape 3_0");
    EXPECT_TRUE(shapes[1].isOneWay);
    EXPECT_EQ(shapes[1].angle, -1.5707963f);
    expectPointsNear(shapes[1], {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}});
    EXPECT_EQ(shapes[2].angle, 0);
    expectPointsNear(shapes[2], {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}});

    // A free outline of many points is passed on whole; the collider's hull
    // reduces it later.
    Tilemap many = collisionMap({{pair}});
    many.tileset.tiles[6].points.clear();
    for (int i = 0; i < 10000; ++i)
        many.tileset.tiles[6].points.push_back({0.5f + 0.5f * std::cos(float(i)), 0.5f + 0.5f * std::sin(float(i))});
    const std::vector<TilemapColliderShape> round = many.collisionShapes();
    ASSERT_EQ(round.size(), 1u);
    EXPECT_EQ(round[0].shape.as<ColliderShape2D::Polygon>()->points.size(), 10000u);
}

TEST(TilemapCollision, TheEntryTableAndLayerSwitchesDecideWhatCollides) {
    Tilemap map = collisionMap({{full, 3}});
    // Later entries win; an entry without collision is no entry; an index
    // past 16 bits matches no cell.
    map.tileset.tiles = {entry(3, TileCollision::full), entry(3, TileCollision::bottom), entry(full, TileCollision::full),
                         entry(full, TileCollision::none), entry(70000, TileCollision::full)};
    map.layers[0].data = {full, 3, 70000, -1};
    map.columns = 2;
    map.rows = 2;
    EXPECT_EQ(map.collisionShapes(), (std::vector<TilemapColliderShape>{
                                         box("Ground solid 0_0", {0.5f, 1.5f}, {0.5f, 0.5f}, 1),
                                         box("Ground edge 1_0", {1.5f, 1.25f}, {0.5f, 0.25f}, 1),
                                     }));
    // A hidden layer still collides, one switched off adds nothing, and
    // shapes come layer by layer.
    TilemapLayer hidden = map.layers[0];
    hidden.name = "Back";
    hidden.visible = false;
    TilemapLayer off = hidden;
    off.collision = false;
    map.layers.push_back(off);
    map.layers.push_back(hidden);
    const std::vector<TilemapColliderShape> shapes = map.collisionShapes();
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[2].name, "Back solid 0_0");
    EXPECT_EQ(shapes[3].layer, "Back");

    for (TilemapTile& tile : map.tileset.tiles) tile.collision = TileCollision::none;
    EXPECT_TRUE(map.collisionShapes().empty());
}

TEST(TilemapCollision, TheFixtureMapGivesItsGroundAndPlatform) {
    const Tilemap map = Tilemap::fromFileData(
        test::readText(std::filesystem::path(QUARN_FIXTURES_DIR) / "Tilemaps" / "example.tilemap"));
    const std::vector<TilemapColliderShape> shapes = map.collisionShapes();
    // Row 2 holds four full tiles, one of them turned; row 1 a one-way top
    // and its mirror, which faces the same way.
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0], (TilemapColliderShape{"Layer solid 0_2", {2, 0.5f}, ColliderShape2D::box({2, 0.5f}), false,
                                               "Layer", 4, 0}));
    EXPECT_EQ(shapes[1], (TilemapColliderShape{"Layer platform 1_1", {2, 1.875f}, ColliderShape2D::box({1, 0.125f}),
                                               true, "Layer", 2, 0}));
}

TEST(TilemapCollision, ShapesMakeCollidersAndSpawnAsNamedRoots) {
    const TilemapColliderShape shape = box("Ground platform 2_0", {3, 2.5f}, {1, 0.5f}, 2, true, -3.1415925f);
    EXPECT_EQ(shape.collider(), Collider2D(shape.shape, {0, 0}, 0, 0.5f, 0, 1, false, true, 1, 0xFFFFFFFF));
    const Transform placed = shape.transform({10, -1});
    EXPECT_EQ(placed.position, vec3(13, 1.5f, 0));
    EXPECT_EQ(placed.rotation, Quat(-3.1415925f, vec3(0, 0, 1)));
    EXPECT_EQ(placed.scale, vec3(1));
    // No angle is the identity itself, not a turn by zero worked out.
    EXPECT_EQ(box("a", {0, 0}, {1, 1}, 1).transform({0, 0}).rotation, Quat::identity);

    const Tilemap map = collisionMap({{oneWayFull, oneWayFull, -1}, {full, full, slope}});
    World world;
    const Entity before = world.spawn();
    const std::vector<Entity> spawned = spawnTilemapColliders(world, map, {100, 0});
    const std::vector<TilemapColliderShape> shapes = map.collisionShapes();
    ASSERT_EQ(spawned.size(), shapes.size());
    ASSERT_EQ(spawned.size(), 3u);
    for (std::size_t i = 0; i < spawned.size(); ++i) {
        EXPECT_EQ(world.get<Name>(spawned[i])->value, shapes[i].name);
        EXPECT_EQ(world.get<Transform>(spawned[i]), shapes[i].transform({100, 0}));
        EXPECT_EQ(world.get<Collider2D>(spawned[i]), shapes[i].collider());
        EXPECT_EQ(world.parent(spawned[i]), std::nullopt);
    }
    EXPECT_EQ(world.entityCount(), 4);

    // No shapes spawn nothing; an origin at infinity spawns nothing either.
    EXPECT_TRUE(spawnTilemapColliders(world, collisionMap({{-1}}), {0, 0}).empty());
    EXPECT_TRUE(spawnTilemapColliders(world, map, {INFINITY, 0}).empty());
    EXPECT_EQ(world.entityCount(), 4);
    (void)before;
}

TEST(TilemapCollision, HugeCellsGiveNoShapesThatAreNotFinite) {
    // One world unit per 1e-37 pixels makes cells too large for a float.
    Tilemap map = collisionMap({{full, bottom, slope}});
    map.pixelsPerUnit = 1e-37f;
    for (const TilemapColliderShape& shape : map.collisionShapes()) {
        EXPECT_TRUE(std::isfinite(shape.position.x) && std::isfinite(shape.position.y)) << shape.name;
    }
    map.pixelsPerUnit = 1e-30f;
    map.tileWidth = 1;
    EXPECT_EQ(map.collisionShapes().size(), 3u) << "large but finite cells still collide";
}
