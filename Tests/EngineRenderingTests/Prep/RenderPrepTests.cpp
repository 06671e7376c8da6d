/*
 * Builds small worlds, runs the gather over them and checks the flat item list it leaves in the
 * prep, along with the skin poses, fur groups and missing keys. Each test registers meshes and
 * materials first, spawns entities, propagates transforms and then gathers, since the gather works
 * from the propagated transforms. Motion, skin palettes and levels of detail depend on earlier
 * gathers of the same prep, so the order of gathers within a test matters. The last two tests of
 * skinning and gathering repeat one scene under different job setups and require exactly equal
 * results.
 */
#include "EngineRendering/Prep/RenderPrep.h"

#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// Ids follow the order of registration from 0, and tests rely on that: with "cube", "near", "far"
// the mesh ids are 0, 1 and 2. Each mesh gets the same unit box, and "glass" is the transparent
// material.
RenderPrep registered(std::initializer_list<const char*> meshKeys) {
    RenderPrep prep;
    for (const char* key : meshKeys) prep.meshes.register_(Bounds({0, 0, 0}, {0.5f, 0.5f, 0.5f}), key);
    prep.materials.register_(MaterialTraits{}, "default");
    prep.materials.register_(MaterialTraits{true, false}, "glass");
    return prep;
}

// Records, motion across frames, missing keys, transparency and the
// non-finite guard.
TEST(RenderPrep, GathersRecordsWithMotionAndMissingKeys) {
    RenderPrep prep = registered({"cube"});
    std::vector<Entity> reported;
    prep.reportNonFinite = [&](Entity e) { reported.push_back(e); };
    World world;
    // The two trailing flags turn off casting and receiving shadows, which is why castsShadows is
    // false and params.x is 0 below.
    MeshRenderer glowing(MeshHandle("cube"), MaterialHandle("default"), vec3{1, 0.5f, 0.25f}, 1, false, false);
    glowing.emissiveTint = {2, 1, 0.5f};
    Entity moving = world.spawn(Transform({1, 0, 0}), glowing);
    world.spawn(Transform(), MeshRenderer(MeshHandle("cube"), MaterialHandle("glass")));
    // Neither key is registered, so this entity gives no item but lands in both missing sets.
    world.spawn(Transform(), MeshRenderer(MeshHandle("rock"), MaterialHandle("moss")));
    Entity broken = world.spawn(Transform({NAN, 0, 0}), MeshRenderer(MeshHandle("cube"), MaterialHandle("default")));
    world.propagateTransforms(JobSystem::shared());
    prep.gather(world);
    // Four entities were spawned; the one with unregistered keys and the one at NaN are left out,
    // so the glass cube moves up to index 1.
    ASSERT_EQ(prep.items.size(), 2u);
    const RenderItem& a = prep.items[0];
    EXPECT_EQ(a.instance.color, (vec4{1, 0.5f, 0.25f, 1}));
    // The last three components hold the emissive tint less one: 2 - 1 = 1, 1 - 1 = 0 and 0.5 - 1
    // = -0.5. A neutral tint therefore gives zeros.
    EXPECT_EQ(a.instance.params, (vec4{0, 1, 0, -0.5f}));
    EXPECT_FALSE(a.castsShadows);
    EXPECT_EQ(a.instance.previousModel, a.instance.model) << "no previous frame";
    EXPECT_TRUE(prep.items[1].transparent);
    EXPECT_EQ(prep.missingMeshKeys, (std::set<std::string>{"rock"}));
    EXPECT_EQ(prep.missingMaterialKeys, (std::set<std::string>{"moss"}));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], broken);

    // Copied by value, because the next gather refills the items and the reference a must not be
    // used after it.
    Mat4 before = a.instance.model;
    world.modify<Transform>(moving, [](Transform& t) { t.position = {2, 0, 0}; });
    world.propagateTransforms(JobSystem::shared());
    prep.gather(world);
    EXPECT_EQ(prep.items[0].instance.previousModel, before);
    prep.motion.reset();
    prep.gather(world);
    EXPECT_EQ(prep.items[0].instance.previousModel, prep.items[0].instance.model) << "a reset forgets motion";
}

