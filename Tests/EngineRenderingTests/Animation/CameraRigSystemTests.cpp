/*
 * Checks how a camera rig's pose is computed and how the system turns several rigs into one
 * camera. The evaluation and probe tests call evaluate directly with steps of 0.1 s; each call
 * changes the rig's runtime, so successive calls continue from one another and their order
 * matters. The system tests put rigs in a World, set the time step and call update, which picks
 * the live rig, blends towards it and writes the camera's Transform and field of view. Activation
 * works through priorities, so those tests also cover ties, disabled rigs and the largest
 * priority.
 */
#include "EngineRendering/Animation/CameraRigSystem.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineCore/Input/Input.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {
using Control = CameraRigSystem::Control;

float headingOf(const CameraRig& rig) { return rig.runtime.yaw; }

// The box is given by half extents: a centre at z = 2.5 with a half depth of 0.1 has its near face
// at 2.4. The optional entity is what lets a cast recognise the body as part of the followed
// character.
BodyDescriptor wallBody(const vec3& centre, const vec3& halfExtents, std::optional<Entity> entity = std::nullopt) {
    BodyDescriptor d;
    d.motion = MotionType::staticBody;
    d.pose = Pose(centre, Quat::identity);
    d.shape = ColliderShape::box(halfExtents);
    d.entity = entity;
    return d;
}
} // namespace

TEST(CameraRigEvaluation, StartsBehindTheTargetAndTurnsTheShortWay) {
    World world;
    // A target facing +Z: the camera starts behind it, looking along +Z.
    Entity target = world.spawn(Transform(vec3(1, 0, 2)));
    Entity rigEntity = world.spawn(Transform());
    CameraRig rig(CameraRigMode::thirdPerson, world.ref(target));
    rig.collision = false;
    const CameraPose first = *CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, std::nullopt,
                                                        static_cast<const PhysicsWorld*>(nullptr), false);
    // The absolute value is compared because 180 and -180 are the same heading.
    EXPECT_NEAR(std::abs(rig.runtime.yaw), 180, 1e-3f);
    EXPECT_EQ(rig.runtime.pitch, 15);
    EXPECT_EQ(rig.runtime.distance, 4);
    EXPECT_EQ(rig.runtime.pivot, vec3(1, 1.6f, 2));
    EXPECT_GT(first.forward().z, 0.9f);
    // The rig sets no field of view, so the pose carries none and the camera keeps its own.
    EXPECT_FALSE(first.fovY);

    // From 170 toward -170 through 180, by the factor the smoothing time gives.
    rig.runtime.yaw = 170;
    rig.runtime.wantedYaw = -170;
    CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, Control{}, static_cast<const PhysicsWorld*>(nullptr),
                              false);
    // The factor is 1 - exp(-1.667), about 0.811, so 16.2 of the 20 degrees are turned. 170 + 16.2
    // passes 180 and wraps to about -173.8, which leaves 3.8 degrees to the wanted -170.
    const float turned = 20 * (1 - std::exp(-0.1f / 0.06f));
    EXPECT_NEAR(headingOf(rig), 170 + turned - 360 * (170 + turned > 180), 1e-3f);
    EXPECT_LE(std::abs(rig.runtime.yaw), 180);
    EXPECT_NEAR(rig.runtime.wantedYaw - rig.runtime.yaw, 20 - turned, 1e-3f);
}

