/*
 * These tests follow post effects from the world to the settings of a frame. A volume's influence
 * turns the camera's position into a weight from 0 to 1; resolve takes the camera's profile, or
 * else the settings found in the world, blends the volumes' profiles over them from low to high
 * priority and puts the screen fade on top. A focus target is measured as well, and nullopt means
 * that nothing supplied any settings. Passing a ProfileCache must not change an answer, so cached
 * results are held against fresh ones. The counting importer shows when a look-up gets as far as
 * an import.
 */
#include "EngineAssets/PostProcessing/PostFXVolume.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/PostProcessing/PostFX.h"
#include "EngineAssets/PostProcessing/PostFXImporter.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/CountingPostFXImporter.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quarn;
using VolumeShape = PostFXVolume::Shape;

namespace postfx_volume_test {

using test::CountingPostFXImporter;

/// A project with a warm, a cold and a broken profile, read through the
/// counting importer.
struct VolumeProject {
    // Declared first because the project is created inside it; members are destroyed in reverse
    // order, so the folder also outlives the project and this pointer to the database.
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::shared_ptr<AssetDatabase> db;
    PostProcessSettings warm = presetSettings(PostFXPreset::warm);
    PostProcessSettings cold = presetSettings(PostFXPreset::cold);

    VolumeProject() {
        AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
        // Registered before the database is made from the registry, so that the .postfx files of
        // this project pass through the counter.
        registry.registerImporter(CountingPostFXImporter{});
        db = std::make_shared<AssetDatabase>(project, registry);
        test::writeText(project.root / "Assets/Looks/Warm.postfx", warm.fileData());
        test::writeText(project.root / "Assets/Looks/Cold.postfx", cold.fileData());
        // A failed import is tried again on every look-up, so the counter
        // counts look-ups of it.
        test::writeText(project.root / "Assets/Looks/Broken.postfx", "not json");
        // Runs after all three files are written: it gives them the ids that reference() looks up.
        db->refresh();
    }
    std::string reference(const std::string& path) const {
        // The path must already be known to the database, since value() needs an id to hand out.
        return AssetReference(db->idForPath(path).value()).description();
    }
};

// A placement without rotation, used for volumes and cameras alike.
Mat4 at(vec3 position, vec3 scale = vec3(1)) { return Mat4(position, Quat::identity, scale); }

} // namespace postfx_volume_test

using namespace postfx_volume_test;

TEST(PostFXVolume, CodesEveryKeyAsOptionalAndRegistersOnRequest) {
    EXPECT_EQ(test::fromJSON<PostFXVolume>("{}"), PostFXVolume());
    // The arguments are, in order, profile, shape, size, radius, blendDistance, priority, weight
    // and isGlobal; the tests below rely on the same order.
    PostFXVolume all("Looks/Warm.postfx", VolumeShape::sphere, {1, 2, 3}, 7, 0.5f, -4, 0.25f, true);
    EXPECT_EQ(test::roundTrip(all), all);
    EXPECT_EQ(test::writtenKeys(PostFXVolume()),
              (std::vector<std::string>{"blendDistance", "isGlobal", "priority", "profile", "radius", "shape", "size",
                                        "weight"}));
    EXPECT_EQ(test::fromJSON<PostFXVolume>(R"({"shape": null, "size": null, "other": 1})"), PostFXVolume());
    // This is 2^53 + 1, the first whole number that a double can't hold, so the priority must be
    // read as an integer all the way.
    EXPECT_EQ(test::fromJSON<PostFXVolume>(R"({"priority": 9007199254740993})").priority, 9007199254740993);
    // Shape names are matched with their letter case, a size needs three parts, and a number given
    // as text isn't converted.
    for (const char* bad : {R"({"shape": "Box"})", R"({"shape": 1})", R"({"size": [1, 2]})", R"({"weight": "1"})"})
        EXPECT_THROW(test::fromJSON<PostFXVolume>(bad), DecodingError) << bad;

    FieldHintTable hints = PostFXVolume::fieldHints();
    EXPECT_EQ(hints.size(), 4u);
    EXPECT_EQ(hints.at("size").tooltip, "Box extents");
    EXPECT_EQ(hints.at("weight"), (FieldHints{.range = {{0, 1}}, .step = 0.01}));
    EXPECT_EQ(hints.at("radius"), (FieldHints{.range = {{0, 1000}}, .step = 0.1}));

    PostFXVolume::registerComponents();
    std::vector<std::string> names = ComponentRegistry::names();
    EXPECT_NE(std::find(names.begin(), names.end(), "PostFXVolume"), names.end());
}