// Mesh arrays give one item per placement with the array's params;
// levels of detail follow distance and fall back while a level is missing.
TEST(RenderPrep, ArraysAndLevelsOfDetail) {
    RenderPrep prep = registered({"cube", "near", "far"});
    World world;
    MeshArray array;
    array.countX = 3;
    array.spacing = {2, 0, 0};
    world.spawn(Transform(), MeshRenderer(MeshHandle("cube"), MaterialHandle("default")), array);
    // Level 0 is the renderer's own mesh, level 1 "far" from 10 units and level 2 "missing" from
    // 20. The last is never registered, which forces the fallback.
    MeshLOD lod({MeshHandle("far"), MeshHandle("missing")}, {10, 20}, 0, std::nullopt, {}, std::nullopt);
    Entity detailed = world.spawn(Transform(), MeshRenderer(MeshHandle("near"), MaterialHandle("default")), lod);
    world.propagateTransforms(JobSystem::shared());

    struct Case {
        std::optional<vec3> viewpoint;
        int64_t mesh;
        int64_t level;
    };
    // At 15 units level 1 draws mesh 2. At 30 level 2 is due, but its mesh is missing, so level 1
    // stays. The final case comes close again and must return to level 0, showing that the
    // fallback does not stick.
    for (const Case& c : {Case{vec3{0, 0, 1}, 1, 0}, Case{vec3{0, 0, 15}, 2, 1}, Case{vec3{0, 0, 30}, 2, 1},
                          Case{vec3{0, 0, 2}, 1, 0}}) {
        prep.lodViewpoint = c.viewpoint;
        prep.gather(world);
        // Three copies from the array and one detailed entity, which was spawned second and so
        // sits at index 3.
        ASSERT_EQ(prep.items.size(), 4u);
        EXPECT_EQ(prep.items[3].mesh, c.mesh);
        // The reported level is the one drawn, not the one the distance asked for: 1 at 30 units,
        // not 2.
        EXPECT_EQ(prep.lodLevel(detailed), c.level);
    }
    EXPECT_TRUE(prep.missingMeshKeys.contains("missing"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(prep.items[size_t(i)].entity, prep.items[0].entity);
        EXPECT_EQ(prep.items[size_t(i)].instance.params, (vec4{1, 0, 0, 0}));
    }
    EXPECT_FLOAT_EQ(prep.items[2].bounds.center.x - prep.items[1].bounds.center.x, 2);
}

} // namespace

namespace {

/// A bar of two joints, one metre each, standing on the origin: joint 0
/// moves the lower half, joint 1 the upper half.
struct SkinnedBar {
    // "bar" is the only mesh registered, so its id is 0, the key the constructor uses for its
    // joint boxes.
    RenderPrep prep = registered({"bar"});
    World world;
    Entity root, elbow;

