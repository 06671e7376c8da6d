// The menus on the CPU draw list, each beside a baseline in the same run:
// painting a 5,000-item popup menu beside a 7-item one in the same 7-row
// frame (only the rows in view are drawn, so the length must not show);
// measuring the long menu once through the context's text cache beside 5,000
// direct TextLayout widths; and a frame of a menu stack whose transition is
// running beside a frame of the same stack at rest. Each "ratio" counter is
// ours over its baseline, the median of rounds timed alternately, so both
// meet the same load; "ratio_two_screens_at_rest" sets the transition frame
// beside both screens painted at rest, which is what a transition shows.
// "layout_passes" counts the context's layout passes
// during the timed transition frames.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineCore/Input/Input.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Menu.h"
#include "EngineUI/Controls/OptionSelector.h"
#include "EngineUI/Controls/PopupMenu.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

std::vector<std::string> numberedItems(int count) {
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) items.push_back("Menu entry " + std::to_string(i));
    return items;
}

struct MenuScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<PopupMenu> longMenu = std::make_shared<PopupMenu>(numberedItems(5000), nullptr, "long");
    std::vector<std::string> titles = numberedItems(5000);
    // The very titles the long menu shows, so both draw the same glyphs.
    std::shared_ptr<PopupMenu> shortMenu = std::make_shared<PopupMenu>(
        std::vector<std::string>(titles.begin() + 2494, titles.begin() + 2501), nullptr, "short");
    UIDrawList list;

    MenuScene() {
        context->setViewport({800, 600}, 1);
        context->presentOverlay(longMenu);
        context->presentOverlay(shortMenu);
        context->layoutIfNeeded();
        // One frame for both: seven rows and the padding. The long one is
        // scrolled into its middle.
        longMenu->layout({10, 10, 200, 7 * 26 + 8});
        shortMenu->layout({10, 10, 200, 7 * 26 + 8});
        longMenu->setHighlightedIndex(2500);
        shortMenu->setHighlightedIndex(6);
        paint(*longMenu);
        paint(*shortMenu);
    }
    void paint(PopupMenu& menu) {
        list.beginFrame(800, 600, 1);
        menu.paint(list, context->theme());
        benchmark::DoNotOptimize(list.vertices().data());
    }
    void measureLong() {
        longMenu->setNeedsLayout();
        benchmark::DoNotOptimize(longMenu->measure(std::nullopt));
    }
    void measureDirectly() {
        const UITheme& theme = context->theme();
        float widest = 0;
        for (const std::string& title : titles) widest = std::max(widest, TextLayout(title, theme.font, theme.fontSize).width());
        benchmark::DoNotOptimize(widest);
    }
};

MenuScene& menuScene() {
    static MenuScene scene;
    return scene;
}

void BM_DrawLongMenu(benchmark::State& state) {
    MenuScene& scene = menuScene();
    for (auto _ : state) scene.paint(*scene.longMenu);
    state.counters["ratio"] = bench::medianRatio(50, [&] { scene.paint(*scene.longMenu); }, [&] { scene.paint(*scene.shortMenu); });
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_DrawLongMenu)->Unit(benchmark::kMicrosecond);

void BM_DrawLongMenu_SevenItems(benchmark::State& state) {
    MenuScene& scene = menuScene();
    for (auto _ : state) scene.paint(*scene.shortMenu);
}
BENCHMARK(BM_DrawLongMenu_SevenItems)->Unit(benchmark::kMicrosecond);

void BM_MeasureLongMenu(benchmark::State& state) {
    MenuScene& scene = menuScene();
    for (auto _ : state) scene.measureLong();
    state.counters["ratio"] = bench::medianRatio(1, [&] { scene.measureLong(); }, [&] { scene.measureDirectly(); });
    state.counters["cached_layouts"] = double(scene.context->cachedTextLayoutCount());
}
BENCHMARK(BM_MeasureLongMenu)->Unit(benchmark::kMicrosecond);

