// Pixel sprites, each operation beside a plain baseline in the same run:
// - compositing one frame of 8 layers of 256 x 256 in normal mode beside a
//   plain float loop blending the same 524,288 layer pixels (already float)
//   with straight alpha and turning the result into bytes;
// - reading and writing a 64-frame 64 x 64 ".sprite" beside parsing its
//   bytes into a JSONValue alone and writing that tree as the same text;
// - the sheet of that sprite (one-pixel borders) beside compositing its 64
//   frames alone;
// - the "sprite" import of it through refresh() beside reading the file and
//   decoding the document alone.
// Each "ratio" counter is ours over its baseline, the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "Support/SideBySide.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

uint32_t nextRandom(uint64_t& seed) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return uint32_t(seed >> 33);
}

// Sixteen colours, a few of them translucent, over layers at 0.8 opacity:
// most pixels blend with what lies below.
std::vector<PixelColor> palette() {
    std::vector<PixelColor> colors = PixelPalette(PixelPalette::db16).colors();
    for (std::size_t i = 0; i < colors.size(); i += 3) colors[i].a = 160;
    return colors;
}

PixelSprite makeSprite(int64_t size, int64_t frames, int64_t layers) {
    PixelSprite sprite(size, size, palette(), frames, {{"run", 0, frames - 1, PixelSprite::TagMode::loop, {}}},
                       {0.5f, 0}, 16);
    sprite.layers.resize(std::size_t(layers), sprite.layers[0]);
    uint64_t seed = 11;
    for (std::size_t l = 0; l < sprite.layers.size(); ++l) {
        PixelSprite::Layer& layer = sprite.layers[l];
        layer.name = "Layer " + std::to_string(l + 1);
        layer.opacity = l == 0 ? 1 : 0.8f;
        // Value 0 (transparent) about one pixel in seventeen.
        for (PixelSprite::Cel& cel : layer.cels)
            for (uint8_t& v : cel) v = uint8_t(nextRandom(seed) % 17);
    }
    return sprite;
}

// MARK: Compositing one frame

const PixelSprite& layered() {
    static const PixelSprite sprite = makeSprite(256, 1, 8);
    return sprite;
}

// The same layer pixels as straight float colours with the layer's opacity
// already in their alpha.
const std::vector<float>& layerFloats() {
    static const std::vector<float> floats = [] {
        const PixelSprite& sprite = layered();
        std::vector<float> out;
        out.reserve(sprite.layers.size() * 65536 * 4);
        for (const PixelSprite::Layer& layer : sprite.layers)
            for (uint8_t v : layer.cels[0]) {
                PixelColor c = v ? sprite.palette[v - 1] : PixelColor();
                out.insert(out.end(), {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, layer.opacity * (c.a / 255.0f)});
            }
        return out;
    }();
    return floats;
}

void compositeFrame() { benchmark::DoNotOptimize(layered().image(0)); }

void plainBlend() {
    const std::vector<float>& layers = layerFloats();
    const std::size_t pixels = 65536;
    std::vector<float> buffer(pixels * 4, 0.0f);
    for (std::size_t l = 0; l < 8; ++l) {
        const float* src = layers.data() + l * pixels * 4;
        for (std::size_t i = 0; i < pixels; ++i) {
            const float t = src[4 * i + 3];
            if (!(t > 0)) continue;
            float* p = buffer.data() + 4 * i;
            const float a = t + (1 - t) * p[3];
            for (int k = 0; k < 3; ++k) p[k] = (src[4 * i + k] * t + p[k] * p[3] * (1 - t)) / a;
            p[3] = a;
        }
    }
    std::vector<uint8_t> bytes(buffer.size());
    for (std::size_t i = 0; i < buffer.size(); ++i)
        bytes[i] = buffer[i] > 0 ? uint8_t(double(std::fmin(buffer[i], 1.0f) * 255) + 0.5) : 0;
    benchmark::DoNotOptimize(bytes.data());
}

void BM_ImageOfEightLayers(benchmark::State& state) {
    for (auto _ : state) compositeFrame();
    state.counters["ratio"] = bench::medianRatio(4, compositeFrame, plainBlend);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_ImageOfEightLayers)->Unit(benchmark::kMillisecond);

void BM_ImageOfEightLayers_PlainFloatBlend(benchmark::State& state) {
    for (auto _ : state) plainBlend();
}
BENCHMARK(BM_ImageOfEightLayers_PlainFloatBlend)->Unit(benchmark::kMillisecond);

// MARK: Reading and writing, sheets

