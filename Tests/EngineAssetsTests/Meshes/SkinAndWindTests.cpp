/*
 * Checks how plants sway in the wind and how skinned meshes get their joint matrices. The wind
 * tests go from cleaned-up settings to the offset of a single vertex, which depends on time and on
 * where the plant stands. The skin tests follow a pose along its path: a palette from the joints'
 * world matrices, bounds around the posed joints, the packed uniform block, and the history that
 * supplies last frame's palette. The last test draws a skeleton from a small world, whose
 * transforms must be propagated first.
 */
#include "EngineAssets/Components/Wind.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace quarn;

namespace {

const float quietNaN = std::numeric_limits<float>::quiet_NaN();
const float positiveInfinity = std::numeric_limits<float>::infinity();

void expectNearLanes(vec3 a, vec3 b, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "lane " << i;
}

} // namespace

TEST(Wind, EffectiveValuesAndPackedVectors) {
    // The height lane is dropped before normalising. A purely vertical wind has no direction left
    // and falls back to +x, as does one with a NaN lane below.
    EXPECT_EQ(Wind(vec3(0, 5, 0), 1, 1).horizontalDirection(), vec2(1, 0));
    EXPECT_EQ(Wind(vec3(3, 0, 4), 1, 1).horizontalDirection(), vec2(0.6f, 0.8f));
    EXPECT_EQ(Wind(vec3(quietNaN, 0, 1), 1, 1).horizontalDirection(), vec2(1, 0));
    struct Case {
        float raw, strength, gustiness;
    };
    // Strength is held to 0 … 10 and gustiness to 0 … 1, so a raw 15 becomes 10 and 1. NaN and
    // infinity give 0 and not the upper limit.
    const Case cases[] = {{-1, 0, 0}, {quietNaN, 0, 0}, {positiveInfinity, 0, 0}, {15, 10, 1}, {2, 2, 1}, {0.25f, 0.25f, 0.25f}};
    for (const Case& c : cases) {
        Wind w(vec3(1, 0, 0), c.raw, c.raw);
        EXPECT_EQ(w.effectiveStrength(), c.strength) << c.raw;
        EXPECT_EQ(w.effectiveGustiness(), c.gustiness) << c.raw;
    }

    MaterialWind m;
    // An up vector of zero length cannot be normalised and is replaced by +y.
    m.up = vec3(0);
    EXPECT_EQ(m.axisVector(), vec4(0, 1, 0, 1));
    // A plant this low gets bend 0 in the fourth lane.
    m.height = 0.005f;
    EXPECT_EQ(m.axisVector().w, 0);
    m.height = 2;
    // Bend is limited to 2, just as flutter below is limited to 4.
    m.bend = 9;
    EXPECT_EQ(m.axisVector().w, 2);
    // One infinite lane discards the whole origin, so x becomes 0 as well, while the flutter in
    // the fourth lane is kept.
    m.origin = vec3(1, positiveInfinity, 0);
    m.flutter = 9;
    EXPECT_EQ(m.plantVector(), vec4(0, 0, 0, 4));
    m.flutter = quietNaN;
    m.origin = vec3(1, 2, 3);
    EXPECT_EQ(m.plantVector(), vec4(1, 2, 3, 0));
}

TEST(Wind, SwayOverATable) {
    const MaterialWind plant(1, 1, 2, vec3(0, 0, 0), vec3(0, 1, 0));
    const Wind breeze(vec3(1, 0, 0.35f), 1, 0.5f);
    const vec3 tip(0.1f, 1.5f, 0.2f);

    // Still without wind, at the root and below it; flutter without bend on a tiny plant.
    EXPECT_EQ(WindSway::offset(tip, plant, Wind(vec3(1, 0, 0), 0, 1), Mat4::identity, 3), vec3(0));
    EXPECT_EQ(WindSway::offset(tip, plant, Wind(vec3(1, 0, 0), quietNaN, 1), Mat4::identity, 3), vec3(0));
    // Several times are tried because a swinging offset could pass through zero at a single one.
    for (float t : {0.0f, 1.3f, 7.9f}) {
        EXPECT_EQ(WindSway::offset(vec3(0), plant, breeze, Mat4::identity, t), vec3(0)) << t;
        EXPECT_EQ(WindSway::offset(vec3(0.3f, -1, 0), plant, breeze, Mat4::identity, t), vec3(0)) << t;
    }
    MaterialWind tiny = plant;
    // At this height the bend vanishes, as maxBend(1, 0.01f, breeze) below confirms, so whatever
    // offset remains is flutter.
    tiny.height = 0.01f;
    tiny.flutter = 4;
    vec3 flutterOnly = WindSway::offset(tip, tiny, breeze, Mat4::identity, 1);
    EXPECT_NE(flutterOnly, vec3(0));
    EXPECT_LT(length(flutterOnly), 0.02f * 1.5f * 4 * 1.6f);

    // Bend leans with the wind and never beyond the bound.
    vec3 bent = WindSway::offset(vec3(0, 2, 0), plant, breeze, Mat4::identity, 2.5f);
    EXPECT_GT(bent.x, 0);
    EXPECT_LT(bent.y, 0.1f);
    // maxBend bounds the bend alone; the extra 0.2 leaves room for the flutter on top.
    EXPECT_LE(std::hypot(bent.x, bent.z), WindSway::maxBend(2, 2, breeze) + 0.2f);
    EXPECT_EQ(WindSway::maxBend(1, 0.01f, breeze), 0);
    EXPECT_FLOAT_EQ(WindSway::maxBend(2, 2, breeze), 0.06f * 1 * 1.5f * 4 / 2);

    // Phase by world position: the same plant elsewhere sways differently.
    vec3 here = WindSway::offset(tip, plant, breeze, Mat4::translation({0, 0, 0}), 1);
    // Only the world matrix differs from the line before. A phase taken from the mesh position
    // alone would make neighbouring plants move in step.
    vec3 there = WindSway::offset(tip, plant, breeze, Mat4::translation({7, 0, -3}), 1);
    EXPECT_NE(here, there);

    // A plant turned about Y bends along the same world direction (flutter
    // off: its direction is the mesh's own).
    MaterialWind stiff = plant;
    stiff.flutter = 0;
    Mat4 turned = Mat4::rotation(1.1f, vec3(0, 1, 0));
    vec3 straight = WindSway::offset(vec3(0, 2, 0), stiff, breeze, Mat4::identity, 2.5f);
    vec3 local = WindSway::offset(vec3(0, 2, 0), stiff, breeze, turned, 2.5f);
    // Without this check, two zero offsets would pass the comparison below.
    EXPECT_GT(length(straight), 0.01f);
    // The offset comes back in the mesh's own space, so it has to be turned into the world before
    // comparing. The fourth lane is 0 because it is a direction and must not be translated.
    expectNearLanes((turned * vec4(local, 0)).xyz(), straight, 1e-5f);
}

