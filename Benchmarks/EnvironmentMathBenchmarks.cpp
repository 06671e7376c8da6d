// The environment's CPU maths, each beside a plain loop in the same run:
// - building the BRDF table (1024 entries of 512 samples) beside a loop that
//   generates the same 524,288 Hammersley points and sums them, the same
//   entries one `environmentBRDF` call each, and a second `brdfLUT()` call,
//   which only loads the table built once;
// - `projectIrradianceSH(64, 32)` beside a loop over the same 2048 texels
//   multiplying one colour.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineRendering/Lighting/EnvironmentMath.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace quarn;

namespace {

// The table's own work, which `brdfLUT()` does once per process.
void buildTable() {
    std::array<vec2, 1024> table = EnvironmentMath::makeBRDFTable();
    benchmark::DoNotOptimize(table);
}

// The same entries one `environmentBRDF` call each, as a table without
// shared sample angles and half vectors would make them.
void entryByEntry() {
    std::array<vec2, 1024> table{};
    for (int i = 0; i < 1024; ++i)
        table[size_t(i)] = EnvironmentMath::environmentBRDF(float(i % 32) / 31.0f, float(i / 32) / 31.0f, 512);
    benchmark::DoNotOptimize(table);
}

void sumHammersley() {
    vec2 sum{0, 0};
    for (uint32_t entry = 0; entry < 1024; ++entry)
        for (uint32_t i = 0; i < 512; ++i) {
            vec2 p = EnvironmentMath::hammersley(i, 512);
            sum = {sum.x + p.x, sum.y + p.y};
        }
    benchmark::DoNotOptimize(sum);
}

void BM_BRDFTable(benchmark::State& state) {
    for (auto _ : state) buildTable();
    state.counters["ratio"] = bench::medianRatio(1, buildTable, sumHammersley, 9);
    state.counters["aim_ratio"] = 4;
    state.counters["entry_by_entry_ratio"] = bench::medianRatio(1, entryByEntry, sumHammersley, 9);
    // Built on the first call; every later one answers the same table.
    benchmark::DoNotOptimize(EnvironmentMath::brdfLUT());
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(EnvironmentMath::brdfLUT()[size_t(i) % 1024]);
    state.counters["second_call_ns"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 1000 * 1e9;
}
BENCHMARK(BM_BRDFTable)->Unit(benchmark::kMillisecond)->Iterations(3);

const vec3 skyColour{0.4f, 0.5f, 0.7f};

void project() {
    benchmark::DoNotOptimize(EnvironmentMath::projectIrradianceSH(64, 32, [](const vec3&) { return skyColour; }));
}

void multiplyTexels() {
    vec3 sum{0, 0, 0};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            float weight = float(x + y) * 0.001f;
            benchmark::DoNotOptimize(weight);
            sum = sum + skyColour * weight;
        }
    benchmark::DoNotOptimize(sum);
}

void BM_ProjectIrradianceSH(benchmark::State& state) {
    for (auto _ : state) project();
    state.counters["ratio"] = bench::medianRatio(1, project, multiplyTexels, 9);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_ProjectIrradianceSH)->Unit(benchmark::kMicrosecond);

} // namespace
