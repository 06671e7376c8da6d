/*
 * Runs systems through World and checks their order, the frame clock and the profiler scopes of a
 * frame. One update first runs the fixedUpdate stage as often as the accumulated time demands,
 * then update, lateUpdate and renderPrep once each. The clock tests use a small fixture that
 * counts fixed steps, and combine time scale, hit stop and step cap to see what each does to the
 * deltas. World's time fields are read after update returns, except for the fixed delta, which is
 * recorded inside a step.
 */
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineSceneTests/TestComponents.h"

#include <cmath>
#include <thread>
#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(WorldSystems, StageOrderAndAnchors) {
    World world;
    std::vector<std::string> ran;
    // The returned closure copies n, which dies when sys returns, but refers to ran, which
    // outlives the world's calls.
    auto sys = [&](std::string n) { return [&ran, n](World&) { ran.push_back(n); }; };
    world.addSystem("render", SystemStage::renderPrep, sys("render"));
    world.addSystem("late", SystemStage::lateUpdate, sys("late"));
    world.addSystem("b", SystemStage::update, sys("b"));
    world.addSystem("fixed", SystemStage::fixedUpdate, sys("fixed"));
    world.addSystem("d", SystemStage::update, sys("d"));
    // The two optional names are "before" and "after" anchors. An anchored system lands right next
    // to its anchor: c goes between b and d although d was registered earlier.
    world.addSystem("a", SystemStage::update, "b", std::nullopt, sys("a"));
    world.addSystem("c", SystemStage::update, std::nullopt, "b", sys("c"));
    world.addSystem("e", SystemStage::update, std::nullopt, "d", sys("e"));
    EXPECT_EQ(world.systemNames(SystemStage::update), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    world.update(1.0 / 60);
    EXPECT_EQ(ran, (std::vector<std::string>{"fixed", "a", "b", "c", "d", "e", "late", "render"}));

    EXPECT_TRUE(world.removeSystem("c"));
    EXPECT_FALSE(world.removeSystem("c"));
    EXPECT_EQ(world.systemNames(SystemStage::update), (std::vector<std::string>{"a", "b", "d", "e"}));
    EXPECT_EQ(systemStageFromRawValue(3), SystemStage::renderPrep);
    EXPECT_EQ(systemStageFromRawValue(4), std::nullopt);
    EXPECT_STREQ(name(SystemStage::lateUpdate), "lateUpdate");
}

// Run one: victim still runs after its removal, and added is registered but waits. Run two:
// remover takes added out again, yet it runs once more because that run's list was already fixed.
// Only remover is left.
TEST(WorldSystems, ChangesFromARunningSystemApplyNextRun) {
    World world;
    std::vector<std::string> ran;
    world.addSystem("remover", SystemStage::update, [&](World& w) {
        ran.push_back("remover");
        w.removeSystem("victim");
        if (w.removeSystem("added")) return;
        w.addSystem("added", SystemStage::update, [&](World&) { ran.push_back("added"); });
    });
    world.addSystem("victim", SystemStage::update, [&](World&) { ran.push_back("victim"); });
    world.run(SystemStage::update);
    EXPECT_EQ(ran, (std::vector<std::string>{"remover", "victim"}));
    ran.clear();
    world.run(SystemStage::update);
    EXPECT_EQ(ran, (std::vector<std::string>{"remover", "added"}));
    EXPECT_EQ(world.systemNames(SystemStage::update), std::vector<std::string>{"remover"});
}

TEST(WorldSystemsDeathTest, MisplacedSystemsStop) {
    auto none = [](World&) {};
    World world;
    world.addSystem("a", SystemStage::update, none);
    // Names are unique across the whole world, not per stage. Each death statement executes in a
    // child process, so the world here keeps just "a".
    EXPECT_DEATH(world.addSystem("a", SystemStage::renderPrep, none), "already registered");
    EXPECT_DEATH(world.addSystem("b", SystemStage::update, "a", "a", none), "both");
    EXPECT_DEATH(world.addSystem("b", SystemStage::fixedUpdate, "a", std::nullopt, none), "not in stage");
    EXPECT_DEATH(std::thread([&] { world.update(0); }).join(), "main thread");
}

