// Dialogues at run time, each beside a plain reference in the same run:
// - the director's frame over 100 dialogue players whose asset did not
//   change, beside a loop reading the same 100 components from the store,
//   with its heap allocations counted (a file read would allocate its bytes);
// - a runner walking a chain of 1,000 set nodes to its step bound, beside a
//   plain loop doing the same additions over the same nodes.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "DialogueBenchProject.h"
#include "Support/SideBySide.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace quarn;

namespace {

constexpr int playerCount = 100;
constexpr int chainLength = 1000;

// MARK: Director frame

/// A project in a fresh temporary folder with one dialogue, and a world of
/// 100 players of it whose runners are built; removed at the end.
struct DirectorStage : bench::DialogueBenchProject {
    DirectorStage()
        : DialogueBenchProject("quarn-dialogue-bench",
                               R"({"variables": [{"name": "gold", "type": "number"}],
                                   "nodes": [{"id": "a", "text": "Hello {gold}", "next": "b"}, {"id": "b", "text": "Bye"}]})") {
        for (int i = 0; i < playerCount; ++i)
            world.spawn(DialoguePlayer(i % 2 ? "Dialogue/talk.dialogue" : "Assets/Dialogue/talk.dialogue", "", false, ""));
        // The first frame builds the runners, the second settles the walk's cache.
        director->update();
        director->update();
    }
};

void BM_DirectorUpdateUnchanged(benchmark::State& state) {
    DirectorStage stage;
    if (!stage.director->runner(*stage.world.existingStore<DialoguePlayer>()->entities().begin())) {
        state.SkipWithError("no runner was built");
        return;
    }
    bench::runWithoutAllocating(state, [&] { stage.director->update(); }, "allocations",
                                "the director's frame allocated");
    state.counters["ratio"] = bench::medianRatio(bench::briefRun() ? 10 : 2000, [&] { stage.director->update(); },
                                          [&] { stage.readComponents(); });
    state.counters["aim_ratio"] = 5;
    state.counters["players"] = playerCount;
}
BENCHMARK(BM_DirectorUpdateUnchanged)->Unit(benchmark::kMicrosecond);

void BM_DirectorUpdateUnchanged_ReadComponents(benchmark::State& state) {
    DirectorStage stage;
    for (auto _ : state) stage.readComponents();
}
BENCHMARK(BM_DirectorUpdateUnchanged_ReadComponents)->Unit(benchmark::kMicrosecond);

// MARK: Runner walk

const DialogueAsset& setChain() {
    static const DialogueAsset chain = [] {
        DialogueAsset d;
        d.nodes.reserve(chainLength);
        for (int i = 0; i < chainLength; ++i) {
            DialogueNode node;
            node.id = "s" + std::to_string(i);
            node.type = DialogueNodeType::set;
            node.changes = {DialogueChange{.variable = "n", .op = DialogueChange::Operation::add, .value = JSONValue(1)}};
            // The last leads on to a line the bound never lets it reach.
            node.next = "s" + std::to_string(i + 1);
            d.nodes.push_back(std::move(node));
        }
        DialogueNode line;
        line.id = "s" + std::to_string(chainLength);
        line.text = "never shown";
        d.nodes.push_back(std::move(line));
        return d;
    }();
    return chain;
}

void walkChain(DialogueRunner& runner) {
    runner.resetVariables();
    runner.start();
    benchmark::DoNotOptimize(runner.state());
}

/// The same additions over the same nodes, following `next` by a map of ids.
void plainLoop() {
    static const std::unordered_map<std::string, std::size_t> byID = [] {
        std::unordered_map<std::string, std::size_t> ids;
        for (std::size_t i = 0; i < setChain().nodes.size(); ++i) ids.emplace(setChain().nodes[i].id, i);
        return ids;
    }();
    std::map<std::string, double> variables;
    const std::vector<DialogueNode>& nodes = setChain().nodes;
    std::size_t at = 0;
    for (int step = 0; step < chainLength; ++step) {
        const DialogueNode& node = nodes[at];
        for (const DialogueChange& change : node.changes) {
            const int64_t* amount = change.value ? change.value->asInt() : nullptr;
            variables[change.variable] += amount ? double(*amount) : 0;
        }
        auto next = byID.find(node.next);
        if (next == byID.end()) break;
        at = next->second;
    }
    benchmark::DoNotOptimize(variables);
}

void BM_RunnerWalksASetChainToTheBound(benchmark::State& state) {
    DialogueRunner runner(setChain());
    for (auto _ : state) walkChain(runner);
    if (!runner.isFinished()) state.SkipWithError("the walk did not stop at the bound");
    state.counters["ratio"] = bench::medianRatio(bench::briefRun() ? 2 : 50, [&] { walkChain(runner); }, plainLoop);
    state.counters["nodes"] = chainLength;
}
BENCHMARK(BM_RunnerWalksASetChainToTheBound)->Unit(benchmark::kMicrosecond);

void BM_RunnerWalksASetChainToTheBound_PlainLoop(benchmark::State& state) {
    for (auto _ : state) plainLoop();
}
BENCHMARK(BM_RunnerWalksASetChainToTheBound_PlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace
