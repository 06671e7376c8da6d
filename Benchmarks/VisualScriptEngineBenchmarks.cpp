// The "engine.animation" source polling 1,000 animators that stay in their
// state, beside a plain query over the same Animator store reading each
// current state. "ratio" is the source's poll over the loop's, the median of
// rounds timed alternately; "walks_without_scripts" counts the store walks
// of polls on a runtime without scripts (0 when it returns at once).
#include "BriefRun.h"
#include "StageTimes.h"
#include "Engine/VisualScript/VisualScriptAnimationNodes.h"
#include "Engine/VisualScript/VisualScriptEngineNodes.h"
#include "EngineAssets/Animator/Animator.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace quarn;

namespace {

constexpr int pollAnimators = 1000;

// Every animator is put into "Idle" explicitly, so that readAllStates() finds a current state to
// read in each.
Animator pollBenchAnimator() {
    Animator animator(std::vector<Entity>{}, std::vector<Transform>{},
                      AnimationStateMachine({AnimationState("Idle", AnimationMotion{}),
                                             AnimationState("Run", AnimationMotion{})},
                                            {}));
    animator.play("Idle");
    return animator;
}

// The setup order matters: the listener's instance exists before the first poll, and the animators
// are spawned before it too, so that poll meets all 1,000 of them.
struct PollScene {
    World world;
    std::shared_ptr<VisualScriptRuntime> runtime;
    // Kept between polls, because the source needs what it saw last time to tell that nothing
    // changed. A fresh state per poll would time the first meeting instead.
    VisualScriptAnimationNodes::SourceState state;
    PollScene() {
        runtime = addVisualScripts(world, nullptr, {}, {}, {});
        VisualScriptGraph graph;
        VisualScriptNode handler;
        handler.id = "on";
        handler.type = "event.animationState";
        handler.config["anyEntity"] = JSONValue(true);
        graph.nodes.push_back(handler);
        runtime->setGraph("listener", graph);
        world.spawn(VisualScript{"listener", true, {}});
        runtime->syncInstances();
        for (int i = 0; i < pollAnimators; ++i) world.spawn(pollBenchAnimator());
        // Takes the first sight of the animators out of the timings.
        poll();
    }
    void poll() { VisualScriptAnimationNodes::poll(*runtime, state); }
};

// Adds up name lengths so that each state is really read: 1,000 animators in "Idle" give 4,000.
int64_t readAllStates(World& world) {
    int64_t letters = 0;
    world.query<Animator>([&](Entity, const Animator& animator) {
        if (std::optional<std::string> state = animator.currentState()) letters += int64_t(state->size());
    });
    return letters;
}

// Shared by both benchmarks, so the poll and the plain loop read the same store.
PollScene& pollScene() {
    static PollScene scene;
    return scene;
}

void BM_AnimationSourcePoll(benchmark::State& state) {
    PollScene& s = pollScene();
    for (auto _ : state) s.poll();
    state.counters["ratio"] = bench::alternatingRounds(
                                  bench::briefOr(9), 200, [&] { s.poll(); },
                                  [&] { benchmark::DoNotOptimize(readAllStates(s.world)); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 2;
    state.counters["animators"] = pollAnimators;

    // Without scripts the source walks nothing.
    World bare;
    // Gives the bare world some animators, so that a walk would have something to visit.
    for (int i = 0; i < 10; ++i) bare.spawn(pollBenchAnimator());
    std::shared_ptr<VisualScriptRuntime> empty = addVisualScripts(bare, nullptr, {}, {}, {});
    VisualScriptAnimationNodes::SourceState fresh;
    // The counter is shared and has already grown during the polls above, so only the difference
    // belongs to this runtime. One walk per poll would show as 100.
    const int64_t before = VisualScriptEngineSupport::sourceCounters().storeWalks;
    for (int i = 0; i < 100; ++i) VisualScriptAnimationNodes::poll(*empty, fresh);
    state.counters["walks_without_scripts"] = double(VisualScriptEngineSupport::sourceCounters().storeWalks - before);
    // Detaches while the local world still exists; both go away when the function returns.
    empty->detach();
}
BENCHMARK(BM_AnimationSourcePoll)->Unit(benchmark::kMicrosecond);

void BM_AnimationSourcePoll_PlainLoop(benchmark::State& state) {
    PollScene& s = pollScene();
    for (auto _ : state) benchmark::DoNotOptimize(readAllStates(s.world));
}
BENCHMARK(BM_AnimationSourcePoll_PlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace
