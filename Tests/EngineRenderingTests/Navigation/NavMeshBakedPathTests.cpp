// Paths over baked meshes: the bake's portals and the funnel read left and
// right alike, so a path bends at the eroded end of a wall and no segment of
// it crosses one.
#include "NavigationBakeWorlds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace quarn;
using namespace quarn::navigationTest;

namespace {

float planLength(vec3 a, vec3 b) { return std::hypot(b.x - a.x, b.z - a.z); }

float planLength(const std::vector<vec3>& points) {
    float sum = 0;
    for (std::size_t i = 1; i < points.size(); ++i) sum += planLength(points[i - 1], points[i]);
    return sum;
}

// A wall from x 0 to 7 and z 4 to 6, 2 m high, on the 10 × 10 m floor.
std::unique_ptr<PhysicsWorld> wallWorld() {
    auto world = floorWorld();
    addBox(*world, {3.5f, 1, 5}, {3.5f, 1, 1});
    return world;
}

// Two rooms split along z = 5 by a wall with a 2 m door from x 4 to 6.
std::unique_ptr<PhysicsWorld> roomsWorld() {
    auto world = floorWorld();
    addBox(*world, {2, 1, 5}, {2, 1, 0.2f});
    addBox(*world, {8, 1, 5}, {2, 1, 0.2f});
    return world;
}

// A ramp from the floor at x = 2 up to a platform 1 m high from x = 6 on.
std::unique_ptr<PhysicsWorld> rampWorld() {
    auto world = floorWorld();
    addBox(*world, {8, 0.5f, 5}, {2, 0.5f, 5});
    const float angle = std::atan2(1.0f, 4.0f), thickness = 0.4f;
    const vec3 topCentre(4, 0.5f, 5);
    const vec3 normal(-std::sin(angle), std::cos(angle), 0);
    addBox(*world, topCentre - normal * (thickness / 2), {std::hypot(4.0f, 1.0f) / 2, thickness / 2, 5},
           MotionType::staticBody, aboutZ(angle * 180 / pi));
    return world;
}

// Five steps of 0.2 m rising along +x from x = 2, each 0.5 m deep, up to a
// landing 1 m high from x = 4 on.
std::unique_ptr<PhysicsWorld> stairsWorld() {
    auto world = floorWorld();
    for (int k = 0; k < 5; ++k) {
        const float x0 = 2 + 0.5f * float(k), top = 0.2f * float(k + 1);
        addBox(*world, {(x0 + 10) / 2, top / 2, 5}, {(10 - x0) / 2, top / 2, 5});
    }
    return world;
}

NavMesh bakedMesh(const PhysicsWorld& world) {
    const NavMeshBakeReport report = NavMesh::bake(world, floorBounds(), NavigationSettings());
    expectPortalsOriented(report.navMesh);
    return report.navMesh;
}

} // namespace

TEST(NavMeshBakedPath, GoesRoundTheErodedEndOfAWall) {
    const NavMesh mesh = bakedMesh(*wallWorld());
    const vec3 from(2, 0, 2), to(2, 0, 8);
    const std::optional<std::vector<vec3>> path = mesh.findPath(from, to);
    ASSERT_TRUE(path);
    // Taut round the wall grown by the agent's radius (x to 7.4, z 3.6 to
    // 6.4); the chamfered erosion leaves its corners a little rounder, and
    // nothing passes nearer the wall than the wall itself.
    const float grown = planLength({from, {7.4f, 0, 3.6f}, {7.4f, 0, 6.4f}, to});
    const float bare = planLength({from, {7, 0, 4}, {7, 0, 6}, to});
    EXPECT_LE(planLength(*path), 1.02f * grown);
    EXPECT_GE(planLength(*path), bare);
    ASSERT_GE(path->size(), 4u);
    EXPECT_LE(path->size(), 8u);
    for (std::size_t i = 1; i + 1 < path->size(); ++i) {
        const vec3& corner = (*path)[i];
        const bool nearEnd = corner.x >= 6.9f && corner.x <= 7.5f &&
                             ((corner.z >= 3.5f && corner.z <= 4.1f) || (corner.z >= 5.9f && corner.z <= 6.5f));
        EXPECT_TRUE(nearEnd) << "corner " << i << " at " << corner.x << ", " << corner.z;
    }
    for (std::size_t i = 1; i < path->size(); ++i) EXPECT_TRUE(mesh.isClear((*path)[i - 1], (*path)[i])) << i;
}

