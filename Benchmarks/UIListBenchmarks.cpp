// Row lists and number fields on the CPU draw list, each beside a reference
// in the same run: painting a list of 100,000 rows beside a list of 20 rows
// (only the visible rows may cost anything), and a steady frame of 1,000
// number fields beside 1,000 labels showing the same texts. Each "ratio"
// counter is ours over its reference, the median of rounds timed
// alternately. "row_fills" and "rows_drawn" count one paint of the long list;
// "layouts_made" counts text layouts made by steady field frames.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/Lists/RowListView.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

class ListBoard : public Widget {
public:
    ListBoard() : Widget("board") {}
    void layoutChildren() override {}
};

/// Rows that draw one fill each, like a plain text row's background.
class CountingRows : public RowListView {
public:
    explicit CountingRows(int64_t rows) : RowListView("rows"), rows(rows) {}
    int64_t rows;
    int64_t drawn = 0;

protected:
    int64_t rowCount() const override { return rows; }
    void drawRow(int64_t, const UIRect& rect, UIDrawList& list, const UITheme& theme, bool) override {
        ++drawn;
        list.fillRect({rect.x + 8, rect.y + 4, 40, rect.height - 8}, theme.textColor);
    }
};

struct ListScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<ListBoard> board = std::make_shared<ListBoard>();
    std::shared_ptr<CountingRows> longList = std::make_shared<CountingRows>(100000);
    std::shared_ptr<CountingRows> shortList = std::make_shared<CountingRows>(20);
    UIDrawList list;

    ListScene() {
        context->setViewport({1600, 1000}, 1);
        context->root()->addChild(board);
        board->addChild(longList);
        board->addChild(shortList);
        context->layoutIfNeeded();
        // Both show the same 20 rows; the long one is scrolled to its middle.
        longList->layout({0, 0, 300, 20 * 24 + 4});
        shortList->layout({400, 0, 300, 20 * 24 + 4});
        longList->scrollTo(50000 * 24);
        longList->selectRow(50005, false);
        shortList->selectRow(5, false);
    }
    void paint(CountingRows& rows) {
        list.beginFrame(1600, 1000, 1);
        rows.paint(list, context->theme());
        benchmark::DoNotOptimize(list.vertices().data());
    }
};

void BM_PaintHundredThousandRows(benchmark::State& state) {
    static ListScene scene;
    for (auto _ : state) scene.paint(*scene.longList);
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 1, [&] { scene.paint(*scene.longList); },
                                                       [&] { scene.paint(*scene.shortList); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 1.2;
    // One paint recorded: every fill less the background, the rows' own
    // fills and the thumb is a row background.
    std::vector<UIDrawCommand> recorded;
    scene.longList->drawn = 0;
    scene.list.beginFrame(1600, 1000, 1);
    scene.list.recording = &recorded;
    scene.longList->paint(scene.list, scene.context->theme());
    scene.list.recording = nullptr;
    int64_t fills = 0;
    for (const UIDrawCommand& c : recorded) fills += c.kind == UIDrawCommand::Kind::fill;
    state.counters["rows_drawn"] = double(scene.longList->drawn);
    state.counters["row_fills"] = double(fills - 1 - scene.longList->drawn - 1);
}
BENCHMARK(BM_PaintHundredThousandRows)->Unit(benchmark::kMicrosecond);

constexpr int fieldCount = 1000;

struct FieldScene {
    std::shared_ptr<UIContext> context = UIContext::make(UITheme::dark());
    std::shared_ptr<ListBoard> fieldBoard = std::make_shared<ListBoard>();
    std::shared_ptr<ListBoard> labelBoard = std::make_shared<ListBoard>();
    UIDrawList list;

    FieldScene() {
        context->setViewport({1600, 1000}, 1);
        context->root()->addChild(fieldBoard);
        context->root()->addChild(labelBoard);
        context->layoutIfNeeded();
        for (int i = 0; i < fieldCount; ++i) {
            const UIRect frame{float(i % 10) * 160, float(i / 10) * 10, 150, 10};
            auto field = std::make_shared<NumberField>(i * 0.125, false, std::nullopt, 0, "field" + std::to_string(i));
            fieldBoard->addChild(field);
            field->layout(frame);
            auto label = std::make_shared<Label>(*field->accessibilityValue(), LabelRole::body,
                                                 "label" + std::to_string(i));
            labelBoard->addChild(label);
            label->layout(frame);
        }
        paint(*fieldBoard);
        paint(*labelBoard);
    }
    void paint(Widget& board) {
        list.beginFrame(1600, 1000, 1);
        board.paint(list, context->theme());
        benchmark::DoNotOptimize(list.vertices().data());
    }
};

void BM_SteadyNumberFields(benchmark::State& state) {
    static FieldScene scene;
    const int64_t madeBefore = CachedTextLayout::layoutsMade();
    const std::size_t sharedBefore = scene.context->cachedTextLayoutCount();
    for (auto _ : state) scene.paint(*scene.fieldBoard);
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 1, [&] { scene.paint(*scene.fieldBoard); },
                                                       [&] { scene.paint(*scene.labelBoard); })
                                  .medianRatio();
    state.counters["aim_ratio"] = 1.5;
    state.counters["layouts_made"] = double(CachedTextLayout::layoutsMade() - madeBefore) +
                                     double(scene.context->cachedTextLayoutCount() - sharedBefore);
    state.SetItemsProcessed(int64_t(state.iterations()) * fieldCount);
}
BENCHMARK(BM_SteadyNumberFields)->Unit(benchmark::kMicrosecond);

} // namespace
