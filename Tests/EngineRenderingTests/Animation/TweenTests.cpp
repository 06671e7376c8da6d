#include "EngineRendering/Animation/Tween.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace quarn;

namespace {

// What a tween did, in order: "begin", "apply <value>", "update <eased progress>",
// "complete".
struct TweenLog {
    std::vector<std::string> lines;
    void add(std::string what, float v) {
        char text[32];
        std::snprintf(text, sizeof text, " %.4g", double(v));
        lines.push_back(what + text);
    }
};

std::shared_ptr<Tween> loggedTween(TweenSystem& system, TweenLog& log, float duration, float delay, int64_t repeats,
                                   bool yoyo) {
    auto t = system.tween<float>(
        10, duration, delay, Easing::linear, repeats, yoyo,
        [&log] {
            log.lines.push_back("begin");
            return 0.0f;
        },
        [&log](float v) { log.add("apply", v); });
    t->onUpdate = [&log](float v) { log.add("update", v); };
    t->onComplete = [&log] { log.lines.push_back("complete"); };
    return t;
}

std::vector<float> appliedValues(const TweenLog& log) {
    std::vector<float> values;
    for (const std::string& line : log.lines)
        if (line.starts_with("apply")) values.push_back(std::stof(line.substr(6)));
    return values;
}

} // namespace

TEST(Tween, TheDelayComesFirstThenBeginThenEachCycle) {
    TweenSystem system;
    TweenLog log;
    auto t = loggedTween(system, log, 1, 0.5f, 1, false);
    EXPECT_EQ(t->totalDuration(), 2.0f);
    EXPECT_FALSE(t->advance(0.4f));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(t->hasStarted());
    EXPECT_FALSE(t->advance(0.4f));
    EXPECT_TRUE(t->hasStarted());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"begin", "apply 3", "update 0.3"}));
    log.lines.clear();
    EXPECT_FALSE(t->advance(1));     // second cycle, progress 0.3
    EXPECT_TRUE(t->advance(5));      // past the end: the end value once
    EXPECT_TRUE(t->advance(1));      // finished: nothing more
    EXPECT_EQ(log.lines, (std::vector<std::string>{"apply 3", "update 0.3", "apply 10", "update 1", "complete"}));
    EXPECT_TRUE(t->isFinished());

    // Twice the time scale runs delay and cycles twice as fast.
    TweenLog fastLog;
    auto fast = loggedTween(system, fastLog, 1, 0.5f, 0, false);
    fast->timeScale = 2;
    fast->advance(0.2f);
    EXPECT_TRUE(fastLog.lines.empty());
    fast->advance(0.3f);
    EXPECT_EQ(appliedValues(fastLog), (std::vector<float>{5}));

    // A negative step moves back, into the delay too.
    TweenLog backLog;
    auto back = loggedTween(system, backLog, 1, 0.5f, 0, false);
    back->advance(1);
    back->advance(-0.25f);
    back->advance(-1);
    EXPECT_EQ(appliedValues(backLog), (std::vector<float>{5, 2.5f}));
    EXPECT_FALSE(back->isFinished());
}

TEST(Tween, RepeatsYoyoAndZeroDurations) {
    struct Case {
        float duration;
        int64_t repeats;
        bool yoyo;
        std::vector<float> applied;  // steps of 0.5 s until finished
    };
    const Case cases[] = {
        {1, 0, false, {5, 10}},
        {1, 1, false, {5, 0, 5, 10}},
        // With yoyo an odd count ends at the start value, an even one at the target.
        {1, 1, true, {5, 10, 5, 0}},
        {1, 2, true, {5, 10, 5, 0, 5, 10}},
        // No duration: one application of the end, whatever the repeats say.
        {0, 3, true, {10}},
        {-2, -1, false, {10}},
    };
    for (const Case& c : cases) {
        TweenSystem system;
        TweenLog log;
        auto t = loggedTween(system, log, c.duration, 0, c.repeats, c.yoyo);
        for (int i = 0; i < 20 && !t->advance(0.5f); ++i) {
        }
        EXPECT_TRUE(t->isFinished()) << c.duration << " " << c.repeats;
        EXPECT_EQ(appliedValues(log), c.applied) << c.duration << " " << c.repeats << " " << c.yoyo;
        EXPECT_EQ(log.lines.back(), "complete");
    }
}

TEST(Tween, EndlessTweensOnlyEndByCancelling) {
    TweenSystem system;
    TweenLog log;
    auto t = loggedTween(system, log, 0.5f, 0, -1, true);
    EXPECT_EQ(t->totalDuration(), std::nullopt);
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(t->advance(0.3f));
    t->complete();
    EXPECT_FALSE(t->isFinished());
    const size_t lines = log.lines.size();
    t->cancel();
    EXPECT_TRUE(t->advance(1));
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "complete"), 0);

    // A time too large for a cycle count ends an endless tween at its end.
    for (auto [duration, step] : {std::pair{1e-30f, 1.0f}, std::pair{1.0f, INFINITY}}) {
        TweenLog hugeLog;
        auto huge = loggedTween(system, hugeLog, duration, 0, -1, false);
        EXPECT_TRUE(huge->advance(step)) << duration;
        EXPECT_EQ(appliedValues(hugeLog), (std::vector<float>{10})) << duration;
    }
}