    SkinnedBar() {
        prep.skinnedMeshes[0] = SkinnedMeshInfo({Bounds({0, 0.5f, 0}, {0.1f, 0.5f, 0.1f}),
                                                 Bounds({0, 1.5f, 0}, {0.1f, 0.5f, 0.1f})});
        // Joints are ordinary entities with a transform and no renderer, so they add no items. The
        // pair stands at x = 5, and the elbow is turned 90 degrees about z.
        root = world.spawn(Transform({5, 0, 0}));
        elbow = world.spawn(Transform({5, 1, 0}, Quat(float(M_PI / 2), {0, 0, 1})));
    }
    Entity spawnBar(const vec3& at, bool withSkin = true) {
        Entity e = world.spawn(Transform(at), MeshRenderer(MeshHandle("bar"), MaterialHandle("default")));
        // The second bind matrix lowers the upper half by 1, bringing the elbow to the origin
        // before the joint turns it. Without it the half would swing about the bar's foot.
        if (withSkin) world.add(Skin({root, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), e);
        return e;
    }
    void gather() {
        // Propagation has to come first, or the gather would pose the mesh from where the joints
        // stood before the last change.
        world.propagateTransforms(JobSystem::shared());
        prep.gather(world);
    }
};

// The tolerance is needed because float(M_PI / 2) is not an exact right angle, so a turned box is
// off by a rounding error.
void expectNear(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Skinned items get a pose in item order and the posed box: the upper half
// turned 90 degrees about the elbow reaches to x = -1 in mesh space. A mesh
// entity without a skin poses every joint as the identity; the copies of an
// arrayed one share one pose, each with its own posed box.
TEST(RenderPrep, SkinnedItemsArePosedWithTheirPosedBounds) {
    SkinnedBar bar;
    bar.spawnBar({5, 0, 0});
    bar.spawnBar({0, 0, 0});
    bar.spawnBar({5, 0, 0}, false);
    MeshArray array;
    array.countX = 2;
    bar.world.spawn(Transform(), MeshRenderer(MeshHandle("bar"), MaterialHandle("default")), array);
    // Dropping the joint boxes makes the same entities gather as rigid meshes first; putting them
    // back below must be enough to have them posed.
    bar.prep.skinnedMeshes.erase(0);
    bar.gather();
    ASSERT_EQ(bar.prep.items.size(), 5u);
    for (const RenderItem& item : bar.prep.items) EXPECT_EQ(item.skin, -1) << "no skinned meshes yet";

    bar.prep.skinnedMeshes[0] = SkinnedMeshInfo({Bounds({0, 0.5f, 0}, {0.1f, 0.5f, 0.1f}),
                                                 Bounds({0, 1.5f, 0}, {0.1f, 0.5f, 0.1f})});
    bar.gather();
    const auto& items = bar.prep.items;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].skin, 0);
    EXPECT_EQ(items[1].skin, 1);
    EXPECT_EQ(items[2].skin, 2);
    // Poses are numbered in item order, and the array takes just one: five items, four poses.
    EXPECT_EQ(items[3].skin, 3);
    EXPECT_EQ(items[4].skin, 3) << "an array's copies share the pose";
    ASSERT_EQ(bar.prep.skins.size(), 4u);
    expectNear(items[3].bounds.halfExtent, {0.1f, 1, 0.1f});
    // The spacing was left at its default, which sets the copies 1 apart in x. Sharing a pose must
    // not make them share a box.
    expectNear(items[4].bounds.center - items[3].bounds.center, {1, 0, 0});

    // Mesh space x from -1 (the bent upper half) to 0.1, y from 0 to 1.1.
    expectNear(items[0].bounds.center, {5 - 0.45f, 0.55f, 0});
    // Half of each span: (0.1 + 1) / 2 = 0.55 in x and 1.1 / 2 = 0.55 in y. The centre in x is
    // (0.1 - 1) / 2 = -0.45 from the mesh.
    expectNear(items[0].bounds.halfExtent, {0.55f, 0.55f, 0.1f});
    const SkinPose& pose = bar.prep.skins[0];
    ASSERT_EQ(pose.joints.size(), 2u);
    // The root stands exactly where the mesh does and its bind matrix is the identity, so the
    // joint relative to the mesh is the identity too.
    EXPECT_EQ(pose.joints[0], Mat4::identity);
    EXPECT_EQ(pose.previousJoints, pose.joints) << "no history on the first frame";