TEST(PostFXVolume, InfluenceFallsOffOutsideTheShapeInLocalUnits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The size is the full extent, so this box reaches 2, 1 and 2 from its centre, and its border
    // is 2 wide. At x = 3 the point is 1 unit out, which gives 1 - 1 / 2 = 0.5; at x = 4 nothing
    // is left.
    PostFXVolume box("", VolumeShape::box, {4, 2, 4}, 5, 2, 0, 1, false);
    // Without a border the influence drops straight from 1 to 0 at the surface, and the fall-off
    // has no distance to divide by.
    PostFXVolume sphere("", VolumeShape::sphere, {1, 1, 1}, 5, 0, 0, 1, false);
    PostFXVolume faint = box;
    faint.weight = 0.5f;
    // A global volume ignores its shape and the point; only its weight counts, clamped to 0...1,
    // with NaN taken as 0.
    auto global = [](float weight) { return PostFXVolume("", VolumeShape::box, {1, 1, 1}, 1, 0, 0, weight, true); };
    // A quarter turn in radians about z.
    const Quat quarterTurn(1.5707964f, vec3(0, 0, 1));
    // The point is given in world space and measured in the volume's own space. At scale 2, world
    // x = 6 is local 3, hence 0.5, so the border is 4 world units wide. For the turned box, (10,
    // 3, 0) lies 3 along local x and gives 0.5, while (13, 0, 0) lies 3 along local y, where the
    // half extent is 1, and gives 0. A scale of 0 can't be inverted and counts as no influence.
    struct Case {
        const char* what;
        PostFXVolume volume;
        vec3 point;
        Mat4 world;
        float influence;
    } cases[] = {
        {"box centre", box, {0, 0, 0}, Mat4::identity, 1},
        {"one unit out", box, {3, 0, 0}, Mat4::identity, 0.5f},
        {"at the border's end", box, {4, 0, 0}, Mat4::identity, 0},
        {"beyond", box, {9, 0, 0}, Mat4::identity, 0},
        {"above the flat side", box, {0, 2, 0}, Mat4::identity, 0.5f},
        {"weight inside", faint, {1, 0, 1}, Mat4::identity, 0.5f},
        {"moved box", box, {13, 0, 0}, at({10, 0, 0}), 0.5f},
        {"scaled: inside", box, {4, 0, 0}, at({0, 0, 0}, vec3(2)), 1},
        {"scaled: local border", box, {6, 0, 0}, at({0, 0, 0}, vec3(2)), 0.5f},
        {"scaled: 4 wide", box, {8, 0, 0}, at({0, 0, 0}, vec3(2)), 0},
        {"sphere surface", sphere, {0, 5, 0}, Mat4::identity, 1},
        {"sphere, no border", sphere, {0, 5.01f, 0}, Mat4::identity, 0},
        {"global clamps", global(1.5f), {1e6f, 0, 0}, Mat4::identity, 1},
        {"global off", global(0), {0, 0, 0}, Mat4::identity, 0},
        {"negative weight", global(-1), {0, 0, 0}, Mat4::identity, 0},
        {"NaN weight", global(nan), {0, 0, 0}, Mat4::identity, 0},
        {"NaN point", box, {nan, 0, 0}, Mat4::identity, 0},
        {"singular matrix", box, {3, 0, 0}, at({0, 0, 0}, vec3(0)), 0},
        // Local x points along world y once turned a quarter about z.
        {"turned: along local x", box, {10, 3, 0}, Mat4({10, 0, 0}, quarterTurn, vec3(1)), 0.5f},
        {"turned: along local y", box, {13, 0, 0}, Mat4({10, 0, 0}, quarterTurn, vec3(1)), 0},
        {"turned and stretched", box, {10, 6, 0}, Mat4({10, 0, 0}, quarterTurn, {2, 1, 1}), 0.5f},
    };
    // The tolerance takes up the rounding in the rotated and scaled rows.
    for (const Case& c : cases) EXPECT_NEAR(c.volume.influence(c.point, c.world), c.influence, 1e-6f) << c.what;
}