TEST(CameraRigEvaluation, ModesRecenterFollowAndBobByTheirRules) {
    // One situation per row: a rig, a target path, frames of dt, and what shows.
    World world;
    Entity rigEntity = world.spawn(Transform());
    // The rig is taken by value, so each run starts from the same settings with a fresh runtime
    // and its own target. The target stands at the origin in frame 0 and at velocity × 0.1 × i in
    // frame i. The rig is returned as the last frame left it, along with the pose of each frame.
    auto run = [&](CameraRig rig, vec3 velocity, int frames, std::optional<Control> control = std::nullopt) {
        Entity target = world.spawn(Transform(vec3(0, 0, 0)));
        rig.target = world.ref(target);
        rig.collision = false;
        std::vector<CameraPose> poses;
        for (int i = 0; i < frames; ++i) {
            world.modify<Transform>(target, [&](Transform& t) { t.position = velocity * (0.1f * float(i)); });
            poses.push_back(*CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, control,
                                                       static_cast<const PhysicsWorld*>(nullptr), false));
        }
        world.despawn(target);
        return std::pair(rig, poses);
    };

    // Automatic recentering waits for the delay and a moving target.
    CameraRig orbiting;
    orbiting.yaw = 90;
    orbiting.recenterDelay = 1;
    auto [still, stillPoses] = run(orbiting, vec3(0), 30);
    EXPECT_NEAR(still.runtime.wantedYaw, 90, 1e-4f) << "a target at rest is not recentered";
    // Nine frames are 0.9 s, just short of the 1 s delay; the thirty frames of the next run are 3
    // s.
    auto [early, earlyPoses] = run(orbiting, vec3(0, 0, 3), 9);
    EXPECT_NEAR(early.runtime.wantedYaw, 90, 1e-4f) << "not before the delay";
    auto [late, latePoses] = run(orbiting, vec3(0, 0, 3), 30);
    EXPECT_GT(std::abs(late.runtime.wantedYaw - 90), 45) << "swings back behind the walking target";
    // Orbit input resets the idle time.
    auto [steered, steeredPoses] = run(orbiting, vec3(0, 0, 3), 30, Control{.orbit = vec2(0.5f, 0)});
    EXPECT_EQ(steered.runtime.idleTime, 0);
    EXPECT_GT(steered.runtime.wantedYaw, 90);

    // Side scroller dead zone: 0.9 m sideways keeps the focus, 1.5 m moves it 0.5 m.
    CameraRig side(CameraRigMode::sideScroller);
    // Look-ahead would shift the focus as well and hide what the dead zone does.
    side.lookAhead = 0;
    auto [inside, insidePoses] = run(side, vec3(9, 0, 0), 2);  // one step of 0.9 m
    EXPECT_NEAR(inside.runtime.focus.x, 0, 1e-4f);
    // The second frame is 1.5 m out. The dead zone reaches 1 m, so the focus follows by the
    // remaining 0.5 m.
    auto [outside, outsidePoses] = run(side, vec3(15, 0, 0), 2);
    EXPECT_NEAR(outside.runtime.focus.x, 0.5f, 1e-4f);
    EXPECT_NEAR(outside.runtime.yaw, 0, 1e-3f) << "looks in along -sideDirection";

    // First-person bob: none at rest, the full 0.04 m at 4 m/s.
    CameraRig eyes(CameraRigMode::firstPerson);
    auto [rest, restPoses] = run(eyes, vec3(0), 10);
    for (const CameraPose& p : restPoses) EXPECT_NEAR(p.position.y, 1.6f, 1e-5f);
    auto [walking, walkingPoses] = run(eyes, vec3(0, 0, 4), 60);
    float highest = 0;
    // The first 3 s are skipped to let the bob grow to its full height. Frames 0.1 s apart can
    // miss the very top of the wave, hence the lower bound of 0.03 instead of 0.04.
    for (size_t i = 30; i < walkingPoses.size(); ++i) highest = std::max(highest, walkingPoses[i].position.y - 1.6f);
    EXPECT_GT(highest, 0.03f);
    EXPECT_LE(highest, 0.04f + 1e-4f);
}

