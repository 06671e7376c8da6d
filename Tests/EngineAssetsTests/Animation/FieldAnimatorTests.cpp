/*
 * Runs small worlds frame by frame and checks how animators write their tracks' values into
 * component fields. A run moves an enabled animator's clock by the frame time multiplied by its
 * speed, evaluates the tracks at that clock and applies them through the lanes of their targets.
 * Absolute tracks overwrite the field, additive ones add the change since their recorded
 * contribution, and rotation tracks are summed into Euler degrees that turn the transform. Those
 * records and the clock are run-time state, which JSON leaves out. Lanes live in a registry shared
 * by the program, so one registered by a test outlasts it.
 */
#include "EngineAssets/Animation/FieldAnimator.h"
#include "EngineAssets/Animation/FieldLanes.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quarn;

namespace {

// The system is called directly and not through world.update, so the frame time has to be set by
// hand. It stays set for later calls.
void animateFrames(World& world, int count, float dt) {
    world.time.delta = dt;
    for (int i = 0; i < count; ++i) runFieldAnimators(world);
}

// At one cycle per second, phase 0 and offset 0, the track's value at time t is amplitude *
// sin(2πt), and it starts at 0.
AnimationTrack sineOn(const char* target, float amplitude) {
    return AnimationTrack::makeWave(target, AnimationWave::sine, amplitude, 1, 0, 0, true);
}

// Equal ends keep the value the same at any time. An additive track of this kind therefore changes
// its field once, on the first frame, and adds 0 afterwards.
AnimationTrack constantOn(const char* target, float value, bool additive) {
    return AnimationTrack::fromTo(target, value, value, 1, Easing::linear, AnimationLoop::once, additive);
}

// A quaternion and its negative are the same rotation, hence the absolute value. Rounding can lift
// the product of two unit quaternions just above 1, where acos would give NaN, hence the limit.
float angleBetween(const Quat& a, const Quat& b) {
    return 2 * std::acos(std::fmin(1.0f, std::fabs(detail::dot4(a.normalized(), b.normalized()))));
}

} // namespace

TEST(FieldAnimator, AbsoluteTracksOverwriteWhateverWasWritten) {
    World world;
    Entity e = world.spawn(Transform(vec3(0, 5, 0)),
                           FieldAnimator({AnimationTrack::fromTo("Transform.position.y", 0, 2, 1, Easing::linear,
                                                                 AnimationLoop::once, false)}));
    // The first frame reaches 0.25 s and y = 0.5, the fourth reaches the end at 2, and the last
    // two show the end being held. The 7 written before each frame never survives it.
    for (int frame = 1; frame <= 6; ++frame) {
        world.modify<Transform>(e, [](Transform& t) { t.position.y = 7; });
        animateFrames(world, 1, 0.25f);
        EXPECT_FLOAT_EQ(world.get<Transform>(e)->position.y, std::fmin(2, 0.5f * float(frame))) << frame;
    }
    // The clock runs on after the track's end at 1 s. Steps of 0.25 add up without rounding, so
    // the comparison can be exact.
    EXPECT_EQ(world.get<FieldAnimator>(e)->time, 1.5);
}

TEST(FieldAnimator, AdditiveTracksAddOnlyTheirChangeWithoutDrift) {
    World world;
    Entity e = world.spawn(Transform(vec3(5, 5, 0)),
                           FieldAnimator({sineOn("Transform.position.x", 1), sineOn("Transform.position.x", 0.5f),
                                          sineOn("Transform.position.y", 1)}));
    // 600 frames of 1/60 s make 10 s, ten cycles of the sine. Adding the full value each frame
    // instead of its change would carry the fields far away long before that.
    const float dt = 1.0f / 60;
    for (int frame = 1; frame <= 600; ++frame) {
        // Another writer moves y by a hundredth each frame; both effects stay.
        world.modify<Transform>(e, [](Transform& t) { t.position.y += 0.01f; });
        animateFrames(world, 1, dt);
        const float t = float(world.get<FieldAnimator>(e)->time);
        const vec3 p = world.get<Transform>(e)->position;
        // Two tracks share x, and their amplitudes add up to 1.5. Each keeps its own record, so
        // neither takes the other's change for its own.
        ASSERT_NEAR(p.x, 5 + 1.5f * std::sin(t * 2 * 3.1415925f), 2e-3f) << frame;
        ASSERT_NEAR(p.y, 5 + 0.01f * float(frame) + std::sin(t * 2 * 3.1415925f), 2e-3f) << frame;
    }
    // Ten whole cycles later x is back at its authored value.
    EXPECT_NEAR(world.get<Transform>(e)->position.x, 5, 1e-3f);
    // There is one record per track, not per target, although two of the tracks share x.
    EXPECT_EQ(world.get<FieldAnimator>(e)->applied.size(), 3u);
}