TEST(PostFXResolver, CameraProfileElseGlobalThenVolumesByPriorityAndSlot) {
    VolumeProject p;
    World world;
    const Mat4 origin = Mat4::identity;
    Camera camera;
    camera.postFX = "Looks/Missing.postfx";
    // A profile that can't be found doesn't turn into default settings: with nothing else in the
    // world there is no result at all.
    EXPECT_EQ(PostFXResolver::resolve(world, camera, origin, p.db), std::nullopt);

    PostProcessSettings global;
    global.exposure = 1.5f;
    world.spawn(global);
    EXPECT_EQ(PostFXResolver::resolve(world, camera, origin, p.db), global);
    // Three ways to name one asset: a path with blanks and prefix, a reference, and a reference
    // with a sub-object after #, which names no object of the profile and is still accepted.
    for (const std::string& text : std::vector<std::string>{" Assets/Looks/Warm.postfx\t", p.reference("Looks/Warm.postfx"),
                             p.reference("Looks/Warm.postfx") + "#other"}) {
        camera.postFX = text;
        // The camera's profile replaces the world's settings and isn't mixed with them, so the
        // exposure of 1.5 leaves no trace.
        EXPECT_EQ(PostFXResolver::resolve(world, camera, origin, p.db), p.warm) << text;
        EXPECT_EQ(PostFXResolver::profile(text, p.db), p.warm) << text;
    }
    // Without a database, or naming another importer's asset, only the world counts.
    EXPECT_EQ(PostFXResolver::resolve(world, camera, origin, nullptr), global);
    EXPECT_EQ(PostFXResolver::profile("Looks/Warm.postfx", nullptr), std::nullopt);
    test::writeText(p.project.root / "Assets/Grading/id.cube",
                    "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n");
    p.db->refresh();
    // Makes sure the table did import as a texture, so the empty answer below comes from its being
    // no profile and not from a failed import.
    ASSERT_TRUE(p.db->texture(AssetReference(p.db->idForPath("Grading/id.cube").value())));
    for (std::string text : {"Grading/id.cube", "", " \t", "Looks/Broken.postfx", "asset:zz"})
        EXPECT_EQ(PostFXResolver::profile(text, p.db), std::nullopt) << text;

    // Two volumes at full influence: the higher priority prevails even in the
    // lower slot; equal priorities go by slot, whatever the store order.
    World volumes;
    // The names stand for the slots, not for the priorities: low starts with the higher priority.
    Entity low = volumes.spawn(), high = volumes.spawn();
    volumes.add(PostFXVolume("Looks/Cold.postfx", VolumeShape::box, {10, 10, 10}, 5, 2, 1, 1, false), low);
    volumes.add(PostFXVolume("Looks/Warm.postfx", VolumeShape::box, {10, 10, 10}, 5, 2, 0, 1, false), high);
    Camera plain;
    // Blending at weight 1 copies the whole record, so the volume blended last decides the result
    // alone. Here that is cold, with priority 1 against 0.
    EXPECT_EQ(PostFXResolver::resolve(volumes, plain, origin, p.db), p.cold);
    // Now both priorities are 0 and the higher slot is blended last, so warm wins.
    volumes.modify<PostFXVolume>(low, [](PostFXVolume& v) { v.priority = 0; });
    EXPECT_EQ(PostFXResolver::resolve(volumes, plain, origin, p.db), p.warm);
    EXPECT_FALSE(volumes.isIterating());

    // Half influence and no base: the defaults halfway to the profile.
    World half;
    half.spawn(PostFXVolume("Looks/Cold.postfx", VolumeShape::box, {4, 2, 4}, 5, 2, 0, 1, false), GlobalTransform());
    // One unit outside a box that reaches 2 along x, with a border of 2, so the influence is 0.5.
    const Mat4 oneOut = at({3, 0, 0});
    EXPECT_EQ(PostFXResolver::resolve(half, plain, oneOut, p.db), PostProcessSettings().blended(p.cold, 0.5f));
    // The fade comes last, over what the volumes made.
    half.spawn(ScreenFade({1, 0, 0}, 0.5f));
    EXPECT_EQ(PostFXResolver::resolve(half, plain, oneOut, p.db),
              ScreenFade({1, 0, 0}, 0.5f).applied(PostProcessSettings().blended(p.cold, 0.5f)));
}

