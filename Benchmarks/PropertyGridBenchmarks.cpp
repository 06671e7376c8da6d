// The property grid, each beside a reference in the same run: a refresh
// without structural change over 10 components of 20 fields beside a plain
// walk of the same components' fields (no widget may be made: "widgets_made"
// counts constructor calls during the refreshes); a 100-step scrub through the
// grid (100 world writes and reports) beside 100 direct world writes; and
// building a section of 200 rows beside 200 plain rows of a stack holding a
// label and a number field. "ratio" is ours over the reference, the median of
// rounds timed alternately.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineScene/Reflection/Reflection.h"
#include "EngineScene/World/World.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/PropertyGrid/PropertyGrid.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// The list is shared and only grows: after a call for 200, a call for 20 returns all 200 names, so
// callers index below their own count and never loop over the whole list. Growing can move the
// strings, so a reference to one name must not be held across a call with a larger count.
const std::vector<std::string>& benchKeys(int count) {
    static std::vector<std::string> keys;
    while (int(keys.size()) < count) keys.push_back("value" + std::to_string(keys.size()));
    return keys;
}

// N appears nowhere in the body. It only makes each instantiation a distinct type, so one entity
// can carry ten components of the same shape. Encode and decode must use the same key for the same
// index, or values would come back in other slots.
template <int N, int Fields> struct BenchFields {
    std::array<float, Fields> values{};
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        const auto& keys = benchKeys(Fields);
        for (int i = 0; i < Fields; ++i) c.encode(values[std::size_t(i)], keys[std::size_t(i)]);
    }
    static BenchFields decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        const auto& keys = benchKeys(Fields);
        BenchFields out;
        for (int i = 0; i < Fields; ++i) out.values[std::size_t(i)] = c.decode<float>(keys[std::size_t(i)]);
        return out;
    }
};

struct GridScene {
    GridScene() : context(UIContext::make(UITheme::dark())) {
        // The ten components of 20 fields make 200 rows, so a height of 6000 leaves 30 units for
        // each.
        context->setViewport({800, 6000}, 1);
        entity = world.spawn();
        // The fold over the comma operator expands to one add per index, in order from
        // BenchFields<0, 20> to BenchFields<9, 20>.
        [&]<int... I>(std::integer_sequence<int, I...>) {
            (world.add(BenchFields<I, 20>{}, entity), ...);
        }(std::make_integer_sequence<int, 10>{});
        grid = std::make_shared<PropertyGrid>(world, "grid");
        context->root()->addChild(grid);
        grid->setEntity(entity);
        // The scrub benchmark reads a field's frame to aim the pointer, so the layout has to be
        // done before the scene is used.
        context->layoutIfNeeded();
    }
    std::shared_ptr<UIContext> context;
    World world;
    Entity entity;
    std::shared_ptr<PropertyGrid> grid;
};

// Counts the values in the tree: a field holding a value adds 1, and every field adds the count of
// its children. Passing the path's data to the benchmark library keeps the visit of each field
// from being optimized away.
int64_t benchWalk(const std::vector<FieldDescriptor>& fields) {
    int64_t n = 0;
    for (const FieldDescriptor& f : fields) {
        n += f.value.has_value() + benchWalk(f.children);
        benchmark::DoNotOptimize(f.path.data());
    }
    return n;
}

void BM_RefreshWithoutChange(benchmark::State& state) {
    // The library may call this function several times with different iteration counts; the static
    // scene is built on the first call only.
    static GridScene scene;
    auto plainWalk = [&] {
        int64_t n = 0;
        for (const AnyComponent& c : scene.world.components(scene.entity)) n += benchWalk(fields(c));
        benchmark::DoNotOptimize(n);
    };
    // Read after the scene exists, so the widgets made while building it are not counted.
    const int64_t made = Widget::madeCount();
    for (auto _ : state) scene.grid->refresh();
    state.counters["widgets_made"] = double(Widget::madeCount() - made);
    state.counters["ratio"] =
        bench::alternatingRounds(bench::briefOr(15), 20, [&] { scene.grid->refresh(); }, plainWalk).medianRatio();
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_RefreshWithoutChange)->Unit(benchmark::kMicrosecond);

