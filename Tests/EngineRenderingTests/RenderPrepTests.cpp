/*
 * Checks how RenderPrep::gather turns the mesh renderers of a World into render items, with
 * nothing drawn. Each test registers its string keys, spawns entities, propagates transforms and
 * then gathers, and reads the items by index in spawn order. Both tests keep one RenderPrep over
 * several gathers, since it holds state a later frame depends on, such as the matrices used for
 * motion.
 */
#include "EngineRendering/RenderPrep.h"

#include "EngineAssets/MeshArray.h"
#include "EngineAssets/MeshLOD.h"
#include "EngineAssets/MeshRenderer.h"
#include "EngineScene/JobSystem.h"
#include "EngineScene/Transform.h"
#include "EngineScene/World.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// Mesh ids follow the order of the keys: {"cube", "near", "far"} makes near 1 and far 2, the
// numbers the level-of-detail cases expect, so reordering the keys breaks them. Of the two
// materials, glass is the transparent one.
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
    MeshRenderer glowing(MeshHandle("cube"), MaterialHandle("default"), vec3{1, 0.5f, 0.25f}, 1, false, false);
    glowing.emissiveTint = {2, 1, 0.5f};
    Entity moving = world.spawn(Transform({1, 0, 0}), glowing);
    world.spawn(Transform(), MeshRenderer(MeshHandle("cube"), MaterialHandle("glass")));
    // Neither key is registered, so this entity yields no item, yet both its mesh and its material
    // must be noted as missing.
    world.spawn(Transform(), MeshRenderer(MeshHandle("rock"), MaterialHandle("moss")));
    // The NaN position makes the model matrix non-finite, so gather must leave this entity out and
    // report it.
    Entity broken = world.spawn(Transform({NAN, 0, 0}), MeshRenderer(MeshHandle("cube"), MaterialHandle("default")));
    world.propagateTransforms(JobSystem::shared());
    prep.gather(world);
    ASSERT_EQ(prep.items.size(), 2u);
    const RenderItem& a = prep.items[0];
    EXPECT_EQ(a.instance.color, (vec4{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(a.instance.params, (vec4{0, 1, 0, -0.5f}));
    EXPECT_FALSE(a.castsShadows);
    EXPECT_EQ(a.instance.previousModel, a.instance.model) << "no previous frame";
    EXPECT_TRUE(prep.items[1].transparent);
    EXPECT_EQ(prep.missingMeshKeys, (std::set<std::string>{"rock"}));
    EXPECT_EQ(prep.missingMaterialKeys, (std::set<std::string>{"moss"}));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], broken);

    // A copy, because `a` refers into prep.items, which the next gather fills again.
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
    // The renderer's own mesh is level 0; far takes over past distance 10 and missing past 20.
    MeshLOD lod({MeshHandle("far"), MeshHandle("missing")}, {10, 20}, 0, std::nullopt, {}, std::nullopt);
    Entity detailed = world.spawn(Transform(), MeshRenderer(MeshHandle("near"), MaterialHandle("default")), lod);
    world.propagateTransforms(JobSystem::shared());

    struct Case {
        std::optional<vec3> viewpoint;
        int64_t mesh;
        int64_t level;
    };
    // Distance 30 asks for level 2, whose mesh is unregistered, so level 1 and mesh 2 stay. The
    // last case comes back to 2 and must return to level 0.
    for (const Case& c : {Case{vec3{0, 0, 1}, 1, 0}, Case{vec3{0, 0, 15}, 2, 1}, Case{vec3{0, 0, 30}, 2, 1},
                          Case{vec3{0, 0, 2}, 1, 0}}) {
        prep.lodViewpoint = c.viewpoint;
        prep.gather(world);
        // Three placements plus the detailed entity, which was spawned last and so sits at index
        // 3.
        ASSERT_EQ(prep.items.size(), 4u);
        EXPECT_EQ(prep.items[3].mesh, c.mesh);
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