TEST(PostFXResolver, VolumesWithoutInfluenceLookNothingUp) {
    VolumeProject p;
    World world;
    world.spawn(PostFXVolume("Looks/Broken.postfx", VolumeShape::box, {4, 2, 4}, 5, 2, 0, 1, false));
    // A global volume reaches everywhere, but its weight is 0, so its profile must not be looked
    // up either.
    world.spawn(PostFXVolume("Looks/Broken.postfx", VolumeShape::sphere, {1, 1, 1}, 1, 0, 0, 0, true));
    Camera camera;
    // Other broken bytes: the database's remembered failure stands no more,
    // so a look-up shows as an import.
    test::writeText(p.project.root / "Assets/Looks/Broken.postfx", "still not json");
    // The counter is static and other tests raise it too, so only the difference from here on
    // means anything.
    const int64_t before = CountingPostFXImporter::imports;
    // The box ends at 2 and its border at 4, so x = 4 is the nearest point without influence.
    for (float x : {4.0f, 9.0f, -20.0f}) EXPECT_EQ(PostFXResolver::resolve(world, camera, at({x, 0, 0}), p.db), std::nullopt);
    EXPECT_EQ(CountingPostFXImporter::imports, before);
    // One volume in reach: one look-up, which fails and changes nothing.
    EXPECT_EQ(PostFXResolver::resolve(world, camera, at({3, 0, 0}), p.db), std::nullopt);
    // The global volume names the same file, but the count goes up by one: the box alone was
    // looked up.
    EXPECT_EQ(CountingPostFXImporter::imports, before + 1);
}

