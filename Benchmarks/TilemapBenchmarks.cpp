// Tilemaps, each operation beside a plain baseline in the same run: reading
// and writing one 1024 × 1024 layer beside parsing the same bytes into a
// JSONValue and writing that tree as file text, with heap allocations
// counted (a cell must never cost one); a flood over an empty 1024 × 1024
// layer beside a loop writing every cell once; auto-tiling a 256 × 256
// edges-mode layer beside a loop computing the same four-neighbour masks;
// and the starter painting beside a loop filling its pixels from the hash
// alone. Each "ratio" counter is ours over its baseline, the median of
// rounds timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineAssets/Tilemaps/TilemapStarter.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace quarn;

namespace {

// Sets "ratio" to the median of ours over the baseline, timed alternately,
// and each side's median time in microseconds.
template <class Ours, class Base>
void ratioCounters(benchmark::State& state, int rounds, Ours&& ours, Base&& base) {
    // A brief run (the sanitized pass) takes one round: a read of the large
    // layer alone takes seconds there.
    const bench::AlternatingRounds timed = bench::alternatingRounds(bench::briefRun() ? 1 : rounds, 1, ours, base);
    state.counters["ratio"] = timed.medianRatio();
    state.counters["ours_us"] = bench::medianOf(timed.first) * 1e6;
    state.counters["baseline_us"] = bench::medianOf(timed.second) * 1e6;
}

// MARK: Reading and writing

// A painted 1024 × 1024 layer: runs of tiles, flips and turns, and holes.
Tilemap makeLargeMap() {
    Tilemap map;
    map.columns = map.rows = 1024;
    TilemapLayer layer;
    layer.data.resize(1024 * 1024);
    for (std::size_t i = 0; i < layer.data.size(); ++i) {
        const std::size_t x = i % 1024, y = i / 1024;
        layer.data[i] = (x * 7 + y * 3) % 11 == 0 ? -1 : TileCell(int64_t((x / 4 + y) % 48), x % 5 == 0, false,
                                                                int64_t(y % 4)).encoded();
    }
    map.layers.push_back(std::move(layer));
    return map;
}

const std::string& largeFile() {
    static const std::string bytes = makeLargeMap().fileData();
    return bytes;
}

void readAndWriteMap() { benchmark::DoNotOptimize(Tilemap::fromFileData(largeFile()).fileData()); }
void parseAndWriteTree() {
    benchmark::DoNotOptimize(AssetJSON::text(JSONValueParser::parse(largeFile(), {.entityReferences = false})));
}

void BM_ReadWriteLayer(benchmark::State& state) {
    for (auto _ : state) readAndWriteMap();
    ratioCounters(state, 5, readAndWriteMap, parseAndWriteTree);
    state.counters["aim_ratio"] = 2;
    int64_t before = bench::allocations.load();
    readAndWriteMap();
    state.counters["allocations"] = double(bench::allocations.load() - before);
    before = bench::allocations.load();
    parseAndWriteTree();
    state.counters["baseline_allocations"] = double(bench::allocations.load() - before);
    state.counters["cells"] = 1024 * 1024;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(largeFile().size()));
}
BENCHMARK(BM_ReadWriteLayer)->Unit(benchmark::kMillisecond)->Iterations(bench::briefRun() ? 1 : 3);

void BM_ReadWriteLayer_ParseAndWriteJSONAlone(benchmark::State& state) {
    for (auto _ : state) parseAndWriteTree();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(largeFile().size()));
}
BENCHMARK(BM_ReadWriteLayer_ParseAndWriteJSONAlone)->Unit(benchmark::kMillisecond)->Iterations(bench::briefRun() ? 1 : 3);

// MARK: Flood

Tilemap emptyMap(int64_t side) {
    Tilemap map;
    map.columns = map.rows = side;
    map.layers.push_back(TilemapLayer{.data = std::vector<int64_t>(std::size_t(side * side), -1)});
    return map;
}

const Tilemap& emptyLarge() {
    static const Tilemap map = emptyMap(1024);
    return map;
}

