// Dock spaces on the CPU, each beside a reference in the same run: laying
// out a four-group tree after a frame size change beside an HStack of two
// VStacks placing the same four labels; rebuilding 100 panels in 20 groups
// beside building the same 20 tab views and 19 split views by hand; and
// decoding a 20-group layout beside parsing the same bytes into a JSON
// value; a dragged tab's target search over 20 docked groups, 4 floating
// windows and 100 tabs beside one hit test of the same tree at the same
// point (with its heap allocations counted, which must be none); and one
// move step of a floating window, its drag event and the next layout,
// beside laying out its tab view alone. Each "ratio" counter is ours over
// its reference, the median of rounds timed alternately.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineUI/Containers/DockPanel.h"
#include "EngineUI/Containers/SplitView.h"
#include "EngineUI/Containers/TabView.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Docking/DockFloatingWindow.h"
#include "EngineUI/Docking/DockLayout.h"
#include "EngineUI/Docking/DockSpace.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

std::shared_ptr<DockPanel> dockBenchPanel(const std::string& id) {
    return std::make_shared<DockPanel>(id, id, std::make_shared<Label>(id, LabelRole::body, id + " content"), true,
                                       std::array<float, 2>{0, 0});
}

std::string dockBenchId(int i) { return "panel" + std::to_string(i); }

// Groups first..first+count-1 as a balanced binary tree whose axes alternate
// by depth, so no split merges into its parent: count - 1 splits.
std::string dockBenchTree(int first, int count, int perGroup, bool horizontal) {
    if (count == 1) {
        std::string s = "{\"tabs\":[";
        for (int p = 0; p < perGroup; ++p) s += (p ? ",\"" : "\"") + dockBenchId(first * perGroup + p) + "\"";
        return s + "]}";
    }
    const int left = count / 2;
    return std::string("{\"split\":\"") + (horizontal ? "horizontal" : "vertical") +
           "\",\"fractions\":[0.5,0.5],\"children\":[" + dockBenchTree(first, left, perGroup, !horizontal) + "," +
           dockBenchTree(first + left, count - left, perGroup, !horizontal) + "]}";
}

std::string dockBenchLayout(int groups, int perGroup) {
    return "{\"version\":1,\"floating\":[],\"root\":" + dockBenchTree(0, groups, perGroup, true) + "}";
}

struct DockScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<DockSpace> space = std::make_shared<DockSpace>("dock");
    std::vector<std::shared_ptr<DockPanel>> panels;

    DockScene(int groups, int perGroup) {
        context->setViewport({1600, 1200}, 1);
        context->root()->addChild(space);
        for (int i = 0; i < groups * perGroup; ++i) {
            panels.push_back(dockBenchPanel(dockBenchId(i)));
            space->addPanel(panels.back());
        }
        space->restoreLayout(DockLayout::decode(dockBenchLayout(groups, perGroup)));
        space->layout({0, 0, 1200, 800});
    }
};

// The same widgets a rebuild makes, under one holder, built directly.
struct DockByHand {
    std::shared_ptr<Widget> holder = std::make_shared<Widget>("holder");
    const std::vector<std::shared_ptr<DockPanel>>* panels = nullptr;
    int perGroup = 0;

    std::shared_ptr<Widget> build(int first, int count, bool horizontal) {
        if (count == 1) {
            std::vector<std::shared_ptr<DockPanel>> tabs(panels->begin() + first * perGroup,
                                                         panels->begin() + (first + 1) * perGroup);
            return std::make_shared<TabView>(std::move(tabs), 0, "dockGroup");
        }
        const int left = count / 2;
        std::vector<std::shared_ptr<Widget>> panes{build(first, left, !horizontal),
                                                   build(first + left, count - left, !horizontal)};
        return std::make_shared<SplitView>(horizontal ? Axis::horizontal : Axis::vertical, std::move(panes),
                                           std::vector<float>{0.5f, 0.5f}, std::vector<float>{0, 0}, "dockSplit");
    }
    void run(int groups) {
        const std::vector<std::shared_ptr<Widget>> old = holder->children();
        for (const auto& c : old) c->removeFromParent();
        holder->addChild(build(0, groups, true));
    }
};

void BM_DockLayoutFourGroupsAfterResize(benchmark::State& state) {
    DockScene scene(4, 3);
    auto stacks = std::make_shared<HStack>(
        4, CrossAlignment::stretch, EdgeInsets(), "row",
        std::vector<std::shared_ptr<Widget>>{
            std::make_shared<VStack>(4, CrossAlignment::stretch, EdgeInsets(), "left",
                                     std::vector<std::shared_ptr<Widget>>{
                                         std::make_shared<Label>("a", LabelRole::body, "a content"),
                                         std::make_shared<Label>("b", LabelRole::body, "b content")}),
            std::make_shared<VStack>(4, CrossAlignment::stretch, EdgeInsets(), "right",
                                     std::vector<std::shared_ptr<Widget>>{
                                         std::make_shared<Label>("c", LabelRole::body, "c content"),
                                         std::make_shared<Label>("d", LabelRole::body, "d content")})});
    scene.context->root()->addChild(stacks);
    float width = 1200, stackWidth = 1200;
    auto dock = [&] {
        width = width == 1200 ? 1210 : 1200;
        scene.space->layout({0, 0, width, 800});
    };
    auto reference = [&] {
        stackWidth = stackWidth == 1200 ? 1210 : 1200;
        stacks->layout({0, 0, stackWidth, 800});
    };
    for (auto _ : state) dock();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 200, dock, reference).medianRatio();
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_DockLayoutFourGroupsAfterResize)->Unit(benchmark::kMicrosecond);

