// Painting an open colour picker (its popup, square, hue bar, markers,
// preview patch and hex field) beside painting one plain 132 × 132 gradient
// fillRect, the least a picker's square could cost. "ratio" is ours over the
// baseline, the median of rounds timed alternately so both meet the same
// load; "layouts_made" counts text layouts made while the picker repaints
// (none are wanted: the field and every label keep theirs).
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineUI/Controls/ColorSwatch.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace quarn;

namespace {

// Keeps the frames its children were given.
class Board : public Widget {
public:
    Board() : Widget("board") {}
    void layoutChildren() override {}
};

constexpr int paintsPerRound = 100;

struct OpenPicker {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<Board> board = std::make_shared<Board>();
    std::shared_ptr<ColorSwatch> swatch = std::make_shared<ColorSwatch>(UIColor{0.9f, 0.4f, 0.1f, 1}, "tint");
    UIDrawList list;

    OpenPicker() {
        context->setViewport({800, 600}, 2);
        context->root()->addChild(board);
        board->addChild(swatch);
        swatch->layout({20, 20, 60, 26});
        swatch->open();
        context->layoutIfNeeded();
        list.beginFrame(1600, 1200, 2);
        paintPicker();
    }
    void paintPicker() {
        const std::shared_ptr<ColorPopup>& popup = swatch->popup();
        popup->paint(list, context->theme());
        // Cleared every so often so the list stays small.
        if (list.vertices().size() > 200000) list.beginFrame(1600, 1200, 2);
    }
    void paintGradient() {
        list.fillRect({28, 56, 132, 132}, UILinearGradient{UIColor::white, UIColor{1, 0.5f, 0, 1}, 0},
                      UICornerRadii(4));
        if (list.vertices().size() > 200000) list.beginFrame(1600, 1200, 2);
    }
};

void BM_PaintOpenPicker(benchmark::State& state) {
    OpenPicker scene;
    const int64_t madeBefore = CachedTextLayout::layoutsMade();
    const std::size_t sharedBefore = scene.context->cachedTextLayoutCount();
    for (auto _ : state) scene.paintPicker();
    const auto rounds = bench::alternatingRounds(
        bench::briefOr(15), 1, [&] { for (int i = 0; i < paintsPerRound; ++i) scene.paintPicker(); },
        [&] { for (int i = 0; i < paintsPerRound; ++i) scene.paintGradient(); });
    state.counters["ratio"] = rounds.medianRatio();
    state.counters["layouts_made"] = double(CachedTextLayout::layoutsMade() - madeBefore) +
                                     double(scene.context->cachedTextLayoutCount() - sharedBefore);
}
BENCHMARK(BM_PaintOpenPicker)->Unit(benchmark::kMicrosecond);

void BM_PaintOpenPicker_GradientRectAlone(benchmark::State& state) {
    OpenPicker scene;
    for (auto _ : state) scene.paintGradient();
}
BENCHMARK(BM_PaintOpenPicker_GradientRectAlone)->Unit(benchmark::kMicrosecond);

} // namespace
