/*
 * Checks camera paths at two levels: sampling a path at a given time, and stepping entities
 * through the system that writes their transforms. The sampling tests cover delay, looping, easing
 * and speed without a world. The world tests cover waypoints, aim priority, shake, and entities
 * that must be left alone. The last test covers the JSON form, its defaults and the input it
 * rejects.
 */
#include "EngineRendering/Animation/CameraPath.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace quarn;

namespace {
// Each axis is checked on its own, so the two points may lie up to tolerance times the square root
// of three apart.
void expectNearPoint(const vec3& a, const vec3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Steps the world's camera paths for `seconds` in frames of `dt`.
void runPathsFor(World& world, double seconds, float dt = 0.25f) {
    // Only the frame delta is set, and the path system is called directly. The frame count is
    // rounded so that an inexact division can't lose a frame: 1 s at 0.25 gives 4 frames.
    world.time.delta = dt;
    for (int i = 0; i < int(std::lround(seconds / dt)); ++i) runCameraPaths(world);
}
} // namespace

TEST(CameraPath, TravelsOncePingPongsAndLoopsOverTime) {
    // The default path has two points, from (0, 2, 10) to (0, 2, 0), and takes ten seconds; the
    // expected positions below follow from that.
    const std::vector<vec3> line = CameraPath().points;
    CameraPath path;
    expectNearPoint(path.sample(0, line)->position, vec3(0, 2, 10), 1e-5f, "start");
    expectNearPoint(path.sample(5, line)->position, vec3(0, 2, 5), 0.01f, "halfway");
    expectNearPoint(path.sample(10, line)->position, vec3(0, 2, 0), 1e-5f, "end");
    expectNearPoint(path.sample(30, line)->position, vec3(0, 2, 0), 1e-5f, "stays at the end");
    EXPECT_LT(path.sample(5, line)->forward.z, 0);
    // Without control points there is no position to give, so the result is an empty optional.
    EXPECT_FALSE(path.sample(1, {}));

    path.delay = 2;
    path.duration = 4;
    expectNearPoint(path.sample(1.9f, line)->position, vec3(0, 2, 10), 1e-5f, "waits for the delay");
    expectNearPoint(path.sample(6, line)->position, vec3(0, 2, 0), 1e-5f, "arrives after delay + duration");

    // Ping-pong: at 5 s of a 4 s pass the path is a quarter of the way back
    // and faces the start again.
    path.delay = 0;
    path.loop = AnimationLoop::pingPong;
    const CameraPath::Sample back = *path.sample(5, line);
    // One second into the way back covers a quarter of the 10 units, so z has risen from 0 to 2.5.
    expectNearPoint(back.position, vec3(0, 2, 2.5f), 0.05f, "ping-pong");
    EXPECT_GT(back.forward.z, 0);

    // A closed loop of four points comes back to its first point and passes
    // smoothly from the last to the first.
    const std::vector<vec3> square{vec3(0, 0, 0), vec3(10, 0, 0), vec3(10, 0, 10), vec3(0, 0, 10)};
    path.loop = AnimationLoop::loop;
    path.closed = true;
    // The duration is still 4 from above, so 4 s is exactly one lap.
    expectNearPoint(path.sample(4, square)->position, square[0], 1e-4f, "closed loop returns");
    const vec3 before = path.sample(3.99f, square)->position;
    const vec3 after = path.sample(4.01f, square)->position;
    EXPECT_LT(length(after - before), 0.5f);
    EXPECT_GT(path.sample(4, square)->forward.x, 0) << "the direction wraps around the loop";

    // backOut overshoots late in the pass; the fraction is cut at the end.
    path = CameraPath();
    path.easing = Easing::backOut;
    // The path ends at z 0, so an overshoot that wasn't cut would show up as a negative z.
    for (float t : {7.0f, 8.0f, 9.0f}) EXPECT_GE(path.sample(t, line)->position.z, 0.0f) << t;
}

TEST(CameraPath, ConstantSpeedCoversEqualLengthsInEqualTimes) {
    // A short first segment and a long second one.
    const std::vector<vec3> uneven{vec3(0, 0, 0), vec3(1, 0, 0), vec3(1, 0, 9)};
    CameraPath path;
    // Measures the shortest and longest of twenty half-second steps, which together span the
    // ten-second pass. It captures the path by reference, so the second call sees the changed
    // speed setting. The lengths are straight chords, which cut the corner, so even constant speed
    // needs some slack in the ratio.
    auto stepLengths = [&] {
        std::vector<float> steps;
        for (int i = 1; i <= 20; ++i)
            steps.push_back(length(path.sample(0.5f * float(i), uneven)->position -
                                   path.sample(0.5f * float(i - 1), uneven)->position));
        return std::pair(*std::min_element(steps.begin(), steps.end()), *std::max_element(steps.begin(), steps.end()));
    };
    auto [shortest, longest] = stepLengths();
    EXPECT_LT(longest / shortest, 1.15f);
    path.constantSpeed = false;
    std::tie(shortest, longest) = stepLengths();
    // The segments are about 1 and 9 long but take five seconds each, so the steps on the second
    // are much longer.
    EXPECT_GT(longest / shortest, 3.0f);

    // By parameter, each segment takes the same time.
    path.constantSpeed = false;
    expectNearPoint(path.sample(5, uneven)->position, vec3(1, 0, 0), 1e-5f, "by parameter");
}

TEST(CameraPath, WaypointsReplaceThePointsAndAimFollowsItsPriority) {
    World world;
    Entity parent = world.spawn(Transform(vec3(100, 0, 0)));
    Entity waypoint = world.spawn(Transform(vec3(3, 4, 5)));
    world.setParent(waypoint, parent);
    Entity target = world.spawn(Transform(vec3(0, 0, -20)));
    Entity gone = world.spawn(Transform());
    // The reference has to be taken while the entity is alive; after the despawn it stands for one
    // that no longer resolves.
    const EntityRef goneRef = world.ref(gone);
    world.despawn(gone);

    CameraPath path;
    path.points = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0)};
    path.waypoints = {EntityRef::none, goneRef};
    // The waypoint list isn't empty, but none of its entries resolves, so the path falls back to
    // its own points.
    EXPECT_EQ(path.controlPoints(world), path.points);
    path.waypoints.push_back(world.ref(waypoint));
    // One resolved waypoint is enough to replace all the points, and the dead entries are skipped.
    // Its position is in world space: the parent's 100 plus the local 3 gives 103.
    EXPECT_EQ(path.controlPoints(world), std::vector<vec3>{vec3(103, 4, 5)});
    const std::vector<vec3> preview = path.previewPoints(world, 4);
    EXPECT_EQ(preview, std::vector<vec3>{vec3(103, 4, 5)});
    path.waypoints.clear();
    // Three points make two segments; four samples on each plus the final point give nine.
    EXPECT_EQ(path.previewPoints(world, 4).size(), 9u);

    // Aim: the entity wins over the point, an unresolved entity falls through
    // to the point, and a vertical tangent is refused.
    const Quat authored = Quat(0.3f, vec3(1, 0, 0));
    // A zero aim marks the cases where no direction can be used and the authored rotation must
    // survive.
    struct Case {
        const char* what;
        EntityRef target;
        std::optional<vec3> point;
        bool tangent;
        std::vector<vec3> points;
        vec3 aim;
    };
    const std::vector<vec3> atOrigin{vec3(0, 0, 0)};
    const std::vector<Case> cases{
        {"target", world.ref(target), vec3(20, 0, 0), false, atOrigin, vec3(0, 0, -1)},
        {"point", goneRef, vec3(20, 0, 0), false, atOrigin, vec3(1, 0, 0)},
        {"tangent", EntityRef::none, std::nullopt, true, {vec3(0, 0, 0), vec3(0, 0, 8)}, vec3(0, 0, 1)},
        {"vertical tangent", EntityRef::none, std::nullopt, true, {vec3(0, 0, 0), vec3(0, 8, 0)}, vec3()},
        {"degenerate point", EntityRef::none, vec3(0, 0, 0), false, atOrigin, vec3()},
    };
    for (const Case& c : cases) {
        CameraPath aiming;
        aiming.points = c.points;
        aiming.lookAtTarget = c.target;
        aiming.lookAtPoint = c.point;
        aiming.followTangent = c.tangent;
        Entity camera = world.spawn(Transform(vec3(), authored), aiming);
        runPathsFor(world, 1);
        const Quat rotation = world.get<Transform>(camera)->rotation;
        if (c.aim == vec3()) {
            EXPECT_EQ(rotation, authored) << c.what;
        } else {
            // The camera looks along its local negative z, so rotating that axis gives the view
            // direction.
            expectNearPoint(rotation * vec3(0, 0, -1), c.aim, 1e-4f, c.what);
        }
        world.despawn(camera);
    }
}

