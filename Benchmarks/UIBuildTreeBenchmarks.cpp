// The layout tree walks on hostile layouts, each at 10^4 and 10^5 widgets:
// the 10^4 run is the reference, and a linear walk keeps the 10^5 run within
// 20× of it (and within 1 s):
// - `subtree` of the root of a chain listed deepest first;
// - `effectiveParents` of the same chain, and of labels under a panel that
//   is its own parent;
// - `validate` of both;
// - `UIBuildView::make` of both (building every engine widget as well).
// Run with --benchmark_filter and alternate the sizes for rounds.
#include "Engine/GameUI/UIBuildView.h"
#include "EngineAssets/UIBuild/UIBuild.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace quarn;

namespace {

UIBuildWidget treeWidget(std::string id, UIBuildWidgetType type, std::string parent) {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    w.parent = std::move(parent);
    return w;
}

// Deepest first, so a pass in document order finds one more widget.
UIBuild reversedChain(std::size_t count) {
    UIBuild layout;
    for (std::size_t i = count; i-- > 0;)
        layout.widgets.push_back(treeWidget("s" + std::to_string(i), UIBuildWidgetType::vstack,
                                            i == 0 ? "" : "s" + std::to_string(i - 1)));
    return layout;
}

UIBuild underSelfParent(std::size_t count) {
    UIBuild layout;
    layout.widgets.push_back(treeWidget("self", UIBuildWidgetType::panel, "self"));
    for (std::size_t i = 1; i < count; ++i)
        layout.widgets.push_back(treeWidget("l" + std::to_string(i), UIBuildWidgetType::label, "self"));
    return layout;
}

UIBuild hostile(const benchmark::State& state) {
    const std::size_t count = std::size_t(state.range(0));
    return state.range(1) == 0 ? reversedChain(count) : underSelfParent(count);
}

void BM_UIBuildTree_Subtree(benchmark::State& state) {
    const UIBuild layout = reversedChain(std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(layout.subtree("s0"));
}

void BM_UIBuildTree_EffectiveParents(benchmark::State& state) {
    const UIBuild layout = hostile(state);
    for (auto _ : state) benchmark::DoNotOptimize(UIBuildIndex(layout.widgets).effectiveParents());
}

void BM_UIBuildTree_Validate(benchmark::State& state) {
    const UIBuild layout = hostile(state);
    for (auto _ : state) benchmark::DoNotOptimize(layout.validate());
}

void BM_UIBuildTree_MakeView(benchmark::State& state) {
    const UIBuild layout = hostile(state);
    for (auto _ : state) benchmark::DoNotOptimize(UIBuildView::make(layout, "tree"));
}

// Arguments: widget count; 0 for the reversed chain, 1 for the self-parent.
void sizes(benchmark::internal::Benchmark* b, bool bothShapes) {
    for (int64_t shape : bothShapes ? std::vector<int64_t>{0, 1} : std::vector<int64_t>{0})
        for (int64_t count : {10000, 100000}) b->Args({count, shape});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_UIBuildTree_Subtree)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, false); });
BENCHMARK(BM_UIBuildTree_EffectiveParents)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, true); });
BENCHMARK(BM_UIBuildTree_Validate)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, true); });
BENCHMARK(BM_UIBuildTree_MakeView)->Apply([](benchmark::internal::Benchmark* b) { sizes(b, true); });

BENCHMARK_MAIN();
