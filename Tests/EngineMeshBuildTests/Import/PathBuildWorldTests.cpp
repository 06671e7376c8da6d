// The fixture paths imported through a real asset database beside the
// terrain importer: samples on the imported ground, re-imports when what a
// path reads changes, and the road's prefab standing in a physics world.
#include "EngineMeshBuild/Import/PathBuildImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Paths/PathSample.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EnginePhysics/Scene/PhysicsSystems.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "EngineMeshBuildTests/MeshBuildFixtures.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Imports the fixture paths through the asset database and checks what reaches its users: sample
// heights, the set of re-imported assets, and colliders in a running physics world. Each test
// copies the fixture into its own temporary project, adds generated hills and refreshes the
// database before it asks for ids or assets. The hills have fixed arguments, so a test can work
// out heights itself for the same ground that was imported. After a file changes, another refresh
// brings in the new content.
Terrain pathWorldHills() { return Terrain::generated({160, 160}, 65, 7, 0.6f, 12); }

// The members depend on each other in the order they are declared: folder, project, database. They
// are destroyed in reverse, so the folder goes last.
struct PathWorldProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetDatabase db{project, meshbuildtest::meshBuildRegistry()};

    // The files arrive after the database member has been built, so a test must refresh before it
    // looks anything up.
    PathWorldProject() {
        fs::copy(fs::path(QUARN_FIXTURES_DIR) / "MeshBuild/Paths/Project/Assets", project.root / "Assets",
                 fs::copy_options::recursive);
        write("Ground/Hills.terrain", pathWorldHills().fileData());
    }
    void write(const std::string& path, const std::string& text) {
        test::writeText(project.root / "Assets" / path, text);
    }
    // Throws for a path the database doesn't know, so call it only after a refresh has seen the
    // file.
    AssetID id(const std::string& path) const { return db.idForPath(path).value(); }
};

TEST(PathBuildWorld, TheRoadFollowsTheImportedTerrain) {
    PathWorldProject p;
    const AssetScanReport report = p.db.refresh();
    EXPECT_TRUE(report.errors.empty()) << report.summary();
    const AssetRecord& ground = *p.db.record(p.id("Ground/Hills.terrain"));
    EXPECT_EQ(ground.importer, BuiltInImporterName::terrain);
    EXPECT_FALSE(ground.importError);
    EXPECT_TRUE(p.db.prefab(AssetReference(ground.id)));
    const AssetID roadID = p.id("Roads/Main Road.path");
    EXPECT_EQ(p.db.pathBuildID("Roads/Main Road.path"), roadID);
    EXPECT_FALSE(p.db.record(roadID)->importError);

    // The ground the path reads is the imported asset's own document.
    const std::optional<PathBuild> build = p.db.pathBuild(roadID);
    ASSERT_TRUE(build);
    const std::optional<Terrain> read = p.db.pathTerrain(*build);
    ASSERT_TRUE(read);
    // Compared with a terrain decoded from the same text, not with the generated object, so both
    // sides hold the values that the file format gives back.
    EXPECT_EQ(*read, *PathBuild::decodeTerrain(pathWorldHills().fileData()));

    const std::optional<PathSampleList> list = pathSamples(p.db, roadID);
    ASSERT_TRUE(list);
    // Makes sure the loop below has a real road to check and doesn't pass on an empty list.
    ASSERT_GT(list->samples.size(), 200u);
    // Starting from the infinities, the first sample sets both limits.
    float low = INFINITY, high = -INFINITY;
    for (const PathSample& s : list->samples) {
        // The road lies 0.05 above the ground: where the ground is at 3.2, the sample must be at
        // 3.25, give or take 0.0001.
        ASSERT_NEAR(s.position.y, 0.05f + read->heightAt(s.position.x, s.position.z), 1e-4f) << s.distance;
        low = std::min(low, s.position.y);
        high = std::max(high, s.position.y);
    }
    // On level ground, samples that ignored the terrain's shape could pass the check above.
    EXPECT_GT(high - low, 0.5f) << "the ground is not flat under the road";
}