const PixelSprite& animated() {
    static const PixelSprite sprite = makeSprite(64, 64, 1);
    return sprite;
}

const std::string& fileBytes() {
    static const std::string bytes = animated().fileData();
    return bytes;
}

const JSONValue& fileTree() {
    static const JSONValue tree = JSONValue::parse(fileBytes());
    return tree;
}

void readSprite() { benchmark::DoNotOptimize(PixelSprite::fromFileData(fileBytes())); }
void parseBytes() { benchmark::DoNotOptimize(JSONValueParser::parse(fileBytes(), {.entityReferences = false})); }
void writeSprite() { benchmark::DoNotOptimize(animated().fileData()); }
void writeTree() { benchmark::DoNotOptimize(AssetJSON::text(fileTree())); }

void BM_ReadSprite(benchmark::State& state) {
    for (auto _ : state) readSprite();
    state.counters["ratio"] = bench::medianRatio(2, readSprite, parseBytes);
    state.counters["aim_ratio"] = 3;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_ReadSprite)->Unit(benchmark::kMillisecond);

void BM_ReadSprite_ParseJSONAlone(benchmark::State& state) {
    for (auto _ : state) parseBytes();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_ReadSprite_ParseJSONAlone)->Unit(benchmark::kMillisecond);

void BM_WriteSprite(benchmark::State& state) {
    for (auto _ : state) writeSprite();
    state.counters["ratio"] = bench::medianRatio(2, writeSprite, writeTree);
    state.counters["aim_ratio"] = 3;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_WriteSprite)->Unit(benchmark::kMillisecond);

void BM_WriteSprite_WriteJSONTreeAlone(benchmark::State& state) {
    for (auto _ : state) writeTree();
}
BENCHMARK(BM_WriteSprite_WriteJSONTreeAlone)->Unit(benchmark::kMillisecond);

void buildSheet() { benchmark::DoNotOptimize(animated().sheet(1)); }
void compositeFrames() {
    for (int64_t i = 0; i < int64_t(animated().frames.size()); ++i) benchmark::DoNotOptimize(animated().image(i));
}

void BM_SheetOf64Frames(benchmark::State& state) {
    for (auto _ : state) buildSheet();
    state.counters["ratio"] = bench::medianRatio(2, buildSheet, compositeFrames);
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_SheetOf64Frames)->Unit(benchmark::kMillisecond);

void BM_SheetOf64Frames_CompositeAlone(benchmark::State& state) {
    for (auto _ : state) compositeFrames();
}
BENCHMARK(BM_SheetOf64Frames_CompositeAlone)->Unit(benchmark::kMillisecond);

// MARK: Importing

// A project holding the sprite. Every call on both sides first writes the
// other of two versions of the file, so each refresh has a change to import
// and the baseline pays for the same write.
struct SpriteProject {
    std::filesystem::path folder;
    std::shared_ptr<AssetDatabase> db;
    std::filesystem::path file;
    std::string versions[2];
    int next = 0;

    SpriteProject() {
        folder = bench::makeScratchFolder("quarn-bench");
        db = std::make_shared<AssetDatabase>(Project::create(folder / "Game"), AssetImporterRegistry::builtIn());
        PixelSprite other = animated();
        other.layers[0].cels[0][0] = uint8_t(other.layers[0].cels[0][0] % 16 + 1);
        versions[0] = fileBytes();
        versions[1] = other.fileData();
        db->createPixelSprite(animated(), "hero.sprite");
        file = folder / "Game/Assets/hero.sprite";
    }
    ~SpriteProject() {
        db.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    void writeNext() {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << versions[next++ % 2];
    }
};

SpriteProject& project() {
    static SpriteProject p;
    return p;
}

void importThroughRefresh() {
    project().writeNext();
    benchmark::DoNotOptimize(project().db->refresh());
}

void readAndDecode() {
    project().writeNext();
    std::ifstream in(project().file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(PixelSprite::fromFileData(bytes));
}

void BM_ImportThroughRefresh(benchmark::State& state) {
    for (auto _ : state) importThroughRefresh();
    state.counters["ratio"] = bench::medianRatio(2, importThroughRefresh, readAndDecode);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_ImportThroughRefresh)->Unit(benchmark::kMillisecond);

void BM_ImportThroughRefresh_ReadAndDecodeAlone(benchmark::State& state) {
    for (auto _ : state) readAndDecode();
}
BENCHMARK(BM_ImportThroughRefresh_ReadAndDecodeAlone)->Unit(benchmark::kMillisecond);

} // namespace
