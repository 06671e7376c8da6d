// A terrain imported through a real asset database, then used: its prefab
// spawned into a world with physics, and the import repeated on different
// worker counts.
#include "EngineMeshBuild/Import/TerrainImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/World.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Grass, Rock and Dirt with physics materials; rock painted in a disc
// centred on the border between chunks 0_1 and 1_1. Flat, so a sphere
// stays where it lands.
Terrain terrainWorldPainted(float hilliness = 0) {
    // The hilliness defaults to 0 for the physics test, which needs flat ground. The import test
    // passes 0.4 so that the heights vary.
    Terrain t = Terrain::generated({64, 64}, 65, 7, hilliness, 6);
    t.lods = 2;
    // These names are what a surface probe reports, so the physics test compares against them
    // literally.
    t.layers[0].physicsMaterial = "grass";
    t.layers[1].physicsMaterial = "rock";
    t.layers[2].physicsMaterial = "dirt";
    t.normalizeData();
    // Index 1 is the layer named "rock" above. The centre (0, 10) lies almost under the ball,
    // which the physics test drops at x = 0.2, z = 10.
    t.paint(1, std::vector<vec2>{{0, 10}}, 6, 1, 0, false);
    return t;
}

// Follows a terrain from asset to simulation: create and import it, spawn its prefab, attach
// physics, step the world, then probe the surface. The ball and the probes are checked against the
// source terrain's heightAt, so the colliders must agree with the original heights.
TEST(TerrainWorldTests, ASphereDroppedAcrossAChunkBorderRestsOnTheSpawnedTerrain) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetDatabase db(project, meshbuildtest::meshBuildRegistry());
    const Terrain terrain = terrainWorldPainted();
    const AssetID id = db.createTerrain(terrain, "Worlds/Field.terrain");
    // Checked before the prefab is requested, so a failed import is reported as such and not as a
    // missing prefab.
    ASSERT_FALSE(db.record(id)->importError);
    const std::shared_ptr<const PrefabAsset> prefab = db.prefab(AssetReference(id));
    ASSERT_TRUE(prefab);

    // Registers the physics component types before instantiate() spawns a prefab that carries
    // them.
    PhysicsWorld::registerComponents();
    World world;
    const std::vector<Entity> roots = instantiate(world, *prefab, Entity::invalid, "Field");
    ASSERT_EQ(roots.size(), 1u);
    // The ball doesn't exist yet, so a true result must come from components that the terrain
    // prefab brought along.
    ASSERT_TRUE(needsPhysics(world));
    auto physics = std::make_shared<PhysicsWorld>();
    addPhysics(world, physics);

    // x = 0 is the border between the two chunk columns; the ball overlaps both.
    const float radius = 0.5f;
    // The centre starts 3 above the ground, so the ball falls 2.5 before touching. With radius 0.5
    // it spans x from -0.3 to 0.7 and so rests on both sides of the border.
    const Entity ball = world.spawn(Transform({0.2f, terrain.heightAt(0.2f, 10) + 3, 10}), RigidBody(MotionType::dynamic),
                                    Collider(ColliderShape::sphere(radius)));
    // 240 steps of 1/60 s simulate 4 seconds, enough for the ball to land and settle before its
    // speed is measured.
    for (int i = 0; i < 240; ++i) world.update(1.0 / 60.0);

    const vec3 at = world.get<Transform>(ball)->position;
    const BodyID ballBody = *physics->body(ball);
    EXPECT_LT(length(physics->linearVelocity(ballBody)), 0.05f);
    // At rest, the centre is one radius above the ground. The two checks below allow hardly any
    // sideways drift, which a ledge or gap at the border would cause.
    EXPECT_NEAR(at.y, terrain.heightAt(at.x, at.z) + radius, 0.03f);
    EXPECT_NEAR(at.x, 0.2f, 0.05f);
    EXPECT_NEAR(at.z, 10, 0.05f);

    // The chunk's surface grid names the layer painted under the ball, and
    // the base layer away from the paint.
    QueryFilter notTheBall;
    // The probe starts at the ball's own centre, so the ball has to be left out for the ground to
    // be what it reports.
    notTheBall.excluding = {ballBody};
    const std::optional<SurfaceProbe> under = physics->materialUnder(at, radius + 1, notTheBall);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->name, "rock");
    // The hit belongs to an entity other than the prefab's root, as the chunks carry the
    // colliders.
    EXPECT_NE(under->hit.entity, std::optional<Entity>(roots[0]));
    // About 36 away from the centre of the paint and far from the ball, so this probe needs no
    // filter.
    const std::optional<SurfaceProbe> far = physics->materialUnder({-20, terrain.heightAt(-20, -20) + 0.5f, -20}, 2);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->name, "grass");
    removePhysics(world);
}