void BM_DockRebuildHundredPanels(benchmark::State& state) {
    DockScene scene(20, 5);
    DockByHand hand;
    hand.panels = &scene.panels;
    hand.perGroup = 5;
    scene.context->root()->addChild(hand.holder);
    auto dock = [&] { scene.space->rebuild(); };
    auto reference = [&] { hand.run(20); };
    for (auto _ : state) dock();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 20, dock, reference).medianRatio();
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_DockRebuildHundredPanels)->Unit(benchmark::kMicrosecond);

void BM_DockDecodeTwentyGroups(benchmark::State& state) {
    DockScene scene(20, 5);
    const std::string text = scene.space->currentLayout().jsonData();
    const JSONValueParser::Options options{
        .entityReferences = false, .maxDepth = maxCodedNesting - 1, .nonFiniteStrings = false};
    auto dock = [&] { benchmark::DoNotOptimize(DockLayout::decode(text)); };
    auto reference = [&] { benchmark::DoNotOptimize(JSONValueParser::parse(text, options)); };
    for (auto _ : state) dock();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 100, dock, reference).medianRatio();
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_DockDecodeTwentyGroups)->Unit(benchmark::kMicrosecond);

void BM_DockTabDragUpdate(benchmark::State& state) {
    // 80 docked tabs in 20 groups, then 4 windows of 5 tabs each.
    DockScene scene(20, 4);
    for (int w = 0; w < 4; ++w)
        for (int k = 0; k < 5; ++k) {
            const int i = 80 + w * 5 + k;
            scene.panels.push_back(dockBenchPanel(dockBenchId(i)));
            scene.space->addPanel(scene.panels.back());
            if (k == 0)
                scene.space->dock(dockBenchId(i), DockPositions::Floating{{60.0f + 250 * float(w), 500, 240, 200}});
            else scene.space->dock(dockBenchId(i), DockPositions::Tab{dockBenchId(80 + w * 5), std::nullopt});
        }
    scene.space->layout({0, 0, 1200, 800});
    auto source = std::dynamic_pointer_cast<TabView>(scene.space->group(dockBenchId(0))->view.lock());
    scene.space->beginTabDrag(scene.panels[0], source);
    // A group's body, a bar, an edge band, a window and a divider in turn.
    const std::vector<Widget::Point> points = {{450, 150}, {700, 12}, {1190, 300}, {300, 550}, {600, 400}};
    size_t at = 0;
    auto dock = [&] {
        scene.space->updateTabDrag(points[at]);
        at = (at + 1) % points.size();
    };
    auto reference = [&] {
        benchmark::DoNotOptimize(scene.space->hitTest(points[at]));
        at = (at + 1) % points.size();
    };
    bench::runWithoutAllocating(state, dock, "allocations", "the target search allocated");
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 500, dock, reference).medianRatio();
    state.counters["aim_ratio"] = 5;
}
BENCHMARK(BM_DockTabDragUpdate)->Unit(benchmark::kMicrosecond);

void BM_DockFloatingWindowMoveStep(benchmark::State& state) {
    // All five tabs in the one window, so the layout after the move has
    // nothing else to place.
    DockScene scene(1, 5);
    scene.space->dock(dockBenchId(0), DockPositions::Floating{{100, 100, 400, 300}});
    for (int i = 1; i < 5; ++i) scene.space->dock(dockBenchId(i), DockPositions::Tab{dockBenchId(0), std::nullopt});
    scene.space->layout({0, 0, 1200, 800});
    scene.context->layoutIfNeeded();
    auto window = std::dynamic_pointer_cast<DockFloatingWindow>(scene.space->children().back());
    auto group = window->group.lock();
    PointerEvent press;
    press.position = {450, 110};
    window->handleEvent(UIPointerDown{press});
    float x = 450;
    auto dock = [&] {
        x = x == 450 ? 460 : 450;
        PointerEvent e;
        e.position = {x, 110};
        window->handleEvent(UIPointerDrag{e});
        scene.context->layoutIfNeeded();
    };
    UIRect rect = group->frame();
    const float left = rect.x;
    auto reference = [&] {
        rect.x = rect.x == left ? left + 10 : left;
        group->layout(rect);
    };
    for (auto _ : state) dock();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 500, dock, reference).medianRatio();
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_DockFloatingWindowMoveStep)->Unit(benchmark::kMicrosecond);

} // namespace