TEST(NavMeshBakedPath, NoSegmentOfAPathOverABakedSceneCrossesAWall) {
    struct Scene {
        const char* name;
        std::function<std::unique_ptr<PhysicsWorld>()> world;
        std::vector<vec3> points;
    };
    const Scene scenes[] = {
        {"floor", [] { return floorWorld(); }, {{1, 0, 1}, {9, 0, 9}, {5, 0, 5}, {1, 0, 9}, {9, 0, 1.5f}}},
        {"wall", wallWorld, {{2, 0, 2}, {2, 0, 8}, {8.5f, 0, 1}, {1, 0, 8.5f}, {9, 0, 5}, {1, 0, 3}}},
        {"rooms", roomsWorld, {{2, 0, 2}, {8, 0, 8}, {2, 0, 8}, {8, 0, 2}, {5, 0, 1}, {1, 0, 6}}},
        {"ramp", rampWorld, {{1, 0, 1}, {9, 1, 9}, {4, 0.5f, 5}, {1, 0, 9}, {8, 1, 1}, {3, 0.25f, 2}}},
        {"stairs", stairsWorld, {{1, 0, 1}, {8, 1, 8}, {2.75f, 0.4f, 5}, {1, 0, 9}, {9, 1, 1}, {3.75f, 0.8f, 3}}},
    };
    for (const Scene& scene : scenes) {
        const auto world = scene.world();
        const NavMesh mesh = bakedMesh(*world);
        int segments = 0;
        for (const vec3& a : scene.points)
            for (const vec3& b : scene.points) {
                if (a == b) continue;
                const std::optional<std::vector<vec3>> path = mesh.findPath(a, b);
                ASSERT_TRUE(path) << scene.name << ": " << a.x << ", " << a.z << " to " << b.x << ", " << b.z;
                EXPECT_LT(planLength(path->front(), a), 1e-3f) << scene.name;
                EXPECT_LT(planLength(path->back(), b), 1e-3f) << scene.name;
                for (std::size_t i = 1; i < path->size(); ++i, ++segments)
                    EXPECT_TRUE(mesh.isClear((*path)[i - 1], (*path)[i]))
                        << scene.name << ": segment " << i << " of " << a.x << ", " << a.z << " to " << b.x << ", "
                        << b.z;
            }
        EXPECT_GT(segments, 0) << scene.name;
    }
}

TEST(NavMeshBakedPath, APathWhoseStraightLineIsClearIsThatLine) {
    // A 40 × 40 m floor with 25 boxes of 1 to 2 m on a jittered lattice: the
    // bake cuts the floor between them into many long, thin rectangles, whose
    // portals' middles lie far off any straight line.
    auto world = std::make_unique<PhysicsWorld>();
    addBox(*world, {20, -0.5f, 20}, {20, 0.5f, 20});
    uint64_t seed = 5;
    auto uniform = [&](float lo, float hi) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (hi - lo) * float(uint32_t(seed >> 33) % 100000) / 1e5f;
    };
    std::vector<std::pair<vec3, vec3>> boxes;
    for (int z = 0; z < 5; ++z)
        for (int x = 0; x < 5; ++x) {
            const vec3 half(uniform(0.5f, 1), uniform(0.5f, 1), uniform(0.5f, 1));
            const vec3 centre(8 * float(x) + 4 + uniform(-1, 1), half.y, 8 * float(z) + 4 + uniform(-1, 1));
            addBox(*world, centre, half);
            boxes.emplace_back(centre, half);
        }
    const NavMesh mesh = NavMesh::bake(*world, AABB({0, -1, 0}, {40, 4, 40}), NavigationSettings()).navMesh;
    auto open = [&](vec3 p) {
        for (const auto& [c, half] : boxes)
            if (std::fabs(p.x - c.x) < half.x + 0.6f && std::fabs(p.z - c.z) < half.z + 0.6f) return false;
        return true;
    };
    int straight = 0;
    for (int i = 0; i < 400; ++i) {
        const vec3 a(uniform(1, 39), 0, uniform(1, 39)), b(uniform(1, 39), 0, uniform(1, 39));
        if (!open(a) || !open(b) || !mesh.isClear(a, b)) continue;
        ++straight;
        const std::optional<std::vector<vec3>> path = mesh.findPath(a, b);
        ASSERT_TRUE(path);
        EXPECT_LE(planLength(*path), planLength(a, b) * 1.0001f) << a.x << ", " << a.z << " to " << b.x << ", " << b.z;
    }
    EXPECT_GT(straight, 50);
}

TEST(NavMeshBakedPath, QueriesOffTheMeshOrToAnotherIslandAnswerNoPath) {
    // The wall's top is an island of its own, 2 m over the floor.
    const NavMesh mesh = bakedMesh(*wallWorld());
    ASSERT_EQ(mesh.islandCount, 2);
    const vec3 floor(2, 0, 2), top(3.5f, 2, 5);
    ASSERT_TRUE(mesh.locate(top, 0));
    EXPECT_FALSE(mesh.findPath(floor, top));
    EXPECT_FALSE(mesh.areConnected(floor, top));
    // With `partial`, the way ends on the floor's island, beside the wall.
    const std::optional<std::vector<vec3>> partial = mesh.findPath(floor, top, true);
    ASSERT_TRUE(partial);
    const std::optional<NavMeshLocation> end = mesh.locate(partial->back(), 0);
    ASSERT_TRUE(end);
    EXPECT_EQ(mesh.polygons[std::size_t(end->polygon)].island, mesh.polygons[std::size_t(mesh.locate(floor, 0)->polygon)].island);
    // Beyond the snap distance of 3 m, or not finite: nothing.
    EXPECT_FALSE(mesh.findPath({-5, 0, 2}, floor));
    EXPECT_FALSE(mesh.findPath(floor, {2, 0, 30}));
    EXPECT_FALSE(mesh.findPath(floor, {std::nanf(""), 0, 2}));
    // Within it, the path starts at the nearest point of the floor.
    const std::optional<std::vector<vec3>> snapped = mesh.findPath({-1, 0, 2}, floor);
    ASSERT_TRUE(snapped);
    EXPECT_NEAR(snapped->front().x, 0.4f, 1e-3f);
}