// Plain copies of what one import produced, so that results can be compared after their databases
// are gone. Artifacts are keyed by path relative to the asset's artifact folder, which makes runs
// in different project folders comparable.
struct TerrainWorldImport {
    std::vector<AssetObjectInfo> objects;
    std::map<std::string, std::string> artifacts;
};

// Imports a copy of the given assets in a new project on a job system with the given thread count.
// If the path isn't found, the result stays empty, and the caller's checks for empty results or
// equal sizes then stop the test.
TerrainWorldImport terrainWorldImportOn(const fs::path& root, const fs::path& assetsFrom, int64_t threads,
                                        const std::string& path) {
    Project project = Project::create(root);
    // Without overwrite_existing, the copy would throw on any file that the new project already
    // has in Assets.
    fs::copy(assetsFrom, project.root / "Assets", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Declared outside the inner block so that it outlives the database, which is handed a pointer
    // to it.
    JobSystem jobs(threads);
    TerrainWorldImport out;
    {
        AssetDatabase db(project, meshbuildtest::meshBuildRegistry(), &jobs);
        db.refresh();
        const std::optional<AssetID> id = db.idForPath(path);
        EXPECT_TRUE(id);
        // ASSERT macros can't be used in a function that returns a value, hence the EXPECT
        // followed by an early return.
        if (!id) return out;
        const AssetRecord& record = *db.record(*id);
        EXPECT_FALSE(record.importError);
        out.objects = record.objects;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(db.artifactsURL(*id)))
            if (e.is_regular_file())
                out.artifacts[fs::relative(e.path(), db.artifactsURL(*id)).string()] = test::readText(e.path());
    }
    return out;
}

TEST(TerrainWorldTests, ImportsOnOneWorkerAndOnAllWorkersGiveEqualObjectsAndBytes) {
    test::TemporaryFolder tmp;
    {
        // The enclosing block ends the source database before its Assets folder is copied.
        Project source = Project::create(tmp.path() / "Source");
        AssetDatabase db(source, meshbuildtest::meshBuildRegistry());
        test::writeText(source.root / "Assets/Props/Bush.meshbuild",
                        R"({"parts": [{"name": "Stem", "shape": "cylinder"},
                            {"name": "Top", "shape": "sphere", "parent": "Stem", "position": [0, 1, 0]}]})");
        test::writeText(source.root / "Assets/Textures/dirt.proctex",
                        R"({"generator": "fbm", "width": 16, "height": 16})");
        // Lets the database pick up the bush and the texture before the terrain that refers to
        // them is created.
        db.refresh();
        Terrain t = terrainWorldPainted(0.4f);
        t.layers[2].texture = "Textures/dirt.proctex";
        TerrainScatter bushes;
        bushes.name = "Bushes";
        bushes.asset = "Props/Bush.meshbuild";
        bushes.maxCount = 40;
        t.scatter = {bushes};
        db.createTerrain(t, "Worlds/Field.terrain");
    }
    const fs::path assets = tmp.path() / "Source/Assets";
    // hardware_concurrency() may return 0 when the count is unknown, or 1; the floor of 2 keeps
    // this run different from the single-worker one.
    const int64_t all = std::max<int64_t>(2, std::thread::hardware_concurrency());
    const TerrainWorldImport one = terrainWorldImportOn(tmp.path() / "One", assets, 1, "Worlds/Field.terrain");
    const TerrainWorldImport many = terrainWorldImportOn(tmp.path() / "Many", assets, all, "Worlds/Field.terrain");
    // Same worker count as the run before, to catch results that vary from run to run with
    // scheduling.
    const TerrainWorldImport again = terrainWorldImportOn(tmp.path() / "Again", assets, all, "Worlds/Field.terrain");
    // Two empty results would compare equal, so the reference run must have produced something.
    ASSERT_FALSE(one.objects.empty());
    ASSERT_FALSE(one.artifacts.empty());
    for (const TerrainWorldImport* other : {&many, &again}) {
        ASSERT_EQ(other->objects.size(), one.objects.size());
        for (size_t i = 0; i < one.objects.size(); ++i) EXPECT_EQ(other->objects[i].id, one.objects[i].id) << i;
        // Comparing inside EXPECT_TRUE keeps a failure from printing the full contents of both
        // artifact maps, as EXPECT_EQ would.
        EXPECT_TRUE(other->artifacts == one.artifacts);
    }
}

} // namespace
} // namespace quarn
