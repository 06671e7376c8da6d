/*
 * Checks the evaluator that turns a timeline and a time into poses, without a player system around
 * it. find resolves a target name or path to an entity, cameraPose computes a camera's pose from
 * one track, and pose writes the tracks of a whole timeline into the world's components. The tests
 * go from the lookup through single camera poses to a timeline with several tracks, where parents,
 * track order and muting matter.
 */
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineRendering/Animation/CameraPath.h"
#include "EngineRendering/TimelinePlayer/TimelineEvaluator.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace timeline_evaluator_test {

// Passing nullopt makes a key that says nothing about position; the field of view cases use it to
// show that the camera then stays where it is.
TimelineKey cameraKey(float time, std::optional<vec3> position) {
    TimelineKey key;
    key.time = time;
    key.position = position;
    return key;
}

// For vectors that went through rotations or matrices, where rounding rules out the exact
// comparison used elsewhere.
void expectCloseTo(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

} // namespace timeline_evaluator_test

using namespace timeline_evaluator_test;

TEST(TimelineEvaluator, FindsByNameOrPathWithTheLowestSlot) {
    World world;
    const Entity rootA = world.spawn(Name("Set"));
    const Entity rootB = world.spawn(Name("Set"));
    // The door of the second root is spawned first and so gets the lower slot. Were the doors
    // spawned in the order of their roots, "Set/Door" could not tell a search over both roots from
    // one that stops at the first.
    const Entity childB = world.spawn(Name("Door"));
    const Entity childA = world.spawn(Name("Door"));
    world.setParent(childB, rootB);
    world.setParent(childA, rootA);
    const Entity deep = world.spawn(Name("Knob"));
    world.setParent(deep, childA);
    const Entity loose = world.spawn(Name("Hinge"));
    const Entity hingeUnderDoor = world.spawn(Name("Hinge"));
    world.setParent(hingeUnderDoor, childA);
    struct Case {
        const char* name;
        std::optional<Entity> expected;
    };
    // Outer blanks and empty path parts are dropped, case counts, and a path has to start at a
    // root. "Set/Door/Knob" finds the knob under childA although "Set/Door" alone gives childB, so
    // the search must not settle on one door before it has looked at the next part.
    for (const Case& c : std::vector<Case>{
             {"  Set\t", rootA},
             {"Set/Door", childB},      // the lower slot among both roots' children
             {"//Set//Door/", childB},
             {"Set/Knob", std::nullopt}, // not directly under a root
             {"Set/Door/Knob", deep},
             {"Door/Knob", std::nullopt},
             {"Hinge", loose},
             {"set", std::nullopt},
             {"   ", std::nullopt},
             {"", std::nullopt},
         })
        EXPECT_EQ(TimelineEvaluator::find(c.name, world), c.expected) << c.name;
}

TEST(TimelineEvaluator, CameraPoseAimsFallsBackAndClampsTheFieldOfView) {
    World world;
    const Entity hero = world.spawn(Transform(vec3(0, 0, -10)), Name("Hero"));
    TimelineKey a = cameraKey(0, vec3(0, 0, 0));
    // Entity and point lie in different directions, -Z and +X, so the forward vector shows which
    // one won: the entity.
    a.lookAtEntity = "Hero";
    a.lookAt = vec3(10, 0, 0);
    a.fov = 0;
    TimelineTrack track("cam", TimelineTrackKind::camera, "", "", false, {a});
    TimelineCameraPose pose = TimelineEvaluator::cameraPose(track, 0, &world, {});
    EXPECT_EQ(pose.position, vec3(0, 0, 0));
    expectCloseTo(*pose.rotation * vec3(0, 0, -1), vec3(0, 0, -1));

    // The entity moves: the aim follows it.
    world.modify<Transform>(hero, [](Transform& t) { t.position = vec3(10, 0, 0); });
    pose = TimelineEvaluator::cameraPose(track, 0, &world, {});
    expectCloseTo(*pose.rotation * vec3(0, 0, -1), vec3(1, 0, 0));

    // Straight down gives no aim: the Euler rotation applies.
    TimelineKey down = cameraKey(0, vec3(0, 10, 0));
    // From (0, 10, 0) to the origin the direction is (0, -1, 0), parallel to the up axis, which
    // leaves the turn about it undefined.
    down.lookAt = vec3(0, 0, 0);
    down.rotation = vec3(0, 90, 0);
    pose = TimelineEvaluator::cameraPose(TimelineTrack("cam", TimelineTrackKind::camera, "", "", false, {down}), 0,
                                         &world, {});
    EXPECT_EQ(pose.rotation, Quat::fromEulerDegrees(vec3(0, 90, 0)));

    const Entity camera = world.spawn(Transform(vec3(5, 5, 5)), Camera());
    // Each pair is the key's value and the degrees expected on the camera: 0 is raised to 1, 200
    // lowered to 179, and 50 passes unchanged. The track names no target and there is no owner,
    // yet the world's camera is the one posed.
    for (auto [fov, degrees] : std::vector<std::pair<float, float>>{{0, 1}, {200, 179}, {50, 50}}) {
        TimelineKey key = cameraKey(0, std::nullopt);
        key.fov = fov;
        Timeline timeline(1, false, true, false, {TimelineTrack("cam", TimelineTrackKind::camera, "", "", false, {key})});
        TimelineEvaluator::pose(timeline, 0, world, std::nullopt, {}, true);
        EXPECT_EQ(world.get<Camera>(camera)->fovY, TimelineEvaluator::fovRadians(degrees));
        EXPECT_EQ(world.get<Transform>(camera)->position, vec3(5, 5, 5));
    }
    EXPECT_EQ(TimelineEvaluator::fovRadians(1), 0.017453292f);
}

