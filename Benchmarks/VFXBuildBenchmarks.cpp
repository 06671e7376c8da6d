// Effect imports, each beside a plain reference in the same run:
// - importing every preset's file (reading, checks, conversion, the prefab)
//   beside parsing the same texts into JSON trees alone (aim: within 5x);
// - a flipbook of a 4096-frame 16x16 sprite beside a memcpy of the sheet's
//   bytes (reported).
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/Effects/VFXBuildImporter.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineScene/JSON/JSONValue.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quarn;

namespace {

const std::vector<std::string>& presetFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> texts;
        for (std::string_view name : VFXBuild::presetNames) texts.push_back(VFXBuild::preset(name)->fileData());
        return texts;
    }();
    return files;
}

void importPresets() {
    for (const std::string& text : presetFiles()) {
        ImportContext context(AssetID(), "Effects/fx.vfx", "Effects/fx.vfx", "", std::nullopt, AssetPathTable());
        ImportedAsset asset = VFXBuildImporter::importBytes(text, context);
        benchmark::DoNotOptimize(asset);
    }
}

void parsePresets() {
    for (const std::string& text : presetFiles()) {
        JSONValue tree = JSONValue::parse(text);
        benchmark::DoNotOptimize(tree);
    }
}

void BM_ImportPresets(benchmark::State& state) {
    for (auto _ : state) importPresets();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 20, importPresets, parsePresets).medianRatio();
    state.counters["aim_ratio"] = 5;
}
BENCHMARK(BM_ImportPresets)->Unit(benchmark::kMicrosecond);

const PixelSprite& manyFrames() {
    static const PixelSprite sprite = [] {
        PixelSprite s;
        s.palette = {PixelColor(0xff8000), PixelColor(0x2040ff)};
        PixelSprite::Layer layer;
        for (int64_t i = 0; i < 4096; ++i) layer.cels.emplace_back(size_t(16 * 16), uint8_t(i % 2 + 1));
        s.layers = {layer};
        s.frames.resize(4096);
        return s;
    }();
    return sprite;
}

void BM_SpriteFlipbook(benchmark::State& state) {
    const PixelSprite& sprite = manyFrames();
    const auto build = [&] {
        auto book = VFXBuildImporter::flipbook(sprite, 0, 4095);
        benchmark::DoNotOptimize(book);
    };
    const std::vector<uint8_t> source(size_t(64 * 16) * (64 * 16) * 4, 7);
    std::vector<uint8_t> copy(source.size());
    const auto memcpyReference = [&] {
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    };
    for (auto _ : state) build();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 1, build, memcpyReference).medianRatio();
}
BENCHMARK(BM_SpriteFlipbook)->Unit(benchmark::kMillisecond);

} // namespace