TEST(PostFXResolver, ProfileCacheFollowsReimportsMovesAndTheDatabase) {
    VolumeProject p;
    World world;
    Entity volume = world.spawn(PostFXVolume("Looks/Warm.postfx", VolumeShape::box, {10, 10, 10}, 5, 2, 0, 1, false));
    Camera camera;
    const Mat4 origin = Mat4::identity;
    PostFXResolver::ProfileCache cache;
    // The cache is shared by the calls and the database is passed to each, so one cache gets to
    // see a change of database.
    auto resolve = [&](const std::shared_ptr<AssetDatabase>& db) {
        return PostFXResolver::resolve(world, camera, origin, db, cache);
    };
    EXPECT_EQ(resolve(p.db), p.warm);
    EXPECT_EQ(resolve(p.db), p.warm);
    // The second frame found the first one's entry and added none.
    EXPECT_EQ(cache.count(), 1u);

    // A rewritten profile loads again: the cache must not hand out the old one.
    const AssetID id = p.db->idForPath("Looks/Warm.postfx").value();
    ASSERT_EQ(writePostFX(*p.db, p.cold, id), std::vector<std::string>());
    EXPECT_EQ(resolve(p.db), p.cold);
    // A move keeps the loaded asset and its revision; the old path names nothing.
    p.db->move("Looks/Warm.postfx", "Looks/Moved.postfx");
    ASSERT_EQ(p.db->idForPath("Looks/Moved.postfx"), id);
    // Cached data checked by revision alone would still look current and give cold, so the path
    // has to be resolved again as well.
    EXPECT_EQ(resolve(p.db), std::nullopt);
    world.modify<PostFXVolume>(volume, [](PostFXVolume& v) { v.profile = "Looks/Moved.postfx"; });
    EXPECT_EQ(resolve(p.db), p.cold);
    // Another database, or none.
    VolumeProject other;
    // The other project has no Looks/Moved.postfx; an entry kept from the first database would
    // show here as cold.
    EXPECT_EQ(resolve(other.db), std::nullopt);
    EXPECT_EQ(resolve(nullptr), std::nullopt);

    // A profile that fails is not kept: it is looked up again every frame
    // (the database imports it again only when its bytes changed, as they
    // do here before each frame).
    World broken;
    broken.spawn(PostFXVolume("Looks/Broken.postfx", VolumeShape::box, {10, 10, 10}, 5, 2, 0, 1, false));
    const int64_t before = CountingPostFXImporter::imports;
    // Two different texts, each written just before a frame, must cost one import each.
    for (std::string text : {"still not json", "never json"}) {
        test::writeText(p.project.root / "Assets/Looks/Broken.postfx", text);
        EXPECT_EQ(PostFXResolver::resolve(broken, camera, origin, p.db, cache), std::nullopt);
    }
    EXPECT_EQ(CountingPostFXImporter::imports, before + 2);
    EXPECT_EQ(PostFXResolver::resolve(broken, camera, origin, p.db, cache), std::nullopt);
    EXPECT_EQ(CountingPostFXImporter::imports, before + 2) << "unchanged bytes fail as remembered";
    // Neither the failed profile nor the earlier entry for the moved one is left in the cache.
    EXPECT_EQ(cache.count(), 0u);
}

TEST(PostFXResolver, CacheFollowsVolumeChangesBetweenFrames) {
    // The cached list and placements are kept across frames; after every
    // change the answer must match a fresh resolve.
    VolumeProject p;
    World world;
    Entity cold = world.spawn(PostFXVolume("Looks/Cold.postfx", VolumeShape::box, {4, 4, 4}, 5, 2, 1, 1, false),
                              GlobalTransform());
    Entity warm = world.spawn(PostFXVolume("Looks/Warm.postfx", VolumeShape::box, {4, 4, 4}, 5, 2, 0, 1, false),
                              GlobalTransform());
    Camera camera;
    PostFXResolver::ProfileCache cache;
    // Compares the cached answer with a fresh one, which exposes stale data, and then with the
    // expected value, which exposes a mistake that both share. The calls build on each other: they
    // use one world and one cache, so their order matters.
    auto check = [&](vec3 position, const std::optional<PostProcessSettings>& expected, const char* what) {
        const std::optional<PostProcessSettings> kept = PostFXResolver::resolve(world, camera, at(position), p.db, cache);
        EXPECT_EQ(kept, PostFXResolver::resolve(world, camera, at(position), p.db)) << what;
        EXPECT_EQ(kept, expected) << what;
    };
    check({0, 0, 0}, p.cold, "the higher priority prevails");
    check({0, 0, 0}, p.cold, "a steady frame");
    // The camera is 1 unit outside both boxes, so each has influence 0.5. The lower priority is
    // blended first: warm goes halfway over the defaults, then cold halfway over that. Swapping
    // the two would give another result.
    check({3, 0, 0}, PostProcessSettings().blended(p.warm, 0.5f).blended(p.cold, 0.5f), "the camera moved");
    // Priority 2 now beats cold's 1, so the kept order of the volumes has to be made anew.
    world.modify<PostFXVolume>(warm, [](PostFXVolume& v) { v.priority = 2; });
    check({0, 0, 0}, p.warm, "a priority changed");
    GlobalTransform away;
    away.matrix = at({100, 0, 0});
    // The entity already has a GlobalTransform, so this replaces its matrix and moves the volume
    // out of reach.
    world.add(away, warm);
    check({0, 0, 0}, p.cold, "a volume moved");
    world.modify<PostFXVolume>(cold, [](PostFXVolume& v) { v.weight = 0.5f; });
    // The camera is at the centre, so the 0.5 comes from the weight alone.
    check({0, 0, 0}, PostProcessSettings().blended(p.cold, 0.5f), "a weight changed");
    world.despawn(cold);
    // The warm volume still exists, but 100 units away, so nothing reaches the camera.
    check({0, 0, 0}, std::nullopt, "a volume went");
    // Without a GlobalTransform the entity's transform places it, each frame.
    Entity placed = world.spawn(PostFXVolume("Looks/Cold.postfx", VolumeShape::box, {4, 4, 4}, 5, 2, 0, 1, false),
                                Transform({50, 0, 0}));
    check({50, 0, 0}, p.cold, "placed by its transform");
    world.modify<Transform>(placed, [](Transform& t) { t.position = {60, 0, 0}; });
    // The box now spans 58 to 62 and its border starts at 56, so a camera at 50 is out of reach.
    check({50, 0, 0}, std::nullopt, "its transform moved");
}

