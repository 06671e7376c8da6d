// The layout view over a 200-widget layout (20 columns of a heading, bound
// labels and bars, a button, a toggle and a slider):
// - a rebuild beside making the same 200 engine widgets by hand and adding
//   them to their columns (aim: within 2×);
// - applying unchanged values, which runs every frame a tween runs, beside
//   200 look-ups in a map of the same values (aim: within 5×), with its
//   heap allocations counted (must be 0);
// - one UI frame (update and draw) of the view with nothing animating
//   beside one of an empty context of the same theme, with the frames after
//   which a repaint was requested counted (must be 0).
// "ratio" is ours over the reference, the median of rounds timed
// alternately so both meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"
#include "Engine/GameUI/UIBuildView.h"
#include "EngineCore/Input/Input.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Checkbox.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Controls/ProgressBar.h"
#include "EngineUI/Controls/Slider.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

constexpr int columnCount = 20;

UIBuildWidget benchWidget(std::string id, UIBuildWidgetType type, std::string parent = {}) {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    w.parent = std::move(parent);
    return w;
}

// 20 columns of 9 widgets each, plus the columns and a panel: 200 widgets.
UIBuild benchLayout() {
    UIBuild layout;
    layout.widgets.push_back(benchWidget("root", UIBuildWidgetType::panel));
    for (int c = 0; c < columnCount; ++c) {
        const std::string n = std::to_string(c);
        const std::string column = "column" + n;
        UIBuildWidget col = benchWidget(column, UIBuildWidgetType::vstack, "root");
        col.offset = {float(c * 60), 0};
        layout.widgets.push_back(col);
        UIBuildWidget heading = benchWidget("heading" + n, UIBuildWidgetType::label, column);
        heading.text = "Squad member number " + n;
        layout.widgets.push_back(heading);
        for (int i = 0; i < 2; ++i) {
            UIBuildWidget stat = benchWidget("stat" + n + "_" + std::to_string(i), UIBuildWidgetType::label, column);
            stat.text = "Health {hp" + n + "} of {max} points";
            layout.widgets.push_back(stat);
            UIBuildWidget bar = benchWidget("bar" + n + "_" + std::to_string(i), UIBuildWidgetType::bar, column);
            bar.bind = "hp" + n;
            bar.max = 100;
            bar.text = "{hp" + n + "}";
            layout.widgets.push_back(bar);
        }
        UIBuildWidget button = benchWidget("button" + n, UIBuildWidgetType::button, column);
        button.text = "Give orders to {name}";
        layout.widgets.push_back(button);
        UIBuildWidget toggle = benchWidget("toggle" + n, UIBuildWidgetType::toggle, column);
        toggle.text = "Follows the leader";
        toggle.bind = "follow" + n;
        layout.widgets.push_back(toggle);
        UIBuildWidget slider = benchWidget("slider" + n, UIBuildWidgetType::slider, column);
        slider.bind = "speed" + n;
        layout.widgets.push_back(slider);
        layout.widgets.push_back(benchWidget("gap" + n, UIBuildWidgetType::spacer, column));
    }
    layout.values["max"] = 100;
    layout.values["name"] = "the squad";
    for (int c = 0; c < columnCount; ++c) {
        const std::string n = std::to_string(c);
        layout.values["hp" + n] = 40 + c;
        layout.values["follow" + n] = c % 2 == 0;
        layout.values["speed" + n] = 0.5;
    }
    return layout;
}

// The same widgets made by hand, with their texts filled in.
std::shared_ptr<Widget> byHand() {
    auto root = std::make_shared<Widget>("root");
    for (int c = 0; c < columnCount; ++c) {
        const std::string n = std::to_string(c);
        auto column = std::make_shared<VStack>(8, CrossAlignment::stretch, EdgeInsets::zero, "column" + n,
                                               std::vector<std::shared_ptr<Widget>>{});
        column->addChild(std::make_shared<Label>("Squad member number " + n, LabelRole::body, "heading" + n));
        for (int i = 0; i < 2; ++i) {
            column->addChild(std::make_shared<Label>("Health " + std::to_string(40 + c) + " of 100 points",
                                                     LabelRole::body, "stat" + n));
            auto bar = std::make_shared<ProgressBar>(float(40 + c) / 100, ProgressBar::Kind::progress, "bar" + n);
            bar->setText(std::to_string(40 + c));
            column->addChild(bar);
        }
        column->addChild(std::make_shared<Button>("Give orders to the squad", Button::Role::normal, "button" + n));
        column->addChild(
            std::make_shared<Checkbox>("Follows the leader", c % 2 == 0, Checkbox::Kind::checkbox, "toggle" + n));
        column->addChild(std::make_shared<Slider>(0.5f, FloatRange(0, 1), 0, "slider" + n));
        column->addChild(std::make_shared<Spacer>(1, 0));
        root->addChild(column);
    }
    return root;
}

