/*
 * Feeds NaN to camera rigs through their settings and through the transforms they follow, and
 * checks that a bad frame leaves no trace. The first test works on the component's fields alone,
 * the second drives the whole system through a World, and the third calls evaluate directly on a
 * local rig. The last two rest on the rig's runtime, which carries the last good pose and the
 * damping state from one frame to the next. A dropped frame has to leave that state as it was, or
 * the NaN would come back in later frames.
 */
#include "EngineSceneTests/NonFiniteFieldCases.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineRendering/Animation/CameraRigSystem.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace quarn;

namespace {

constexpr float rigNaN = std::numeric_limits<float>::quiet_NaN();

// A pose without a field of view passes, since fovY is optional and only a value that is present
// has to be finite.
bool finiteRigPose(const CameraPose& p) {
    return isFinite(p.position) && isFinite(p.rotation.vector.xyz()) && std::isfinite(p.rotation.vector.w) &&
           (!p.fovY || std::isfinite(*p.fovY));
}

} // namespace

TEST(CameraRigNonFinite, EverySettingIsRefusedWithItsFieldNamed) {
    CameraRig::registerType();
    CameraRig rig;
    // Optional settings set, so that they are among the fields.
    rig.fieldOfView = 60;
    rig.distance = 5;
    rig.yaw = 10;
    rig.pitch = 20;
    rig.minPitch = -30;
    rig.maxPitch = 60;
    rig.positionDamping = vec3(0.1f);
    rig.rotationDamping = vec2(0.1f);
    std::vector<std::string> tried = test::expectEveryNumberRefused(AnyComponent(rig));
    // Sorting frees the comparison from the order in which the fields are visited. The list below
    // is in the same byte order, so a new numeric setting has to be inserted at its sorted place.
    std::sort(tried.begin(), tried.end());
    const std::vector<std::string> expected = {
        "blendTime",     "blendWeight",  "cameraPosition",  "collisionRadius", "deadZone",      "distance",
        "easeOutTime",   "fieldOfView",  "headBob",         "headBobFrequency", "lookAhead",    "lookAheadTime",
        "maxDistance",   "maxPitch",     "minDistance",     "minPitch",        "mouseSensitivity", "orbitSpeed",
        "pitch",         "positionDamping", "probeEnd",     "probeStart",      "pullInTime",    "recenterDelay",
        "recenterTime",  "rotationDamping", "shoulderOffset", "sideDirection", "targetOffset",  "yaw",
        "zoomSpeed"};
    EXPECT_EQ(tried, expected);
}

TEST(CameraRigNonFinite, OneNaNFrameIsDroppedAndTheRigCarriesOnFinite) {
    // Each mode follows a target that is NaN for one frame (the fixed rig's
    // own entity is); the frame answers the last pose, the next one is
    // finite again and the camera never takes a NaN.
    for (CameraRigMode mode : EnumText<CameraRigMode>::allCases) {
        SCOPED_TRACE(std::string(EnumText<CameraRigMode>::name(mode)));
        World world;
        const Entity camera = world.spawn(Transform(), Camera());
        const Entity target = world.spawn(Transform());
        const Entity rigEntity = world.spawn(Transform(vec3(0, 2, 6)));
        CameraRig rig(mode, world.ref(target));
        rig.collision = false;
        world.add(rig, rigEntity);
        CameraRigSystem& system = addCameraRigs(world);
        world.time.delta = 0.1f;
        const Entity broken = mode == CameraRigMode::fixed ? rigEntity : target;
        std::optional<CameraPose> before;
        for (int frame = 0; frame < 12; ++frame) {
            // Frames 0 to 4 build up a pose, frame 5 is the NaN one and the rest show the
            // recovery. The target advances 0.5 m a frame, from x = 2 at frame 4 to x = 3 at frame
            // 6, so the pose after the gap must differ from the held one.
            const vec3 at = frame == 5 ? vec3(rigNaN, 0, 0) : vec3(0.5f * float(frame), 0, 0);
            world.modify<Transform>(broken, [&](Transform& t) { t.position = at + (broken == rigEntity ? vec3(0, 2, 6) : vec3(0)); });
            system.update();
            const CameraRig now = *world.get<CameraRig>(rigEntity);
            ASSERT_TRUE(now.currentPose());
            EXPECT_TRUE(finiteRigPose(*now.currentPose())) << "frame " << frame;
            // These values feed the next frame's damping, so a NaN here could surface later even
            // while the current pose still looks right.
            EXPECT_TRUE(isFinite(now.runtime.velocity) && isFinite(now.runtime.pivot) && isFinite(now.runtime.lastTarget))
                << "frame " << frame;
            EXPECT_TRUE(isFinite(world.get<Transform>(camera)->position)) << "frame " << frame;
            EXPECT_TRUE(std::isfinite(world.get<Camera>(camera)->fovY));
            if (frame == 5) {
                EXPECT_EQ(now.currentPose(), before) << "the NaN frame holds the last pose";
            }
            if (frame == 6) {
                EXPECT_NE(now.currentPose(), before) << "and the next frame moves on";
            }
            // Stored after the checks, so that at frame 5 it still holds the pose of frame 4.
            before = now.currentPose();
        }
    }
}

TEST(CameraRigNonFinite, ARigThatNeverHadAFinitePoseAnswersNoneAndStartsAtTheFirstFiniteTarget) {
    World world;
    const Entity target = world.spawn(Transform(vec3(rigNaN, 0, 0)));
    const Entity rigEntity = world.spawn(Transform());
    CameraRig rig(CameraRigMode::thirdPerson, world.ref(target));
    rig.collision = false;
    // The cast picks the physics overload: evaluate also takes a pointer to a sphere caster, and a
    // bare nullptr does not say which one is meant.
    EXPECT_FALSE(CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, std::nullopt,
                                           static_cast<const PhysicsWorld*>(nullptr), false));
    EXPECT_EQ(rig.runtime, CameraRigRuntime()) << "still fresh";
    world.modify<Transform>(target, [](Transform& t) { t.position = vec3(1, 0, 2); });
    const std::optional<CameraPose> pose = CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, std::nullopt,
                                                                     static_cast<const PhysicsWorld*>(nullptr), false);
    ASSERT_TRUE(pose);
    EXPECT_TRUE(finiteRigPose(*pose));
    EXPECT_EQ(rig.runtime.pivot, vec3(1, 1.6f, 2)) << "started on the target as a fresh rig does";

    // A setting made NaN in code is caught the same way: the frame is dropped.
    rig.targetOffset = vec3(0, rigNaN, 0);
    world.modify<Transform>(target, [](Transform& t) { t.position = vec3(3, 0, 2); });
    // The target has moved from x = 1 to x = 3, so an unchanged pose can only come from dropping
    // the frame. Comparing the whole runtime also catches a partial update.
    const CameraRigRuntime held = rig.runtime;
    EXPECT_EQ(CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, std::nullopt,
                                        static_cast<const PhysicsWorld*>(nullptr), false),
              held.pose);
    EXPECT_EQ(rig.runtime, held);
}