TEST(PostFXResolver, AutoFocusMeasuresTheNamedEntityAlongTheView) {
    World world;
    PostProcessSettings settings;
    settings.depthOfField = true;
    settings.focusDistance = 7;
    settings.focusTarget = " Hero\t";
    // The camera at z = 10 looks down -Z.
    const Mat4 camera = at({0, 0, 10});
    // No entity has the name yet, so the typed distance of 7 stays.
    EXPECT_EQ(PostFXResolver::autoFocused(settings, world, camera), settings);

    Entity first = world.spawn(), second = world.spawn();
    world.add(Name("Hero"), second);
    world.add(Transform({0, 0, 0}), second);
    // The lower slot gets the name in another letter case. It must not match, or the distance
    // would not be measured to the second entity.
    world.add(Name("hero"), first);
    EXPECT_FLOAT_EQ(PostFXResolver::autoFocused(settings, world, camera)->focusDistance, 10);
    // The lower slot wins among equal names; a GlobalTransform is read first.
    world.add(Name("Hero"), first);
    GlobalTransform ahead;
    ahead.matrix = at({3, 4, 5});
    world.add(ahead, first);
    // From z = 10 to z = 5 is 5 along the view. The sideways offset of 3 and 4 doesn't count; the
    // straight distance would be about 7.07.
    EXPECT_FLOAT_EQ(PostFXResolver::autoFocused(settings, world, camera)->focusDistance, 5);
    ahead.matrix = at({0, 0, 15});
    world.add(ahead, first);
    // At z = 15 the entity is behind the camera, which would give -5; the distance is held at 0.1
    // or more.
    EXPECT_FLOAT_EQ(PostFXResolver::autoFocused(settings, world, camera)->focusDistance, 0.1f);
    ahead.matrix = at({0, 0, std::numeric_limits<float>::quiet_NaN()});
    world.add(ahead, first);
    // A NaN position must not reach the settings, so it ends at the same lower limit.
    EXPECT_FLOAT_EQ(PostFXResolver::autoFocused(settings, world, camera)->focusDistance, 0.1f);

    PostProcessSettings off = settings;
    off.depthOfField = false;
    // Without depth of field nothing is measured, and the distance stays at 7 although the target
    // exists.
    EXPECT_EQ(PostFXResolver::autoFocused(off, world, camera), off);
    EXPECT_EQ(PostFXResolver::autoFocused(std::nullopt, world, camera), std::nullopt);

    // resolve focuses the world's settings too.
    world.spawn(settings);
    // The settings come from the world, so no database is needed. The target still has its NaN
    // position, hence 0.1 again.
    EXPECT_FLOAT_EQ(PostFXResolver::resolve(world, Camera(), camera, nullptr)->focusDistance, 0.1f);
}