    // A mesh elsewhere poses its joints from where they stand in the world.
    expectNear(items[1].bounds.center, {5 - 0.45f, 0.55f, 0});
    // Without a skin: identity palette, the joints' bind boxes.
    EXPECT_EQ(bar.prep.skins[2].joints, (std::vector<Mat4>(2, Mat4::identity)));
    // The two bind boxes cover y from 0 to 2, hence a centre at 1 and a half extent of 1.
    expectNear(items[2].bounds.center, {5, 1, 0});
    expectNear(items[2].bounds.halfExtent, {0.1f, 1, 0.1f});
}

// The previous palette is last frame's for the same entity; a frame off
// screen, a reused slot or a dead joint start over.
TEST(RenderPrep, SkinHistoryAndVanishedJoints) {
    SkinnedBar bar;
    Entity mesh = bar.spawnBar({5, 0, 0});
    bar.gather();
    // A copy is kept because the next gather rebuilds the poses.
    const std::vector<Mat4> first = bar.prep.skins[0].joints;
    // With the elbow straight the palette must differ from the first one and the box goes back to
    // the upright bar.
    bar.world.modify<Transform>(bar.elbow, [](Transform& t) { t.rotation = Quat::identity; });
    bar.gather();
    EXPECT_EQ(bar.prep.skins[0].previousJoints, first);
    EXPECT_NE(bar.prep.skins[0].joints, first);
    expectNear(bar.prep.items[0].bounds.halfExtent, {0.1f, 1, 0.1f});

    // One gather while hidden breaks the history, so when the mesh shows again its previous
    // palette has to equal the current one and no false motion appears.
    bar.world.modify<MeshRenderer>(mesh, [](MeshRenderer& r) { r.isVisible = false; });
    bar.gather();
    EXPECT_TRUE(bar.prep.skins.empty());
    bar.world.modify<MeshRenderer>(mesh, [](MeshRenderer& r) { r.isVisible = true; });
    bar.world.despawn(bar.elbow);
    bar.gather();
    ASSERT_EQ(bar.prep.skins.size(), 1u);
    EXPECT_EQ(bar.prep.skins[0].joints[1], Mat4::identity) << "a despawned joint poses as the identity";
    EXPECT_EQ(bar.prep.skins[0].previousJoints, bar.prep.skins[0].joints) << "hidden last frame";
}

// A joint scaled past the float range poses a box nothing can cull: the
// item and its fur are left out with one report, and the items after it
// keep their skins and fur.
TEST(RenderPrep, ANonFinitePoseLeavesTheItemOut) {
    SkinnedBar bar;
    bar.prep.materials.register_(MaterialTraits(false, false, FurTraits(GroomStyle::shell, {2}, {}, {}, 0.05f, "t")),
                                 "fur");
    // The shell mesh has to be registered, as fur without it appends no items and the test could
    // not tell that the broken bar's fur was dropped.
    bar.prep.meshes.register_(Bounds({0, 1, 0}, {0.1f, 1, 0.1f}), GroomRenderer::meshKey("shell", "t", "bar"));
    std::vector<Entity> reported;
    bar.prep.reportNonFinite = [&](Entity e) { reported.push_back(e); };
    Entity broken = bar.spawnBar({5, 0, 0});
    // The scale itself is finite, but posing overflows: a point at height 1.5 becomes 1.5 * 3e38 =
    // 4.5e38, above the float maximum of about 3.4e38.
    Entity huge = bar.world.spawn(Transform({5, 1, 0}, Quat::identity, vec3(3e38f)));
    bar.world.modify<Skin>(broken, [&](Skin& s) { s.joints[1] = huge; });
    Entity fine = bar.spawnBar({5, 0, 0});
    for (Entity e : {broken, fine}) bar.world.add(GroomRenderer(MaterialHandle("fur")), e);
    bar.gather();
    ASSERT_EQ(bar.prep.items.size(), 4u) << "the fine bar and its two shells and base layer";
    EXPECT_EQ(bar.prep.items[0].entity, fine);
    // The pose index is not renumbered when the item goes: the broken bar was first and holds pose
    // 0, so the fine bar still points at 1.
    EXPECT_EQ(bar.prep.items[0].skin, 1);
    EXPECT_EQ(reported, std::vector<Entity>{broken});
    ASSERT_EQ(bar.prep.furGroups.size(), 1u);
    // Fur groups index the final item list, so the base is 0 and the layers start at 1 once the
    // broken bar is gone.
    EXPECT_EQ(bar.prep.furGroups[0].base, 0);
    EXPECT_EQ(bar.prep.furGroups[0].first, 1);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(bar.prep.items[i].entity, fine);
        EXPECT_EQ(bar.prep.items[i].skin, 1);
    }
}