void BM_MeasureLongMenu_DirectLayouts(benchmark::State& state) {
    MenuScene& scene = menuScene();
    for (auto _ : state) scene.measureDirectly();
}
BENCHMARK(BM_MeasureLongMenu_DirectLayouts)->Unit(benchmark::kMicrosecond);

// A context drawn at 1280 × 720, one frame at a time.
struct ScreenFrame {
    std::shared_ptr<UIContext> context;
    Input input;
    UIDrawList list;

    void frame() {
        input.beginFrame();
        input.endEvents();
        context->update(input, 1.0f / 60, {1280, 720}, 1);
        list.beginFrame(1280, 720, 1);
        context->draw(list);
        benchmark::DoNotOptimize(list.vertices().data());
    }
};

// A two-screen menu stack in a context; `running` keeps a push transition
// going for the whole run (a duration far beyond it).
struct StackScene : ScreenFrame {
    std::shared_ptr<MenuStack> stack;

    static std::shared_ptr<MenuScreen> screen(const std::string& title) {
        std::vector<std::shared_ptr<Widget>> items;
        for (int i = 0; i < 6; ++i)
            items.push_back(std::make_shared<Button>(title + " button " + std::to_string(i), Button::Role::normal,
                                                     "b" + std::to_string(i)));
        items.push_back(std::make_shared<OptionSelector>("Quality", std::vector<std::string>{"Low", "High"}, 0, "q"));
        return std::make_shared<MenuScreen>(title, 360, "", items);
    }

    explicit StackScene(bool running) {
        UITheme theme = UITheme::dark();
        theme.menuTransitionDuration = 1e9;
        context = UIContext::make(theme);
        context->setViewport({1280, 720}, 1);
        auto first = screen("Main"), second = screen("Options");
        stack = std::make_shared<MenuStack>(first, "stack");
        context->root()->addChild(stack);
        // Both screens laid out once with the theme's values.
        stack->push(second, nullptr, false);
        stack->pop(false);
        frame();
        frame();
        stack->push(second, nullptr, running);
        frame();
        frame();
    }
};

// Both screens shown at rest under a plain widget: what a transition
// paints, without one.
struct TwoScreensScene : ScreenFrame {
    TwoScreensScene() {
        context = UIContext::make(UITheme::dark());
        context->setViewport({1280, 720}, 1);
        auto holder = std::make_shared<Widget>("holder");
        holder->addChild(StackScene::screen("Main"));
        holder->addChild(StackScene::screen("Options"));
        context->root()->addChild(holder);
        frame();
        frame();
    }
};

StackScene& runningStack() {
    static StackScene scene(true);
    return scene;
}
StackScene& restingStack() {
    static StackScene scene(false);
    return scene;
}

void BM_MenuTransitionFrame(benchmark::State& state) {
    StackScene& running = runningStack();
    StackScene& resting = restingStack();
    const int64_t before = running.context->stats().layoutPasses;
    for (auto _ : state) running.frame();
    state.counters["ratio"] = bench::medianRatio(20, [&] { running.frame(); }, [&] { resting.frame(); });
    state.counters["aim_ratio"] = 1.2;
    static TwoScreensScene both;
    state.counters["ratio_two_screens_at_rest"] = bench::medianRatio(20, [&] { running.frame(); }, [&] { both.frame(); });
    state.counters["layout_passes"] = double(running.context->stats().layoutPasses - before);
    state.counters["animating"] = running.stack->isAnimating() ? 1 : 0;
}
BENCHMARK(BM_MenuTransitionFrame)->Unit(benchmark::kMicrosecond);

void BM_MenuTransitionFrame_AtRest(benchmark::State& state) {
    StackScene& resting = restingStack();
    for (auto _ : state) resting.frame();
}
BENCHMARK(BM_MenuTransitionFrame_AtRest)->Unit(benchmark::kMicrosecond);

} // namespace
