// Terrains at 1025 × 1025 vertices, each operation beside a plain baseline in
// the same run:
// - reading and normalising a file with two painted layers beside parsing
//   its bytes into a JSONValue and Base64-decoding its three strings;
// - heightAt at a million random points beside a bilinear lookup over a
//   std::vector<float> of the same heights;
// - one raise and one paint stamp of 10 m on 256 m (about 5,000 vertices)
//   beside a loop that adds a constant to the vertices of the same circle;
// - generating the terrain beside one octave of the same noise over the grid.
// Each "ratio" counter is ours over its baseline, the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineAssets/Terrain/TerrainNoise.h"
#include "EngineCore/Text/Base64.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

using namespace quarn;

namespace {

constexpr int64_t side = 1025;

const Terrain& painted() {
    static const Terrain t = [] {
        Terrain terrain = Terrain::generated({256, 256}, side, 4, 0.8f, 60);
        terrain.layers.resize(2);
        terrain.normalizeData();
        const vec2 stroke[] = {{-60, 10}, {0, 0}, {40, -30}};
        terrain.paint(1, stroke, 30, 0.8f, 0.5f, false);
        return terrain;
    }();
    return t;
}

const std::string& fileBytes() {
    static const std::string bytes = painted().fileData();
    return bytes;
}

// The median of ours over the baseline, timed alternately.
template <class Ours, class Base> double medianRatio(int calls, Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(15), calls, ours, base).medianRatio();
}

// MARK: Reading

void readTerrain() {
    Terrain t = Terrain::fromFileData(fileBytes());
    t.normalizeData();
    benchmark::DoNotOptimize(t.heightData.data());
}

void parseAndDecode() {
    JSONValue tree = JSONValueParser::parse(fileBytes(), {.entityReferences = false});
    std::size_t bytes = base64Decode(*tree.member("heights")->asString())->size();
    for (const JSONValue& entry : *tree.member("splat")->asArray()) bytes += base64Decode(*entry.asString())->size();
    benchmark::DoNotOptimize(bytes);
}

void BM_ReadTerrain(benchmark::State& state) {
    for (auto _ : state) readTerrain();
    state.counters["ratio"] = medianRatio(1, readTerrain, parseAndDecode);
    state.counters["aim_ratio"] = 1.5;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_ReadTerrain)->Unit(benchmark::kMillisecond);

void BM_ReadTerrain_ParseAndBase64Alone(benchmark::State& state) {
    for (auto _ : state) parseAndDecode();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_ReadTerrain_ParseAndBase64Alone)->Unit(benchmark::kMillisecond);

// MARK: Height lookups

constexpr int lookups = 1000000;

const std::vector<vec2>& lookupPoints() {
    static const std::vector<vec2> points = [] {
        std::vector<vec2> list(lookups);
        uint64_t state = 11;
        auto unit = [&] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return float(state >> 40) / 16777216.0f;
        };
        for (vec2& p : list) p = {unit() * 256 - 128, unit() * 256 - 128};
        return list;
    }();
    return points;
}

const std::vector<float>& plainHeights() {
    static const std::vector<float> heights = [] {
        std::vector<float> list(painted().heightData.size());
        for (std::size_t i = 0; i < list.size(); ++i) list[i] = 60 * float(painted().heightData[i]) / 65535.0f;
        return list;
    }();
    return heights;
}

void terrainLookups(std::span<const vec2> points) {
    const Terrain& t = painted();
    float sum = 0;
    for (vec2 p : points) sum += t.heightAt(p.x, p.y);
    benchmark::DoNotOptimize(sum);
}

// The same cell and weights, without the guards.
void plainLookups(std::span<const vec2> points) {
    const std::vector<float>& h = plainHeights();
    const float cells = float(side - 1);
    float sum = 0;
    for (vec2 p : points) {
        const float gx = std::clamp((p.x / 256 + 0.5f) * cells, 0.0f, cells);
        const float gz = std::clamp((p.y / 256 + 0.5f) * cells, 0.0f, cells);
        const int64_t i = std::min<int64_t>(side - 2, int64_t(gx)), j = std::min<int64_t>(side - 2, int64_t(gz));
        const float fx = gx - float(i), fz = gz - float(j);
        const float* row = h.data() + j * side + i;
        sum += (1 - fz) * ((1 - fx) * row[0] + fx * row[1]) + fz * ((1 - fx) * row[side] + fx * row[side + 1]);
    }
    benchmark::DoNotOptimize(sum);
}