// Posing on one worker and on all of them gives the same items and poses.
TEST(RenderPrep, SkinPosingIsTheSameOnOneAndOnAllWorkers) {
    auto run = [](JobSystem& jobs) {
        SkinnedBar bar;
        bar.prep.jobs = &jobs;
        for (int i = 0; i < 300; ++i) {
            // Each bar has its own elbow angle, from 0 to 2.99 radians, so a pose written to the
            // wrong slot would show up as a difference.
            Entity joint = bar.world.spawn(Transform({float(i), 1, 0}, Quat(0.01f * float(i), {0, 0, 1})));
            Entity e = bar.world.spawn(Transform({float(i), 0, float(i % 7)}),
                                       MeshRenderer(MeshHandle("bar"), MaterialHandle("default")));
            bar.world.add(Skin({bar.root, joint}, {Mat4::identity, Mat4::translation({0, -1, 0})}), e);
        }
        bar.gather();
        // The second gather gives the poses a previous palette, so the history is compared as
        // well.
        bar.gather();
        // A member of a local object is not moved implicitly on return; without std::move the
        // whole prep would be copied.
        return std::move(bar.prep);
    };
    JobSystem one(1);
    RenderPrep single = run(one);
    RenderPrep all = run(JobSystem::shared());
    ASSERT_EQ(single.items.size(), 300u);
    ASSERT_EQ(all.items.size(), single.items.size());
    for (size_t i = 0; i < single.items.size(); ++i) {
        EXPECT_EQ(all.items[i].skin, single.items[i].skin);
        // Exact equality, with no tolerance: splitting the work must not change the arithmetic for
        // an item.
        EXPECT_EQ(all.items[i].bounds.center, single.items[i].bounds.center);
        EXPECT_EQ(all.items[i].bounds.halfExtent, single.items[i].bounds.halfExtent);
    }
    EXPECT_TRUE(all.skins == single.skins);
}

} // namespace