TEST(FieldAnimator, RotationTracksSumAndComposeWithTheAuthoredRotation) {
    World world;
    const Quat authored(0.3f, vec3(1, 0, 0));
    // The ping-pong reaches `degrees` after 1 s and is back at 0 after 2 s, which the two runs of
    // four frames below rely on.
    auto spinTrack = [](float degrees, bool additive) {
        return AnimationTrack::fromTo("Transform.rotation.y", 0, degrees, 1, Easing::linear, AnimationLoop::pingPong,
                                      additive);
    };
    Entity e = world.spawn(Transform(vec3(1, 2, 3), authored, vec3(2)),
                           FieldAnimator({spinTrack(60, false), spinTrack(30, true)}));
    animateFrames(world, 4, 0.25f);
    Transform turned = *world.get<Transform>(e);
    // After 1 s the sum is 60 + 30 = 90 degrees. Even the absolute track only joins the sum and
    // does not replace the authored rotation. The turn is multiplied on the right, so it happens
    // about the axes of the authored rotation.
    EXPECT_LT(angleBetween(turned.rotation, authored * Quat::fromEulerDegrees(vec3(0, 90, 0))), 1e-3f);
    EXPECT_EQ(turned.position, vec3(1, 2, 3));
    EXPECT_EQ(turned.scale, vec3(2));
    EXPECT_EQ(world.get<FieldAnimator>(e)->rotationApplied, vec3(0, 90, 0));
    // Back at a sum of 0 the authored rotation returns.
    animateFrames(world, 4, 0.25f);
    EXPECT_LT(angleBetween(world.get<Transform>(e)->rotation, authored), 1e-3f);

    // An unchanged sum writes no transform; one without a transform still
    // records what it would have applied.
    world.modify<Transform>(e, [](Transform& t) { t.rotation = Quat::identity; });
    // A speed of 0 stops the clock, so the sum stays at 0. The identity written from outside must
    // survive, although the authored rotation would be the result of applying the sum again.
    world.modify<FieldAnimator>(e, [](FieldAnimator& a) { a.speed = 0; });
    animateFrames(world, 2, 0.25f);
    EXPECT_EQ(world.get<Transform>(e)->rotation, Quat::identity);
    Entity loose = world.spawn(FieldAnimator({spinTrack(40, false)}));
    animateFrames(world, 4, 0.25f);
    EXPECT_EQ(world.get<FieldAnimator>(loose)->rotationApplied, vec3(0, 40, 0));
}