TEST(PathBuildWorld, ChangesToWhatAPathReadsReimportIt) {
    struct Case {
        const char* changed;
        std::string text;
        std::vector<std::string> reimported;
    };
    Terrain steeper = pathWorldHills();
    steeper.heightRange *= 2;
    // Each list holds the changed file and the assets that read it. The ground is read by both
    // roads, the street only by the road that joins it, and the post by the fence. The lists are
    // in sorted order because the result is sorted before it is compared.
    const std::vector<Case> cases{
        {"Ground/Hills.terrain", steeper.fileData(), {"Ground/Hills.terrain", "Roads/Main Road.path", "Roads/Street.path"}},
        {"Roads/Street.path", R"({"kind": "road", "points": [[59, 0, 30], [59, 0, -30]],
          "profiles": [{"name": "Asphalt", "shape": "flat", "width": 6}], "terrain": {"asset": "Ground/Hills.terrain"}})",
         {"Roads/Main Road.path", "Roads/Street.path"}},
        {"Fences/Post.meshbuild", R"({"parts": [{"name": "Post", "shape": "cylinder", "size": [0.2, 1.4, 0.2]}]})",
         {"Fences/Fence.path", "Fences/Post.meshbuild"}},
    };
    for (const Case& c : cases) {
        // A new project for each case, so one change can't cause the re-imports of the next.
        PathWorldProject p;
        p.db.refresh();
        const bool fence = std::string(c.changed) == "Fences/Post.meshbuild";
        const AssetID readerID = p.id(fence ? "Fences/Fence.path" : "Roads/Main Road.path");
        // Holding the pointer keeps the old asset alive over the refresh, so old and new can be
        // compared.
        const std::shared_ptr<const ImportedAsset> before = p.db.asset(readerID);
        ASSERT_TRUE(before);
        p.write(c.changed, c.text);
        const AssetScanReport report = p.db.refresh();
        std::vector<std::string> paths;
        for (const AssetID& id : report.imported) paths.push_back(p.db.record(id)->path);
        // The order of the imports isn't under test, only which assets were imported.
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, c.reimported) << c.changed;
        EXPECT_TRUE(report.errors.empty()) << c.changed;
        // The re-import reads the new file, not a kept copy.
        EXPECT_NE(*p.db.asset(readerID), *before) << c.changed;
        if (fence) {
            const std::vector<PrefabNode>& groups = p.db.prefab(AssetReference(readerID))->roots.at(0).children;
            const auto posts = std::find_if(groups.begin(), groups.end(), [](const PrefabNode& n) { return n.name == "Post"; });
            // The end check must come first, as the iterator is dereferenced after it.
            ASSERT_TRUE(posts != groups.end() && !posts->children.empty());
            // The replacement post has a single part, so its mesh moves from a child node up to
            // the instance.
            EXPECT_TRUE(posts->children[0].mesh && posts->children[0].children.empty())
                << "a one-part post sits on the instance itself";
        }
        // Nothing changed: nothing is imported again.
        EXPECT_TRUE(p.db.refresh().imported.empty()) << c.changed;
    }
}

TEST(PathBuildWorld, ABoxDroppedOnTheRoadRestsOnItsProfileColliderOverTheTerrain) {
    PathWorldProject p;
    p.db.refresh();
    const AssetID roadID = p.id("Roads/Main Road.path");
    const std::shared_ptr<const PrefabAsset> road = p.db.prefab(AssetReference(roadID));
    const std::shared_ptr<const PrefabAsset> ground = p.db.prefab(AssetReference(p.id("Ground/Hills.terrain")));
    ASSERT_TRUE(road && ground);
    const std::vector<PathSample> samples = pathSamples(p.db, roadID)->samples;
    // Well short of the street, on a slope of the hills.
    const PathSample at = *std::find_if(samples.begin(), samples.end(),
                                        [](const PathSample& s) { return s.distance >= 30; });
    const Terrain hills = pathWorldHills();

    PhysicsWorld::registerComponents();
    World world;
    instantiate(world, *ground, Entity::invalid, "Hills");
    instantiate(world, *road, Entity::invalid, "Main Road");
    auto physics = std::make_shared<PhysicsWorld>();
    addPhysics(world, physics);
    const float half = 0.25f;
    // The box starts with its centre 2 above the road sample, so its underside has 1.75 to fall.
    const Entity box = world.spawn(Transform(at.position + vec3(0, 2, 0)), RigidBody(MotionType::dynamic),
                                   Collider(ColliderShape::box(vec3(half))));
    // 240 steps of a sixtieth of a second are four seconds, time to fall and come to rest.
    for (int i = 0; i < 240; ++i) world.update(1.0 / 60.0);

    const BodyID body = *physics->body(box);
    const vec3 rest = world.get<Transform>(box)->position;
    // A box that is still moving could pass the height check by chance on its way down.
    EXPECT_LT(length(physics->linearVelocity(body)), 0.05f);
    // The expected height belongs to the chosen sample. On a slope, a box that slid away would
    // rest at another height.
    EXPECT_NEAR(rest.x, at.position.x, 0.1f);
    EXPECT_NEAR(rest.z, at.position.z, 0.1f);
    // The centre rests half a box, 0.25, above the surface. The tolerance of 0.03 is smaller than
    // the road's lift of 0.05, so a box that sank through to the terrain would fail.
    EXPECT_NEAR(rest.y, at.position.y + half, 0.03f) << "on the road's surface, not the ground's";
    QueryFilter notTheBox;
    // The ray starts at the centre of the box, so without this it could report the box itself.
    notTheBox.excluding = {body};
    const std::optional<RaycastHit> under = physics->raycast(Ray(rest, vec3(0, -1, 0)), 2, notTheBox);
    ASSERT_TRUE(under && under->entity);
    ASSERT_TRUE(world.get<Name>(*under->entity));
    // The collider belongs to the profile's own node, so the entity that was hit has the profile's
    // name and not the road's.
    EXPECT_EQ(world.get<Name>(*under->entity)->value, "Asphalt");
    // The hit lies clearly above the terrain. The margin of 0.02 is less than the lift of 0.05,
    // because the flat triangles of the road don't follow the ground exactly between samples.
    EXPECT_GT(under->point.y, hills.heightAt(rest.x, rest.z) + 0.02f);
    removePhysics(world);
}

} // namespace
} // namespace quarn
