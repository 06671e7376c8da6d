// Behaviour trees that run, each beside a plain baseline in the same run:
// compiling a 100,000-node tree beside a plain pre-order walk of the same
// nodes through an unordered_map of ids, and ticking the guard preset's
// decisions for 1,000 agents on a bare world beside a hand-written function
// that makes the same decisions with plain branches over the same
// blackboards. Each "ratio" counter is ours over its baseline, the median of
// rounds timed alternately, so both meet the same load. Ticking in steady
// state must not allocate.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "Support/SideBySide.h"
#include "EngineAssets/BehaviorTree/BehaviorTree+Presets.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace quarn;

namespace {

using K = BehaviorNodeKind;

// Groups of a selector over a sequence of five leaves with a few parameters
// each, as authored trees have them, until `nodes` nodes.
BehaviorTree makeTree(std::size_t nodes) {
    BehaviorTree tree;
    tree.root = "root";
    tree.nodes.push_back({"root", K::selector});
    for (int group = 0; tree.nodes.size() < nodes; ++group) {
        std::string g = std::to_string(group);
        tree.nodes[0].children.push_back("seq" + g);
        BehaviorNode sequence("seq" + g, K::sequence, "Group " + g, {}, {{"memory", false}});
        std::vector<BehaviorNode> leaves{
            {"see" + g, K::canSeeTarget, "", {}, {{"range", 12.5}, {"fov", 140}}},
            {"chase" + g, K::chase, "", {}, {{"stopDistance", 1.5}, {"speed", 4}}},
            {"attack" + g, K::attack, "", {}, {{"damage", 10}, {"animation", "swing"}}},
            {"hurt" + g, K::healthBelow, "", {}, {{"value", 25}}},
            {"rest" + g, K::wait, "", {}, {{"seconds", 0.75}, {"randomness", "0.25"}}},
        };
        for (const BehaviorNode& leaf : leaves) sequence.children.push_back(leaf.id);
        tree.nodes.push_back(std::move(sequence));
        for (BehaviorNode& leaf : leaves) tree.nodes.push_back(std::move(leaf));
    }
    return tree;
}

const BehaviorTree& bigTree() {
    static const BehaviorTree tree = makeTree(100000);
    return tree;
}

// MARK: Compiling

// The system compiles from the tree it read, so the copy is part of the cost.
void compileTree() { benchmark::DoNotOptimize(std::make_shared<const CompiledBehaviorTree>(bigTree())); }

// The same visit order with nothing kept but the order itself.
void walkWithMap() {
    const std::vector<BehaviorNode>& nodes = bigTree().nodes;
    std::unordered_map<std::string_view, std::size_t> byID;
    byID.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) byID.emplace(nodes[i].id, i);
    std::vector<bool> seen(nodes.size());
    std::vector<std::size_t> order;
    order.reserve(nodes.size());
    std::vector<std::size_t> stack{byID.at(bigTree().root)};
    while (!stack.empty()) {
        std::size_t i = stack.back();
        stack.pop_back();
        if (seen[i]) continue;
        seen[i] = true;
        order.push_back(i);
        const std::vector<std::string>& children = nodes[i].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            auto found = byID.find(*it);
            if (found != byID.end()) stack.push_back(found->second);
        }
    }
    benchmark::DoNotOptimize(order);
}

void BM_CompileTree(benchmark::State& state) {
    for (auto _ : state) compileTree();
    state.counters["ratio"] = bench::medianRatio(1, compileTree, walkWithMap, 11);
    state.counters["aim_ratio"] = 2;
    state.counters["nodes"] = double(bigTree().nodes.size());
}
BENCHMARK(BM_CompileTree)->Unit(benchmark::kMillisecond);

void BM_CompileTree_MapWalk(benchmark::State& state) {
    for (auto _ : state) walkWithMap();
}
BENCHMARK(BM_CompileTree_MapWalk)->Unit(benchmark::kMillisecond);

// MARK: Ticking

constexpr int agentCount = 1000;

// The guard preset: retreat when hurt, else fight what it sees, else patrol.
// Without a target fleeing, sight and attacks fail, so the decisions that run
// are the health test, the composites over it and the patrol's request.
struct Agents {
    World world;
    std::shared_ptr<const CompiledBehaviorTree> compiled =
        std::make_shared<const CompiledBehaviorTree>(BehaviorTree::preset(BehaviorPreset::guardian));
    std::vector<Entity> entities;
    std::vector<BehaviorTreeState> states;
    BehaviorTreeRunner runner;

    Agents() {
        for (int i = 0; i < agentCount; ++i) {
            entities.push_back(world.spawn());
            BehaviorTreeState s({{"health", BehaviorValue::Number{double(i % 4) * 20}}});
            states.push_back(std::move(s));
        }
        update();
    }
    void update() {
        for (std::size_t i = 0; i < states.size(); ++i) {
            BehaviorTicker ticker(world, entities[i], compiled, runner, states[i]);
            ticker.dt = 1.0 / 60;
            ticker.tickTree();
        }
    }
};

Agents& agents() {
    static Agents a;
    return a;
}

// The same decisions written out, with the same per-agent results kept.
struct HandResult {
    BehaviorStatus status = BehaviorStatus::running;
    int64_t ticks = 0;
    bool retreating = false;
};

void handWritten(const std::vector<BehaviorTreeState>& states, std::vector<HandResult>& results) {
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto& blackboard = states[i].blackboard;
        auto it = blackboard.find("health");
        double health = it == blackboard.end() ? 0 : it->second.number().value_or(0);
        HandResult& r = results[i];
        // Retreat tests the health, then flees; fleeing and seeing fail
        // without a target, so the patrol runs.
        r.retreating = health < 25;
        r.status = BehaviorStatus::running;
        ++r.ticks;
    }
}

void BM_TickGuards(benchmark::State& state) {
    Agents& a = agents();
    std::vector<HandResult> results(a.states.size());
    auto ours = [&] { a.update(); };
    auto base = [&] {
        handWritten(a.states, results);
        benchmark::DoNotOptimize(results.data());
    };
    bench::runWithoutAllocating(state, ours, "allocations_per_update", "ticking allocated in steady state");
    state.counters["ratio"] = bench::medianRatio(bench::briefOr(20), ours, base, 11);
    state.counters["aim_ratio"] = 8;
    state.counters["agents"] = agentCount;
}
BENCHMARK(BM_TickGuards)->Unit(benchmark::kMicrosecond);

void BM_TickGuards_HandWritten(benchmark::State& state) {
    Agents& a = agents();
    std::vector<HandResult> results(a.states.size());
    for (auto _ : state) {
        handWritten(a.states, results);
        benchmark::DoNotOptimize(results.data());
    }
}
BENCHMARK(BM_TickGuards_HandWritten)->Unit(benchmark::kMicrosecond);

} // namespace