TEST(Tween, CompleteJumpsToTheEndEvenWhenPaused) {
    TweenSystem system;
    TweenLog log;
    // 0.1 × 1 + 0.3 − 0.3 comes out just short of 0.1 in floats.
    auto t = loggedTween(system, log, 0.1f, 0.3f, 0, false);
    t->complete();
    EXPECT_TRUE(t->isFinished());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"begin", "apply 10", "update 1", "complete"}));

    TweenLog pausedLog;
    auto paused = loggedTween(system, pausedLog, 1, 0, 1, true);
    paused->advance(0.25f);
    paused->isPaused = true;
    paused->complete();
    EXPECT_FLOAT_EQ(paused->elapsed(), 2);
    EXPECT_FALSE(paused->isFinished());
    EXPECT_EQ(appliedValues(pausedLog), (std::vector<float>{2.5f}));
    paused->isPaused = false;
    EXPECT_TRUE(paused->advance(0));
    EXPECT_EQ(appliedValues(pausedLog), (std::vector<float>{2.5f, 0}));
    EXPECT_EQ(pausedLog.lines.back(), "complete");
}

TEST(Tween, UpdateAdvancesASnapshotThatCallbacksMayChange) {
    TweenSystem system;
    TweenLog log;
    auto first = loggedTween(system, log, 0.5f, 0, 0, false);
    auto second = loggedTween(system, log, 2, 0, 0, false);
    auto third = loggedTween(system, log, 2, 0, 0, false);
    std::shared_ptr<Tween> made;
    first->onComplete = [&] {
        made = loggedTween(system, log, 1, 0, 0, false);
        system.cancelAll();
        log.lines.push_back("cancelled");
    };
    system.update(1);
    // The first one finished and cancelled the rest before their turn.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"begin", "apply 10", "update 1", "cancelled"}));
    EXPECT_TRUE(second->isFinished() && third->isFinished() && made->isFinished());
    EXPECT_EQ(system.count(), 0);

    // A tween made by a callback waits for the next update.
    log.lines.clear();
    auto starter = loggedTween(system, log, 0.5f, 0, 0, false);
    starter->onComplete = [&] { made = loggedTween(system, log, 1, 0, 0, false); };
    system.update(1);
    EXPECT_EQ(system.count(), 1);
    EXPECT_EQ(made->elapsed(), 0);
    system.update(0.5f);
    EXPECT_EQ(made->elapsed(), 0.5f);
    // Finished tweens leave the list in the update they finish in; paused
    // ones keep their place.
    auto waiting = loggedTween(system, log, 1, 0, 0, false);
    waiting->isPaused = true;
    system.update(0.5f);
    EXPECT_EQ(system.tweens(), (std::vector<std::shared_ptr<Tween>>{waiting}));

    // A callback that cancels a tween already walked, or one it has just
    // made, takes it off the list in the same update.
    system.cancelAll();
    auto walked = loggedTween(system, log, 5, 0, 0, false);
    auto canceller = loggedTween(system, log, 5, 0, 0, false);
    canceller->onUpdate = [&](float) {
        walked->cancel();
        loggedTween(system, log, 5, 0, 0, false)->cancel();
    };
    system.update(0.5f);
    EXPECT_EQ(system.tweens(), (std::vector<std::shared_ptr<Tween>>{canceller}));
}

TEST(Tween, ComponentFieldsObjectsAndCurves) {
    World world;
    Entity e = world.spawn(Transform(vec3(0, 1, 0)));
    TweenSystem system;
    auto moving = system.tween(&Transform::position, e, world, vec3(4, 1, 0), 1, 0.5f, Easing::linear, 0, false);
    world.modify<Transform>(e, [](Transform& t) { t.position = vec3(2, 1, 0); });
    system.update(0.5f);
    system.update(0.5f);
    // The start is the field when the delay ended, not when the tween was made.
    EXPECT_EQ(world.get<Transform>(e)->position, vec3(3, 1, 0));
    world.remove<Transform>(e);
    int updates = 0;
    moving->onUpdate = [&](float) { ++updates; };
    moving->onComplete = [&] { ++updates; };
    system.update(0.1f);
    EXPECT_TRUE(moving->isFinished());
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(system.count(), 0);

    struct Light {
        float level = 1;
    };
    auto light = std::make_shared<Light>();
    std::weak_ptr<Light> watch = light;
    system.tween(light, &Light::level, 3.0f, 2, 0, Easing::quadIn, 0, false);
    light.reset();
    ASSERT_FALSE(watch.expired());
    system.update(1);
    EXPECT_FLOAT_EQ(watch.lock()->level, 1.5f);
    system.update(1);
    EXPECT_TRUE(watch.expired());

    AnimationCurve<float> curve({Keyframe<float>(1, 0), Keyframe<float>(3, 8)});
    std::vector<float> played;
    auto fast = system.play(curve, 2, 0, Easing::linear, 0, false, [&](float v) { played.push_back(v); });
    EXPECT_EQ(fast->duration, 1);
    fast->advance(0.25f);
    EXPECT_EQ(played, (std::vector<float>{2}));
    EXPECT_FLOAT_EQ(system.play(curve, 0, 0, Easing::linear, 0, false, [](float) {})->duration, 2 / 1e-6f);
}

TEST(Tween, AWorldSystemAdvancesByTheFrameTime) {
    World world;
    auto system = std::make_shared<TweenSystem>();
    float value = 0;
    system->tween<float>(0, 1, 1, 0, Easing::linear, 0, false, [&](float v) { value = v; });
    addTweenSystem(world, system, "tweens");
    EXPECT_EQ(world.systemNames(SystemStage::update), (std::vector<std::string>{"tweens"}));
    std::weak_ptr<TweenSystem> watch = system;
    system.reset();
    world.update(0.25);
    EXPECT_FLOAT_EQ(value, 0.25f);
    world.setTimeScale(0);
    world.update(0.25);
    EXPECT_FLOAT_EQ(value, 0.25f);
    EXPECT_TRUE(world.removeSystem("tweens"));
    EXPECT_TRUE(watch.expired());
}
