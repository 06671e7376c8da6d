// The containers, each beside a plain reference in the same run:
// - the split layout of 8 panes whose minimums fix 3 of them beside the
//   stacks' flex distribution of the same 8 items (base 0, grow the
//   fraction, min the minimum), aim within 2x;
// - one layout pass of a scroll view over a column of 200 labels after a
//   scroll beside the layout of that column alone, aim within 1.5x.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineUI/Containers/ScrollView.h"
#include "EngineUI/Containers/SplitView.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UILayout.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

const std::vector<float> fractions(8, 0.125f);
const std::vector<float> minimums = {150, 150, 150, 0, 0, 0, 0, 0};

void BM_SplitSizes(benchmark::State& state) {
    std::vector<UILayout::FlexItem> items;
    for (size_t i = 0; i < fractions.size(); ++i)
        items.push_back({0, minimums[i], std::numeric_limits<float>::infinity(), fractions[i], 0});
    const auto ours = [&] { benchmark::DoNotOptimize(SplitLayout::sizes(fractions, minimums, 800)); };
    const auto flex = [&] { benchmark::DoNotOptimize(UILayout::distribute(items, 800)); };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 2000, ours, flex).medianRatio();
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_SplitSizes)->Unit(benchmark::kNanosecond);

void BM_ScrollViewLayout(benchmark::State& state) {
    auto context = UIContext::make(UITheme::dark());
    context->setViewport({800, 600}, 1);
    std::vector<std::shared_ptr<Widget>> labels;
    for (int i = 0; i < 200; ++i)
        labels.push_back(std::make_shared<Label>("Row " + std::to_string(i), LabelRole::body, "row" + std::to_string(i)));
    auto column = std::make_shared<VStack>(2, CrossAlignment::stretch, EdgeInsets(), "column", labels);
    auto view = std::make_shared<ScrollView>(column, "scroll");
    context->root()->addChild(view);
    const UIRect frame(0, 0, 300, 400);
    view->layout(frame);
    float to = 0;
    const auto scrolled = [&] {
        to = to > 0 ? 0 : 1000;
        view->scrollTo(to);
        view->layout(frame);
    };
    const auto columnAlone = [&] { column->layout(UIRect(0, -to, 300, column->frame().height)); };
    for (auto _ : state) scrolled();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 50, scrolled, columnAlone).medianRatio();
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_ScrollViewLayout)->Unit(benchmark::kMicrosecond);

} // namespace
