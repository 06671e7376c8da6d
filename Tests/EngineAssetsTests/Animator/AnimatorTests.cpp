/*
 * Steps an Animator by hand with chosen time steps, then checks the playbacks, pose, events and
 * layers it holds afterwards. Clips are registered in an AnimationLibrary, states refer to them by
 * handle, and the library is passed to update and pose, so a handle with no clip behind it can be
 * tested as well. An update enters a state if none is playing, advances times and fades, and then
 * checks transitions, while pose reads the current result without moving time. Many tests call
 * update(0) first, to be in the initial state before they start a fade or set a trigger. The last
 * test rebuilds poses clip by clip and compares them.
 */
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "EngineScene/Reflection/Reflection.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"
#include "EngineTests/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace quarn;

namespace {

using Interp = SamplerInterpolation;

// A clip moving target 0 from the origin to `end` over `duration` seconds.
AnimationClip movingClip(const std::string& name, float duration, vec3 end, std::vector<AnimationEvent> events = {}) {
    // Two keys with linear interpolation make the expected position easy to work out: it is end *
    // t / duration. For walk, 2 s long and ending at x = 2, clip time 1 s gives x = 1.
    return AnimationClip(name,
                         {AnimationChannel(0, AnimationPath::translation,
                                           AnimationSampler(Interp::linear, {0, duration},
                                                            {0, 0, 0, end.x, end.y, end.z}))},
                         duration, std::move(events));
}

// Clips for the tests to share. Walk, run and idle each move along a different axis (x, y, z), so
// one component of a blended position shows how much one of them contributed.
struct AnimatorFixture {
    AnimationLibrary library;
    AnimationClipHandle walk, run, idle, beat, tick;

    // Durations matter to the numbers below: the 1 s clips advance normalized time by the step
    // itself, while walk, at 2 s, advances by half of it.
    AnimatorFixture() {
        walk = library.registerClip(movingClip("walk", 2, {2, 0, 0}, {{1, "step"}}), "walk");
        run = library.registerClip(movingClip("run", 1, {0, 1, 0}, {{0.5f, "footfall"}}), "run");
        idle = library.registerClip(movingClip("idle", 1, {0, 0, 1}), "idle");
        beat = library.registerClip(movingClip("beat", 1, {1, 1, 1}, {{0, "zero"}, {1, "end"}}), "beat");
        tick = library.registerClip(movingClip("tick", 1, {1, 0, 0}, {{0.5f, "tick"}}), "tick");
    }

    // Builds an animator with one target whose rest pose is the default transform, so position(0)
    // is the clip's own value with no offset. The clips are not stored in it, so the same library
    // has to be passed to update and pose.
    Animator animator(std::vector<AnimationState> states, std::vector<AnimationTransition> transitions = {},
                      std::optional<std::string> initial = std::nullopt) const {
        return Animator({Entity(1, 0)}, {Transform()},
                        AnimationStateMachine(std::move(states), std::move(transitions), std::move(initial)));
    }
};

// A state playing one clip at speed 1 with no speed parameter, so its rate depends on the clip's
// duration and the animator's own speed.
AnimationState clipState(const std::string& name, const AnimationClipHandle& clip, bool loops = true) {
    return AnimationState(name, AnimationMotion::clip(clip), 1, std::nullopt, loops);
}

// Leaves out the time and fadeStart of the playbacks, for checks that are about the fade alone.
// The order is that of the playback list, with the newest state last.
std::vector<std::pair<int64_t, float>> playbackWeights(const Animator& a) {
    std::vector<std::pair<int64_t, float>> out;
    for (const AnimationPlayback& p : a.playbacks) out.emplace_back(p.state, p.weight);
    return out;
}

// Keeps the firing order, which the event cases compare along with the names.
std::vector<std::string> eventNames(const Animator& a) {
    std::vector<std::string> names;
    for (const FiredAnimationEvent& e : a.events) names.push_back(e.name);
    return names;
}

} // namespace

// The expected times are normalized: a step of 0.5 s on the 2 s walk clip adds 0.25. Whole cycles
// are kept in the count, and the fraction is taken when the clip is sampled.
TEST(Animator, EntersTheInitialStateAndAdvancesByTheWeightedDuration) {
    AnimatorFixture f;
    Animator a = f.animator({clipState("idle", f.idle), clipState("walk", f.walk), clipState("hold", f.walk, false)},
                            {}, "walk");
    // A paused animator must still enter its initial state, or it would have no current state to
    // show. Its time stays at 0.
    a.isPlaying = false;
    a.update(0.5f, f.library);
    ASSERT_EQ(a.playbacks.size(), 1u);
    // The fields are state index, normalized time, weight and fadeStart. A state entered without a
    // fade has both weights at 1.
    EXPECT_EQ(a.playbacks[0], (AnimationPlayback{1, 0, 1, 1}));
    EXPECT_EQ(a.currentState(), "walk");

    a.isPlaying = true;
    a.update(0.5f, f.library);
    EXPECT_FLOAT_EQ(a.normalizedTime(), 0.25f);
    AnimationPose pose;
    // Nine more steps of 0.25 after the first give 0.25 + 9 * 0.25 = 2.5, which is halfway through
    // the third cycle.
    for (int i = 0; i < 9; ++i) pose = a.update(0.5f, f.library);
    EXPECT_FLOAT_EQ(a.normalizedTime(), 2.5f);
    EXPECT_NEAR(pose.position(0).x, 1.0f, 1e-5f); // clip time 1.0 of the 2 s clip
    EXPECT_TRUE(pose.isAnimated(0));

    // An initial name that matches no state falls back to the first state instead of leaving the
    // animator without one.
    Animator unknown = f.animator({clipState("idle", f.idle), clipState("walk", f.walk)}, {}, "swim");
    unknown.update(0, f.library);
    EXPECT_EQ(unknown.currentState(), "idle");

    // Play takes the name, the fade duration and the normalized start time. Because the state does
    // not loop, 1.7 is held at 1 when sampled, giving x = 2; a looping state would show the
    // fraction 0.7.
    a.play("hold", 0, 1.7f);
    EXPECT_NEAR(a.pose(f.library).position(0).x, 2.0f, 1e-5f); // held at the clip's end

    // The speed parameter's factor: 1 for a bool, the value for a float.
    struct Case {
        // Empty means the parameter is not set at all, which must count as a factor of 1 and not
        // stop the state.
        std::optional<AnimationParameter> rate;
        float time;
    };
    const Case cases[] = {{std::nullopt, 0.25f},
                          {AnimationParameter::makeBool(true), 0.25f},
                          {AnimationParameter::makeFloat(2), 0.5f},
                          {AnimationParameter::makeFloat(0), 0}};
    for (const Case& c : cases) {
        Animator s = f.animator({AnimationState("walk", AnimationMotion::clip(f.walk), 1, "rate")});
        if (c.rate) s.parameters["rate"] = *c.rate;
        s.update(0, f.library);
        // Walk advances 0.5 / 2 = 0.25 at factor 1, so a float of 2 gives 0.5 and a float of 0
        // holds the state still.
        s.update(0.5f, f.library);
        EXPECT_FLOAT_EQ(s.normalizedTime(), c.time) << c.time;
    }
}