TEST(FieldAnimator, PausesAndClockChangesNeverMakeFieldsJump) {
    World world;
    // Here the animators run as a system inside world.update, so the frame time and the time scale
    // come from the world's own clock.
    world.addSystem("builtin.fieldAnimator", SystemStage::update, runFieldAnimators);
    // One track of each kind, additive, absolute and rotation, because a pause affects them
    // differently.
    Entity wave = world.spawn(Transform(), FieldAnimator({sineOn("Transform.position.x", 1),
                                                          constantOn("Transform.position.y", 3, false),
                                                          constantOn("Transform.rotation.z", 45, false)}));
    auto x = [&] { return world.get<Transform>(wave)->position.x; };
    for (int i = 0; i < 10; ++i) world.update(0.05);
    const double clock = world.get<FieldAnimator>(wave)->time;
    EXPECT_NEAR(clock, 0.5, 1e-6);
    const float before = x();

    // Disabled: the clock stands still and no field is touched.
    world.modify<FieldAnimator>(wave, [](FieldAnimator& a) { a.enabled = false; });
    // The absolute track would put y back to 3 on the next frame if the animator still ran.
    world.modify<Transform>(wave, [](Transform& t) { t.position.y = -1; });
    for (int i = 0; i < 5; ++i) world.update(0.05);
    EXPECT_EQ(x(), before);
    EXPECT_EQ(world.get<Transform>(wave)->position.y, -1);
    EXPECT_EQ(world.get<FieldAnimator>(wave)->time, clock);
    world.modify<FieldAnimator>(wave, [](FieldAnimator& a) { a.enabled = true; });
    world.update(0.05);
    // The five disabled frames do not count: the clock goes from 0.5 to 0.55, not to 0.8, and x
    // moves by one frame's change.
    EXPECT_NEAR(x(), std::sin(float(clock + 0.05) * 2 * 3.1415925f), 1e-4f);

    // At a time scale of 0 absolute tracks rewrite the same value, additive
    // and rotation tracks write nothing.
    world.setTimeScale(0);
    const double stopped = world.get<FieldAnimator>(wave)->time;
    world.modify<Transform>(wave, [](Transform& t) {
        t.position = vec3(50, -1, 0);
        t.rotation = Quat::identity;
    });
    for (int i = 0; i < 3; ++i) world.update(0.05);
    EXPECT_EQ(world.get<FieldAnimator>(wave)->time, stopped);
    // The additive x keeps the 50 because its value has not changed since it was recorded, while
    // the absolute y returns from -1 to 3. The rotation sum is still the recorded 45 degrees, so
    // the identity stays.
    EXPECT_EQ(world.get<Transform>(wave)->position, vec3(50, 3, 0));
    EXPECT_EQ(world.get<Transform>(wave)->rotation, Quat::identity);
}

TEST(FieldAnimator, SpeedTrackCountsAndMissingFields) {
    World world;
    // Twice the speed reaches a track's delay in half the time.
    AnimationTrack late = AnimationTrack::fromTo("Transform.position.z", 0, 1, 1, Easing::linear, AnimationLoop::once, false);
    late.delay = 1;
    Entity fast = world.spawn(Transform(), FieldAnimator({late}, true, 2));
    // Two frames of 0.25 s at speed 2 bring the clock to 1, just the end of the delay, so z is
    // still 0. The third brings it to 1.5, halfway through the pass.
    animateFrames(world, 2, 0.25f);
    EXPECT_EQ(world.get<Transform>(fast)->position.z, 0);
    animateFrames(world, 1, 0.25f);
    EXPECT_FLOAT_EQ(world.get<Transform>(fast)->position.z, 0.5f);

    // A change in the number of tracks makes each additive track add its value once more.
    Entity counted = world.spawn(Transform(), FieldAnimator({constantOn("Transform.position.x", 1, true)}));
    animateFrames(world, 3, 0.1f);
    EXPECT_EQ(world.get<Transform>(counted)->position.x, 1);
    // The added track has an amplitude of 0 and changes nothing itself. Only the different count
    // matters: the old records no longer fit, so the constant 1 is added again and x becomes 2.
    world.modify<FieldAnimator>(counted, [](FieldAnimator& a) { a.tracks.push_back(sineOn("Transform.scale.y", 0)); });
    animateFrames(world, 1, 0.1f);
    EXPECT_EQ(world.get<Transform>(counted)->position.x, 2);

    // Targets the entity lacks do nothing; once it gains the component an
    // additive track adds only the changes from then on.
    AnimationTrack zoom = AnimationTrack::fromTo("Camera.fovY", 0, 1, 1, Easing::linear, AnimationLoop::once, true);
    Entity lacking = world.spawn(Transform(), FieldAnimator({zoom, sineOn("Nobody.level", 1),
                                                             sineOn("MeshRenderer.tint.r", 1), sineOn("bad..name", 1)}));
    animateFrames(world, 2, 0.125f);
    // At 0.25 s the zoom is a quarter done and the sines are at their peak. Contributions are
    // recorded even though the entity lacks the fields; the malformed name resolves to no lane and
    // stays at 0.
    EXPECT_EQ(world.get<FieldAnimator>(lacking)->applied, (std::vector<float>{0.25f, 1, 1, 0}));
    Camera camera;
    camera.fovY = 1;
    world.add(camera, lacking);
    animateFrames(world, 1, 0.125f);
    // The camera arrives with the zoom's 0.25 already recorded. The next frame brings it to 0.375,
    // so 0.125 is added and not the whole value.
    EXPECT_FLOAT_EQ(world.get<Camera>(lacking)->fovY, 1.125f);
    EXPECT_EQ(world.get<Transform>(lacking), Transform());

    // Settings that make values non-finite write nothing.
    AnimationTrack broken = constantOn("Transform.position.x", 2, false);
    broken.to = NAN;
    broken.from = NAN;
    // So do sums past the float range, and the tracks keep their old contributions.
    const Quat tilted(0.5f, vec3(1, 0, 0));
    // The largest float is about 3.4e38, so 3e38 + 3e38 overflows to infinity, both for the scale
    // and for the sum of the two rotation tracks. Each value alone is finite, so the sum has to be
    // checked too.
    Entity guarded = world.spawn(Transform(vec3(4), tilted, vec3(3e38f)),
                                 FieldAnimator({broken, sineOn("Transform.position.y", INFINITY),
                                                constantOn("Transform.scale.x", 3e38f, true),
                                                constantOn("Transform.rotation.x", 3e38f, true),
                                                constantOn("Transform.rotation.x", 3e38f, true)}));
    Entity stalled = world.spawn(Transform(), FieldAnimator({sineOn("Transform.position.y", 1)}, true, NAN));
    animateFrames(world, 3, 0.25f);
    EXPECT_EQ(world.get<Transform>(guarded), Transform(vec3(4), tilted, vec3(3e38f)));
    // A skipped write must not be recorded. Otherwise the animator would later count from a
    // contribution the field never received.
    EXPECT_EQ(world.get<FieldAnimator>(guarded)->applied[2], 0);
    EXPECT_EQ(world.get<FieldAnimator>(guarded)->rotationApplied, vec3(0));
    // A NaN added to the clock would stay there for good, so such a step is left out and the clock
    // remains at 0.
    EXPECT_EQ(world.get<FieldAnimator>(stalled)->time, 0);
    EXPECT_EQ(world.get<Transform>(stalled)->position, vec3(0));
}