TEST(CameraRigProbe, PullsInAtOnceAndEasesBackOut) {
    World world;
    Entity player = world.spawn(Transform(vec3(0, 0, 0)));
    world.add(CharacterController(), player);
    Entity capsule = world.spawn(Transform(vec3(0, 0.9f, 0)));
    world.setParent(capsule, player);
    Entity rigEntity = world.spawn(Transform());
    PhysicsWorld physics;
    // The character's own colliders sit in the cast's way and are ignored.
    physics.addBody(wallBody(vec3(0, 1.6f, 0.3f), vec3(0.3f), capsule));
    physics.addBody(wallBody(vec3(0, 1.6f, 0.6f), vec3(0.1f), player));
    // The wall, 2.5 m behind the followed point.
    BodyID wall = physics.addBody(wallBody(vec3(0, 1.6f, 2.5f), vec3(3, 3, 0.1f)));

    CameraRig rig(CameraRigMode::topDown, world.ref(player));
    // Top-down rigs do not look lower than 30 degrees by default, which would raise the pitch of 0
    // set below. With pitch and yaw both 0 the camera lies straight along +z, so its z alone shows
    // the distance.
    rig.minPitch = -10;
    rig.pitch = 0;
    rig.yaw = 0;
    rig.distance = 4;
    // Without position damping, what moves the camera between frames is the pull of the probe.
    rig.positionDamping = vec3(0);
    CameraPose pose = *CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, std::nullopt, &physics, false);
    EXPECT_TRUE(rig.probeHit);
    ASSERT_TRUE(rig.runtime.probeHitPoint);
    // The wall's near face is at 2.5 - 0.1 = 2.4, and the probe's radius of 0.2 keeps the camera
    // that far in front of it.
    EXPECT_NEAR(pose.position.z, 2.4f - 0.2f, 1e-3f) << "in front of the wall on the first frame";
    // The probe's end is where the camera would be without the wall, not where it was stopped.
    EXPECT_EQ(rig.probeEnd, vec3(0, 1.6f, 4));
    EXPECT_EQ(CameraRigSystem::IgnoreSet(player, {}, world).contains(capsule, world), true);

    physics.removeBody(wall);
    pose = *CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, std::nullopt, &physics, false);
    EXPECT_FALSE(rig.probeHit);
    EXPECT_GT(pose.position.z, 2.2f);
    EXPECT_LT(pose.position.z, 4.0f) << "eases back out";
    // Ten more seconds are enough for the easing to settle at the full 4 m.
    for (int i = 0; i < 100; ++i)
        pose = *CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, std::nullopt, &physics, false);
    EXPECT_NEAR(pose.position.z, 4, 1e-3f);

    // A wall appearing later pulls in at least to one radius behind it at once.
    int casts = 0;
    // This caster reports a hit 2.8 m out whatever it is asked. On a 4 m arm that calls for a pull
    // of 1.2, of which all but the 0.2 radius, 1.0, has to be there in the first frame while the
    // rest is eased.
    const CameraRigSystem::SphereCaster scripted = [&](const vec3& origin, float, const vec3&, float,
                                                       const QueryFilter&) {
        ++casts;
        RaycastHit hit;
        hit.point = origin + vec3(0, 0, 2.8f);
        hit.distance = 2.8f;
        return std::optional<RaycastHit>(hit);
    };
    CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, std::nullopt, &scripted, false);
    EXPECT_GE(rig.runtime.pull, 1.0f - 1e-5f);
    EXPECT_LT(rig.runtime.pull, 1.2f);
    EXPECT_EQ(casts, 1);

    // Without physics or with collision off there is no pull.
    CameraRigSystem::evaluate(rig, rigEntity, world, 0.1f, std::nullopt, static_cast<const PhysicsWorld*>(nullptr),
                              false);
    EXPECT_EQ(rig.runtime.pull, 0);
    EXPECT_FALSE(rig.runtime.probeHitPoint);
}

TEST(CameraRigSystem, PicksTheLiveRigAndBlendsBetweenRigs) {
    World world;
    // The third rig has the highest priority but is disabled, so it is passed over. The other two
    // tie at 5 and the lower entity wins, whichever comes first in the list.
    std::vector<std::pair<Entity, CameraRig>> rigs{{Entity(7, 0), CameraRig(CameraRigMode::fixed, {}, 5)},
                                                  {Entity(3, 0), CameraRig(CameraRigMode::fixed, {}, 5)},
                                                  {Entity(1, 0), CameraRig(CameraRigMode::fixed, {}, 10, false)}};
    EXPECT_EQ(CameraRigSystem::pickLive(rigs), Entity(3, 0));
    std::swap(rigs[0], rigs[1]);
    EXPECT_EQ(CameraRigSystem::pickLive(rigs), Entity(3, 0));

    Entity camera = world.spawn(Transform(), Camera());
    Entity a = world.spawn(Transform(vec3(0, 0, 0)));
    Entity b = world.spawn(Transform(vec3(8, 0, 0)));
    CameraRig fixedA(CameraRigMode::fixed, {}, 1);
    CameraRig fixedB(CameraRigMode::fixed, {}, 0);
    // With a linear curve over 1 s and steps of 0.25 s, the weight rises by a quarter each frame
    // and the camera covers 2 of the 8 m.
    fixedB.blendTime = 1;
    fixedB.blendCurve = Easing::linear;
    fixedB.fieldOfView = 30;
    world.add(fixedA, a);
    world.add(fixedB, b);
    CameraRigSystem& system = addCameraRigs(world);
    EXPECT_EQ(&addCameraRigs(world), &system);
    EXPECT_EQ(cameraRigs(world), &system);
    world.time.delta = 0.25f;
    system.update();
    EXPECT_EQ(system.liveRig(), a);
    EXPECT_EQ(world.get<Transform>(camera)->position, vec3(0)) << "the first live rig cuts";
    EXPECT_FALSE(system.isBlending());

    // B goes live and the camera blends over four frames.
    EXPECT_TRUE(activateCameraRig(world, b));
    // One above A's priority of 1, the highest among the other rigs.
    EXPECT_EQ(world.get<CameraRig>(b)->priority, 2);
    for (float expected : {0.25f, 0.5f, 0.75f, 1.0f}) {
        system.update();
        EXPECT_FLOAT_EQ(world.get<CameraRig>(b)->blendWeight, expected);
        EXPECT_NEAR(world.get<Transform>(camera)->position.x, 8 * expected, 1e-4f);
        // The weight of the rig being left goes to 0 at once; it does not fade as the other one
        // rises.
        EXPECT_EQ(world.get<CameraRig>(a)->blendWeight, 0);
    }
    EXPECT_FALSE(system.isBlending());
    EXPECT_NEAR(world.get<Camera>(camera)->fovY, 30 * 3.1415925f / 180, 1e-6f);

    // B's entity goes away: A takes over, blending from the last output, and
    // the camera gets its own field of view back.
    world.despawn(b);
    system.update();
    EXPECT_EQ(system.liveRig(), a);
    EXPECT_TRUE(system.isBlending());
    // With the update above this makes 1.25 s, enough for A's default blend to end, so the
    // position can be compared exactly.
    for (int i = 0; i < 4; ++i) system.update();
    EXPECT_EQ(world.get<Transform>(camera)->position, vec3(0));
    EXPECT_FLOAT_EQ(world.get<Camera>(camera)->fovY, Camera().fovY);
    EXPECT_EQ(liveCameraRig(world), a);

    removeCameraRigs(world);
    EXPECT_EQ(cameraRigs(world), nullptr);
    EXPECT_TRUE(world.systemNames(SystemStage::lateUpdate).empty());
}