// Follows one fade, a second fade that interrupts it, and then a cut. The interrupted states keep
// fading out together, so the weights do not jump when the new fade begins.
TEST(Animator, CrossFadesBlendByWeightOverTime) {
    AnimatorFixture f;
    Animator a = f.animator({clipState("idle", f.idle), clipState("run", f.run), clipState("walk", f.walk)});
    a.update(0, f.library);
    a.play("run", 0.25f);
    // Starting a fade changes no weight by itself: idle still has 1 and run has 0 until the next
    // update moves the fade.
    EXPECT_EQ(a.playbacks, (std::vector<AnimationPlayback>{{0, 0, 1, 1}, {1, 0, 0, 0}}));
    EXPECT_TRUE(a.isInTransition());
    a.update(0.125f, f.library);
    // 0.125 s is half of the 0.25 s fade, so both weights are 0.5.
    EXPECT_EQ(playbackWeights(a), (std::vector<std::pair<int64_t, float>>{{0, 0.5f}, {1, 0.5f}}));
    AnimationPose half = a.pose(f.library);
    EXPECT_NEAR(half.position(0).y, 0.5f * 0.125f, 1e-5f); // run at 0.125 s, half weight
    EXPECT_NEAR(half.position(0).z, 0.5f * 0.125f, 1e-5f); // idle likewise

    // A fade started halfway keeps the weights reached as fade starts.
    a.play("walk", 0.5f);
    ASSERT_EQ(a.playbacks.size(), 3u);
    EXPECT_FLOAT_EQ(a.playbacks[0].fadeStart, 0.5f);
    EXPECT_FLOAT_EQ(a.playbacks[1].fadeStart, 0.5f);
    EXPECT_EQ(a.playbacks[2].weight, 0);
    // Half of the new 0.5 s fade has passed, so the old states fall from their fadeStart of 0.5 to
    // 0.5 * (1 - 0.5) = 0.25 and walk rises to 0.5. The three weights still sum to 1.
    a.update(0.25f, f.library);
    EXPECT_FLOAT_EQ(a.playbacks[0].weight, 0.25f);
    EXPECT_FLOAT_EQ(a.playbacks[2].weight, 0.5f);
    a.update(0.25f, f.library);
    // Once the fade is complete, the states that reached weight 0 are removed and not kept at
    // zero.
    EXPECT_EQ(playbackWeights(a), (std::vector<std::pair<int64_t, float>>{{2, 1}}));
    EXPECT_FLOAT_EQ(a.fadeDuration, 0.5f); // kept after the fade ends

    a.play("run", 0.3f);
    a.update(0.1f, f.library);
    // A fade of 0 is a cut. It drops the states of the unfinished fade at once and puts idle at
    // time 0 with full weight.
    a.play("idle", 0);
    EXPECT_EQ(a.playbacks, (std::vector<AnimationPlayback>{{0, 0, 1, 1}}));
    // A name that matches no state is ignored, so a wrong name leaves the current playback as it
    // was.
    a.play("nothing", 0.2f);
    EXPECT_EQ(a.playbacks.size(), 1u);
}

