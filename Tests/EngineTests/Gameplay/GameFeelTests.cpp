/*
 * Drives a GameFeel directly against a small World, without running the world's own update, to
 * check camera shake and tint flashes. A test sets world.time.unscaledDelta by hand, calls update,
 * then compares the camera's Transform or the renderers' tints with their starting values. Trauma
 * added by shake fades inside update and limits how far the camera strays, while flash multiplies
 * tints at the call and a later update takes the factor off. Restored values are compared for
 * equality, not within a tolerance, so a small drift fails.
 */
#include "Engine/Gameplay/GameFeel.h"
#include "Engine/Gameplay/TintFactors.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarn {
namespace feel_tests {

constexpr double frame = 1.0 / 60.0;

MeshRenderer tinted(vec3 tint) {
    MeshRenderer renderer;
    renderer.tint = tint;
    return renderer;
}

vec3 tintOf(World& world, Entity entity) { return world.get<MeshRenderer>(entity)->tint; }

/// A camera turned a quarter about y, so local and world axes differ.
Entity spawnCamera(World& world) {
    return world.spawn(Transform(vec3(1, 2, 3), Quat(1.5707964f, vec3(0, 1, 0))), Camera());
}

// The angle of the rotation between two unit quaternions, in degrees.
float turnDegrees(const Quat& a, const Quat& b) {
    Quat d = a.inverse() * b;
    // Both signs of a quaternion mean the same rotation, so fabs picks the shorter turn. fmin
    // keeps rounding from pushing w above 1, where acos would give NaN. For w = 0.5 the result is
    // 2 * 60 = 120 degrees.
    return 2 * std::acos(std::fmin(std::fabs(d.vector.w), 1.0f)) * 180.0f / 3.14159265f;
}

TEST(GameFeel, ShakeKeepsTraumaWithinZeroAndOneAndIgnoresNonFiniteAmounts) {
    GameFeel feel;
    // 0.7 + 0.7 = 1.4 stops at 1, so the following -0.7 leaves about 0.3. The -0.5 after that
    // would reach -0.2 and stops at 0.
    feel.shake(0.7f);
    feel.shake(0.7f);
    EXPECT_EQ(feel.trauma(), 1.0f);
    feel.shake(-0.7f);
    EXPECT_NEAR(feel.trauma(), 0.3f, 1e-6f);
    feel.shake(-0.5f);
    EXPECT_EQ(feel.trauma(), 0.0f);
    feel.shake(0.4f);
    feel.shake(std::numeric_limits<float>::quiet_NaN());
    feel.shake(std::numeric_limits<float>::infinity());
    EXPECT_EQ(feel.trauma(), 0.4f);
}

TEST(GameFeel, TheShakeStaysWithinItsBoundOnTheCamerasOwnAxesAndIsUndoneWhenTraumaEnds) {
    World world;
    Entity camera = spawnCamera(world);
    const Transform base = *world.get<Transform>(camera);
    GameFeel feel;
    float largestOffset = 0, largestTurn = 0;
    bool moved = false;
    for (int i = 0; i < 40; ++i) {
        // Only the difference is added because update lets trauma decay; a plain shake(0.5f) each
        // time would climb to 1 and exceed the bounds below.
        feel.shake(0.5f - feel.trauma()); // hold trauma at 0.5
        world.time.unscaledDelta = float(frame);
        feel.update(world);
        const Transform now = *world.get<Transform>(camera);
        // The inverse base rotation brings the world-space offset into the camera's own axes,
        // which are the ones the bound applies to.
        const vec3 local = base.rotation.inverse() * (now.position - base.position);
        for (int axis = 0; axis < 3; ++axis) largestOffset = std::fmax(largestOffset, std::fabs(local[axis]));
        largestTurn = std::fmax(largestTurn, turnDegrees(base.rotation, now.rotation));
        moved = moved || now != base;
        EXPECT_EQ(feel.currentOffset(), now.position - base.position);
    }
    EXPECT_TRUE(moved);
    // Strength is the square of trauma: 0.5 * 0.5 = 0.25, so an axis moves at most 0.12 * 0.25 =
    // 0.03.
    EXPECT_LE(largestOffset, 0.12f * 0.25f + 1e-6f);
    // Three turns of at most 0.625 degrees each.
    EXPECT_LE(largestTurn, std::sqrt(3.0f) * 0.625f + 1e-3f);

    // Let the trauma run out: the camera is back at its base exactly.
    for (int i = 0; i < 60; ++i) {
        // Trauma fades by 1.6 per second, so 0.5 lasts 0.3125 s, about 19 of these 60 frames.
        world.time.unscaledDelta = float(frame);
        feel.update(world);
    }
    EXPECT_EQ(feel.trauma(), 0.0f);
    EXPECT_EQ(*world.get<Transform>(camera), base);
    EXPECT_EQ(feel.currentOffset(), vec3(0, 0, 0));
}

TEST(GameFeel, BelowTheThresholdOrDisabledTheCameraStaysWhileTraumaDecays) {
    World world;
    Entity camera = spawnCamera(world);
    const Transform base = *world.get<Transform>(camera);
    GameFeel feel;
    // The step removes only 0.0001 * 1.6 = 0.00016, so trauma stays near 0.00074. The camera rests
    // because that is under the threshold, not because trauma ran out.
    feel.shake(0.0009f);
    world.time.unscaledDelta = 0.0001f;
    feel.update(world);
    EXPECT_EQ(*world.get<Transform>(camera), base);

    feel.shake(1);
    // Disabling stops the movement but not the decay: trauma capped at 1 loses 0.25 * 1.6 = 0.4
    // and ends at 0.6.
    feel.enabled = false;
    world.time.unscaledDelta = 0.25f;
    feel.update(world);
    EXPECT_NEAR(feel.trauma(), 1 - 0.25f * 1.6f, 1e-5f);
    EXPECT_EQ(*world.get<Transform>(camera), base);
}

TEST(GameFeel, ACameraMovedByOthersKeepsThatMoveAndIsShakenFromIt) {
    World world;
    Entity camera = spawnCamera(world);
    GameFeel feel;
    feel.shake(1);
    world.time.unscaledDelta = float(frame);
    feel.update(world);
    // Another system places the camera after the shake.
    Transform placed(vec3(10, 0, 0));
    // Replaces the shaken Transform, so update must not subtract its earlier offset from the new
    // one, or the camera would drift off the placed position.
    world.add(placed, camera);
    feel.update(world);
    const Transform now = *world.get<Transform>(camera);
    EXPECT_NE(now, placed);
    // Each axis moves at most 0.12 at full trauma, so the longest offset is the diagonal, about
    // 0.208.
    EXPECT_LE(length(now.position - placed.position), std::sqrt(3.0f) * 0.12f);
    // With the shake over, the moved camera is where the other system put it.
    feel.shake(-1);
    feel.update(world);
    EXPECT_EQ(*world.get<Transform>(camera), placed);
}

TEST(GameFeel, AFlashTintsTheWholeSubtreeOnUnscaledTimeAndRestoresTheTintsExactly) {
    World world;
    Entity body = world.spawn(tinted(vec3(0.5f, 1, 1)));
    const vec3 childTints[] = {vec3(1, 0.2f, 0.3f), vec3(0.7f, 0.7f, 0.7f), vec3(2, 1, 0.5f)};
    Entity children[3];
    for (int i = 0; i < 3; ++i) {
        children[i] = world.spawn(tinted(childTints[i]));
        world.setParent(children[i], body);
    }
    // Has no renderer; a flash must pass over it without adding one, which the last check
    // confirms.
    Entity plain = world.spawn();
    world.setParent(plain, children[0]);

    GameFeel feel;
    feel.flash(body, vec3(4, 2, 1), 0.12f, world);
    EXPECT_EQ(tintOf(world, body), vec3(2, 2, 1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tintOf(world, children[i]), childTints[i] * vec3(4, 2, 1));
    // A second flash only extends the first.
    feel.flash(body, vec3(9, 9, 9), 0.1f, world);
    EXPECT_EQ(tintOf(world, body), vec3(2, 2, 1));

    // A hit stop slows the scaled step; the flash counts the unscaled one.
    world.time.delta = 0.1f * 0.02f;
    world.time.unscaledDelta = 0.1f;
    feel.update(world);
    EXPECT_EQ(tintOf(world, body), vec3(2, 2, 1));
    // After the first 0.1 step, 0.02 of the 0.12 remains, so this step ends the flash. If the
    // second flash had added its 0.1, 0.22 would have been counted down and the tint would still
    // be lit here.
    feel.update(world);
    EXPECT_EQ(tintOf(world, body), vec3(0.5f, 1, 1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tintOf(world, children[i]), childTints[i]);
    EXPECT_FALSE(world.has<MeshRenderer>(plain));
}

TEST(GameFeel, FlashesOfNothingDoNothing) {
    World world;
    Entity body = world.spawn(tinted(vec3(1, 1, 1)));
    Entity gone = world.spawn(tinted(vec3(1, 1, 1)));
    world.despawn(gone);
    GameFeel feel;
    // One call for each refused input: zero duration, NaN duration, a factor that is not finite, a
    // dead entity, and a disabled GameFeel.
    feel.flash(body, vec3(3, 3, 3), 0, world);
    feel.flash(body, vec3(3, 3, 3), std::numeric_limits<float>::quiet_NaN(), world);
    feel.flash(body, vec3(std::numeric_limits<float>::infinity(), 1, 1), 1, world);
    feel.flash(gone, vec3(3, 3, 3), 1, world);
    feel.enabled = false;
    feel.flash(body, vec3(3, 3, 3), 1, world);
    EXPECT_EQ(tintOf(world, body), vec3(1, 1, 1));
}

TEST(GameFeel, OverlappingFlashesLeaveTheBaseTintWhicheverEndsLast) {
    // A parent flash started during a child's own flash used to record the
    // flashed tint and leave the child bright for good when it ended last.
    for (bool parentEndsLast : {true, false}) {
        World world;
        Entity parent = world.spawn(tinted(vec3(1, 1, 1)));
        Entity child = world.spawn(tinted(vec3(0.5f, 0.5f, 0.5f)));
        world.setParent(child, parent);
        GameFeel feel;
        feel.flash(child, vec3(2, 2, 2), parentEndsLast ? 0.1f : 0.3f, world);
        feel.flash(parent, vec3(3, 3, 3), parentEndsLast ? 0.3f : 0.1f, world);
        // Both factors apply at once: 0.5 * 2 * 3 = 3.
        EXPECT_EQ(tintOf(world, child), vec3(3, 3, 3));
        world.time.unscaledDelta = 0.2f;
        feel.update(world);
        // The 0.2 step ends the 0.1 flash and leaves 0.1 of the other. The child then shows only
        // the surviving factor: 0.5 * 3 = 1.5 from the parent, or 0.5 * 2 = 1 from its own.
        EXPECT_EQ(tintOf(world, child), parentEndsLast ? vec3(1.5f, 1.5f, 1.5f) : vec3(1, 1, 1));
        feel.update(world);
        EXPECT_EQ(tintOf(world, child), vec3(0.5f, 0.5f, 0.5f)) << parentEndsLast;
        EXPECT_EQ(tintOf(world, parent), vec3(1, 1, 1));
        EXPECT_EQ(tintFactors(world).count(), 0u);
    }
}

TEST(GameFeel, ResetRestoresTintsAndTheCameraAtOnce) {
    World world;
    Entity camera = spawnCamera(world);
    const Transform base = *world.get<Transform>(camera);
    Entity body = world.spawn(tinted(vec3(0.25f, 0.5f, 1)));
    GameFeel feel;
    feel.shake(1);
    // Five seconds far outlast the single frame below, so only reset can bring the tint back.
    feel.flash(body, vec3(4, 4, 4), 5, world);
    world.time.unscaledDelta = float(frame);
    feel.update(world);
    ASSERT_NE(*world.get<Transform>(camera), base);
    feel.reset(world);
    EXPECT_EQ(*world.get<Transform>(camera), base);
    EXPECT_EQ(tintOf(world, body), vec3(0.25f, 0.5f, 1));
    EXPECT_EQ(feel.trauma(), 0.0f);
    EXPECT_EQ(feel.currentOffset(), vec3(0, 0, 0));
}

} // namespace feel_tests
} // namespace quarn
