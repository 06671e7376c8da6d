/*
 * Runs a CameraRig in a bare World and checks the pose, shake and screen maths it yields. Each
 * test builds its own world and rig from the tuning in isoTuning, then calls update with the last
 * argument true, which puts the eye at its resting place at once. Later calls are judged against
 * that known pose.
 */
#include "Duskmere/Shell/CameraRig.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>

namespace duskmere {
namespace {

using quarn::vec3;

Tuning isoTuning() {
    Tuning t;
    t.camera.fovVerticalDeg = 35;
    t.camera.yawDeg = 45;
    t.camera.pitchDeg = 35;
    t.camera.distanceM = 24;
    t.camera.followLerpPerS = 8;
    t.camera.shake.decayPerS = 2;
    return t;
}

void expectNear(const vec3& a, const vec3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(CameraRig, SpawnsTheIsoCameraAndSnapsAlongTheIsometricDirection) {
    quarn::World world;
    const Tuning tuning = isoTuning();
    CameraRig rig(world, tuning);
    EXPECT_EQ(world.get<quarn::Name>(rig.entity)->value, "Iso Camera");
    const quarn::Camera camera = *world.get<quarn::Camera>(rig.entity);
    // The tuning gives degrees and the component holds radians: 35 * pi / 180 = 0.6108652.
    EXPECT_NEAR(camera.fovY, 0.6108652f, 1e-6);
    EXPECT_EQ(camera.postFX, "Looks/IsoLook.postfx");
    EXPECT_EQ(camera.near, 0.5f);

    const vec3 target{3, 0, -2};
    rig.update(target, 123.0f, tuning, std::nullopt, true);
    // With yaw 45 and pitch 35 the direction is (cos35 * sin45, sin35, cos35 * cos45). Times 24 m,
    // from (3, 0, -2), the eye lands near (16.90, 13.77, 11.90).
    expectNear(rig.eye, target + vec3(0.579228f, 0.573576f, 0.579228f) * 24);
    expectNear(world.get<quarn::Transform>(rig.entity)->position, rig.eye);
    // The camera's -z looks from the eye back at the focus.
    quarn::Mat4 turn = rig.rotation.matrix();
    expectNear(-turn.c2.xyz(), quarn::normalize(target - rig.eye));

    // Without time nothing moves.
    const vec3 eye = rig.eye;
    rig.update({50, 0, 50}, 0, tuning, 10.0f, false);
    expectNear(rig.eye, eye);
}

TEST(CameraRig, TraumaDecaysToZeroAndShakesOnlyWhenEnabled) {
    quarn::World world;
    const Tuning tuning = isoTuning();
    CameraRig rig(world, tuning);
    rig.update({0, 0, 0}, 0, tuning, std::nullopt, true);
    const vec3 rest = rig.eye;
    rig.trauma = 1;
    // The target is where the rig already rests, so following adds nothing and any offset comes
    // from the shake.
    rig.update({0, 0, 0}, 0.1f, tuning);
    EXPECT_GT(length(rig.eye - rest), 0.01f);
    // Ten updates cover 1 s. At 2 per second a straight-line decay uses up a trauma of 1 in half
    // that time, while an exponential one would still leave over a tenth.
    for (int i = 0; i < 9; ++i) rig.update({0, 0, 0}, 0.1f, tuning);
    EXPECT_NEAR(rig.trauma, 0, 1e-5);
    rig.update({0, 0, 0}, 0.1f, tuning);
    EXPECT_EQ(rig.trauma, 0);

    rig.shakeEnabled = false;
    rig.trauma = 1;
    rig.update({0, 0, 0}, 0.1f, tuning);
    expectNear(rig.eye, rest);
}

TEST(CameraRig, ScreenQuestionsAgreeAndRefuseWhatHasNoAnswer) {
    quarn::World world;
    const Tuning tuning = isoTuning();
    CameraRig rig(world, tuning);
    rig.update({10, 0, 4}, 0, tuning, std::nullopt, true);
    const std::array<float, 2> size{1280, 720};

    // The focus sits in the middle of the screen, and back again.
    std::optional<std::array<float, 2>> centre = rig.project({10, 0, 4}, size);
    ASSERT_TRUE(centre);
    EXPECT_NEAR((*centre)[0], 640, 0.01);
    EXPECT_NEAR((*centre)[1], 360, 0.01);
    std::optional<vec3> ground = rig.groundPoint({900, 200}, size, 0);
    ASSERT_TRUE(ground);
    EXPECT_NEAR(ground->y, 0, 1e-4);
    std::optional<std::array<float, 2>> back = rig.project(*ground, size);
    ASSERT_TRUE(back);
    EXPECT_NEAR((*back)[0], 900, 0.05);
    EXPECT_NEAR((*back)[1], 200, 0.05);

    EXPECT_FALSE(rig.groundPoint({0, 0}, {1, 720}));
    EXPECT_FALSE(rig.project({10, 0, 4}, {1280, 1}));
    // Mirrors the focus through the eye, which gives a point on the view axis but on the far side.
    EXPECT_FALSE(rig.project(rig.eye + (rig.eye - vec3(10, 0, 4)), size));  // behind the eye
    // The eye is only about 13.8 m up and looks down, so a plane at height 100 could be met only
    // backwards along the ray.
    EXPECT_FALSE(rig.groundPoint({640, 360}, size, 100));                  // the plane is behind

    // Looking straight along the horizon: the ray never meets the ground.
    Tuning level = tuning;
    level.camera.pitchDeg = 0;
    rig.apply(level);
    rig.update({0, 0, 0}, 0, level, std::nullopt, true);
    EXPECT_FALSE(rig.groundPoint({640, 360}, size, 0));
}

} // namespace
} // namespace duskmere