TEST(SkinPose, PaletteUsesJointsBindsAndTheMeshInverse) {
    // Without a skin the palette still has the requested number of entries, all identity.
    EXPECT_EQ(SkinPose::palette(nullptr, Mat4::identity, 3, [](Entity) { return std::optional<Mat4>(); }),
              std::vector<Mat4>(3, Mat4::identity));

    const Mat4 mesh = Mat4::translation({0, 10, 0});
    Skin skin({Entity(1, 0), Entity(2, 0), Entity(3, 0), Entity(4, 0), Entity(5, 0)},
              {Mat4::translation({-1, 0, 0}), Mat4::translation({-2, 0, 0})});
    std::map<uint32_t, Mat4> worlds{{1, Mat4::translation({1, 10, 0})}, {2, Mat4::translation({2, 12, 0})},
                                    {3, Mat4::translation({0, 13, 0})}};
    auto lookup = [&](Entity e) -> std::optional<Mat4> {
        auto it = worlds.find(e.index);
        return it == worlds.end() ? std::nullopt : std::optional(it->second);
    };
    // An entry is the inverse of the mesh matrix times the joint's world matrix times its bind
    // matrix. For the second joint that is (0, −10, 0) + (2, 12, 0) + (−2, 0, 0) = (0, 2, 0). The
    // skin's fifth joint lies beyond the count of 4 and is left out.
    std::vector<Mat4> palette = SkinPose::palette(&skin, mesh, 4, lookup);
    ASSERT_EQ(palette.size(), 4u);
    EXPECT_EQ(palette[0], Mat4::identity);                    // bound where it stands
    EXPECT_EQ(palette[1], Mat4::translation({0, 2, 0}));      // moved up by 2
    EXPECT_EQ(palette[2], Mat4::translation({0, 3, 0}));      // no bind matrix: identity
    EXPECT_EQ(palette[3], Mat4::identity);                    // joint is gone
    EXPECT_EQ(SkinPose::palette(&skin, mesh, 0, lookup).size(), 0u);
}

TEST(SkinPose, BoundsEncloseThePosedJoints) {
    std::vector<std::optional<Bounds>> joints{Bounds(vec3(0), vec3(1)), std::nullopt, Bounds(vec3(5), vec3(1))};
    // When no joint has bounds there is no box at all, rather than an empty one at the origin.
    EXPECT_FALSE(SkinPose::bounds({std::nullopt, std::nullopt}, {Mat4::identity, Mat4::identity}));
    // The third joint has no palette entry and is ignored.
    EXPECT_EQ(SkinPose::bounds(joints, {Mat4::translation({0, 2, 0}), Mat4::identity}),
              Bounds(vec3(0, 2, 0), vec3(1)));
    // The first joint spans −1 … 1, and the scaled third one 8 … 12. Together that is −1 … 12, so
    // centre 5.5 and half 6.5.
    EXPECT_EQ(SkinPose::bounds(joints, {Mat4::identity, Mat4::identity, Mat4::scale({2, 2, 2})}),
              Bounds(vec3(5.5f), vec3(6.5f)));
}