TEST(FieldAnimator, TheSteadyPathLooksNoNamesUp) {
    World world;
    for (int i = 0; i < 10; ++i)
        world.spawn(Transform(), FieldAnimator({sineOn("Transform.position.x", 1), sineOn("Transform.scale.y", 0.5f),
                                                sineOn("Unknown.field", 1)}));
    animateFrames(world, 1, 0.01f);
    // The first frame resolves the targets, so counting starts after it. The unknown field belongs
    // in the test because a missing component must not cause a new search each frame.
    const uint64_t first = FieldLanes::cacheLookups();
    animateFrames(world, 20, 0.01f);
    EXPECT_EQ(FieldLanes::cacheLookups(), first);
    // A registration makes every track resolve once more, then never again.
    FieldLanes::registerLane("FieldAnimatorTest.unused", FieldLane(nullptr, nullptr));
    animateFrames(world, 5, 0.01f);
    // Ten animators with three tracks make 30 lookups, although five frames have run.
    EXPECT_EQ(FieldLanes::cacheLookups(), first + 30);
    // So does a changed target.
    Entity one = world.entities().front();
    // Only the changed track is resolved again, so the count rises by one, to 31. A cached lane is
    // thus tied to the target it was found for.
    world.modify<FieldAnimator>(one, [](FieldAnimator& a) { a.tracks[0].target = "Transform.position.z"; });
    animateFrames(world, 5, 0.01f);
    EXPECT_EQ(FieldLanes::cacheLookups(), first + 31);
    EXPECT_NE(world.get<Transform>(one)->position.z, 0);
}

