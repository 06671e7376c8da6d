/*
 * Checks how a surface grid maps a point to a material name, how surfaces are written to and read
 * from JSON, and how a PhysicsWorld answers for bodies synced from an entity World. A lookup tries
 * the grid first and falls back to the surface's own material. In the world test, syncFromWorld
 * must run before body handles exist, and again before a changed component shows.
 */
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysicsTests/PhysicsScenes.h"

#include "EngineCore/Text/Base64.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::testing;

namespace {

/// 2 × 2 cells of 1 m from the origin: grass, stone / stone, grass.
PhysicsSurfaceGrid checker() {
    PhysicsSurfaceGrid g;
    g.materials = {"grass", "stone"};
    g.columns = 2;
    g.rows = 2;
    // The cells are indices into the materials list, 0 for grass and 1 for stone. Cell size and
    // origin keep their defaults.
    g.cells = {0, 1, 1, 0};
    return g;
}

} // namespace

TEST(PhysicsSurface, GridLookupsAndInconsistentGrids) {
    PhysicsSurfaceGrid g = checker();
    EXPECT_EQ(g.material(0.5f, 1.5f), "stone");
    EXPECT_EQ(g.material(0, 0), "grass");
    // The largest float below zero lies outside. Rounding toward zero instead of down would put it
    // in column 0. The far edge at 2 is outside as well, so each axis covers 0 up to but not
    // including 2.
    EXPECT_FALSE(g.material(std::nextafter(0.0f, -1.0f), 0.5f));
    EXPECT_FALSE(g.material(2, 0.5f));
    EXPECT_FALSE(g.material(std::numeric_limits<float>::quiet_NaN(), 0.5f));
    // 1e30 is beyond the range of a 64-bit integer, so it has to be ruled out before any
    // conversion to a cell index.
    EXPECT_FALSE(g.material(1e30f, 0.5f));
    PhysicsSurface surface("wood", g);
    EXPECT_EQ(surface.materialAt({2, 0, 0.5f}), "wood");
    // The lookup uses x and z, so a height of 9 makes no difference.
    EXPECT_EQ(surface.materialAt({1.5f, 9, 0.5f}), "stone");

    struct Case {
        const char* name;
        void (*edit)(PhysicsSurfaceGrid&);
    };
    // Each edit breaks one property of a good grid. The lambdas capture nothing and therefore
    // convert to plain function pointers.
    const Case broken[] = {
        {"zero cell size", [](PhysicsSurfaceGrid& x) { x.cellSize = {0, 1}; }},
        {"negative cell size", [](PhysicsSurfaceGrid& x) { x.cellSize = {1, -1}; }},
        {"no columns", [](PhysicsSurfaceGrid& x) { x.columns = 0; }},
        {"too few cells", [](PhysicsSurfaceGrid& x) { x.cells.pop_back(); }},
        // 4 × (2^62 + 1) wraps to 4, the cell count, unless the product is checked.
        {"overflowing count", [](PhysicsSurfaceGrid& x) {
             x.columns = 4;
             x.rows = (int64_t(1) << 62) + 1;
         }},
        {"value beyond the palette", [](PhysicsSurfaceGrid& x) { x.cells.assign(4, 2); }},
    };
    for (const Case& c : broken) {
        PhysicsSurfaceGrid x = checker();
        c.edit(x);
        // The point is inside the unbroken grid, so an empty answer is due to the edit.
        EXPECT_FALSE(x.material(0.5f, 0.5f)) << c.name;
    }
}

TEST(PhysicsSurface, CodingWithLenientCells) {
    PhysicsSurface plain("ice");
    JSONValue tree = AssetJSON::value(plain);
    EXPECT_FALSE(tree.asObject()->contains("regions"));
    PhysicsSurface withGrid("ice", checker());
    JSONValue gridTree = AssetJSON::value(withGrid);
    EXPECT_EQ(gridTree.asObject()->find("regions")->asObject()->size(), 6u);
    EXPECT_EQ(AssetJSON::decodeFile<PhysicsSurface>(AssetJSON::encode(withGrid)), withGrid);
    EXPECT_EQ(AssetJSON::decodeFile<PhysicsSurface>("{}"), PhysicsSurface());
    PhysicsSurface noCells = AssetJSON::decodeFile<PhysicsSurface>(R"({"material": "a", "regions": {"columns": 1}})");
    EXPECT_TRUE(noCells.regions->cells.empty());

    // Line breaks, spaces and missing padding read the same bytes.
    std::vector<uint8_t> bytes{0, 1, 2, 250, 251};
    std::string text = base64Encode(bytes);
    EXPECT_EQ(base64DecodeLenient(text), bytes);
    // The first four characters give 0, 1, 2. The last three give 250, 251 although the closing
    // padding sign is absent.
    EXPECT_EQ(base64DecodeLenient("AAEC\n +vs"), bytes);
    EXPECT_EQ(base64DecodeLenient("AAE"), (std::vector<uint8_t>{0, 1}));
    // Lengths 0 to 9 go through each remainder modulo 3 at least three times, and so through each
    // amount of padding.
    for (size_t n = 0; n < 10; ++n) {
        std::vector<uint8_t> run(n);
        for (size_t i = 0; i < n; ++i) run[i] = uint8_t(i * 37 + 5);
        EXPECT_EQ(base64DecodeLenient(base64Encode(run)), run) << n;
    }
    EXPECT_THROW(AssetJSON::decodeFile<PhysicsSurface>(R"({"material": 3})"), DecodingError);
}

TEST(PhysicsSurface, WorldLookupsTheFloorUnderAPointAndTheAncestorWalk) {
    World world;
    auto physics = std::make_shared<PhysicsWorld>();
    PhysicsWorld::registerComponents();
    // The box centre is at -0.5 and its top at y = 0. The body is not shifted on x or z, so world
    // and grid coordinates agree there.
    Entity floor = world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({5, 0.5f, 5})),
                               PhysicsSurface("stone", checker()));
    Entity wall = world.spawn(Transform({0, 2, 8}), Collider(ColliderShape::box({2, 2, 0.5f})));
    Entity climbable = world.spawn(Transform(), PhysicsSurface("climbingWall"));
    // The wall has no surface of its own, so its material has to come from this parent.
    world.setParent(wall, climbable);
    Entity bare = world.spawn(Transform({20, 0, 0}), Collider(ColliderShape::box(vec3(1))));
    physics->syncFromWorld(world, 1.0f / 60);

    BodyID floorBody = *physics->body(floor);
    EXPECT_EQ(physics->surfaceMaterialName(floorBody, {1.5f, 0, 0.5f}), "stone");
    EXPECT_EQ(physics->surfaceMaterialName(floorBody, {0.5f, 0, 0.5f}), "grass");
    // x = -3 is on the floor box but outside the grid, so the answer is the surface's own
    // material.
    EXPECT_EQ(physics->surfaceMaterialName(floorBody, {-3, 0, 0}), "stone");
    EXPECT_EQ(physics->surfaceMaterialName(*physics->body(bare), {20, 1, 0}), "default");
    EXPECT_EQ(physics->surfaceMaterialName(BodyID{0, 0}, {}), "default");
    EXPECT_TRUE(physics->isClimbable(*physics->body(wall), {0, 2, 7.5f}));
    EXPECT_FALSE(physics->isClimbable(floorBody, {0, 0, 0}));

    // A surface material becomes part of the body's collider.
    EXPECT_EQ(physics->bodies[floorBody.index].material.friction, 0.7f);

    auto probe = physics->materialUnder({1.5f, 0, 0.5f}, 1);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->name, "stone");
    EXPECT_EQ(probe->hit.body, floorBody);
    EXPECT_EQ(probe->material, *PhysicsMaterial::builtIn("stone"));
    // From y = 3 a reach of 1 ends at y = 2, well above the floor's top at 0.
    EXPECT_FALSE(physics->materialUnder({1.5f, 3, 0.5f}, 1));

    EXPECT_EQ(PhysicsWorld::surface(wall, world)->material, "climbingWall");
    EXPECT_FALSE(PhysicsWorld::surface(bare, world));

    // A changed surface reaches the body at the next sync.
    world.modify<PhysicsSurface>(floor, [](PhysicsSurface& s) { s.regions.reset(); });
    physics->syncFromWorld(world, 1.0f / 60);
    EXPECT_EQ(physics->surfaceMaterialName(floorBody, {0.5f, 0, 0.5f}), "stone");
}