TEST(SkinPose, UniformBlockRows) {
    struct Material {
        vec4 color;
        vec4 extra[2];
    };
    Material material{vec4(1, 2, 3, 4), {vec4(5), vec4(6)}};
    Mat4 joint = Mat4(vec4(1, 2, 3, 0), vec4(4, 5, 6, 0), vec4(7, 8, 9, 0), vec4(10, 11, 12, 1));
    // 200 joints exceed the 128 that the block holds, and only 10 previous ones fall short of it,
    // so both the cut and the filling are covered.
    std::vector<Mat4> current(200, joint), previous(10, Mat4::translation({0, 1, 0}));
    SkinPose pose(current, previous);
    std::vector<vec4> block(3, vec4(99));
    SkinPose::uniformBlock(&material, &pose, block);
    // Eight rows for the material, then 3 rows for each of 128 joints, once for the current and
    // once for the previous pose: 8 + 384 + 384 = 776.
    ASSERT_EQ(block.size(), 776u);
    EXPECT_EQ(block[0], vec4(1, 2, 3, 4));
    EXPECT_EQ(block[2], vec4(6));
    EXPECT_EQ(block[3], vec4(0));
    // A joint is stored as three rows, while Mat4 is given by columns. The first row gathers the x
    // lanes 1, 4, 7 and 10, with the translation last; the constant fourth row is dropped.
    EXPECT_EQ(block[8], vec4(1, 4, 7, 10));
    EXPECT_EQ(block[9], vec4(2, 5, 8, 11));
    EXPECT_EQ(block[10], vec4(3, 6, 9, 12));
    EXPECT_EQ(block[8 + 3 * 127 + 2], vec4(3, 6, 9, 12));
    // The previous pose starts at 8 + 384 = 392.
    EXPECT_EQ(block[392], vec4(1, 0, 0, 0));
    EXPECT_EQ(block[393], vec4(0, 1, 0, 1));
    EXPECT_EQ(block[392 + 3 * 10 + 1], vec4(0, 1, 0, 0)); // identity past the pose

    // Reused in place: no material and no pose rewrite everything.
    const vec4* storage = block.data();
    SkinPose::uniformBlock(nullptr, nullptr, block);
    // The size has not changed, so the block keeps its memory, and stale rows must be overwritten
    // instead of relying on fresh storage.
    EXPECT_EQ(block.data(), storage);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(block[i], vec4(0));
    EXPECT_EQ(block[9], vec4(0, 1, 0, 0));
    EXPECT_EQ(block[775], vec4(0, 0, 1, 0));
}

TEST(SkinHistory, PreviousPaletteRules) {
    SkinHistory history;
    const Entity e(5, 1);
    const std::vector<Mat4> a{Mat4::translation({1, 0, 0})}, b{Mat4::translation({2, 0, 0})};
    EXPECT_EQ(history.previousJoints(e, a, 10), a);           // first frame
    // Slots are indexed by the entity's index, so index 5 needs at least 6.
    EXPECT_GE(history.slots.size(), 6u);
    EXPECT_EQ(history.previousJoints(e, b, 11), a);           // consecutive
    // The stored palette is from frame 11, not 12. It is too old to describe the last frame's
    // motion, so the current one is returned and the joints count as at rest.
    EXPECT_EQ(history.previousJoints(e, a, 13), a);           // skipped a frame
    // The index is the same but the generation is 2, so the stored palette belongs to another
    // entity.
    EXPECT_EQ(history.previousJoints(Entity(5, 2), b, 14), b); // reused slot
    EXPECT_EQ(history.previousJoints(Entity(5, 2), {}, 15), std::vector<Mat4>{}); // joint count changed
    // Subtracting one from this frame number would overflow, so the test for consecutive frames
    // has to manage without it.
    EXPECT_EQ(history.previousJoints(Entity(5, 2), a, std::numeric_limits<int64_t>::min()), a);

    size_t before = history.slots.size();
    // The index is one past the last slot, yet the table at least doubles, which keeps rising
    // indices from reallocating it each time.
    history.previousJoints(Entity(uint32_t(before), 0), a, 1);
    EXPECT_GE(history.slots.size(), 2 * before);
}

TEST(SkinSkeletons, BonesJoinJointsOfTheSameSkin) {
    World world;
    Entity root = world.spawn(Transform(vec3(0, 0, 0)));
    Entity mid = world.spawn(Transform(vec3(0, 1, 0)));
    Entity tip = world.spawn(Transform(vec3(0, 1, 0)));
    Entity outsider = world.spawn(Transform(vec3(5, 0, 0)));
    Entity stray = world.spawn(Transform(vec3(0, 1, 0)));
    world.setParent(mid, root);
    world.setParent(tip, mid);
    world.setParent(stray, outsider);
    // The skin lists stray but not its parent, and its last joint names an entity that was never
    // spawned.
    world.spawn(Skin({root, mid, tip, stray, Entity(999, 0)}, {}));
    world.propagateTransforms(JobSystem::shared());

    DebugDraw draw;
    drawSkeletons(world, draw, vec4(1, 0, 0, 1), 0.1f, DebugDraw::Style::default_());
    // Four joints with transforms: four crosses of three lines; bones root-mid and mid-tip.
    EXPECT_EQ(draw.segmentCount(), 4 * 3 + 2);
}