void floodRegion() { benchmark::DoNotOptimize(emptyLarge().floodRegion(0, 512, 512)); }
void writeEveryCell() {
    std::vector<TilePoint> cells(1024 * 1024);
    for (int64_t y = 0; y < 1024; ++y)
        for (int64_t x = 0; x < 1024; ++x) cells[std::size_t(x + y * 1024)] = {x, y};
    benchmark::DoNotOptimize(cells.data());
}

void BM_FloodRegion(benchmark::State& state) {
    for (auto _ : state) floodRegion();
    ratioCounters(state, 9, floodRegion, writeEveryCell);
    state.counters["aim_ratio"] = 10;
}
BENCHMARK(BM_FloodRegion)->Unit(benchmark::kMillisecond);

void BM_FloodRegion_WriteEveryCell(benchmark::State& state) {
    for (auto _ : state) writeEveryCell();
}
BENCHMARK(BM_FloodRegion_WriteEveryCell)->Unit(benchmark::kMillisecond);

// MARK: Auto-tiling

// Islands of starter dirt over a 256 × 256 layer; retiling keeps every cell
// a member, so each round does the same work.
Tilemap makeTerrainMap() {
    Tilemap map = emptyMap(256);
    map.terrains.push_back(TilemapStarter::terrain());
    for (std::size_t i = 0; i < map.layers[0].data.size(); ++i)
        if (TilemapStarter::noise(uint32_t(i % 256 / 8), uint32_t(i / 256 / 8), 3) % 3 != 0) map.layers[0].data[i] = 15;
    return map;
}

Tilemap& terrainMap() {
    static Tilemap map = makeTerrainMap();
    return map;
}

void autotile() { terrainMap().autotile(0, 0); }

// The masks of the same cells, every neighbour read as the raw entry.
void plainMasks() {
    const std::vector<int64_t>& data = terrainMap().layers[0].data;
    static std::vector<int64_t> out(data.size());
    auto member = [&](int64_t x, int64_t y) {
        if (x < 0 || x >= 256 || y < 0 || y >= 256) return true;
        return data[std::size_t(x + y * 256)] >= 0;
    };
    for (int64_t y = 0; y < 256; ++y)
        for (int64_t x = 0; x < 256; ++x) {
            if (data[std::size_t(x + y * 256)] < 0) continue;
            out[std::size_t(x + y * 256)] = int64_t(member(x, y - 1)) | int64_t(member(x + 1, y)) << 1 |
                                             int64_t(member(x, y + 1)) << 2 | int64_t(member(x - 1, y)) << 3;
        }
    benchmark::DoNotOptimize(out.data());
}

void BM_Autotile(benchmark::State& state) {
    for (auto _ : state) autotile();
    ratioCounters(state, 15, autotile, plainMasks);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_Autotile)->Unit(benchmark::kMicrosecond);

void BM_Autotile_PlainMasks(benchmark::State& state) {
    for (auto _ : state) plainMasks();
}
BENCHMARK(BM_Autotile_PlainMasks)->Unit(benchmark::kMicrosecond);

// MARK: The starter image

void starterImage() { benchmark::DoNotOptimize(TilemapStarter::image()); }
void hashFill() {
    std::vector<uint8_t> pixels(128 * 64 * 4);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 128; ++x) {
            const bool speck = TilemapStarter::noise(x % 16, y % 16, x / 16 + y / 16 * 8) % 100 < 12;
            uint8_t* p = &pixels[(y * 128 + x) * 4];
            p[0] = speck ? 160 : 139;
            p[1] = speck ? 112 : 92;
            p[2] = speck ? 72 : 56;
            p[3] = 255;
        }
    benchmark::DoNotOptimize(pixels.data());
}

void BM_StarterImage(benchmark::State& state) {
    for (auto _ : state) starterImage();
    ratioCounters(state, 15, starterImage, hashFill);
}
BENCHMARK(BM_StarterImage)->Unit(benchmark::kMicrosecond);

void BM_StarterImage_HashFill(benchmark::State& state) {
    for (auto _ : state) hashFill();
}
BENCHMARK(BM_StarterImage_HashFill)->Unit(benchmark::kMicrosecond);

} // namespace
