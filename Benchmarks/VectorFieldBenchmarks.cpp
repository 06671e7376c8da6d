// The vector field's two steady paths, each beside a baseline in the same
// run: the shared decimals of four components beside one component fitting
// its own, both through the context's layout cache; and pushing the values
// already shown beside comparing the four doubles by hand. Each "ratio" is
// ours over its baseline, the median of rounds timed alternately, so both
// meet the same load. "layouts_made" counts text layouts made by repainting
// the unchanged field; "frames_requested" counts pushes that asked for paint.
#include "StageTimes.h"
#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/Fields/VectorField.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace quarn;

namespace {

struct VectorBench {
    VectorBench() {
        context->setViewport({800, 600}, 1);
        context->root()->addChild(vector);
        context->layoutIfNeeded();
        vector->layout({0, 0, 320, 26});
        list.beginFrame(800, 600, 1);
        vector->paint(list, vector->theme());
    }
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<VectorField> vector = std::make_shared<VectorField>(
        4, VectorField::Values{1.25, -20.5, 300.125, 0.5}, std::nullopt, 0, "bench");
    UIDrawList list;
};

void BM_VectorFieldSharedDecimals(benchmark::State& state) {
    VectorBench b;
    NumberField& one = *b.vector->fields()[0];
    constexpr int calls = 2000;
    std::vector<double> ratios;
    int64_t sink = 0;
    for (auto _ : state) {
        const double ours = bench::secondsPerCall(calls, [&] { sink += b.vector->sharedDecimals().value_or(0); });
        const double base = bench::secondsPerCall(calls, [&] { sink += one.decimalsThatFit(); });
        ratios.push_back(ours / base);
    }
    benchmark::DoNotOptimize(sink);
    const std::size_t before = b.context->cachedTextLayoutCount();
    for (int i = 0; i < 10; ++i) {
        b.list.beginFrame(800, 600, 1);
        b.vector->paint(b.list, b.vector->theme());
    }
    state.counters["ratio"] = bench::medianOf(ratios);
    state.counters["layouts_made"] = double(b.context->cachedTextLayoutCount() - before);
}
BENCHMARK(BM_VectorFieldSharedDecimals)->Iterations(200);

void BM_VectorFieldSetValuesUnchanged(benchmark::State& state) {
    VectorBench b;
    const VectorField::Values shown = b.vector->values();
    std::vector<double> held = shown;
    constexpr int calls = 20000;
    std::vector<double> ratios;
    int64_t sink = 0, requested = 0;
    for (auto _ : state) {
        b.context->paintDirty = false;
        const double ours = bench::secondsPerCall(calls, [&] { b.vector->setValues(shown); });
        requested += b.context->paintDirty ? 1 : 0;
        const double base = bench::secondsPerCall(calls, [&] {
            benchmark::DoNotOptimize(held.data());
            for (std::size_t i = 0; i < 4; ++i)
                if (held[i] != shown[i]) held[i] = shown[i], ++sink;
        });
        ratios.push_back(ours / base);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ratio"] = bench::medianOf(ratios);
    state.counters["frames_requested"] = double(requested);
}
BENCHMARK(BM_VectorFieldSetValuesUnchanged)->Iterations(200);

} // namespace