namespace {

// Gathered in jobs, a world gives the items, poses, fur, reports and
// missing keys of a gather on the calling thread: entities the jobs leave
// over (skins, arrays, levels of detail, fur, missing keys, a non-finite
// box, new entities) land in visiting order among the jobs' items, over
// frames that move, hide, despawn and spawn entities.
TEST(RenderPrep, GatherInJobsMatchesTheSerialGather) {
    struct Run {
        SkinnedBar bar;
        std::vector<Entity> reported;
        std::vector<std::vector<RenderItem>> frames;
        std::vector<std::vector<SkinPose>> poses;
        std::vector<std::vector<FurGroup>> fur;
    };
    auto run = [](int64_t batch, JobSystem& jobs, bool withSpecials) {
        // Held on the heap so that its address stays the same when the pointer is returned; the
        // report callback below keeps a raw pointer to it.
        auto r = std::make_unique<Run>();
        SkinnedBar& bar = r->bar;
        RenderPrep& prep = bar.prep;
        prep.jobs = &jobs;
        // Sets how finely the gather is split: the serial run passes a batch far larger than the
        // world, the other run 16.
        prep.gatherBatch = batch;
        prep.meshes.register_(Bounds({0, 0, 0}, {0.5f, 0.5f, 0.5f}), "cube");
        prep.meshes.register_(Bounds({0, 0, 0}, {0.25f, 0.25f, 0.25f}), "far");
        prep.materials.register_(MaterialTraits(false, false, FurTraits(GroomStyle::shell, {2}, {}, {}, 0.05f, "t")),
                                 "fur");
        prep.meshes.register_(Bounds({0, 0, 0}, {0.5f, 0.5f, 0.5f}), GroomRenderer::meshKey("shell", "t", "cube"));
        prep.reportNonFinite = [run = r.get()](Entity e) { run->reported.push_back(e); };
        prep.lodViewpoint = vec3{0, 0, 0};
        World& world = bar.world;
        std::vector<Entity> spawned;
        for (int i = 0; i < 400; ++i) {
            const vec3 at{float(i % 20), 0, float(i / 20)};
            const char* material = i % 9 == 0 ? "glass" : "default";
            Entity e = world.spawn(Transform(at), MeshRenderer(MeshHandle("cube"), MaterialHandle(material)));
            spawned.push_back(e);
            // Hiding overlaps the special cases below. Entity 122 is both hidden (122 % 13 = 5)
            // and non-finite (122 % 37 = 11).
            if (i % 13 == 5) world.modify<MeshRenderer>(e, [](MeshRenderer& m) { m.isVisible = false; });
            if (!withSpecials) continue;
            // Each of the seven cases hits eleven of the 400 entities, scattered so that special
            // entities fall between plain ones in visiting order.
            switch (i % 37) {
            case 3: world.modify<MeshRenderer>(e, [](MeshRenderer& m) { m.mesh = MeshHandle("rock"); }); break;
            case 7: world.modify<MeshRenderer>(e, [](MeshRenderer& m) { m.material = MaterialHandle("moss"); }); break;
            case 11: world.modify<Transform>(e, [](Transform& t) { t.position.x = NAN; }); break;
            case 17: {
                MeshArray array;
                array.countX = 3;
                array.spacing = {2, 0, 0};
                world.add(array, e);
                break;
            }
            case 19:
                // The switch distance is the entity's own x plus a half, so both levels occur:
                // entity 19 at (19, 0, 0) is nearer than 19.5, while entity 389 at (9, 0, 19) is
                // about 21 away, past its 9.5.
                world.add(MeshLOD({MeshHandle("far")}, {float(i % 20) + 0.5f}, 0, std::nullopt, {}, std::nullopt), e);
                break;
            case 23: world.add(GroomRenderer(MaterialHandle("fur")), e); break;
            case 29:
                world.modify<MeshRenderer>(e, [](MeshRenderer& m) { m.mesh = MeshHandle("bar"); });
                world.add(Skin({bar.root, bar.elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}), e);
                break;
            default: break;
            }
        }
        // Transforms without renderers: the renderers drive the walk.
        for (int i = 0; i < 50; ++i) world.spawn(Transform({0, float(i), 0}));
        // Stores copies, since the next gather overwrites the prep's lists.
        auto record = [&] {
            bar.gather();
            r->frames.push_back(prep.items);
            r->poses.push_back(prep.skins);
            r->fur.push_back(prep.furGroups);
        };
        record();
        for (size_t i = 0; i < spawned.size(); i += 3)
            world.modify<Transform>(spawned[i], [](Transform& t) { t.position.y += 1; });
        record();
        // Removes 40 entities and then adds 30, so the last frame mixes entities with history and
        // ones without.
        for (size_t i = 1; i < spawned.size(); i += 10) world.despawn(spawned[i]);
        for (int i = 0; i < 30; ++i)
            world.spawn(Transform({float(i), 2, 0}), MeshRenderer(MeshHandle("cube"), MaterialHandle("default")));
        record();
        return r;
    };
    auto same = [](const RenderItem& a, const RenderItem& b) {
        return a.entity == b.entity && a.mesh == b.mesh && a.material == b.material && a.skin == b.skin &&
               a.bounds == b.bounds && a.castsShadows == b.castsShadows && a.transparent == b.transparent &&
               a.alphaTested == b.alphaTested && a.instance == b.instance;
    };
    // The plain world goes first, so a failure there points at the jobs' own items rather than at
    // the merging of deferred ones.
    for (bool withSpecials : {false, true}) {
        SCOPED_TRACE(withSpecials ? "with deferred entities" : "plain entities only");
        JobSystem one(1);
        auto serial = run(1 << 30, one, withSpecials);
        auto jobs = run(16, JobSystem::shared(), withSpecials);
        ASSERT_EQ(jobs->frames.size(), serial->frames.size());
        for (size_t f = 0; f < serial->frames.size(); ++f) {
            const auto& expected = serial->frames[f];
            const auto& got = jobs->frames[f];
            // Stops here on a mismatch, as the loop below indexes both lists by the same i.
            ASSERT_EQ(got.size(), expected.size()) << "frame " << f;
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_TRUE(same(got[i], expected[i])) << "frame " << f << " item " << i;
            EXPECT_TRUE(jobs->poses[f] == serial->poses[f]) << "frame " << f;
            EXPECT_EQ(jobs->fur[f], serial->fur[f]) << "frame " << f;
        }
        // Vectors are compared in order, so the reports must also arrive in the same sequence, not
        // just name the same entities.
        EXPECT_EQ(jobs->reported, serial->reported);
        EXPECT_EQ(jobs->bar.prep.missingKeys, serial->bar.prep.missingKeys);
        EXPECT_EQ(jobs->bar.prep.lodLevels.size(), serial->bar.prep.lodLevels.size());
        // Guards against an empty comparison: two runs that both lost their reports, poses or fur
        // would otherwise agree.
        if (withSpecials) {
            EXPECT_FALSE(serial->reported.empty());
            EXPECT_FALSE(serial->poses.back().empty());
            EXPECT_FALSE(serial->fur.back().empty());
            EXPECT_TRUE(serial->bar.prep.missingKeys.contains("moss"));
        }
    }
}

} // namespace