TEST(CameraPath, HandheldShakeIsSeededPerEntity) {
    World world;
    CameraPath still;
    // A path of one point stands still, so whatever offset remains is the shake alone.
    still.points = {vec3(1, 2, 3)};
    still.handheld = 0.1f;
    still.handheldSpeed = 0;
    still.seed = 7;
    Entity a = world.spawn(Transform(), still);
    Entity b = world.spawn(Transform(), still);
    runPathsFor(world, 0.5);
    const vec3 offsetA = world.get<Transform>(a)->position - vec3(1, 2, 3);
    const vec3 offsetB = world.get<Transform>(b)->position - vec3(1, 2, 3);
    EXPECT_GT(length(offsetA), 0);
    // Each axis may move by at most 0.1, so the offset is at most the diagonal of that cube, about
    // 0.173.
    EXPECT_LE(length(offsetA), 0.1f * std::sqrt(3.0f));
    EXPECT_NE(offsetA, offsetB) << "the same seed shakes two entities differently";
    runPathsFor(world, 2);
    EXPECT_EQ(world.get<Transform>(a)->position - vec3(1, 2, 3), offsetA) << "standing noise, constant offset";

    // Aim shake turns around the rotation captured on the first frame.
    CameraPath shaking = still;
    shaking.handheld = 0;
    shaking.handheldRotation = 2;
    shaking.handheldSpeed = 1.5f;
    const Quat authored = Quat(0.5f, vec3(0, 1, 0));
    Entity c = world.spawn(Transform(vec3(), authored), shaking);
    runPathsFor(world, 1);
    // The shake is applied to this stored rotation. Building on the previous frame's result would
    // let the aim drift away.
    EXPECT_EQ(world.get<CameraPath>(c)->baseRotation, authored);
    const Quat shaken = world.get<Transform>(c)->rotation;
    EXPECT_NE(shaken, authored);
    // The dot product of two unit quaternions is the cosine of half the angle between them, so
    // 0.99 allows about 16 degrees. The absolute value is needed because a quaternion and its
    // negative are the same rotation.
    const vec4 d = shaken.vector * authored.vector;
    EXPECT_GT(std::abs(d.x + d.y + d.z + d.w), 0.99f);
}