// Transitions are tried in list order once time and fades have moved. A newly entered state
// therefore shows time 0 and its starting weight until the next update.
TEST(Animator, TransitionsFireAfterTheFadeStepAndConsumeTriggers) {
    AnimatorFixture f;
    // All three transitions wait on the same trigger. The first leads to a state that does not
    // exist and must be passed over without using up the trigger. The second should then fire, and
    // the third would fire later if the trigger were still set.
    auto make = [&](float duration) {
        return f.animator({clipState("idle", f.idle), clipState("run", f.run)},
                          {AnimationTransition("idle", "missing", {AnimationCondition::triggered("go")}, std::nullopt,
                                               0, false),
                           AnimationTransition("idle", "run", {AnimationCondition::triggered("go")}, std::nullopt,
                                               duration, false),
                           AnimationTransition(std::nullopt, "run", {AnimationCondition::triggered("go")},
                                               std::nullopt, 0, true)});
    };
    Animator fading = make(0.2f);
    fading.update(0, f.library);
    fading.setTrigger("go");
    AnimationPose pose = fading.update(0.1f, f.library);
    // The transition fired at the end of this update, so the fade has not moved yet: idle keeps
    // weight 1 although it has advanced by 0.1 s.
    EXPECT_EQ(playbackWeights(fading), (std::vector<std::pair<int64_t, float>>{{0, 1}, {1, 0}}));
    EXPECT_NEAR(pose.position(0).z, 0.1f, 1e-5f); // only idle shows
    EXPECT_NEAR(pose.position(0).y, 0, 1e-6f);
    // Firing resets the trigger but keeps its entry in the parameters, so a single setTrigger
    // starts a single transition.
    EXPECT_EQ(*fading.parameters.at("go").asTrigger(), AnimationParameter::Trigger{false});
    fading.update(0.1f, f.library); // the later transition on the same trigger does not fire
    // Two playbacks mean the 0.2 s fade is still running. Had the any-state transition fired, its
    // cut would have left one.
    EXPECT_EQ(fading.playbacks.size(), 2u);

    Animator cut = make(0);
    cut.update(0, f.library);
    cut.setTrigger("go");
    pose = cut.update(0, f.library); // a zero step still fires
    EXPECT_EQ(cut.currentState(), "run");
    EXPECT_NEAR(pose.position(0).y, 0, 1e-6f);
    EXPECT_NEAR(pose.position(0).z, 0, 1e-6f); // run at its start
    // In run, only the any-state transition applies, and it may re-enter run.
    cut.update(0.5f, f.library);
    cut.setTrigger("go");
    cut.update(0.1f, f.library);
    // The time had reached 0.6 in this update before the transition restarted run, so 0 here
    // proves the re-entry.
    EXPECT_FLOAT_EQ(cut.normalizedTime(), 0);

    // Self-transitions: an any-state one needs canTransitionToSelf, a from-state one does not.
    struct Case {
        std::optional<std::string> from;
        bool toSelf;
        bool fires;
    };
    // The 0.5 s step would leave idle at 0.5. A time of exactly 0 afterwards means the
    // self-transition fired after the advance and restarted the state.
    for (const Case& c : {Case{std::nullopt, false, false}, Case{std::nullopt, true, true}, Case{"idle", false, true}}) {
        Animator self = f.animator({clipState("idle", f.idle)},
                                   {AnimationTransition(c.from, "idle", {AnimationCondition::isTrue("again")},
                                                        std::nullopt, 0, c.toSelf)});
        self.setBool("again", true);
        self.update(0, f.library);
        self.update(0.5f, f.library);
        EXPECT_EQ(self.normalizedTime() == 0, c.fires) << c.from.value_or("any") << " " << c.toSelf;
    }

    // Exit time on a state that does not loop.
    Animator once = f.animator({clipState("hit", f.run, false), clipState("idle", f.idle)},
                               {AnimationTransition(std::nullopt, "idle", {}, 0.9f, 0, false)});
    // With no conditions, the exit time alone holds the transition back: 0.85 is below 0.9, and
    // the next 0.05 reaches it. The last argument is false, so idle does not keep re-entering
    // itself afterwards.
    once.update(0, f.library);
    once.update(0.85f, f.library);
    EXPECT_EQ(once.currentState(), "hit");
    once.update(0.05f, f.library);
    EXPECT_EQ(once.currentState(), "idle");
}

// The range of one update includes its start and leaves out its end. An event on the boundary
// between two updates thus fires in the later one, neither twice nor not at all.
TEST(Animator, EventsFireOverTheAdvancedRange) {
    AnimatorFixture f;
    struct Case {
        AnimationClipHandle clip;
        bool loops;
        float from, to;
        std::vector<std::string> names;
    };
    // The clips used here last 1 s, so the step in seconds equals the step in normalized time.
    // From 0.4 to 2.6 a looping tick at 0.5 is met at 0.5, 1.5 and 2.5, but a state that does not
    // loop meets it once.
    const Case cases[] = {
        {f.tick, true, 0.4f, 2.6f, {"tick", "tick", "tick"}},
        {f.tick, true, 0.5f, 0.6f, {"tick"}},
        {f.tick, true, 0.4f, 0.5f, {}},
        {f.beat, true, 0, 0.1f, {"zero", "end"}}, // on a loop the end is the start
        {f.beat, true, 0.9f, 1.1f, {"zero", "end"}}, // all firings of one event before the next
        {f.beat, true, 0.5f, 0.9f, {}},
        {f.beat, false, 0.9f, 1.1f, {"end"}},
        {f.beat, false, 1.1f, 1.3f, {}},
        {f.tick, false, 0.4f, 2.6f, {"tick"}},
    };
    for (const Case& c : cases) {
        Animator a = f.animator({clipState("s", c.clip, c.loops)});
        // Starting with play puts the playback at the wanted time without an update, so the one
        // update below covers just the range from -> to.
        a.play("s", 0, c.from);
        a.update(c.to - c.from, f.library);
        EXPECT_EQ(eventNames(a), c.names) << c.clip.key << " " << c.loops << " " << c.from << " -> " << c.to;
        for (const FiredAnimationEvent& e : a.events) EXPECT_EQ(e.state, "s");
    }

    // Only the top-weight clip of a blend fires, the first among equals.
    Animator blend = f.animator({AnimationState(
        "move", AnimationMotion::blend1D("speed", {{f.run, 0}, {f.tick, 1}, {f.walk, 2}}))});
    // A value of 0.5 lies midway between run at 0 and tick at 1, so both weigh 0.5 and walk has no
    // weight. Both clips have an event at 0.5, and run, listed first, is the one that fires.
    blend.setFloat("speed", 0.5f);
    blend.update(0, f.library);
    blend.update(0.6f, f.library); // duration 1, so 0 -> 0.6
    ASSERT_EQ(blend.events.size(), 1u);
    EXPECT_EQ(blend.events[0], (FiredAnimationEvent{"footfall", "move", f.run}));
    blend.update(0, f.library);
    EXPECT_TRUE(blend.events.empty()); // events hold one update only

    // Playbacks fading out fire nothing.
    Animator fade = f.animator({clipState("a", f.tick), clipState("b", f.idle)});
    fade.update(0, f.library);
    fade.play("b", 1);
    // The outgoing tick state passes its event at 0.5 during this step, and idle has no events, so
    // the list stays empty.
    fade.update(0.7f, f.library);
    EXPECT_TRUE(fade.events.empty());
}