TEST(CameraRigSystem, StickOrbitsTheLiveRigAndInvertXReversesIt) {
    for (bool invert : {false, true}) {
        World world;
        Input input;
        world.spawn(Transform(), Camera());
        Entity rigEntity = world.spawn(Transform());
        CameraRig rig;
        rig.yaw = 0;
        rig.invertX = invert;
        // Without damping the heading reaches the wanted yaw within the single update, so the turn
        // can be read off directly.
        rig.rotationDamping = vec2(0);
        rig.collision = false;
        world.add(rig, rigEntity);
        CameraRigSystem& system = addCameraRigs(world, &input);
        GamepadSnapshot pad;
        pad.id = 1;
        pad.rightStick = vec2(1, 0);
        // The pad state goes in between beginFrame and endEvents, and before the system's update,
        // which reads the stick.
        input.beginFrame();
        input.updateGamepads(std::span(&pad, 1));
        input.endEvents();
        world.time.delta = 0.1f;
        system.update();
        // Full stick right turns the heading by -orbitSpeed × dt (right is a
        // negative turn about +Y); inverted, the other way.
        EXPECT_NEAR(world.get<CameraRig>(rigEntity)->runtime.yaw, invert ? 15 : -15, 1e-3f) << invert;
    }
}

TEST(CameraRigSystem, PriorityActivationSaturates) {
    World world;
    // This priority is already the largest there is, so one above it would overflow. B is set
    // equal to it instead, and is enabled as well.
    Entity a = world.spawn(CameraRig(CameraRigMode::fixed, {}, std::numeric_limits<int64_t>::max()));
    Entity b = world.spawn(CameraRig(CameraRigMode::fixed, {}, 0, false));
    Entity c = world.spawn(CameraRig(CameraRigMode::fixed, {}, 4));
    EXPECT_TRUE(activateCameraRigPriority(world, b));
    EXPECT_EQ(world.get<CameraRig>(b)->priority, std::numeric_limits<int64_t>::max());
    EXPECT_TRUE(world.get<CameraRig>(b)->enabled);
    world.despawn(a);
    world.despawn(b);
    EXPECT_TRUE(activateCameraRigPriority(world, c));
    EXPECT_EQ(world.get<CameraRig>(c)->priority, 4) << "alone, it keeps its priority";
    EXPECT_FALSE(activateCameraRigPriority(world, world.spawn(Transform())));

    // No camera: rigs are evaluated, nothing is written.
    CameraRigSystem& system = addCameraRigs(world);
    world.time.delta = 0.1f;
    system.update();
    EXPECT_TRUE(world.get<CameraRig>(c)->runtime.started);
    EXPECT_FALSE(system.outputCamera());
    // The update above has evaluated this rig, so there is a probe to report; the rig spawned
    // below has not been through one.
    EXPECT_TRUE(CameraRigSystem::probe(c, world));
    EXPECT_FALSE(CameraRigSystem::probe(world.spawn(CameraRig()), world)) << "never evaluated";
}