// The system captures this, so a Clock must stay where it was constructed; a copy's system would
// go on updating the original.
struct Clock {
    World world;
    int steps = 0;
    std::vector<float> fixedDeltas;
    Clock() {
        world.addSystem("count", SystemStage::fixedUpdate, [this](World& w) {
            ++steps;
            fixedDeltas.push_back(w.time.delta);
        });
    }
    // Returns only the fixed steps run by this frame, while steps keeps the running total.
    int frame(double dt) {
        int before = steps;
        world.update(dt);
        return steps - before;
    }
};

TEST(WorldClock, FixedStepsPerFrame) {
    struct Case {
        double dt;
        int steps;
        float alpha;
        int64_t dropped;
    };
    // The step is 1/60 s with at most 8 per frame. A 1.0 s frame owes 60 steps: 8 run, 51 are
    // dropped and almost one whole step stays, hence alpha 1. For 0.016 s, alpha is 0.016 * 60 =
    // 0.96. A negative frame runs no steps but keeps its negative delta.
    const Case cases[] = {
        {1.0 / 60, 1, 0.0f, 0},
        {0.05, 3, 0.0f, 0},
        {0.016, 0, 0.96f, 0},
        {1.0, 8, 1.0f, 51},
        {0.0, 0, 0.0f, 0},
        {-1.0, 0, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        Clock clock;
        EXPECT_EQ(clock.frame(c.dt), c.steps);
        EXPECT_NEAR(clock.world.time.alpha, c.alpha, 1e-4);
        EXPECT_EQ(clock.world.time.droppedFixedSteps, c.dropped);
        EXPECT_EQ(clock.world.time.fixedStepsThisFrame, c.steps);
        EXPECT_FLOAT_EQ(clock.world.time.delta, float(c.dt));
        EXPECT_EQ(clock.world.time.frame, 1);
    }
}

TEST(WorldClock, LeftoversCarryOverAndDropsKeepUnderOneStep) {
    Clock clock;
    EXPECT_EQ(clock.frame(0.016), 0);
    // 0.032 s has built up, enough for one step, with about 0.0153 s left over.
    EXPECT_EQ(clock.frame(0.016), 1);

    Clock big;
    EXPECT_EQ(big.frame(1.0), 8);
    EXPECT_LT(big.world.fixedAccumulator(), 1.0 / 60);
    EXPECT_GT(big.world.fixedAccumulator(), 0.9 / 60);
    EXPECT_EQ(big.frame(0), 1); // the leftover step still runs
    // Dropped steps count neither here nor in fixedElapsed: 8 + 1 = 9 steps, or 9/60 s.
    EXPECT_EQ(big.world.time.fixedStepCount, 9);
    EXPECT_NEAR(big.world.time.fixedElapsed, 9.0 / 60, 1e-12);
    // Inside a fixed step, time.delta is the step length, not the 1.0 s of the frame.
    EXPECT_FLOAT_EQ(big.fixedDeltas.front(), float(1.0 / 60));

    Clock back;
    back.frame(0.5);
    back.frame(-0.25);
    // A negative frame moves elapsed time back: 0.5 - 0.25 = 0.25.
    EXPECT_DOUBLE_EQ(back.world.time.elapsed, 0.25);
    EXPECT_FLOAT_EQ(back.world.time.unscaledDelta, -0.25f);
}

TEST(WorldClock, StepCaps) {
    Clock zero;
    // A cap of 0 runs nothing but still drops whole steps: 0.11 * 60 = 6.6, so 6 are dropped. A
    // negative cap means no limit.
    zero.world.setMaxFixedStepsPerFrame(0);
    EXPECT_EQ(zero.frame(0.11), 0);
    EXPECT_EQ(zero.world.time.droppedFixedSteps, 6);

    Clock negative;
    negative.world.setMaxFixedStepsPerFrame(-1);
    EXPECT_EQ(negative.frame(1.0), 60);
    EXPECT_EQ(negative.world.time.droppedFixedSteps, 0);
}

TEST(WorldClock, TimeScale) {
    Clock clock;
    clock.world.setTimeScale(0);
    EXPECT_EQ(clock.frame(0.1), 0);
    EXPECT_FLOAT_EQ(clock.world.time.unscaledDelta, 0.1f);
    EXPECT_EQ(clock.world.time.delta, 0.0f);
    EXPECT_EQ(clock.world.fixedAccumulator(), 0.0);

    for (double bad : {-2.0, double(INFINITY), double(NAN)}) {
        // Starting from 0.5 shows that a bad value resets the scale to 1 instead of leaving the
        // previous one.
        clock.world.setTimeScale(0.5);
        clock.world.setTimeScale(bad);
        EXPECT_EQ(clock.world.timeScale(), 1.0);
    }
    clock.world.setTimeScale(-0.0);
    // Negative zero is not below zero, so it is stored as given; an equality check could not tell
    // it from 0.0.
    EXPECT_TRUE(std::signbit(clock.world.timeScale()));

    clock.world.setTimeScale(2);
    clock.frame(0.05);
    EXPECT_FLOAT_EQ(clock.world.time.delta, 0.1f);
}

TEST(WorldClock, HitStop) {
    Clock clock;
    clock.world.hitStop(0.1, 0.2);
    clock.world.hitStop(0.05, 0.5); // overlapping: keeps the longer time and the stronger slow-down
    EXPECT_EQ(clock.world.hitStopRemaining(), 0.1);
    EXPECT_EQ(clock.world.hitStopScale(), 0.2);
    std::vector<float> deltas;
    for (int i = 0; i < 3; ++i) {
        clock.frame(0.05);
        deltas.push_back(clock.world.time.delta);
    }
    // The hit stop counts down in unscaled time: two 0.05 s frames use up its 0.1 s, each scaled
    // to 0.05 * 0.2 = 0.01. The third runs at full speed.
    EXPECT_FLOAT_EQ(deltas[0], 0.01f);
    EXPECT_FLOAT_EQ(deltas[1], 0.01f);
    EXPECT_FLOAT_EQ(deltas[2], 0.05f);
    EXPECT_EQ(clock.world.hitStopRemaining(), 0.0);

    // A new hit stop sets its own scale even though an expired one left 0.2.
    clock.world.hitStop(0.1, 0.5);
    EXPECT_EQ(clock.world.hitStopScale(), 0.5);
    // A negative or infinite duration is ignored entirely, so its scale of 0.1 is not taken
    // either.
    clock.world.hitStop(-1, 0.1);
    clock.world.hitStop(INFINITY, 0.1);
    EXPECT_EQ(clock.world.hitStopScale(), 0.5);
    clock.world.hitStop(0.2, -3); // a scale not above zero freezes time
    EXPECT_EQ(clock.world.hitStopScale(), 0.0);
    clock.world.setTimeScale(3);
    clock.world.resetTimeScale();
    EXPECT_EQ(clock.world.hitStopRemaining(), 0.0);
    EXPECT_EQ(clock.world.timeScale(), 1.0);
    // The reset leaves the stored hit stop scale at 0. That doesn't freeze time, because the scale
    // applies only while time remains.
    EXPECT_EQ(clock.world.hitStopScale(), 0.0);
}

TEST(WorldClockDeathTest, FixedTimestepMustBePositive) {
    World world;
    EXPECT_DEATH(world.setFixedTimestep(0), "above zero");
    // NaN fails every ordered comparison, so a check written as "<= 0" would let it through.
    EXPECT_DEATH(world.setFixedTimestep(NAN), "above zero");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

TEST(WorldSystems, ProfilerScopesOfOneFrame) {
    World world;
    world.addSystem("physics", SystemStage::fixedUpdate, [](World&) {});
    world.addSystem("logic", SystemStage::update, [](World&) {});
    world.addSystem("draw", SystemStage::renderPrep, [](World&) {});
    Profiler::setEnabled(true);
    Profiler::clear();
    Profiler::beginFrame(1);
    // Two steps' worth of time, so the fixedUpdate scopes appear twice below. lateUpdate has no
    // systems but still gets a stage scope.
    world.update(2.0 / 60);
    Profiler::endFrame();
    std::vector<ProfilerFrame> frames = Profiler::frames();
    // The profiler is shared by the whole process. It is switched off and cleared before the
    // assertions, since a failing ASSERT returns early and would leave it on for later tests.
    Profiler::setEnabled(false);
    Profiler::clear();

    ASSERT_FALSE(frames.empty());
    std::vector<std::string> closed;
    for (const ProfilerEvent& e : frames.back().events) closed.push_back(e.name);
    // Closing order: each system's scope closes before its stage's.
    EXPECT_EQ(closed, (std::vector<std::string>{"physics", "stage fixedUpdate", "physics", "stage fixedUpdate",
                                                "logic", "stage update", "stage lateUpdate", "propagateTransforms",
                                                "draw", "stage renderPrep"}));
}

} // namespace
} // namespace quarn