// An event can be lost or doubled when float rounding moves the end of one update away from the
// start of the next. A very long run of small steps shows this in the total count.
TEST(Animator, EventsFireOncePerCycleOverAHundredThousandCycles) {
    AnimatorFixture f;
    // No targets are needed, since the test looks at time and events and not at the pose.
    Animator a({}, {}, AnimationStateMachine({clipState("tick", f.tick)}, {}));
    AnimationPose pose;
    // The pose and workspace are passed in again on each step, so the long loop can reuse their
    // storage.
    AnimatorWorkspace workspace;
    a.update(0, f.library, pose, workspace);
    // Past 65,536 cycles a 32-bit time rounds each 1/60 step down a little,
    // so the loop runs until the time has gone through 100,000 cycles.
    const int64_t stepLimit = 100000 * 60 * 2;
    int64_t fired = 0, worst = 0;
    // The step limit, twice the 6,000,000 steps needed without rounding, ends the loop if the time
    // ever stops growing.
    for (int64_t i = 0; i < stepLimit && a.normalizedTime() < 100000; ++i) {
        a.update(1.0f / 60, f.library, pose, workspace);
        fired += int64_t(a.events.size());
        worst = std::max(worst, int64_t(a.events.size()));
    }
    // A step of 1/60 is far shorter than the 1 s cycle, so no update may report the event twice.
    EXPECT_EQ(worst, 1);
    // The cycles the float time went through, each firing once.
    EXPECT_EQ(fired, int64_t(std::floor(a.normalizedTime() - 0.5f)) + 1);
    EXPECT_GE(a.normalizedTime(), 100000);
}

// Missing data must leave the rest pose, not an error or a time that is not a number. With no clip
// found there is no duration to divide by, so normalized time stays at 0.
TEST(Animator, MissingClipsAndBadPlaybacksContributeNothing) {
    AnimatorFixture f;
    Animator a = f.animator({AnimationState("blend", AnimationMotion::blend1D(
                                                         "x", {{AnimationClipHandle("gone"), 0},
                                                               {AnimationClipHandle("lost"), 1}}))});
    AnimationPose pose = a.update(0, f.library);
    pose = a.update(1, f.library);
    EXPECT_EQ(a.normalizedTime(), 0);
    EXPECT_TRUE(a.events.empty());
    EXPECT_FALSE(pose.isAnimated(0));
    EXPECT_EQ(pose.transform(0), Transform());

    // A playback past the states (a hand-edited file) is dropped when met.
    Animator bad = f.animator({clipState("idle", f.idle)});
    bad.playbacks = {{5, 0.5f, 1, 1}};
    // Reading must cope with the bad index too, since currentState and pose can be called before
    // an update has dropped the playback.
    EXPECT_EQ(bad.currentState(), std::nullopt);
    EXPECT_FALSE(bad.pose(f.library).isAnimated(0));
    bad.update(0.1f, f.library);
    // With its one playback gone the animator enters the initial state, and the same update
    // advances it by 0.1.
    EXPECT_EQ(bad.playbacks, (std::vector<AnimationPlayback>{{0, 0.1f, 1, 1}}));
}

// An infinite speed would turn times into infinity for good, so such a step is skipped whole. The
// playback and the layer both stay at what the first 0.5 s gave them: 0.25 on the 2 s walk, and
// 0.25 + 0.5 = 0.75 for the layer.
TEST(Animator, ANonFiniteAdvanceMovesNothingAndWarnsOnce) {
    AnimatorFixture f;
    test::LogCapture log;
    Animator a = f.animator({clipState("walk", f.walk), clipState("idle", f.idle)},
                            {AnimationTransition(std::nullopt, "idle", {AnimationCondition::isTrue("stop")},
                                                 std::nullopt, 0, false)});
    a.targets = {Entity(77, 3)};
    a.layers = {AdditiveAnimationLayer(f.idle, 1, 1, 0.25f, 0)};
    a.update(0.5f, f.library);
    a.speed = std::numeric_limits<float>::infinity();
    a.update(0.5f, f.library);
    a.update(0.5f, f.library);
    EXPECT_FLOAT_EQ(a.normalizedTime(), 0.25f);
    EXPECT_FLOAT_EQ(a.layers[0].time, 0.75f);
    // Two updates were skipped but one warning is logged, so a bad speed does not fill the log
    // every frame.
    EXPECT_EQ(log.entries("warning: ").size(), 1u);
    a.setBool("stop", true); // transitions are still checked
    a.update(0.5f, f.library);
    EXPECT_EQ(a.currentState(), "idle");
    a.speed = 1;
    a.setFloat("rate", std::numeric_limits<float>::max());
    // Here each factor is finite, but 1e30 * 1e30 is beyond the range of a float. The product must
    // be checked and not just its inputs.
    Animator fast = f.animator({AnimationState("walk", AnimationMotion::clip(f.walk), 1e30f, "rate")});
    fast.setFloat("rate", 1e30f);
    fast.update(0, f.library);
    fast.update(1, f.library);
    EXPECT_EQ(fast.normalizedTime(), 0);
}

