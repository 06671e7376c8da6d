// The controls on the CPU draw list, each beside a plain baseline in the same
// run: repainting 1,000 unchanged labels beside recording the same 1,000
// drawText calls with kept layouts straight into a draw list; 1,000 unchanged
// buttons beside the same number of fillRect + drawText records; a health bar
// at rest beside an empty widget's paint; and the slider's quantize over a
// million values beside a plain clamp loop. Each "ratio" counter is ours over
// its baseline, the median of rounds timed alternately, so both meet the same
// load. "layouts_made" counts text layouts made while labels or buttons
// repaint; "frames_requested" counts repaints the resting bar asked for.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Controls/ProgressBar.h"
#include "EngineUI/Controls/Slider.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Builds widget scenes and times painting them through the widget tree against a cheaper loop that
// works on the same draw list. The label and button scenes each carry both paths, and
// repaintUnchanged drives them, so a new scene of that sort needs a context, repaint and
// drawDirectly. Those two scenes are function statics, painted once when built and then shared by
// a benchmark and its baseline; the quantize input and the bar scene are built afresh in each
// benchmark call. Work counters are taken across the timed loop and the ratio rounds together, so
// they are totals, not figures per iteration.
constexpr int labelCount = 1000;

// Keeps the frames its children were given.
class Board : public Widget {
public:
    Board() : Widget("board") {}
    // Empty so that a layout pass from the context cannot move the children off their hand-set
    // grid; the baselines' origins are computed from those same frames and would no longer match.
    void layoutChildren() override {}
};

struct LabelScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<Board> board = std::make_shared<Board>();
    std::vector<std::shared_ptr<Label>> labels;
    // The baseline's layouts and origins, made once.
    std::vector<TextLayout> layouts;
    std::vector<std::array<float, 2>> origins;
    UIDrawList list;

    LabelScene() {
        context->setViewport({1600, 1000}, 1);
        context->root()->addChild(board);
        context->layoutIfNeeded();
        const UITheme& theme = context->theme();
        for (int i = 0; i < labelCount; ++i) {
            auto label = std::make_shared<Label>("Item " + std::to_string(i) + " of the list", LabelRole::body,
                                                 "label" + std::to_string(i));
            board->addChild(label);
            // Ten columns 160 apart and rows 10 apart: label 37 lands at (480, 30), and label 999
            // at (1440, 990) ends at (1590, 1000), so the whole grid fits the 1600 × 1000
            // viewport. Changing labelCount means resizing the grid or the viewport.
            const float x = float(i % 10) * 160, y = float(i / 10) * 10;
            label->layout({x, y, 150, 10});
            labels.push_back(label);
            // Made from the label's own text with the theme's font and size, so the baseline draws
            // the same strings as the widgets.
            layouts.emplace_back(label->text(), theme.font, theme.fontSize);
            // Centres the text in the 10-high row; a layout taller than 10 gets a negative offset
            // and starts above the row.
            origins.push_back({x, y + (10 - layouts.back().height()) * 0.5f});
        }
        // Paints once before anything is measured, so layouts made on a first paint stay out of
        // layouts_made.
        repaint();
    }
    void repaint() {
        list.beginFrame(1600, 1000, 1);
        board->paint(list, context->theme());
        // Hands the vertex data to the benchmark library so the compiler must treat the recorded
        // output as used.
        benchmark::DoNotOptimize(list.vertices().data());
    }
    // Skips the widget tree: no labels are visited and no layouts are looked up, which leaves just
    // the cost of recording the text.
    void drawDirectly() {
        list.beginFrame(1600, 1000, 1);
        const UITheme& theme = context->theme();
        for (int i = 0; i < labelCount; ++i) list.drawText(layouts[std::size_t(i)], theme.font, origins[std::size_t(i)], theme.textColor);
        benchmark::DoNotOptimize(list.vertices().data());
    }
};

LabelScene& labelScene() {
    // Built on the first call and kept until the program exits, so the setup cost is paid once, by
    // whichever label benchmark runs first and outside its timed loop.
    static LabelScene scene;
    return scene;
}