// Rounds of a fortieth of the points, well under a scheduler's time slice
// (as the stamps below), both sides of a round at the same points.
double heightRatio() {
    constexpr std::size_t parts = 40, part = lookups / parts;
    bench::AlternatingRounds timed;
    for (std::size_t round = 0; round < std::size_t(bench::briefOr(int(parts))); ++round) {
        const std::span<const vec2> points(lookupPoints().data() + round * part, part);
        timed.round(1, [&] { terrainLookups(points); }, [&] { plainLookups(points); });
    }
    return timed.medianRatio();
}

void BM_HeightAt(benchmark::State& state) {
    for (auto _ : state) terrainLookups(lookupPoints());
    state.counters["ratio"] = heightRatio();
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_HeightAt)->Unit(benchmark::kMillisecond);

void BM_HeightAt_PlainBilinear(benchmark::State& state) {
    for (auto _ : state) plainLookups(lookupPoints());
}
BENCHMARK(BM_HeightAt_PlainBilinear)->Unit(benchmark::kMillisecond);

// MARK: Brush stamps

constexpr float stampRadius = 10;
const vec2 stampCentre{3.3f, -7.1f};

Terrain& editedTerrain() {
    static Terrain t = painted();
    return t;
}

std::vector<float>& editedHeights() {
    static std::vector<float> heights = plainHeights();
    return heights;
}

// Adds to every vertex of the stamp's circle, nothing else.
void plainStamp() {
    std::vector<float>& h = editedHeights();
    const Terrain::Window w = *editedTerrain().samples(stampCentre, stampRadius);
    const float cell = 256.0f / float(side - 1);
    for (int64_t z = w.z0; z <= w.z1; ++z) {
        const float dz = (float(z) * cell - 128) - stampCentre.y;
        for (int64_t x = w.x0; x <= w.x1; ++x) {
            const float dx = (float(x) * cell - 128) - stampCentre.x;
            if (dx * dx + dz * dz < stampRadius * stampRadius) h[std::size_t(z * side + x)] += 0.001f;
        }
    }
    benchmark::DoNotOptimize(h.data());
}

void raiseStamp() {
    const vec2 stroke[] = {stampCentre};
    benchmark::DoNotOptimize(editedTerrain().sculpt(TerrainBrush::raise, stroke, stampRadius, 0.001f, 0.5f));
}

void paintStamp() {
    const vec2 stroke[] = {stampCentre};
    benchmark::DoNotOptimize(editedTerrain().paint(1, stroke, stampRadius, 0.05f, 0.5f, false));
}

// Rounds of 20 stamps, well under a scheduler's time slice: where threads
// outnumber cores, rounds as long as a slice hold the wait for the next one
// more often on the longer side, and the ratio reads the wait. Two untimed
// stamps a side first, so neither round pays for the other's cache.
double stampRatio(void (*stamp)()) {
    bench::AlternatingRounds timed;
    for (int round = 0; round < bench::briefOr(45); ++round) timed.round(20, stamp, plainStamp, 2);
    return timed.medianRatio();
}

void BM_RaiseStamp(benchmark::State& state) {
    for (auto _ : state) raiseStamp();
    state.counters["ratio"] = stampRatio(raiseStamp);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_RaiseStamp)->Unit(benchmark::kMicrosecond);

void BM_PaintStamp(benchmark::State& state) {
    for (auto _ : state) paintStamp();
    state.counters["ratio"] = stampRatio(paintStamp);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_PaintStamp)->Unit(benchmark::kMicrosecond);

void BM_Stamp_PlainCircleLoop(benchmark::State& state) {
    for (auto _ : state) plainStamp();
}
BENCHMARK(BM_Stamp_PlainCircleLoop)->Unit(benchmark::kMicrosecond);

// MARK: Generation

void generate() { benchmark::DoNotOptimize(Terrain::generated({256, 256}, side, 4, 0.8f, 60).heightData.data()); }

// The first octave alone, written to a plain array.
void oneOctave() {
    std::vector<float> out(std::size_t(side * side));
    const float cells = float(side - 1);
    for (int64_t z = 0; z < side; ++z) {
        const float v = 256 * (float(z) / cells) / 40;
        for (int64_t x = 0; x < side; ++x)
            out[std::size_t(z * side + x)] = TerrainNoise::value(256 * (float(x) / cells) / 40, v, 4);
    }
    benchmark::DoNotOptimize(out.data());
}

void BM_Generate(benchmark::State& state) {
    for (auto _ : state) generate();
    state.counters["ratio"] = medianRatio(1, generate, oneOctave);
    state.counters["aim_ratio"] = 5;
}
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond);

void BM_Generate_OneOctave(benchmark::State& state) {
    for (auto _ : state) oneOctave();
}
BENCHMARK(BM_Generate_OneOctave)->Unit(benchmark::kMillisecond);

} // namespace