// A layer's time is in seconds and moves by the step times the layer's speed, whatever its weight.
// A layer faded in later therefore joins where it would have been and does not start from 0.
TEST(Animator, LayersApplyByWeightAndAlwaysAdvance) {
    AnimatorFixture f;
    // A clip with no channels and no length, to check that a zero duration neither stops the
    // layer's time nor spoils the pose.
    AnimationClipHandle still = f.library.registerClip(AnimationClip("still", {}, 0.0f), "still");
    Animator a = f.animator({clipState("idle", f.idle)});
    a.layers = {AdditiveAnimationLayer(f.walk, 0, 1, 0, 0), AdditiveAnimationLayer(still, 1, 2, 0, 0),
                AdditiveAnimationLayer(AnimationClipHandle("gone"), 1, 1, 0, 0)};
    a.update(0, f.library);
    AnimationPose pose = a.update(0.5f, f.library);
    EXPECT_NEAR(pose.position(0).x, 0, 1e-6f);
    EXPECT_FLOAT_EQ(a.layers[0].time, 0.5f);
    // A speed of 2 turns the 0.5 s step into 1.0.
    EXPECT_FLOAT_EQ(a.layers[1].time, 1.0f);
    a.layers[0].weight = 1;
    // Only the weight has changed since the last update, and pose does not advance time, so the
    // layer is seen at the 0.5 s it reached while hidden.
    pose = a.pose(f.library);
    EXPECT_NEAR(pose.position(0).x, 0.5f, 1e-5f); // walk at 0.5 s added over idle
    EXPECT_NEAR(pose.position(0).z, 0.5f, 1e-5f);
    a.isPlaying = false;
    // Pausing stops the layers along with the states.
    a.update(0.5f, f.library);
    EXPECT_FLOAT_EQ(a.layers[0].time, 0.5f);
}

// Saves in the middle of a fade, when fadeElapsed, fadeStart and two playbacks all matter. A field
// left out of the JSON would make the two animators drift apart in the steps that follow.
TEST(Animator, JSONRoundTripInAFadeResumesIdentically) {
    AnimatorFixture f;
    Animator a = f.animator({clipState("walk", f.walk), clipState("run", f.run)},
                            {AnimationTransition("walk", "run", {AnimationCondition::greater("speed", 1)},
                                                 std::nullopt, 0.5f, false)});
    a.layers = {AdditiveAnimationLayer(f.idle, 0.5f, 1, 0.1f, 0, AnimationLayerBlend::override)};
    a.hitboxes = std::vector<HitboxTrack>{HitboxTrack()};
    a.ik = std::vector<AnimationIKNode>{};
    a.update(0, f.library);
    a.update(0.3f, f.library);
    a.setFloat("speed", 2);
    a.update(0.2f, f.library);
    ASSERT_TRUE(a.isInTransition());

    Animator b = test::roundTrip(a);
    EXPECT_EQ(b, a);
    // Five steps of 0.1 s cover the whole 0.5 s fade, so its end is compared as well as its
    // middle.
    for (int i = 0; i < 5; ++i) {
        AnimationPose pa = a.update(0.1f, f.library), pb = b.update(0.1f, f.library);
        EXPECT_EQ(pa, pb) << i;
        EXPECT_EQ(a, b) << i;
    }
    // Hitboxes and ik are listed because they were given values above, even though ik is an empty
    // list.
    EXPECT_EQ(test::writtenKeys(a),
              (std::vector<std::string>{"events", "fadeDuration", "fadeElapsed", "hitboxes", "ik", "isPlaying",
                                        "layers", "parameters", "playbacks", "restPose", "speed", "stateMachine",
                                        "targets"}));

    // Copies share the machine; equality looks at its content.
    Animator copy = a;
    EXPECT_EQ(&copy.stateMachine(), &a.stateMachine());
    copy.setStateMachine(a.stateMachine());
    EXPECT_EQ(copy, a);

    std::string text = AssetJSON::encode(a);
    std::string missing = text;
    // Renaming the key keeps the JSON well formed, so the failure comes from the missing field.
    // The length 13 is fadeElapsed plus its two quotes.
    missing.replace(missing.find("\"fadeElapsed\""), 13, "\"fadeElapsedX\"");
    EXPECT_EQ(test::decodingFailure<Animator>(missing),
              std::pair(DecodingError::Kind::keyNotFound, std::string("fadeElapsed")));
    std::string badCase = text;
    // Puts a second case beside the one already in the motion. A motion must hold one case, so
    // this is refused and not settled by picking either.
    badCase.replace(badCase.find("\"motion\" : {"), 12, "\"motion\" : {\"blend2D\": {}, ");
    EXPECT_EQ(test::decodingFailure<Animator>(badCase).first, DecodingError::Kind::typeMismatch);
    // The quoted words take the place of the number, up to the next comma or line end. The error
    // has to give the path down to the playback, so the bad value can be found in a large file.
    for (const char* number : {"\"nan\"", "\"inf\"", "\"-inf\""}) {
        std::string infinite = text;
        std::size_t at = infinite.find("\"normalizedTime\" : ") + 18;
        infinite.replace(at, infinite.find_first_of(",\n", at) - at, number);
        EXPECT_EQ(test::decodingFailure<Animator>(infinite),
                  std::pair(DecodingError::Kind::dataCorrupted, std::string("playbacks.0.normalizedTime")))
            << number;
    }
}