TEST(TimelineEvaluator, PathsAreFollowedUnlessAimed) {
    TimelineKey a = cameraKey(0, vec3(0, 0, 0));
    a.path = std::vector<vec3>{vec3(10, 0, 0)};
    a.followPath = true;
    const TimelineKey b = cameraKey(2, vec3(10, 0, 10));
    const TimelineTrack track("cam", TimelineTrackKind::camera, "", "", false, {a, b});
    // The camera path sampler through A, the path and B, once over the span
    // at an even pace: a curve, not the polyline.
    CameraPath path;
    path.duration = 1;
    const std::vector<vec3> points{vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 0, 10)};
    TimelineCameraPose pose;
    // The span from A to B lasts 2 seconds, so 0.5 s is a progress of 0.25 and 1.5 s is 0.75. With
    // the path's duration at 1, progress can be passed to sample as it is.
    for (auto [time, progress] : {std::pair(0.5f, 0.25f), std::pair(1.5f, 0.75f)}) {
        const CameraPath::Sample expected = *path.sample(progress, points);
        pose = TimelineEvaluator::cameraPose(track, time, nullptr, {});
        EXPECT_EQ(*pose.position, expected.position) << time;
        expectCloseTo(*pose.rotation * vec3(0, 0, -1), normalize(expected.forward));
    }
    // The pose is still the one at 0.75. An even pace along the two straight legs, 20 units in
    // all, would be 15 units in, at (10, 0, 5); the curve has to miss that point.
    EXPECT_GT(length(*pose.position - vec3(10, 0, 5)), 0.01f);

    TimelineTrack aimed = track;
    aimed.keys[0].lookAt = vec3(0, 0, -100);
    pose = TimelineEvaluator::cameraPose(aimed, 0.5f, nullptr, {});
    EXPECT_NE(pose.rotation, Quat::lookRotation(vec3(1, 0, 0), vec3(0, 1, 0)));

    // A single key keeps its own position and no path direction.
    pose = TimelineEvaluator::cameraPose(TimelineTrack("cam", TimelineTrackKind::camera, "", "", false, {a}), 1,
                                         nullptr, {});
    // The key still asks to follow its path, but without a later key there is no span to travel.
    EXPECT_EQ(pose.position, vec3(0, 0, 0));
    EXPECT_EQ(pose.rotation, std::nullopt);
}

TEST(TimelineEvaluator, PosesTransformsParentedCamerasAndFades) {
    World world;
    // The scale of 3 and the white fade are there to be kept or replaced: the transform key sets
    // no scale, so 3 must survive, while the fade must be overwritten.
    const Entity owner = world.spawn(Transform(vec3(1, 1, 1), Quat::identity, vec3(3)), ScreenFade(vec3(1), 1));
    // The rig is moved, turned and scaled so that a camera key written straight into the child's
    // local transform would end up elsewhere. Camera keys are in world space.
    const Entity rig = world.spawn(Transform(vec3(10, 0, 0), Quat::fromEulerDegrees(vec3(0, 90, 0)), vec3(2)));
    const Entity camera = world.spawn(Transform(), Camera(), Name("Cam"));
    world.setParent(camera, rig);

    TimelineKey moved = cameraKey(0, vec3(1, 2, 3));
    moved.rotation = vec3(0, 45, 0);
    TimelineKey place = cameraKey(0, vec3(4, 0, 0));
    TimelineKey red;
    red.amount = 0.3f;
    red.color = vec3(1, 0, 0);
    TimelineKey blue = red;
    blue.color = vec3(0, 0, 1);
    // Both live fades aim at the owner and the later one wins outright, without blending. The
    // muted red track comes last, so it would show in the result if it were not skipped.
    Timeline timeline(1, false, true, false,
                      {TimelineTrack("cam", TimelineTrackKind::camera, "", "Cam", false, {moved}),
                       TimelineTrack("me", TimelineTrackKind::transform, "", "", false, {place}),
                       TimelineTrack("red", TimelineTrackKind::fade, "", "", false, {red}),
                       TimelineTrack("blue", TimelineTrackKind::fade, "", "", false, {blue}),
                       TimelineTrack("muted", TimelineTrackKind::fade, "", "", true, {red})});
    TimelineEvaluator::pose(timeline, 0, world, owner, {}, true);
    const Mat4 cameraWorld = world.worldMatrix(camera);
    expectCloseTo(cameraWorld.c3.xyz(), vec3(1, 2, 3));
    expectCloseTo(Transform(cameraWorld).rotation * vec3(0, 0, -1),
               Quat::fromEulerDegrees(vec3(0, 45, 0)) * vec3(0, 0, -1));
    EXPECT_EQ(world.get<Transform>(owner)->position, vec3(4, 0, 0));
    EXPECT_EQ(world.get<Transform>(owner)->scale, vec3(3));
    EXPECT_EQ(world.get<ScreenFade>(owner), ScreenFade(vec3(0, 0, 1), 0.3f));

    // A fade track without a sample still fades the owner: black and 0; without fades nothing changes.
    Timeline bare(1, false, true, false, {TimelineTrack("f", TimelineTrackKind::fade, "", "", false, {})});
    // The last argument turns fades on. The pass without them runs first, while the blue 0.3 from
    // above is still there to compare with.
    TimelineEvaluator::pose(bare, 0, world, owner, {}, false);
    EXPECT_EQ(world.get<ScreenFade>(owner), ScreenFade(vec3(0, 0, 1), 0.3f));
    TimelineEvaluator::pose(bare, 0, world, owner, {}, true);
    EXPECT_EQ(world.get<ScreenFade>(owner), ScreenFade(vec3(0, 0, 0), 0));
}
