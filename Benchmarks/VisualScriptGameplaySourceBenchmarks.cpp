// The combat and dialogue sources of visual scripts, each beside a plain
// reference in the same run:
// - the combat poll with 0 and with 256 new hits, beside copying the same
//   hits out of the combat log (the poll's cost grows with new hits only),
//   once with a script that hears every hit (its handler runs per hit) and
//   once with one that hears none (the source's own cost);
// - the dialogue poll over 100 players whose conversations did not change,
//   beside a loop reading the same 100 components from the store, with its
//   heap allocations counted.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "DialogueBenchProject.h"
#include "StageTimes.h"
#include "Engine/VisualScript/VisualScriptCombatNodes.h"
#include "Engine/VisualScript/VisualScriptDialogueNodes.h"
#include "Engine/VisualScript/VisualScriptEngineNodes.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/Gameplay/CombatState.h"
#include "EngineScene/Gameplay/Damage.h"
#include "EngineScene/Gameplay/Health.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

constexpr int newHits = 256;
constexpr int talkers = 100;

/// A script whose handler of `type` hears every entity and does nothing.
void listenEverywhere(World& world, VisualScriptRuntime& runtime, const std::string& type) {
    VisualScriptGraph graph;
    VisualScriptNode handler;
    handler.id = "on";
    handler.type = type;
    handler.config["anyEntity"] = JSONValue(true);
    graph.nodes.push_back(handler);
    runtime.setGraph("listener", graph);
    world.spawn(VisualScript{"listener", true, {}});
    runtime.syncInstances();
}

// MARK: Combat

struct HitStage {
    World world;
    std::shared_ptr<VisualScriptRuntime> runtime;
    std::shared_ptr<VisualScriptCombatNodes::Watch> watch;
    std::vector<HitEvent> copied;

    explicit HitStage(const std::string& handler) {
        runtime = addVisualScripts(world, nullptr, {}, {}, {});
        listenEverywhere(world, *runtime, handler);
        watch = VisualScriptCombatNodes::makeWatch(world);
        for (int i = 0; i < newHits; ++i) {
            const Entity victim = world.spawn(Health(1e9f));
            applyDamage(world, 1, victim, "physical");
        }
    }
    /// The cursor `back` hits behind the newest, then one poll.
    void poll(int back) {
        watch->hits = combat(world).lastSequence() - back;
        VisualScriptCombatNodes::poll(*runtime, *watch);
    }
    void copy(int back) {
        combat(world).events(combat(world).lastSequence() - back, copied);
        benchmark::DoNotOptimize(copied.data());
    }
};

HitStage& hitStage(bool heard) {
    static HitStage hearing("event.hit");
    // Hits that kill nothing: its death handler never runs.
    static HitStage deaf("event.death");
    return heard ? hearing : deaf;
}

void BM_CombatSourcePoll(benchmark::State& state) {
    HitStage& s = hitStage(state.range(1) != 0);
    const int back = int(state.range(0));
    for (auto _ : state) s.poll(back);
    state.counters["ratio"] = bench::alternatingRounds(
                                  bench::briefOr(9), back ? 50 : 2000, [&] { s.poll(back); }, [&] { s.copy(back); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 2;
    state.counters["new_hits"] = back;
    state.counters["heard"] = double(state.range(1));
}
BENCHMARK(BM_CombatSourcePoll)->ArgsProduct({{0, newHits}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_CombatSourcePoll_CopyLog(benchmark::State& state) {
    HitStage& s = hitStage(false);
    const int back = int(state.range(0));
    for (auto _ : state) s.copy(back);
}
BENCHMARK(BM_CombatSourcePoll_CopyLog)->Arg(0)->Arg(newHits)->Unit(benchmark::kMicrosecond);

// MARK: Dialogue

/// 100 players of one dialogue, each showing its first line, in a project
/// in a fresh temporary folder that is removed at the end.
struct TalkStage : bench::DialogueBenchProject {
    std::shared_ptr<VisualScriptRuntime> runtime;
    std::shared_ptr<VisualScriptDialogueNodes::Watch> watch = std::make_shared<VisualScriptDialogueNodes::Watch>();

    TalkStage()
        : DialogueBenchProject("quarn-talk-bench",
                               R"({"speakers": [{"id": "g", "name": "Guard"}],
                                   "nodes": [{"id": "a", "speaker": "g", "text": "Halt, who goes there?", "next": "b"},
                                             {"id": "b", "text": "Bye"}]})") {
        runtime = addVisualScripts(world, nullptr, {}, {}, {});
        listenEverywhere(world, *runtime, "event.dialogueLine");
        for (int i = 0; i < talkers; ++i)
            director->start(world.spawn(DialoguePlayer("Dialogue/talk.dialogue", "", false, "")));
        director->update();
        // The first poll delivers every line; from then on nothing changes.
        poll();
        poll();
    }
    ~TalkStage() {
        runtime->detach();
        removeDialogueSystem(world);
    }

    void poll() { VisualScriptDialogueNodes::poll(*runtime, watch); }
};

void BM_DialogueSourcePollUnchanged(benchmark::State& state) {
    TalkStage stage;
    if (stage.watch->states.size() != size_t(talkers)) {
        state.SkipWithError("not every conversation was seen");
        return;
    }
    bench::runWithoutAllocating(state, [&] { stage.poll(); }, "allocations", "the dialogue poll allocated");
    state.counters["ratio"] = bench::alternatingRounds(
                                  bench::briefOr(15), bench::briefRun() ? 10 : 2000, [&] { stage.poll(); },
                                  [&] { stage.readComponents(); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 3;
    state.counters["players"] = talkers;
}
BENCHMARK(BM_DialogueSourcePollUnchanged)->Unit(benchmark::kMicrosecond);

void BM_DialogueSourcePollUnchanged_ReadComponents(benchmark::State& state) {
    TalkStage stage;
    for (auto _ : state) stage.readComponents();
}
BENCHMARK(BM_DialogueSourcePollUnchanged_ReadComponents)->Unit(benchmark::kMicrosecond);

} // namespace
