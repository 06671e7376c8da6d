// Pixel editing beside plain loops doing the same work in the same run:
// - a flood fill of a whole 256 x 256 cel beside writing its 65,536 values;
// - slicing a 1024 x 1024 sheet of 16 x 16 frames to 62 colours beside
//   building the same colour histogram alone;
// - removing every other frame of a 256-frame, 8-layer document with 32
//   tags beside copying the kept cels into a new vector.
#include "EngineAssets/Sprites/PixelSheetSlicing.h"

#include <benchmark/benchmark.h>

#include <unordered_map>

using namespace quarn;

namespace {

// Times one fill per pass on a sprite that lives for the whole run, so each pass starts from the
// cel the previous one left.
void BM_FillWholeCel(benchmark::State& state) {
    PixelSprite sprite(256, 256, {PixelColor(0xff0000), PixelColor(0x00ff00)}, 1, {}, {0.5f, 0}, 16);
    uint8_t value = 1;
    for (auto _ : state) {
        sprite.fill({17, 200}, value, 0, 0, {});
        // Switching between 1 and 2 makes the next fill's value differ from what now covers the
        // cel. Refilling with the same value would leave nothing to change.
        value = value == 1 ? 2 : 1;
        benchmark::DoNotOptimize(sprite.layers[0].cels[0].data());
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_FillWholeCel);

void BM_FillReferencePlainLoop(benchmark::State& state) {
    std::vector<uint8_t> cel(65536, 0);
    uint8_t value = 1;
    for (auto _ : state) {
        uint8_t* p = cel.data();
        for (std::size_t i = 0; i < cel.size(); ++i) {
            // Makes the compiler treat the pointer and memory as used at each step, so the loop
            // stays 65,536 single stores and cannot become one block fill.
            benchmark::DoNotOptimize(p);
            p[i] = value;
        }
        value = value == 1 ? 2 : 1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_FillReferencePlainLoop);

// Smooth gradients with some noise: thousands of colours, in runs.
Image benchSheet() {
    std::vector<uint8_t> pixels;
    pixels.reserve(1024 * 1024 * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            // Unsigned arithmetic wraps at 32 bits, and the fixed start value gives both sheet
            // benchmarks the same pixels.
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29);
            // The noise is the top three bits, 0 to 7, so green can wrap in its byte: y = 1023
            // with noise 7 gives 255 + 7 = 262, stored as 6. Alpha is 255 throughout.
            pixels.insert(pixels.end(), {uint8_t(x / 4), uint8_t(y / 4 + noise), uint8_t((x + y) / 16), 255});
        }
    return Image(1024, 1024, std::move(pixels));
}

void BM_ImportSheet(benchmark::State& state) {
    const Image sheet = benchSheet();
    PixelSheetSlicing slicing;
    int64_t colors = 0;
    for (auto _ : state) {
        auto result = PixelSprite::importingSheet(sheet, slicing, std::nullopt, 62, 1, 100);
        colors = result.second.colorsFound;
        benchmark::DoNotOptimize(result.first.layers.data());
    }
    // The nearest-colour search runs once per distinct colour.
    state.counters["distinctColors"] = double(colors);
    state.counters["nearestSearches"] = double(colors);
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_ImportSheet)->Unit(benchmark::kMillisecond);

void BM_ImportReferenceHistogram(benchmark::State& state) {
    const Image sheet = benchSheet();
    for (auto _ : state) {
        std::unordered_map<uint32_t, int64_t> histogram;
        const uint8_t* p = sheet.pixels().data();
        // The same frame-by-frame walk over the same pixels.
        for (int frame = 0; frame < 4096; ++frame) {
            // Frames run row by row, 64 to a row: frame 65 starts at pixel (16, 16), which is byte
            // (16 * 1024 + 16) * 4 = 65,600.
            const int fx = (frame % 64) * 16, fy = (frame / 64) * 16;
            for (int y = 0; y < 16; ++y) {
                const uint8_t* row = p + (std::size_t(fy + y) * 1024 + std::size_t(fx)) * 4;
                for (int x = 0; x < 16; ++x, row += 4) {
                    if (row[3] == 0) continue;
                    // The key holds red in the top byte and alpha in the lowest, so opaque red is
                    // 0xff0000ff. The casts keep the shifts out of signed int.
                    ++histogram[uint32_t(row[0]) << 24 | uint32_t(row[1]) << 16 | uint32_t(row[2]) << 8 | row[3]];
                }
            }
        }
        benchmark::DoNotOptimize(histogram.size());
    }
    state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_ImportReferenceHistogram)->Unit(benchmark::kMillisecond);

PixelSprite benchDocument() {
    std::vector<PixelSprite::Tag> tags;
    // The tags cover all 256 frames without gaps or overlap: tag 1 spans frames 8 to 15 and has
    // its entry at frame 9.
    for (int t = 0; t < 32; ++t) tags.push_back({"tag" + std::to_string(t), t * 8, t * 8 + 7, {}, {{t * 8 + 1, "e"}}});
    PixelSprite sprite(16, 16, {PixelColor(0xffffff)}, 256, std::move(tags), {0.5f, 0}, 16);
    for (int l = 1; l < 8; ++l) sprite.insertLayer();
    for (auto& layer : sprite.layers)
        for (std::size_t f = 0; f < layer.cels.size(); ++f) layer.cels[f][f % 256] = 1;
    return sprite;
}

std::vector<int64_t> benchOdd() {
    std::vector<int64_t> indices;
    // Gives 1, 3, ... 255 in ascending order: 128 frames to remove, 128 to keep.
    for (int64_t i = 1; i < 256; i += 2) indices.push_back(i);
    return indices;
}

void BM_RemoveEveryOtherFrame(benchmark::State& state) {
    const PixelSprite document = benchDocument();
    const std::vector<int64_t> odd = benchOdd();
    for (auto _ : state) {
        state.PauseTiming();
        // Removal changes the sprite, so each pass needs a fresh copy, made while the clock is
        // paused. The reference pauses the same way, so that overhead falls on both.
        PixelSprite sprite = document;
        state.ResumeTiming();
        sprite.removeFrames(odd);
        benchmark::DoNotOptimize(sprite.frames.data());
    }
}
BENCHMARK(BM_RemoveEveryOtherFrame);

void BM_RemoveReferenceCopyCels(benchmark::State& state) {
    const PixelSprite document = benchDocument();
    for (auto _ : state) {
        state.PauseTiming();
        PixelSprite sprite = document;
        state.ResumeTiming();
        for (PixelSprite::Layer& layer : sprite.layers) {
            std::vector<PixelSprite::Cel> kept;
            kept.reserve(128);
            // Keeps the even frames, 0 to 254, matching the 128 reserved. Cels are moved out, and
            // frames and tags stay as they were, so this sprite serves one pass only.
            for (std::size_t f = 0; f < layer.cels.size(); f += 2) kept.push_back(std::move(layer.cels[f]));
            layer.cels = std::move(kept);
        }
        benchmark::DoNotOptimize(sprite.layers.data());
    }
}
BENCHMARK(BM_RemoveReferenceCopyCels);

} // namespace
