// UI layouts at 2,000 widgets, each operation beside a plain baseline in the
// same run: reading ".ui" bytes beside parsing them into a JSONValue alone,
// writing them beside writing that JSONValue tree as the same file text, and
// every widget's effective parent (20 deep) beside walking the same parent
// chains through an unordered_map of ids; validation beside putting the same
// ids into an unordered_set, and filling a 200-character text with ten
// placeholders beside scanning it for its braces with std::string::find,
// and a batch of 100 renames and field updates beside copying the layout and
// renaming the same ids by hand.
// Each "ratio" counter is ours over
// its baseline, the median of rounds timed alternately, so both meet the
// same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineAssets/UIBuild/UIBuildEdit.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace quarn;

namespace {

constexpr int layoutWidgets = 2000;
constexpr int layoutDepth = 20;

// 100 columns of 20 nested containers, a few widgets of every kind with a
// handful of non-default fields each, as authored layouts have them.
UIBuild makeLayout() {
    UIBuild layout;
    layout.scaleMode = UIBuildScaleMode::fit;
    layout.navigation = {"w0", "w1"};
    layout.values["hp"] = 3;
    layout.widgets.reserve(layoutWidgets);
    for (int i = 0; i < layoutWidgets; ++i) {
        UIBuildWidget w;
        w.id = "w" + std::to_string(i);
        int level = i % layoutDepth;
        if (level > 0) w.parent = "w" + std::to_string(i - 1);
        if (level < layoutDepth - 1) {
            w.type = level % 2 ? UIBuildWidgetType::vstack : UIBuildWidgetType::panel;
            w.padding = 4;
            w.background = "#202020";
            w.anchor = UIBuildAnchor::center;
        } else {
            w.type = std::array{UIBuildWidgetType::label, UIBuildWidgetType::button, UIBuildWidgetType::bar,
                                UIBuildWidgetType::slider}[std::size_t(i / layoutDepth % 4)];
            w.text = "Item {name} " + std::to_string(i);
            w.fontSize = 18;
            w.bind = "value" + std::to_string(i % 7);
            w.width = 120;
            w.offset = {4, float(i % 13)};
            if (i % 3 == 0) w.show = UIBuildTransition{.kind = UIBuildTransitionKind::slide, .from = UIBuildEdge::left};
        }
        layout.widgets.push_back(std::move(w));
    }
    return layout;
}

const UIBuild& layout() {
    static const UIBuild l = makeLayout();
    return l;
}

const std::string& fileBytes() {
    static const std::string bytes = layout().fileData();
    return bytes;
}

const JSONValue& fileTree() {
    static const JSONValue tree = JSONValue::parse(fileBytes());
    return tree;
}

// MARK: Reading and writing

void readLayout() { benchmark::DoNotOptimize(AssetJSON::decodeFile<UIBuild>(fileBytes())); }
void parseBytes() { benchmark::DoNotOptimize(JSONValueParser::parse(fileBytes(), {.entityReferences = false})); }
void writeLayout() { benchmark::DoNotOptimize(layout().fileData()); }
void writeTree() { benchmark::DoNotOptimize(AssetJSON::text(fileTree())); }

void BM_ReadLayout(benchmark::State& state) {
    for (auto _ : state) readLayout();
    state.counters["ratio"] = bench::medianRatio(1, readLayout, parseBytes);
    state.counters["aim_ratio"] = 2;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_ReadLayout)->Unit(benchmark::kMillisecond);

void BM_ReadLayout_ParseJSONAlone(benchmark::State& state) {
    for (auto _ : state) parseBytes();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_ReadLayout_ParseJSONAlone)->Unit(benchmark::kMillisecond);

void BM_WriteLayout(benchmark::State& state) {
    for (auto _ : state) writeLayout();
    state.counters["ratio"] = bench::medianRatio(1, writeLayout, writeTree);
    state.counters["aim_ratio"] = 2;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_WriteLayout)->Unit(benchmark::kMillisecond);

void BM_WriteLayout_WriteJSONTreeAlone(benchmark::State& state) {
    for (auto _ : state) writeTree();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_WriteLayout_WriteJSONTreeAlone)->Unit(benchmark::kMillisecond);

// MARK: Effective parents

// Both build their id map once per pass, then answer every widget.
void effectiveParents() {
    UIBuildIndex index(layout().widgets);
    std::size_t onScreen = 0;
    for (const UIBuildWidget& w : layout().widgets) onScreen += index.effectiveParent(w).empty();
    benchmark::DoNotOptimize(onScreen);
}

void walkParentChains() {
    const std::vector<UIBuildWidget>& widgets = layout().widgets;
    std::unordered_map<std::string_view, const UIBuildWidget*> byID;
    byID.reserve(widgets.size());
    for (const UIBuildWidget& w : widgets) byID.emplace(w.id, &w);
    std::size_t onScreen = 0;
    for (const UIBuildWidget& w : widgets) {
        const UIBuildWidget* current = &w;
        while (!current->parent.empty()) {
            auto it = byID.find(current->parent);
            if (it == byID.end()) break;
            current = it->second;
        }
        onScreen += w.parent.empty();
    }
    benchmark::DoNotOptimize(onScreen);
}

void BM_EffectiveParents(benchmark::State& state) {
    for (auto _ : state) effectiveParents();
    state.counters["ratio"] = bench::medianRatio(1, effectiveParents, walkParentChains);
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_EffectiveParents)->Unit(benchmark::kMicrosecond);

void BM_EffectiveParents_MapWalk(benchmark::State& state) {
    for (auto _ : state) walkParentChains();
}
BENCHMARK(BM_EffectiveParents_MapWalk)->Unit(benchmark::kMicrosecond);

// MARK: Validation

void validateLayout() { benchmark::DoNotOptimize(layout().validate()); }

void insertIDs() {
    std::unordered_set<std::string_view> ids;
    for (const UIBuildWidget& w : layout().widgets) ids.insert(w.id);
    benchmark::DoNotOptimize(ids.size());
}

void BM_ValidateLayout(benchmark::State& state) {
    for (auto _ : state) validateLayout();
    state.counters["ratio"] = bench::medianRatio(1, validateLayout, insertIDs);
    state.counters["aim_ratio"] = 4;
}
BENCHMARK(BM_ValidateLayout)->Unit(benchmark::kMicrosecond);

void BM_ValidateLayout_InsertIDsAlone(benchmark::State& state) {
    for (auto _ : state) insertIDs();
}
BENCHMARK(BM_ValidateLayout_InsertIDsAlone)->Unit(benchmark::kMicrosecond);

// MARK: Fill

// Ten placeholders over 200 characters, every key with a value.
const std::string& fillText() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 10; ++i) t += "Label text " + std::to_string(i) + " {key" + std::to_string(i) + "} ";
        t.resize(200, '.');
        return t;
    }();
    return text;
}