// Repaints of an unchanged scene timed beside drawing the same records
// directly, with the text layouts made meanwhile, in the control's cache and
// the context's, counted.
template <class Scene>
void repaintUnchanged(benchmark::State& state, Scene& scene, double aim, int count) {
    // layoutsMade is a static count that also holds layouts from other scenes, so the start value
    // has to be taken here and subtracted later.
    const int64_t madeBefore = CachedTextLayout::layoutsMade();
    const std::size_t sharedBefore = scene.context->cachedTextLayoutCount();
    for (auto _ : state) scene.repaint();
    // These rounds repaint as well, and run before layouts_made is worked out, so a layout made
    // during them is counted too.
    state.counters["ratio"] = bench::medianRatio(1, [&] { scene.repaint(); }, [&] { scene.drawDirectly(); });
    // Reported beside the ratio for comparison; a ratio above it does not fail the benchmark.
    state.counters["aim_ratio"] = aim;
    state.counters["layouts_made"] = double(CachedTextLayout::layoutsMade() - madeBefore) +
                                     double(scene.context->cachedTextLayoutCount() - sharedBefore);
    // iterations() covers the timed loop alone, so the repaints of the ratio rounds do not inflate
    // the item rate.
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_RepaintUnchangedLabels(benchmark::State& state) { repaintUnchanged(state, labelScene(), 1.5, labelCount); }
BENCHMARK(BM_RepaintUnchangedLabels)->Unit(benchmark::kMicrosecond);

void BM_RepaintUnchangedLabels_DrawTextAlone(benchmark::State& state) {
    LabelScene& scene = labelScene();
    for (auto _ : state) scene.drawDirectly();
    state.SetItemsProcessed(int64_t(state.iterations()) * labelCount);
}
BENCHMARK(BM_RepaintUnchangedLabels_DrawTextAlone)->Unit(benchmark::kMicrosecond);

constexpr int buttonCount = 1000;

struct ButtonScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<Board> board = std::make_shared<Board>();
    std::vector<std::shared_ptr<Button>> buttons;
    // The baseline's rectangles, layouts and origins, made once.
    std::vector<UIRect> frames;
    std::vector<TextLayout> layouts;
    std::vector<std::array<float, 2>> origins;
    UIDrawList list;

    ButtonScene() {
        context->setViewport({1600, 1000}, 1);
        context->root()->addChild(board);
        context->layoutIfNeeded();
        const UITheme& theme = context->theme();
        for (int i = 0; i < buttonCount; ++i) {
            // i % 4 is zero for 0, 4, 8 and so on, so 250 of the 1000 buttons are primary and the
            // rest normal.
            auto button = std::make_shared<Button>("Button " + std::to_string(i), i % 4 ? Button::Role::normal
                                                                                          : Button::Role::primary,
                                                   "button" + std::to_string(i));
            board->addChild(button);
            const UIRect frame{float(i % 10) * 160, float(i / 10) * 10, 150, 10};
            button->layout(frame);
            buttons.push_back(button);
            frames.push_back(frame);
            layouts.emplace_back(button->title(), theme.font, theme.fontSize);
            // Centres the title both ways: in a frame at x 160 and 150 wide, a title 50 wide
            // starts at 160 + (150 - 50) * 0.5 = 210.
            origins.push_back({frame.x + (frame.width - layouts.back().width()) * 0.5f,
                               frame.y + (frame.height - layouts.back().height()) * 0.5f});
        }
        repaint();
    }
    void repaint() {
        list.beginFrame(1600, 1000, 1);
        board->paint(list, context->theme());
        benchmark::DoNotOptimize(list.vertices().data());
    }
    void drawDirectly() {
        list.beginFrame(1600, 1000, 1);
        const UITheme& theme = context->theme();
        const UICornerRadii radii(theme.cornerRadius);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // The fill goes in before its text so the title lies on top. Primary buttons get the
            // same background here as normal ones: the baseline matches the number of records, not
            // the colours.
            list.fillRect(frames[i], theme.controlBackground, radii);
            list.drawText(layouts[i], theme.font, origins[i], theme.textColor);
        }
        benchmark::DoNotOptimize(list.vertices().data());
    }
};

ButtonScene& buttonScene() {
    static ButtonScene scene;
    return scene;
}

void BM_RepaintUnchangedButtons(benchmark::State& state) { repaintUnchanged(state, buttonScene(), 2, buttonCount); }
BENCHMARK(BM_RepaintUnchangedButtons)->Unit(benchmark::kMicrosecond);

void BM_RepaintUnchangedButtons_FillAndTextAlone(benchmark::State& state) {
    ButtonScene& scene = buttonScene();
    for (auto _ : state) scene.drawDirectly();
    state.SetItemsProcessed(int64_t(state.iterations()) * buttonCount);
}
BENCHMARK(BM_RepaintUnchangedButtons_FillAndTextAlone)->Unit(benchmark::kMicrosecond);

struct QuantizeInput {
    std::vector<float> values;
    std::vector<float> out;
    const FloatRange range{-1, 2};
    const float step = 0.05f;