// Swapping the machine during play should not disturb more than it must: parameters are matched by
// name and type, the current state by name, and layers by position and clip.
TEST(Animator, ReplaceGraphKeepsWhatCanBeKept) {
    AnimatorFixture f;
    Animator a = f.animator({clipState("idle", f.idle), clipState("walk", f.walk)});
    a.setFloat("speed", 3);
    a.setFloat("lean", 0.5f);
    a.setBool("grounded", true);
    a.layers = {AdditiveAnimationLayer(f.idle, 1, 1, 0, 0), AdditiveAnimationLayer(f.run, 1, 1, 0, 0)};
    a.play("walk");
    a.update(0.5f, f.library);
    a.play("idle", 0.5f);
    // Leaves a fade in progress into a walk that has just restarted at time 0, so the swap has
    // both a fade to end and a current state to keep.
    a.play("walk", 0.5f);

    // Covers a parameter of the same type, one whose type changes from float to bool, and one that
    // is new. Grounded is left out on purpose, to show that unlisted parameters stay.
    AnimationParameters values = {{"speed", AnimationParameter::makeFloat(0)},
                                  {"lean", AnimationParameter::makeBool(false)},
                                  {"new", AnimationParameter::makeTrigger(false)}};
    a.replaceGraph(AnimationStateMachine({clipState("run", f.run), clipState("walk", f.walk)}, {}), values,
                   {AdditiveAnimationLayer(f.idle, 1, 1, 9, 0), AdditiveAnimationLayer(f.walk, 1, 1, 9, 0),
                    AdditiveAnimationLayer(f.run, 1, 1, 9, 0)});
    // The value set at run time wins over the new default of 0, because the type is the same. Lean
    // has changed type, so it takes the new value.
    EXPECT_EQ(a.floatValue("speed"), 3);
    EXPECT_EQ(a.boolValue("lean"), false);
    EXPECT_EQ(a.boolValue("grounded"), true);
    EXPECT_TRUE(a.parameters.count("new"));
    EXPECT_EQ(a.playbacks, (std::vector<AnimationPlayback>{{1, 0, 1, 1}})); // walk, just restarted by play
    // The fade is dropped with the old states, and walk goes straight to full weight.
    EXPECT_EQ(a.fadeDuration, 0);
    // Position 0 still plays idle, so it keeps the 0.5 s it had reached and ignores the incoming
    // 9. Position 1 now has another clip and takes the new time.
    EXPECT_FLOAT_EQ(a.layers[0].time, 0.5f);
    EXPECT_FLOAT_EQ(a.layers[1].time, 9);
    EXPECT_FLOAT_EQ(a.layers[2].time, 9); // moved from position 1: restarts

    // No new state is called walk, so nothing can be kept. The playbacks are cleared, and the next
    // update enters the initial state.
    a.replaceGraph(AnimationStateMachine({clipState("swim", f.run), clipState("dive", f.idle)}, {}, "dive"), {}, {});
    EXPECT_TRUE(a.playbacks.empty());
    a.update(0, f.library);
    EXPECT_EQ(a.currentState(), "dive");
}

// Targets are set while running, so replacing the nodes must carry them over. Old and new nodes
// are matched by name and type together, since two nodes may share a name.
TEST(Animator, IKHelpersKeepRuntimeTargets) {
    Animator a;
    EXPECT_FALSE(a.setIKWeight("head", 1));
    a.replaceIK({});
    // With no nodes before and none given, ik stays unset and does not become an empty list.
    EXPECT_FALSE(a.ik);
    AnimationIKNode head;
    head.name = "head";
    head.type = AnimationIKType::aim;
    head.weightParameter = "look";
    AnimationIKNode hand;
    hand.name = "head";
    a.replaceIK({hand, head});
    EXPECT_TRUE(a.setIKTarget("head", vec3(1, 2, 3))); // the first node named head: the two-bone one
    EXPECT_EQ(a.ik->at(0).target, vec3(1, 2, 3));
    a.ik->at(1).target = vec3(4, 5, 6);
    a.replaceIK({});
    // An empty list leaves the existing nodes alone; it does not remove them.
    EXPECT_EQ(a.ik->size(), 2u);

    AnimationIKNode newHead = head;
    newHead.target.reset();
    a.replaceIK({newHead});
    EXPECT_EQ(a.ik->at(0).target, vec3(4, 5, 6)); // from the old aim node, not the two-bone one
    AnimationIKNode chain;
    chain.name = "head";
    chain.type = AnimationIKType::chainIK;
    a.replaceIK({chain});
    // The name matches but the type does not, and a target meant for an aim node is not handed to
    // a chain.
    EXPECT_FALSE(a.ik->at(0).target);

    a.replaceIK({head});
    // Weights are clamped to 0..1 when stored: 1.5 becomes 1 and -2 becomes 0. The 0.25 comes last
    // because the checks below build on it.
    for (auto [set, stored] : {std::pair(1.5f, 1.0f), std::pair(-2.0f, 0.0f), std::pair(0.25f, 0.25f)}) {
        EXPECT_TRUE(a.setIKWeight("head", set));
        EXPECT_EQ(a.ikNode("head")->weight, stored);
    }
    // The parameter look is not set yet, so the node's own weight counts unchanged.
    EXPECT_EQ(a.effectiveWeight(*a.ikNode("head")), 0.25f);
    a.setFloat("look", 2);
    // A float multiplies the stored weight, 0.25 * 2 = 0.5. With 8 the product is 2 and is clamped
    // to 1, and a bool counts as a factor of 1.
    EXPECT_EQ(a.effectiveWeight(*a.ikNode("head")), 0.5f);
    a.setFloat("look", 8);
    EXPECT_EQ(a.effectiveWeight(*a.ikNode("head")), 1);
    a.setBool("look", true);
    EXPECT_EQ(a.effectiveWeight(*a.ikNode("head")), 0.25f);
}