TEST(FieldAnimator, LanesMayRemoveAndAddAnimatorsWhileTheSystemRuns) {
    // The lane takes its own entity's animator away (the store moves its last
    // value into the gap) and adds new ones: few enough that the store keeps
    // its values in place, then enough that it grows.
    auto added = std::make_shared<std::vector<Entity>>();
    // The registry keeps the lane after this test has ended, so its function shares ownership of
    // the list and the count instead of pointing at locals.
    auto spawnCount = std::make_shared<int>(1);
    FieldLanes::registerLane("FieldAnimatorTest.crowd",
                             FieldLane([](World&, Entity) { return std::optional<float>(); },
                                       [added, spawnCount](World& w, Entity e, float) {
                                           // Removing first leaves a gap that the new animators
                                           // can fill while the pass is still going on. References
                                           // or indexes held across this call would no longer fit.
                                           w.remove<FieldAnimator>(e);
                                           for (int i = 0; i < *spawnCount; ++i) added->push_back(w.spawn(FieldAnimator()));
                                       }));
    for (int count : {1, 40}) {
        *spawnCount = count;
        // The list is shared by both rounds, and entities of the first round's world mean nothing
        // in the second.
        added->clear();
        World world;
        // The track is absolute, so the lane's write function runs without its read function
        // having to return a value.
        Entity first = world.spawn(Transform(), FieldAnimator({constantOn("FieldAnimatorTest.crowd", 1, false)}));
        Entity second = world.spawn(Transform(), FieldAnimator({constantOn("Transform.position.x", 3, false)}));
        animateFrames(world, 1, 0.1f);
        EXPECT_FALSE(world.has<FieldAnimator>(first)) << count;
        ASSERT_TRUE(world.has<FieldAnimator>(second)) << count;
        EXPECT_EQ(world.get<Transform>(second)->position.x, 3) << count;
        // A clock of exactly one step shows that the moved animator was neither skipped nor run
        // twice.
        EXPECT_FLOAT_EQ(float(world.get<FieldAnimator>(second)->time), 0.1f) << count;
        ASSERT_EQ(added->size(), size_t(count));
        // Animators made during the pass wait for the next frame.
        EXPECT_EQ(world.get<FieldAnimator>(added->back())->time, 0) << count;
        animateFrames(world, 1, 0.1f);
        EXPECT_FLOAT_EQ(float(world.get<FieldAnimator>(added->back())->time), 0.1f) << count;
    }
}

TEST(FieldAnimatorDeathTest, ARotationAxisOutsideTheThreeStopsTheProgram) {
    // The axes are 0, 1 and 2. Registering a lane with 3 goes through, and the program stops only
    // when an animator uses it.
    FieldLanes::registerLane("FieldAnimatorTest.badAxis", FieldLane(nullptr, nullptr, 3));
    World world;
    world.spawn(Transform(), FieldAnimator({sineOn("FieldAnimatorTest.badAxis", 1)}));
    world.time.delta = 0.1f;
    // The call runs in a child process, so the stop ends that process and not the test run. Its
    // error output must contain the given text.
    EXPECT_DEATH(runFieldAnimators(world), "rotation axis");
}

TEST(FieldAnimator, StoresOnlyTracksFlagAndSpeed) {
    FieldAnimator fresh({sineOn("PointLight.intensity", 2)}, false, 3);
    EXPECT_EQ(test::writtenKeys(fresh), (std::vector<std::string>{"enabled", "speed", "tracks"}));
    EXPECT_EQ(test::roundTrip(fresh), fresh);
    FieldAnimator ran = fresh;
    ran.time = 2;
    ran.applied = {1};
    ran.rotationApplied = vec3(0, 4, 0);
    // Equality includes the clock and the records, so two animators with the same settings differ
    // once one of them has run. The round trip drops that state and gives the fresh one back.
    EXPECT_NE(ran, fresh);
    EXPECT_EQ(test::roundTrip(ran), fresh);
    // The lane cache is not part of the value.
    FieldAnimator cached = fresh;
    // The cache can be rebuilt from the targets, so filling it must not make an animator look
    // changed.
    cached.lanes.resize(3);
    EXPECT_EQ(cached, fresh);

    FieldAnimator empty = test::fromJSON<FieldAnimator>("{}");
    EXPECT_EQ(empty, FieldAnimator());
    EXPECT_TRUE(empty.enabled);
    EXPECT_EQ(empty.speed, 1);
    auto [kind, path] = test::decodingFailure<FieldAnimator>(R"({"tracks": [{"wave": "zigzag"}]})");
    EXPECT_EQ(kind, DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(path, "tracks.0.wave");

    FieldHintTable hints = FieldAnimator::fieldHints();
    // The star stands for the index in the list, so one hint serves the duration of each track.
    EXPECT_EQ(hints["tracks.*.duration"].range, (std::pair<double, double>(0.001, 3600)));
    EXPECT_EQ(hints["speed"].tooltip, "Multiplies the animator's clock");
}