    QuantizeInput() {
        // A brief run uses 10,000 values in place of the million in the benchmark names, so item
        // counts must come from values.size().
        const std::size_t count = bench::briefRun() ? 10000 : 1000000;
        values.reserve(count);
        // A fixed walk across and beyond the range.
        uint32_t x = 12345;
        for (std::size_t i = 0; i < count; ++i) {
            // Unsigned arithmetic wraps at 2^32 by definition, and the fixed seed gives both
            // quantize benchmarks identical input.
            x = x * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly and divide down to [0, 1), which is stretched to
            // [-1.5, 2.5): half a unit past each end of the range, so both loops also meet values
            // they must clamp. The first step gives x = 87628868, then 342300 after the shift, and
            // a value of about -1.418, below the lower bound of -1.
            values.push_back(float(x >> 8) / float(1u << 24) * 4 - 1.5f);
        }
        // Sized up front so that the timed loops write in place and never allocate.
        out.resize(count);
    }
    void quantizeAll() {
        for (std::size_t i = 0; i < values.size(); ++i) out[i] = quantize(values[i], range, step);
        benchmark::DoNotOptimize(out.data());
    }
    void clampAll() {
        // Bounds are read once, outside the loop; std::clamp needs lo <= hi, which holds for -1
        // and 2.
        const float lo = range.lower(), hi = range.upper();
        for (std::size_t i = 0; i < values.size(); ++i) out[i] = std::clamp(values[i], lo, hi);
        benchmark::DoNotOptimize(out.data());
    }
};

void BM_QuantizeMillionValues(benchmark::State& state) {
    QuantizeInput input;
    for (auto _ : state) input.quantizeAll();
    state.counters["ratio"] = bench::medianRatio(1, [&] { input.quantizeAll(); }, [&] { input.clampAll(); });
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.values.size()));
}
BENCHMARK(BM_QuantizeMillionValues)->Unit(benchmark::kMicrosecond);

void BM_QuantizeMillionValues_ClampAlone(benchmark::State& state) {
    QuantizeInput input;
    for (auto _ : state) input.clampAll();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(input.values.size()));
}
BENCHMARK(BM_QuantizeMillionValues_ClampAlone)->Unit(benchmark::kMicrosecond);

struct BarScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<Board> board = std::make_shared<Board>();
    std::shared_ptr<ProgressBar> bar = std::make_shared<ProgressBar>(0.7f, ProgressBar::Kind::health, "health");
    std::shared_ptr<Widget> empty = std::make_shared<Widget>("empty");
    UIDrawList list;
    int64_t requested = 0;

    BarScene() {
        context->setViewport({400, 300}, 2);
        context->root()->addChild(board);
        board->addChildren({bar, empty});
        context->layoutIfNeeded();
        // Bar and empty widget get the same size, and their frames are set after the context's
        // layout pass.
        bar->layout({10, 10, 160, 10});
        empty->layout({10, 30, 160, 10});
        bar->setShowsTrail(true);
        bar->setSegments(10);
        // 800 × 600 at scale 2 is the 400 × 300 viewport in pixels; the two must change together.
        list.beginFrame(800, 600, 2);
    }
    void paintBar() {
        // Cleared before each paint so that a request left over from setup or an earlier paint is
        // not counted again; the flag then adds 0 or 1 to the total.
        context->paintDirty = false;
        bar->paint(list, context->theme());
        requested += context->paintDirty;
        // Cleared every so often so the list stays small.
        if (list.vertices().size() > 40000) list.beginFrame(800, 600, 2);
    }
    void paintEmpty() {
        empty->paint(list, context->theme());
        // The same size check as in paintBar, so both sides of the ratio carry its cost.
        if (list.vertices().size() > 40000) list.beginFrame(800, 600, 2);
    }
};

void BM_HealthBarAtRest(benchmark::State& state) {
    BarScene scene;
    for (auto _ : state) scene.paintBar();
    // One paint is very short, so each timed call makes 100; both sides loop equally often, which
    // leaves the ratio per paint unchanged.
    state.counters["ratio"] = bench::medianRatio(1, [&] { for (int i = 0; i < 100; ++i) scene.paintBar(); },
                                          [&] { for (int i = 0; i < 100; ++i) scene.paintEmpty(); });
    // Read after the rounds, so it covers every paintBar call since the scene was built.
    state.counters["frames_requested"] = double(scene.requested);
}
BENCHMARK(BM_HealthBarAtRest)->Unit(benchmark::kNanosecond);

void BM_HealthBarAtRest_EmptyWidget(benchmark::State& state) {
    BarScene scene;
    for (auto _ : state) scene.paintEmpty();
}
BENCHMARK(BM_HealthBarAtRest_EmptyWidget)->Unit(benchmark::kNanosecond);

} // namespace