TEST(Animator, LayerMasksResolveByNormalisedNames) {
    // The second argument is the parent's index. Head, at 2, has the later bone 3 as its parent,
    // so finding the bones below a name cannot rely on parents coming first.
    AnimationSkeleton skeleton({AnimationSkeleton::Bone("mixamorig:Hips"),
                                AnimationSkeleton::Bone("mixamorig:Spine", 0), AnimationSkeleton::Bone("Head", 3),
                                AnimationSkeleton::Bone("mixamorig:Chest", 1), AnimationSkeleton::Bone("Leg", 0)});
    std::vector<std::string> spine = {"Spine"};
    // Spine matches without the prefix and brings its descendants: Chest (3) is under it and Head
    // (2) is under Chest. The result is in ascending order.
    EXPECT_EQ(Animator::maskTargets(spine, skeleton), (std::vector<int64_t>{1, 2, 3}));
    // Names may be given with or without the prefix, and one that matches no bone is skipped
    // without losing the others.
    std::vector<std::string> mixed = {"Leg", "nothing", "mixamorig:Chest"};
    EXPECT_EQ(Animator::maskTargets(mixed, skeleton), (std::vector<int64_t>{2, 3, 4}));
    std::vector<std::string> none = {"tail"};
    EXPECT_TRUE(Animator::maskTargets(none, skeleton).empty());

    Animator a;
    a.layers = {AdditiveAnimationLayer(AnimationClipHandle("a"), 1, 1, 0, 0, std::nullopt, none),
                AdditiveAnimationLayer(AnimationClipHandle("b"), 1, 1, 0, 0)};
    EXPECT_FALSE(a.needsLayerMasks()); // no targets yet
    a.targets = {Entity(1, 0)};
    EXPECT_TRUE(a.needsLayerMasks());
    // A mask left on a layer that lists no names. Resolving must clear it, or the layer would stay
    // limited to target 7.
    a.layers[1].maskTargets = std::vector<int64_t>{7};
    a.resolveLayerMasks(skeleton);
    // An empty list is not the same as no list: it says the names were looked up and matched
    // nothing. Were it left unset, needsLayerMasks would go on asking for this layer.
    EXPECT_EQ(a.layers[0].maskTargets, std::vector<int64_t>{});
    EXPECT_FALSE(a.layers[1].maskTargets);
    EXPECT_FALSE(a.needsLayerMasks());

    World world;
    Entity root = world.spawn(Name("Spine"));
    Animator fromWorld;
    fromWorld.targets = {root};
    fromWorld.layers = {AdditiveAnimationLayer(AnimationClipHandle("a"), 1, 1, 0, 0, std::nullopt, spine)};
    // Here the bone names come from the entities in the world, and the result is an index into
    // targets, so the single entity gives 0.
    EXPECT_EQ(fromWorld.withLayerMasks(world).layers[0].maskTargets, std::vector<int64_t>{0});
}

// Hints are found by path, so a misspelt or outdated path would be ignored without notice. The
// test checks the table against the reflected fields and the fields' own hints against the table.
TEST(Animator, EveryHintNamesAReflectedField) {
    Animator a;
    // The optional members get values before the fields are listed, so that an unset one cannot be
    // the reason a path is not found.
    a.graph = AssetReference();
    a.retarget = AnimationRetargetOptions();
    a.ik = std::vector<AnimationIKNode>{};
    a.hitboxes = std::vector<HitboxTrack>{};
    std::set<std::string> paths;
    for (const FieldDescriptor& f : fields(a)) paths.insert(f.path);
    const FieldHintTable table = Animator::fieldHints();
    for (const auto& [path, hints] : table) EXPECT_TRUE(paths.contains(path)) << path;
    for (const FieldDescriptor& f : fields(a)) {
        if (auto it = table.find(f.path); it != table.end()) {
            EXPECT_EQ(f.hints, it->second) << f.path;
        }
    }
    EXPECT_TRUE(table.at("restPose").hidden);
    EXPECT_TRUE(table.at("targets").readOnly);
}

namespace {

/// Six targets turning, moving and scaling over `duration`, from `seed`;
/// target 5 has no rotation, so blends mix sampled and rest fields.
AnimationClip turningClip(const std::string& name, float duration, uint64_t seed) {
    // A small generator with fixed constants, so the clips do not depend on a random source. The
    // top 24 bits of the state are kept, which a float holds exactly, and dividing by 2^24 gives
    // values from 0 up to but not including 1.
    uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return float(state >> 40) / float(1 << 24);
    };
    const std::vector<float> times = {0, 0.3f * duration, 0.7f * duration, duration};
    std::vector<AnimationChannel> channels;
    for (int64_t t = 0; t < 6; ++t) {
        std::vector<float> positions, rotations, scales;
        for (std::size_t k = 0; k < times.size(); ++k) {
            positions.insert(positions.end(), {next() * 2 - 1, next() * 2 - 1, next() * 2 - 1});
            // The angle lies between -3 and 3 radians. Adding 0.1 keeps the axis's z above zero,
            // so its length cannot be zero when it is normalized.
            const Quat q(next() * 6 - 3, normalize(vec3(next() - 0.5f, next() - 0.5f, next() + 0.1f)));
            rotations.insert(rotations.end(), {q.x(), q.y(), q.z(), q.w()});
            const float s = 0.5f + next();
            // The z scale is twice the others, so a mix-up of components would show.
            scales.insert(scales.end(), {s, s, 2 * s});
        }
        channels.emplace_back(t, AnimationPath::translation, AnimationSampler(Interp::linear, times, positions));
        if (t != 5) channels.emplace_back(t, AnimationPath::rotation, AnimationSampler(Interp::linear, times, rotations));
        channels.emplace_back(t, AnimationPath::scale, AnimationSampler(Interp::linear, times, scales));
    }
    return AnimationClip(name, std::move(channels), duration);
}

} // namespace

