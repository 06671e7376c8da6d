#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace quarn;

namespace path_physics_test {

const std::filesystem::path physicsFixtures(QUARN_FIXTURES_DIR);

PathBuild physicsFixturePath(const char* name) {
    return PathBuild::fromFileData(test::readText(physicsFixtures / "Paths" / name));
}

/// The mesh as a static triangle-mesh body.
void physicsAddMesh(PhysicsWorld& world, const MeshGeometry& mesh) {
    std::vector<vec3> positions;
    for (const MeshVertex& v : mesh.vertices) positions.push_back(v.position);
    BodyDescriptor d;
    d.motion = MotionType::staticBody;
    d.shape = ColliderShape::triangleMesh(std::move(positions), mesh.indices);
    world.addBody(d);
}

/// A ray straight down from 10 m above (x, z): the height it hits, after
/// checking that the triangle hit faces up, or NaN for a miss.
float physicsDropAt(const PhysicsWorld& world, const MeshGeometry& mesh, float x, float z) {
    const std::optional<RaycastHit> hit = world.raycast(Ray({x, 10, z}, {0, -1, 0}), 20);
    if (!hit || !hit->triangle) return std::nanf("");
    const std::size_t t = std::size_t(*hit->triangle) * 3;
    const vec3 a = mesh.vertices[mesh.indices[t]].position;
    const vec3 n = cross(mesh.vertices[mesh.indices[t + 1]].position - a, mesh.vertices[mesh.indices[t + 2]].position - a);
    EXPECT_GT(n.y, 0) << "a downward-facing top at " << x << ", " << z;
    return hit->point.y;
}

} // namespace path_physics_test

using namespace path_physics_test;

TEST(PathGeometryPhysics, RaysLandOnTheRoadTopAndItsCaps) {
    const PathBuild road = physicsFixturePath("road.path");
    const std::vector<PathSample> s = road.samples();
    const std::optional<MeshGeometry> box = road.mesh(road.profiles[0], s);
    ASSERT_TRUE(box);
    PhysicsWorld world;
    physicsAddMesh(world, *box);
    // Between rings, so that no ray runs down a shared triangle edge.
    for (std::size_t j = 5; j + 5 < s.size(); j += 7) {
        const vec3 p = s[j].position * 0.7f + s[j + 1].position * 0.3f;
        // Offset −0.25 and height 0.3: the top is 0.05 above the centre line.
        EXPECT_NEAR(physicsDropAt(world, *box, p.x, p.z), 0.05f, 1e-3f) << j;
        const vec3 edge = p + s[j].right * 2.9f;
        EXPECT_NEAR(physicsDropAt(world, *box, edge.x, edge.z), 0.05f, 1e-3f) << j;
    }
    // A ray along the road from beyond its start meets the start cap, whose
    // triangle faces back at it.
    const vec3 start = s.front().position - s.front().forward * 5 + vec3(0, -0.1f, 0);
    const std::optional<RaycastHit> cap = world.raycast(Ray(start, s.front().forward), 10);
    ASSERT_TRUE(cap);
    EXPECT_NEAR(cap->distance, 5, 1e-3f);
    const std::size_t t = std::size_t(*cap->triangle) * 3;
    const vec3 a = box->vertices[box->indices[t]].position;
    const vec3 n = cross(box->vertices[box->indices[t + 1]].position - a, box->vertices[box->indices[t + 2]].position - a);
    EXPECT_LT(dot(n, s.front().forward), 0);
}

TEST(PathGeometryPhysics, RaysLandOnTheRailBallastAndRails) {
    const PathBuild rail = physicsFixturePath("rail.path");
    const std::vector<PathSample> s = rail.samples();
    std::vector<MeshGeometry> meshes;
    for (const PathProfile& p : rail.profiles) {
        std::optional<MeshGeometry> m = rail.mesh(p, s);
        ASSERT_TRUE(m) << p.name;
        meshes.push_back(std::move(*m));
    }
    const std::optional<MeshGeometry> all = MeshGeometry::joined(meshes);
    ASSERT_TRUE(all);
    PhysicsWorld world;
    physicsAddMesh(world, *all);
    for (std::size_t j = 4; j + 4 < s.size(); j += 9) {
        const vec3 p = s[j].position * 0.7f + s[j + 1].position * 0.3f, r = s[j].right;
        EXPECT_NEAR(physicsDropAt(world, *all, p.x, p.z), 0, 1e-3f) << j; // the ballast's crown
        const vec3 onRail = p + r * 0.72f;
        EXPECT_NEAR(physicsDropAt(world, *all, onRail.x, onRail.z), 0.2f, 1e-3f) << j;
        const vec3 slope = p + r * 1.35f; // halfway down the ballast's right flank
        EXPECT_NEAR(physicsDropAt(world, *all, slope.x, slope.z), -0.15f, 2e-3f) << j;
    }
}