void BM_ScrubHundredSteps(benchmark::State& state) {
    static GridScene scene;
    auto field = std::dynamic_pointer_cast<NumberField>(scene.grid->descendant("BenchFields<0, 20>.value0"));
    // The cast gives null both when no widget has that name and when it is not a number field.
    if (!field) {
        state.SkipWithError("no field");
        return;
    }
    int64_t reports = 0;
    scene.grid->onFieldEdit = [&](const PropertyEdit&) { ++reports; };
    const UIRect f = field->frame();
    const float y = f.y + f.height / 2, x0 = f.x + 10;
    // One press, then 100 moves while the button is held: a first jump of 4 units and 99 single
    // units, ending at x0 + 103. That matches the 100 writes of the direct side.
    auto scrub = [&] {
        scene.context->pointerMoved({x0, y});
        scene.context->pointerButton(MouseButton::left, true);
        scene.context->pointerMoved({x0 + 4, y});
        for (int i = 1; i < 100; ++i) scene.context->pointerMoved({x0 + 4 + float(i), y});
        scene.context->pointerButton(MouseButton::left, false);
        // Back to the start without reports, so every round scrubs the same.
        field->setValue(0);
        scene.world.setField("value0", "BenchFields<0, 20>", scene.entity, FieldValue(0.0));
    };
    auto direct = [&] {
        for (int i = 0; i < 100; ++i)
            scene.world.setField("value0", "BenchFields<0, 20>", scene.entity, FieldValue(double(i)));
    };
    for (auto _ : state) scrub();
    // The timed loop has already added its own reports, so the count starts again and exactly one
    // more scrub is measured.
    reports = 0;
    scrub();
    state.counters["reports_per_scrub"] = double(reports);
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 3, scrub, direct).medianRatio();
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_ScrubHundredSteps)->Unit(benchmark::kMicrosecond);

void BM_BuildTwoHundredRows(benchmark::State& state) {
    static World world;
    static const Entity entity = world.spawn(BenchFields<100, 200>{});
    // This grid is never added to a context, so the time covers making and filling the rows but no
    // layout.
    auto grid = std::make_shared<PropertyGrid>(world, "grid");
    grid->setEntity(entity);
    auto build = [&] {
        grid->rebuild();
        grid->refresh();
    };
    // Each call makes 601 widgets: the column, and a row, label and number field for each of 200
    // keys. The column is local, so releasing it is part of the reference's time.
    auto plain = [&] {
        auto column = std::make_shared<Stack>(Axis::vertical, 3, CrossAlignment::stretch, EdgeInsets::zero, "body",
                                              std::vector<std::shared_ptr<Widget>>{});
        const auto& keys = benchKeys(200);
        for (int i = 0; i < 200; ++i) {
            auto label = std::make_shared<Label>(keys[std::size_t(i)], LabelRole::secondary, "label");
            auto number = std::make_shared<NumberField>(0, false, std::nullopt, 0, keys[std::size_t(i)]);
            column->addChild(std::make_shared<Stack>(Axis::horizontal, 6, CrossAlignment::center, EdgeInsets::zero,
                                                     "row", std::vector<std::shared_ptr<Widget>>{label, number}));
        }
        benchmark::DoNotOptimize(column.get());
    };
    for (auto _ : state) build();
    // The entity has a single component, hence the first section. A count other than 200 would
    // mean that the ratio compares different amounts of work.
    state.counters["rows"] = double(grid->sections()[0]->bindings.size());
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 3, build, plain).medianRatio();
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_BuildTwoHundredRows)->Unit(benchmark::kMicrosecond);

} // namespace