TEST(CameraPath, SkippedAndBrokenPathsLeaveTheEntity) {
    World world;
    CameraPath off;
    off.enabled = false;
    Entity disabled = world.spawn(Transform(vec3(9)), off);
    // This entity has no Transform, so its path must not advance, nor may a Transform be added to
    // it.
    Entity loose = world.spawn(CameraPath());
    CameraPath empty;
    empty.points.clear();
    Entity pointless = world.spawn(Transform(vec3(9)), empty);
    CameraPath broken;
    // A point or shake that isn't a number must not reach the transform, which has to keep its
    // position.
    broken.points = {vec3(NAN, 0, 0), vec3(1, 0, 0)};
    broken.handheld = NAN;
    Entity nan = world.spawn(Transform(vec3(9)), broken);
    runPathsFor(world, 1);
    EXPECT_EQ(world.get<CameraPath>(disabled)->time, 0);
    EXPECT_EQ(world.get<CameraPath>(loose)->time, 0);
    // Time still runs on a path without points, four frames of 0.25, although nothing is moved.
    EXPECT_EQ(world.get<CameraPath>(pointless)->time, 1);
    for (Entity e : {disabled, pointless, nan}) EXPECT_EQ(world.get<Transform>(e)->position, vec3(9));
    EXPECT_FALSE(world.has<Transform>(loose));
}

TEST(CameraPath, JSONKeepsDefaultsAndRoundTrips) {
    EXPECT_EQ(AssetJSON::decodeFile<CameraPath>("{}"), CameraPath());
    const std::string plain = AssetJSON::encode(CameraPath());
    // An unset optional and the running time are left out of the JSON, so playback progress isn't
    // saved with the path.
    EXPECT_EQ(plain.find("lookAtPoint"), std::string::npos);
    EXPECT_EQ(plain.find("\"time\""), std::string::npos);

    CameraPath path({vec3(1, 2, 3), vec3(4, 5, 6)}, {}, 3, 1, AnimationLoop::pingPong, Easing::sineInOut, true, false,
                    EntityRef::none, vec3(0, 1, 0), true, 0.2f, 3, 2, -9, false);
    EXPECT_EQ(AssetJSON::decodeFile<CameraPath>(AssetJSON::encode(path)), path);
    // A null duration is accepted and doesn't keep the fields after it from being read.
    EXPECT_EQ(AssetJSON::decodeFile<CameraPath>(R"({"duration": null, "loop": "loop"})").loop, AnimationLoop::loop);
    // Unknown names, a point with two numbers and a number in place of a boolean must throw
    // instead of falling back to defaults.
    for (const char* json : {R"({"loop": "forever"})", R"({"easing": "wobbly"})", R"({"points": [[1, 2]]})",
                             R"({"closed": 1})"}) {
        EXPECT_THROW(AssetJSON::decodeFile<CameraPath>(json), DecodingError) << json;
    }
    EXPECT_EQ(CameraPath::fieldHints().size(), 9u);
    EXPECT_EQ(CameraPath::fieldHints().at("handheld").step, 0.005);
}