TEST(PathGeometryPhysics, ATJunctionIsPavedFromTheSideRoadToTheMainRoad) {
    // Two road presets: the main road along x, the side road ending on its centre line.
    const PathBuild main = PathBuild::preset(PathKind::road, std::vector{PathPoint(vec3(-30, 0, 0)), PathPoint(vec3(30, 0, 0))});
    PathBuild side = PathBuild::preset(PathKind::road, std::vector{PathPoint(vec3(0, 0, 25)), PathPoint(vec3(0, 0, 0))});
    side.junctions = {PathJunction("main.path", 3, vec3(0, 0, 0))};
    const std::vector<PathSample> mainSamples = main.samples(), sideSamples = side.samples();
    const PathJunctionTarget target(side.junctions[0], main, mainSamples);
    const PathJunctionLayout layout = side.junctionLayout(std::vector{target}, sideSamples);
    ASSERT_TRUE(layout.warnings.empty());
    ASSERT_TRUE(layout.patch);
    const std::optional<PathProfile> paving = side.pavingProfile();
    ASSERT_TRUE(paving);

    std::vector<MeshGeometry> surface;
    for (const std::vector<PathSample>& run : PathBuild::runs(sideSamples, layout.cuts))
        if (std::optional<MeshGeometry> m = side.mesh(*paving, run)) surface.push_back(std::move(*m));
    ASSERT_EQ(surface.size(), 1u);
    surface.push_back(*layout.patch);
    surface.push_back(*main.mesh(main.profiles[0], mainSamples));
    const std::optional<MeshGeometry> all = MeshGeometry::joined(surface);
    ASSERT_TRUE(all);
    PhysicsWorld world;
    physicsAddMesh(world, *all);

    // Main half width 3 plus radius 3: the side road ends 6 m from the centre
    // line; the patch runs from there to the main road's edge at z = 3.
    ASSERT_EQ(layout.cuts.size(), 1u);
    EXPECT_NEAR(layout.cuts[0].lower, 19, 1e-3f);
    for (float z : {12.0f, 6.01f, 5.99f, 4.5f, 3.01f, 2.99f, 0.0f, -2.9f})
        for (float x : {-2.9f, 0.0f, 1.5f, 2.9f}) EXPECT_NEAR(physicsDropAt(world, *all, x, z), 0.05f, 1e-3f) << x << ", " << z;
    // The mouth widens by the radius on both sides along the main edge.
    for (float x : {-5.5f, 5.5f}) EXPECT_NEAR(physicsDropAt(world, *all, x, 3.01f), 0.05f, 1e-3f) << x;
    EXPECT_TRUE(std::isnan(physicsDropAt(world, *all, 5.5f, 5.5f))); // outside the fillet
}

TEST(PathGeometryPhysics, ShapingAFixtureTerrainAlongAFixtureRoad) {
    const Terrain ground = Terrain::fromFileData(test::readText(physicsFixtures / "Terrain" / "dropped-paint.terrain"));
    const PathBuild road = physicsFixturePath("road.path");
    // The strip a metre above the road's line, which runs through the origin.
    const auto [shaped, report] =
        road.shapeTerrain(ground, PathTerrainShaping(PathTerrainShapeMode::raise, std::nullopt, 3, -1, 8));
    EXPECT_EQ(shaped.resolution, 3);
    ASSERT_EQ(shaped.heightData.size(), 9u);
    EXPECT_GE(report.changedSamples, 1);
    EXPECT_NEAR(shaped.heightRange * float(shaped.heightData[4]) / 65535, 1, 0.01f);
    EXPECT_EQ(shaped.heightData[0], 0);
}