// Painted after the view: sees whether anything asked for another frame
// while the view's frame ran (the context clears the request when its
// draw ends).
class RepaintProbe : public Widget {
public:
    RepaintProbe() : Widget("probe") {}
    bool asked = false;
    void draw(UIDrawList&, const UITheme&) override {
        if (UIContext* context = contextPointer()) asked = asked || context->paintDirty;
    }
};

struct ViewRig {
    std::shared_ptr<UIContext> ui = UIContext::make(UITheme::game());
    std::shared_ptr<UIContext> empty = UIContext::make(UITheme::game());
    Input input;
    std::shared_ptr<UIBuildView> view = UIBuildView::make(benchLayout(), "bench");
    std::shared_ptr<RepaintProbe> probe = std::make_shared<RepaintProbe>();
    UIDrawList list;

    ViewRig() {
        ui->root()->addChild(view);
        ui->root()->addChild(probe);
        for (int i = 0; i < 3; ++i) {
            frame(*ui);
            frame(*empty);
        }
    }
    void frame(UIContext& context) {
        context.update(input, 0.016f, {1280, 720}, 1);
        list.beginFrame(1280, 720, 1);
        context.draw(list);
    }
};

ViewRig& viewRig() {
    static ViewRig r;
    return r;
}

void BM_UIBuildViewRebuild(benchmark::State& state) {
    ViewRig& r = viewRig();
    for (auto _ : state) r.view->rebuild();
    state.counters["widgets"] = double(r.view->entries().size());
    state.counters["ratio"] = bench::alternatingRounds(
                                  bench::briefOr(9), 20, [&] { r.view->rebuild(); },
                                  [] { benchmark::DoNotOptimize(byHand()); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_UIBuildViewRebuild)->Unit(benchmark::kMicrosecond);

void BM_UIBuildViewRebuild_ByHand(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(byHand());
}
BENCHMARK(BM_UIBuildViewRebuild_ByHand)->Unit(benchmark::kMicrosecond);

// The reference reads one value per widget from a map of the same values.
struct Lookups {
    std::map<std::string, JSONValue> values = benchLayout().values;
    std::vector<std::string> keys;
    Lookups() {
        for (const UIBuildWidget& w : benchLayout().widgets) keys.push_back(w.bind.empty() ? "max" : w.bind);
    }
    void run() const {
        std::size_t found = 0;
        for (const std::string& key : keys) found += values.find(key) != values.end();
        benchmark::DoNotOptimize(found);
    }
};

void BM_UIBuildViewApplyValues(benchmark::State& state) {
    ViewRig& r = viewRig();
    r.view->rebuild();
    r.view->applyValues();
    bench::runWithoutAllocating(state, [&] { r.view->applyValues(); }, "allocations",
                                "applying unchanged values allocated");
    static const Lookups lookups;
    state.counters["ratio"] = bench::alternatingRounds(
                                  bench::briefOr(15), 200, [&] { r.view->applyValues(); }, [] { lookups.run(); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 5;
}
BENCHMARK(BM_UIBuildViewApplyValues)->Unit(benchmark::kMicrosecond);

void BM_UIBuildViewApplyValues_MapLookups(benchmark::State& state) {
    static const Lookups lookups;
    for (auto _ : state) lookups.run();
}
BENCHMARK(BM_UIBuildViewApplyValues_MapLookups)->Unit(benchmark::kMicrosecond);

void BM_UIBuildViewFrame(benchmark::State& state) {
    ViewRig& r = viewRig();
    r.frame(*r.ui);
    int repaints = 0;
    for (auto _ : state) {
        r.ui->paintDirty = false;
        r.probe->asked = false;
        r.frame(*r.ui);
        repaints += r.probe->asked;
    }
    state.counters["repaint_requests"] = repaints;
    state.counters["ratio"] = bench::alternatingRounds(
                                  bench::briefOr(15), 50, [&] { r.frame(*r.ui); }, [&] { r.frame(*r.empty); })
                                  .medianRatio();
    if (repaints != 0) state.SkipWithError("a frame with nothing animating asked for another");
}
BENCHMARK(BM_UIBuildViewFrame)->Unit(benchmark::kMicrosecond);

void BM_UIBuildViewFrame_EmptyContext(benchmark::State& state) {
    ViewRig& r = viewRig();
    for (auto _ : state) r.frame(*r.empty);
}
BENCHMARK(BM_UIBuildViewFrame_EmptyContext)->Unit(benchmark::kMicrosecond);

} // namespace