const std::map<std::string, JSONValue>& fillValues() {
    static const std::map<std::string, JSONValue> values = [] {
        std::map<std::string, JSONValue> v;
        for (int i = 0; i < 10; ++i) v["key" + std::to_string(i)] = JSONValue(int64_t(i * 7));
        return v;
    }();
    return values;
}

void fillPlaceholders() { benchmark::DoNotOptimize(UIBuild::fill(fillText(), fillValues())); }

void scanBraces() {
    const std::string& text = fillText();
    std::size_t found = 0;
    for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1))
        found += text.find('}', at) != std::string::npos;
    benchmark::DoNotOptimize(found);
}

void BM_FillText(benchmark::State& state) {
    for (auto _ : state) fillPlaceholders();
    state.counters["ratio"] = bench::medianRatio(1, fillPlaceholders, scanBraces);
}
BENCHMARK(BM_FillText)->Unit(benchmark::kNanosecond);

void BM_FillText_FindBracesAlone(benchmark::State& state) {
    for (auto _ : state) scanBraces();
}
BENCHMARK(BM_FillText_FindBracesAlone)->Unit(benchmark::kNanosecond);

// MARK: Edit batches

// Fifty renames of leaf widgets and fifty field updates of containers, so
// the renamed ids are named by nothing and the containers' children stay.
const UIBuildEdit& editBatch() {
    static const UIBuildEdit edit = [] {
        UIBuildEdit e;
        e.updateWidgets.emplace();
        for (int i = 0; i < 50; ++i) {
            int leaf = i * 40 + layoutDepth - 1;
            (*e.updateWidgets)["w" + std::to_string(leaf)] =
                JSONValue(JSONObject{{"id", JSONValue("renamed" + std::to_string(leaf))}});
            (*e.updateWidgets)["w" + std::to_string(i * 40 + 3)] =
                JSONValue(JSONObject{{"padding", JSONValue(8.0)}, {"background", JSONValue(std::string("#303030"))}});
        }
        return e;
    }();
    return edit;
}

void applyBatch() { benchmark::DoNotOptimize(layout().applying(editBatch())); }

void copyAndRename() {
    UIBuild copy = layout();
    std::unordered_map<std::string, std::string> renames;
    for (const auto& [id, fields] : *editBatch().updateWidgets)
        if (const JSONValue* to = fields.asObject()->find("id")) renames.emplace(id, *to->asString());
    for (UIBuildWidget& w : copy.widgets)
        if (auto it = renames.find(w.id); it != renames.end()) w.id = it->second;
    benchmark::DoNotOptimize(copy);
}

void BM_ApplyEditBatch(benchmark::State& state) {
    for (auto _ : state) applyBatch();
    state.counters["ratio"] = bench::medianRatio(1, applyBatch, copyAndRename);
    state.counters["aim_ratio"] = 5;
}
BENCHMARK(BM_ApplyEditBatch)->Unit(benchmark::kMicrosecond);

void BM_ApplyEditBatch_CopyAndRenameByHand(benchmark::State& state) {
    for (auto _ : state) copyAndRename();
}
BENCHMARK(BM_ApplyEditBatch_CopyAndRenameByHand)->Unit(benchmark::kMicrosecond);

} // namespace
