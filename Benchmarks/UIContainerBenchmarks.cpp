// The containers, each beside a plain reference in the same run:
// - the split layout of 8 panes whose minimums fix 3 of them beside the
//   stacks' flex distribution of the same 8 items (base 0, grow the
//   fraction, min the minimum), aim within 2x;
// - one layout pass of a scroll view over a column of 200 labels after a
//   scroll beside the layout of that column alone, aim within 1.5x;
// - painting an unchanged strip of 50 tabs beside painting 50 labels with
//   the same titles, aim within 2x, with no new text layout per repaint;
// - one tab view layout of those 50 tabs after a width change beside the
//   flex distribution of the same 50 items, aim within 3x.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineUI/Containers/ScrollView.h"
#include "EngineUI/Containers/SplitView.h"
#include "EngineUI/Containers/TabView.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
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

struct TabStripBench {
    TabStripBench() {
        context->setViewport({4000, 600}, 1);
        std::vector<std::shared_ptr<DockPanel>> panels;
        for (int i = 0; i < 50; ++i) {
            const std::string title = "Panel " + std::to_string(i);
            panels.push_back(std::make_shared<DockPanel>(title, title, std::make_shared<Widget>("content"), i % 3 == 0,
                                                         std::array<float, 2>{0, 0}));
            labels.push_back(std::make_shared<Label>(title, LabelRole::body, "label" + std::to_string(i)));
        }
        view = std::make_shared<TabView>(panels, 0, "tabs");
        context->root()->addChild(view);
        view->layout({0, 0, 4000, 200});
        float x = 0;
        for (const auto& label : labels) {
            context->root()->addChild(label);
            label->layout({x, 300, 80, 28});
            x += 80;
        }
    }
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<TabView> view;
    std::vector<std::shared_ptr<Widget>> labels;
    UIDrawList list;
};

void BM_TabStripPaint(benchmark::State& state) {
    TabStripBench bench;
    const auto strip = [&] {
        bench.list.beginFrame(4000, 600, 1);
        bench.view->paint(bench.list, bench.view->theme());
    };
    const auto plainLabels = [&] {
        bench.list.beginFrame(4000, 600, 1);
        for (const auto& label : bench.labels) label->paint(bench.list, label->theme());
    };
    strip();
    const size_t layoutsBefore = bench.context->cachedTextLayoutCount();
    for (auto _ : state) strip();
    state.counters["new_text_layouts"] = double(bench.context->cachedTextLayoutCount() - layoutsBefore);
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 200, strip, plainLabels).medianRatio();
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_TabStripPaint)->Unit(benchmark::kMicrosecond);

void BM_TabStripLayout(benchmark::State& state) {
    TabStripBench bench;
    std::vector<UILayout::FlexItem> items;
    for (float w : bench.view->tabWidths())
        items.push_back({w, std::min(64.0f, w), std::numeric_limits<float>::infinity(), 0, 1});
    std::vector<float> lengths;
    std::vector<uint8_t> frozen;
    bool narrow = false;
    // The width alternates between one where every tab fits and one where
    // they all shrink.
    const auto tabs = [&] {
        narrow = !narrow;
        bench.view->setFrame({0, 0, narrow ? 3000.0f : 4000.0f, 200});
        bench.view->layoutChildren();
    };
    const auto flex = [&] {
        narrow = !narrow;
        UILayout::distribute(items, narrow ? 3000.0f : 4000.0f, lengths, frozen);
        benchmark::DoNotOptimize(lengths.data());
    };
    for (auto _ : state) tabs();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 500, tabs, flex).medianRatio();
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_TabStripLayout)->Unit(benchmark::kMicrosecond);

} // namespace
