// Fur layers in render preparation: the items each fur level appends over
// its base item, and the springs that make them trail behind its motion.
#include "EngineRendering/Prep/RenderPrep.h"

#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

const std::string shellKey = GroomRenderer::meshKey("shell", "t", "ball");

RenderPrep furred(const FurTraits& fur, bool cardsRegistered) {
    RenderPrep prep;
    prep.meshes.register_(Bounds({0, 0, 0}, {0.5f, 0.5f, 0.5f}), "ball");
    prep.meshes.register_(Bounds({0, 0, 0}, {0.5f, 0.5f, 0.5f}), shellKey);
    if (cardsRegistered) prep.meshes.register_(Bounds({0, 0, 0}, {0.5f, 0.5f, 0.5f}), GroomRenderer::meshKey("cards2", "t", "ball"));
    prep.materials.register_(MaterialTraits{}, "skin");
    prep.materials.register_(MaterialTraits(false, false, fur), "fur");
    prep.materials.register_(MaterialTraits{}, "plain");
    return prep;
}

// Shells outermost first then the base layer; cards only when their mesh is
// registered; a level past the last draws only the base layer.
TEST(RenderPrepFur, LayersPerLevel) {
    struct Case {
        const char* name;
        GroomStyle style;
        std::vector<int64_t> shells;
        float viewDistance;
        bool cardsRegistered;
        std::vector<float> fractions;
        int64_t cardsAt; // index of the card item, −1 without
    };
    const std::vector<Case> cases{
        {"shells at level 1", GroomStyle::shell, {8, 4}, 4, false, {1, 0.75f, 0.5f, 0.25f, 0}, -1},
        {"an empty shell level", GroomStyle::shell, {0, 4}, 1, false, {1, 0}, -1},
        {"beyond the last level", GroomStyle::shell, {8, 4}, 10, false, {0}, -1},
        {"cards at level 2", GroomStyle::cards, {}, 10, true, {0, 1}, 1},
        {"cards not built", GroomStyle::cards, {}, 10, false, {0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FurTraits fur(c.style, c.shells, {1, 0.5f, 0.25f}, {2, 5}, 0.04f, "t");
        RenderPrep prep = furred(fur, c.cardsRegistered);
        prep.lodViewpoint = vec3{0, 0, c.viewDistance + 0.5f};
        World world;
        MeshRenderer base(MeshHandle("ball"), MaterialHandle("skin"));
        base.receivesShadows = true;
        Entity e = world.spawn(Transform({0, 0, 0}, Quat::identity, vec3{2, 1, 1}), base,
                               GroomRenderer(MaterialHandle("fur"), {0.5f, 0.25f, 1}));
        world.propagateTransforms(JobSystem::shared());
        prep.gather(world);
        ASSERT_EQ(prep.items.size(), 1 + c.fractions.size());
        ASSERT_EQ(prep.furGroups.size(), 1u);
        EXPECT_EQ(prep.furGroups[0], (FurGroup{0, 1, int64_t(c.fractions.size()), 2 * 0.04f * 1.5f}));
        const RenderItem& b = prep.items[0];
        for (size_t i = 0; i < c.fractions.size(); ++i) {
            const RenderItem& item = prep.items[1 + i];
            EXPECT_FLOAT_EQ(item.instance.params.y, c.fractions[i]) << i;
            EXPECT_EQ(item.mesh, *prep.meshes.id(int64_t(i) == c.cardsAt ? GroomRenderer::meshKey("cards2", "t", "ball")
                                                                         : shellKey));
            EXPECT_EQ(item.material, *prep.materials.id("fur"));
            EXPECT_EQ(item.entity, e);
            EXPECT_EQ(item.instance.model, b.instance.model);
            EXPECT_EQ(item.instance.color, (vec4{0.5f, 0.25f, 1, 1}));
            EXPECT_EQ(item.instance.params.x, 1) << "both receive shadows";
            EXPECT_EQ(item.bounds.halfExtent, b.bounds.halfExtent + vec3(0.12f));
            EXPECT_FALSE(item.castsShadows || item.transparent || item.alphaTested);
        }
    }
}

// Nothing is appended without a registered fur material or its shell mesh;
// only a named, unregistered groom is missing.
TEST(RenderPrepFur, NothingWithoutMaterialFurOrShellMesh) {
    FurTraits fur(GroomStyle::shell, {4}, {}, {}, 0.03f, "t");
    struct Case {
        const char* groom;
        bool visible;
        bool shellRegistered;
        std::set<std::string> missing;
    };
    for (const Case& c : {Case{"", true, true, {}}, Case{"unknown", true, true, {"unknown"}},
                          Case{"plain", true, true, {}}, Case{"fur", false, true, {}}, Case{"fur", true, false, {}}}) {
        SCOPED_TRACE(std::string(c.groom) + (c.visible ? "" : " hidden") + (c.shellRegistered ? "" : " unbuilt"));
        RenderPrep prep = furred(fur, false);
        if (!c.shellRegistered) prep.meshes.remove(shellKey);
        World world;
        world.spawn(Transform(), MeshRenderer(MeshHandle("ball"), MaterialHandle("skin")),
                    GroomRenderer(MaterialHandle(c.groom), vec3(1), true, c.visible));
        world.propagateTransforms(JobSystem::shared());
        prep.gather(world);
        EXPECT_EQ(prep.items.size(), 1u);
        EXPECT_TRUE(prep.furGroups.empty());
        EXPECT_EQ(prep.missingKeys, c.missing);
        EXPECT_EQ(prep.missingMaterialKeys, c.missing);
    }
}

// The first frame records the anchor; steady motion settles 0.06 s behind
// it, the lag clipped to the fur's reach; spring state goes with the fur.
TEST(RenderPrepFur, SpringsTrailTheMotion) {
    FurTraits fur(GroomStyle::shell, {2}, {}, {}, 0.1f, "t");
    struct Case {
        float speed;
        float settled;
    };
    const float limit = 0.6f * 0.1f * 1.5f;
    for (const Case& c : {Case{0.5f, -0.03f}, Case{5, -limit}, Case{0, 0}}) {
        SCOPED_TRACE(c.speed);
        RenderPrep prep = furred(fur, false);
        World world;
        Entity e = world.spawn(Transform(), MeshRenderer(MeshHandle("ball"), MaterialHandle("skin")),
                               GroomRenderer(MaterialHandle("fur")));
        for (int frame = 0; frame < 120; ++frame) {
            prep.furTime = float(frame) / 60;
            world.modify<Transform>(e, [&](Transform& t) { t.position = {c.speed * prep.furTime, 0, 0}; });
            world.propagateTransforms(JobSystem::shared());
            prep.gather(world);
            ASSERT_EQ(prep.items.size(), 4u);
            if (frame == 0) {
                EXPECT_EQ(prep.items[1].instance.params.z, 0) << "the first frame only records the anchor";
            }
        }
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_NEAR(prep.items[i].instance.params.z, c.settled, 0.0005f);
            EXPECT_EQ(prep.items[i].instance.params.w, 0);
        }
        ASSERT_EQ(prep.furSpringState.size(), 1u);
        EXPECT_EQ(prep.furSpringState.at(e).springs.size(), 1u);
        EXPECT_FLOAT_EQ(prep.furSpringState.at(e).time, prep.furTime);

        world.modify<GroomRenderer>(e, [](GroomRenderer& g) { g.isVisible = false; });
        prep.gather(world);
        EXPECT_TRUE(prep.furSpringState.empty()) << "no fur this gather drops every spring";
    }
}

// Entities that stop drawing fur are pruned once the state outgrows the
// groups; a second gather in one frame keeps the springs at rest.
TEST(RenderPrepFur, SpringStateIsPruned) {
    FurTraits fur(GroomStyle::shell, {1}, {}, {}, 0.1f, "t");
    RenderPrep prep = furred(fur, false);
    World world;
    std::vector<Entity> entities;
    for (int i = 0; i < 40; ++i)
        entities.push_back(world.spawn(Transform({float(i), 0, 0}), MeshRenderer(MeshHandle("ball"), MaterialHandle("skin")),
                                       GroomRenderer(MaterialHandle("fur"))));
    world.propagateTransforms(JobSystem::shared());
    prep.gather(world);
    EXPECT_EQ(prep.furSpringState.size(), 40u);
    for (size_t i = 1; i < 40; ++i) world.modify<GroomRenderer>(entities[i], [](GroomRenderer& g) { g.isVisible = false; });
    prep.gather(world);
    EXPECT_EQ(prep.furSpringState.size(), 1u) << "40 entries are more than 2 × 1 + 32";
    EXPECT_TRUE(prep.furSpringState.contains(entities[0]));
    int64_t frame = prep.furFrame;
    prep.gather(world);
    EXPECT_EQ(prep.furFrame, frame + 1);
    EXPECT_EQ(prep.items[1].instance.params.z, 0) << "dt 0 only records the anchor";
}

// Skinned fur keeps a spring per posed joint, at most 128 of a 200-joint
// pose, each anchored at its joint box's posed centre (the origin without
// a box). When the mesh moves but its skeleton stays, the joints the
// skeleton places keep their world anchors and rest, while the joints
// posed as the identity travel with the mesh and trail it.
TEST(RenderPrepFur, SkinnedFurTrailsPerJoint) {
    FurTraits fur(GroomStyle::shell, {2}, {}, {}, 0.1f, "t");
    RenderPrep prep = furred(fur, false);
    std::vector<std::optional<Bounds>> boxes(200);
    boxes[0] = Bounds({0, 0.5f, 0}, {0.1f, 0.5f, 0.1f});
    boxes[1] = Bounds({0, 1.5f, 0}, {0.1f, 0.5f, 0.1f});
    boxes[3] = Bounds({0, 0, 2}, {0.1f, 0.1f, 0.1f});
    boxes[199] = Bounds({0, 0, 9}, {0.1f, 0.1f, 0.1f});
    const int64_t ball = *prep.meshes.id("ball");
    prep.skinnedMeshes[ball] = SkinnedMeshInfo(boxes);

    World world;
    Entity root = world.spawn(Transform({5, 0, 0}));
    Entity elbow = world.spawn(Transform({5, 1, 0}, Quat(float(M_PI / 2), {0, 0, 1})));
    Entity e = world.spawn(Transform({5, 0, 0}), MeshRenderer(MeshHandle("ball"), MaterialHandle("skin")),
                           GroomRenderer(MaterialHandle("fur")), Skin({root, elbow}, {Mat4::identity, Mat4::translation({0, -1, 0})}));
    auto gather = [&] {
        world.propagateTransforms(JobSystem::shared());
        prep.gather(world);
    };
    gather();
    ASSERT_EQ(prep.items.size(), 4u);
    for (const RenderItem& item : prep.items) EXPECT_EQ(item.skin, 0);
    ASSERT_EQ(prep.skins.at(0).joints.size(), 200u);
    const std::vector<FurSpring>& springs = prep.furSpringState.at(e).springs;
    ASSERT_EQ(springs.size(), 128u) << "joints past the 128 spring slots have none";
    struct Anchor {
        size_t joint;
        vec3 world;
    };
    // Joint 1 turns its box centre 90 degrees about the elbow; joints past the
    // skin's two pose as the identity; joint 2 has no box.
    for (const Anchor& a : {Anchor{0, {5, 0.5f, 0}}, Anchor{1, {4.5f, 1, 0}}, Anchor{2, {5, 0, 0}}, Anchor{3, {5, 0, 2}}}) {
        SCOPED_TRACE(a.joint);
        ASSERT_TRUE(springs[a.joint].lastPosition);
        EXPECT_NEAR(springs[a.joint].lastPosition->x, a.world.x, 1e-5f);
        EXPECT_NEAR(springs[a.joint].lastPosition->y, a.world.y, 1e-5f);
        EXPECT_NEAR(springs[a.joint].lastPosition->z, a.world.z, 1e-5f);
    }
    ASSERT_EQ(prep.furSkinSprings.size(), 1u);
    EXPECT_EQ(prep.furSkinSprings.at(0), std::vector<vec4>(128, vec4(0, 0, 0, 0))) << "the first frame records only";

    const float speed = 0.5f;
    for (int frame = 1; frame < 120; ++frame) {
        prep.furTime = float(frame) / 60;
        world.modify<Transform>(e, [&](Transform& t) { t.position = {5 + speed * prep.furTime, 0, 0}; });
        gather();
    }
    const std::vector<vec4>& offsets = prep.furSkinSprings.at(0);
    ASSERT_EQ(offsets.size(), 128u);
    for (size_t j = 0; j < 128; ++j) {
        SCOPED_TRACE(j);
        const vec3& offset = prep.furSpringState.at(e).springs[j].offset;
        EXPECT_EQ(offsets[j], vec4(offset.x, offset.y, offset.z, 0));
        EXPECT_NEAR(offset.x, j < 2 ? 0 : -0.06f * speed, 0.0005f);
        EXPECT_NEAR(offset.y, 0, 1e-6f);
    }
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(prep.items[i].instance.params.z, 0) << "skinned fur trails by joint only";

    // A mesh of another joint count starts its springs over.
    prep.skinnedMeshes[ball] = SkinnedMeshInfo(std::vector<std::optional<Bounds>>(3));
    prep.furTime += 1.0f / 60;
    gather();
    EXPECT_EQ(prep.furSpringState.at(e).springs.size(), 3u);
    EXPECT_EQ(prep.furSkinSprings.at(0), std::vector<vec4>(3, vec4(0, 0, 0, 0)));
}

} // namespace