// Compares the pose overload that writes to a given output with a plain calculation that gives
// each clip a pose of its own. The clips last 1, 2 and 0.5 s, so using the wrong duration would
// give a different pose.
TEST(Animator, PosesMatchSamplingEachClipThenBlendingStatesAndClips) {
    AnimationLibrary library;
    const AnimationClipHandle a = library.registerClip(turningClip("a", 1, 1), "a");
    const AnimationClipHandle b = library.registerClip(turningClip("b", 2, 2), "b");
    const AnimationClipHandle c = library.registerClip(turningClip("c", 0.5f, 3), "c");
    const AnimationClipHandle gone("gone");
    std::vector<Transform> rest;
    // Seven targets for clips that animate six: the last one must keep its rest transform and stay
    // marked as not animated. The rest transforms differ, so taking the wrong one is noticed.
    for (int i = 0; i < 7; ++i) rest.emplace_back(vec3(float(i), 0, 1), Quat(0.3f * float(i), vec3(0, 1, 0)), vec3(1));
    const std::vector<AnimationState> states = {
        clipState("a", a), clipState("b", b), clipState("missing", gone),
        AnimationState("ab", AnimationMotion::blend1D("x", {{a, 0}, {b, 1}, {c, 2}})),
        AnimationState("with missing", AnimationMotion::blend1D("x", {{gone, 0}, {c, 1}})),
        clipState("held c", c, false)};
    Animator animator(std::vector<Entity>(rest.size()), rest, AnimationStateMachine(states, {}));
    // In state ab this gives a 0.65, b 0.35 and c nothing. In the state with a missing clip, the
    // 0.65 belongs to the missing one and c has the remaining 0.35.
    animator.setFloat("x", 0.35f);

    // The pose as each clip sampled into a pose of its own, each state's
    // clips blended, then the states blended.
    auto expectedPose = [&] {
        std::vector<AnimationPose> statePoses;
        std::vector<float> stateWeights;
        for (const AnimationPlayback& p : animator.playbacks) {
            const AnimationState& state = states[std::size_t(p.state)];
            // A looping state samples the fraction of its time, so 1.7 becomes 0.7, or 1.4 s into
            // b. The held state stops at 1, so 1.4 means the end of c.
            const float u = state.loops ? p.normalizedTime - std::floor(p.normalizedTime)
                                        : std::min(p.normalizedTime, 1.0f);
            std::vector<AnimationPose> clipPoses;
            std::vector<float> clipWeights;
            for (const Animator::WeightedClip& wc : animator.clips(state)) {
                const AnimationClip* clip = library.clip(*wc.clip);
                // Written as a negated comparison so that a weight that is not a number is skipped
                // too.
                if (!clip || !(wc.weight > 0)) continue;
                clipPoses.emplace_back(rest);
                clip->sample(u * clip->duration, clipPoses.back());
                clipWeights.push_back(wc.weight);
            }
            // A lone clip is taken as it is, whatever its weight. With a missing clip beside it, c
            // at 0.35 fills its state completely and is not mixed with the rest pose.
            statePoses.push_back(clipPoses.size() == 1 ? clipPoses[0]
                                                       : AnimationPose::blend(clipPoses, clipWeights, rest));
            stateWeights.push_back(p.weight);
        }
        return statePoses.size() == 1 ? statePoses[0] : AnimationPose::blend(statePoses, stateWeights, rest);
    };
    struct Case {
        const char* what;
        std::vector<AnimationPlayback> playbacks;
    };
    const Case cases[] = {
        {"one clip state", {{0, 0.4f, 1, 1}}},
        {"a fade between clip states", {{0, 0.4f, 0.3f, 1}, {1, 1.7f, 0.7f, 0}}},
        {"one blend state", {{3, 0.6f, 1, 1}}},
        {"a fade from a blend state into a clip state", {{3, 0.2f, 0.6f, 1}, {0, 0.9f, 0.4f, 0}}},
        {"a fade through three clip states", {{0, 0.1f, 0.2f, 1}, {1, 0.5f, 0.3f, 1}, {5, 1.4f, 0.5f, 0}}},
        {"a fade from a missing clip", {{2, 0.5f, 0.5f, 1}, {1, 0.25f, 0.5f, 0}}},
        {"a blend with a missing clip beside a clip state", {{4, 0.3f, 0.5f, 1}, {0, 0.8f, 0.5f, 0}}},
        {"only a missing clip", {{2, 0.5f, 1, 1}}},
        {"a blend state fading into a missing clip", {{3, 0.7f, 0.5f, 1}, {2, 0.1f, 0.5f, 0}}},
        {"a fade whose weights do not sum to 1", {{0, 0.3f, 0.2f, 1}, {1, 0.6f, 0.2f, 0}}},
    };
    // One workspace and one output through every case, in both directions,
    // so nothing carries from one pose to the next.
    AnimatorWorkspace workspace;
    AnimationPose out;
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // The second pass runs from case 9 down to 0, so a case is also met after the
            // neighbour that followed it in the first pass.
            const Case& c = cases[pass == 0 ? i : std::size(cases) - 1 - i];
            // The playbacks are set directly, without an update, so the times and weights are
            // exactly those of the case. This must come before expectedPose, which reads them from
            // the same animator.
            animator.playbacks = c.playbacks;
            const AnimationPose expected = expectedPose();
            animator.pose(library, out, workspace);
            // An assertion that stops the test here, since the loop below reads both poses with
            // the same index.
            ASSERT_EQ(out.count(), expected.count()) << c.what;
            for (int64_t t = 0; t < out.count(); ++t) {
                EXPECT_EQ(out.isAnimated(t), expected.isAnimated(t)) << c.what << ", target " << t;
                const Transform x = out.transform(t), e = expected.transform(t);
                for (int k = 0; k < 3; ++k) {
                    // A small tolerance and not equality, because blending in a different order
                    // rounds differently.
                    EXPECT_NEAR(x.position[k], e.position[k], 2e-6f) << c.what << ", target " << t;
                    EXPECT_NEAR(x.scale[k], e.scale[k], 2e-6f) << c.what << ", target " << t;
                }
                // Components are compared with their signs, so a quaternion and its negative count
                // as different even though they describe the same rotation.
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(x.rotation.vector[k], e.rotation.vector[k], 2e-6f) << c.what << ", target " << t;
            }
        }
}
