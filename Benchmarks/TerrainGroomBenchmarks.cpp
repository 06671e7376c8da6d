// What the terrain and groom importers call, each beside a plain baseline in
// the same run:
// - every chunk mesh of a 1025 × 1025 terrain at levels 0, 1 and 2 with
//   skirts beside copying the same vertex and index counts from prepared
//   arrays;
// - one scatter rule of 80,000 candidates beside 320,000 SplitMix64 draws
//   and 80,000 heightAt calls in a plain loop;
// - a 2048 × 2048 albedo bake of four textured, painted layers beside a
//   plain loop writing the same pixels from one layer's colour;
// - the groom check of each preset beside copying the build.
// Each "ratio" counter is ours over its baseline, the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineAssets/Meshes/GroomBuild.h"
#include "EngineAssets/Meshes/GroomCheck.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineCore/SplitMix64.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

using namespace quarn;

namespace {

const Terrain& hills() {
    static const Terrain t = [] {
        Terrain terrain = Terrain::generated({1024, 1024}, 1025, 4, 0.8f, 60);
        terrain.lods = 3;
        terrain.albedoSize = 2048;
        terrain.layers.resize(4);
        for (std::size_t l = 0; l < 4; ++l) terrain.layers[l].tileSize = 3 + float(l);
        terrain.normalizeData();
        const vec2 stroke[] = {{-300, 100}, {0, 0}, {250, -200}};
        for (int64_t l = 1; l < 4; ++l) terrain.paint(l, stroke, 150 * float(l), 0.6f, 0.5f, false);
        return terrain;
    }();
    return t;
}

// MARK: Chunk meshes

// One row of chunks at one level; rows are numbered level by level.
void chunkRow(int64_t row) {
    const Terrain& t = hills();
    const Terrain::ChunkCounts counts = t.chunkCounts();
    const int64_t lod = row / counts.z, cz = row % counts.z;
    for (int64_t cx = 0; cx < counts.x; ++cx) {
        MeshGeometry mesh = t.chunkMesh(cx, cz, lod, t.skirtDepth(cx, cz));
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
}

int64_t chunkRows() { return 3 * hills().chunkCounts().z; }

void allChunks() {
    for (int64_t row = 0; row < chunkRows(); ++row) chunkRow(row);
}

struct Counts {
    std::vector<std::size_t> vertices, indices;
};
const Counts& chunkCounts() {
    static const Counts counts = [] {
        Counts c;
        const Terrain& t = hills();
        for (int64_t lod = 0; lod < 3; ++lod)
            for (int64_t cz = 0; cz < t.chunkCounts().z; ++cz)
                for (int64_t cx = 0; cx < t.chunkCounts().x; ++cx) {
                    const MeshGeometry mesh = t.chunkMesh(cx, cz, lod, 1);
                    c.vertices.push_back(mesh.vertices.size());
                    c.indices.push_back(mesh.indices.size());
                }
        return c;
    }();
    return counts;
}

// The copies of one row's chunks, in the order `chunkCounts` lists them.
void copyChunkRow(int64_t row) {
    static const std::vector<MeshVertex> vertices(300000);
    static const std::vector<uint32_t> indices(2000000, 7);
    const Counts& counts = chunkCounts();
    const std::size_t width = std::size_t(hills().chunkCounts().x);
    for (std::size_t i = std::size_t(row) * width; i < std::size_t(row + 1) * width; ++i) {
        MeshGeometry mesh;
        mesh.vertices.assign(vertices.begin(), vertices.begin() + std::ptrdiff_t(counts.vertices[i]));
        mesh.indices.assign(indices.begin(), indices.begin() + std::ptrdiff_t(counts.indices[i]));
        benchmark::DoNotOptimize(mesh.vertices.data());
    }
}

// Row by row, each row's pair of rounds far under a scheduler's time slice
// and the side that goes first swapped each pass; each side keeps its least
// time for a row over the passes, and the figure is the sums' ratio. Whole
// runs of several milliseconds met the wait for the next slice in every
// round where threads outnumber cores, more often on the longer side.
void BM_ChunkMeshes(benchmark::State& state) {
    (void)chunkCounts();
    for (auto _ : state) allChunks();
    const std::size_t rows = std::size_t(chunkRows());
    std::vector<bench::LeastTimes> least(rows);
    for (int pass = 0; pass < bench::briefOr(5); ++pass)
        for (std::size_t row = 0; row < rows; ++row)
            bench::swappedRound(least[row], pass, 1, [&] { chunkRow(int64_t(row)); },
                                [&] { copyChunkRow(int64_t(row)); });
    double oursSum = 0, copiesSum = 0;
    for (const bench::LeastTimes& row : least) {
        oursSum += row.first;
        copiesSum += row.second;
    }
    state.counters["ratio"] = oursSum / copiesSum;
    state.counters["aim_ratio"] = 4;
}
BENCHMARK(BM_ChunkMeshes)->Unit(benchmark::kMillisecond)->Iterations(1);

// MARK: Scatter

TerrainScatter rule() {
    TerrainScatter r;
    r.density = 10;   // 100,000 wanted on a square kilometre: capped at 80,000
    r.maxCount = 20000;
    r.maxSlope = 30;
    r.minHeight = 21; // most candidates are rejected, so all 80,000 are walked
    return r;
}

void scatter() {
    std::vector<TerrainInstance> props = hills().instances(rule());
    benchmark::DoNotOptimize(props.data());
}

void drawsAndHeights() {
    const Terrain& t = hills();
    SplitMix64 random(17);
    float sum = 0;
    for (int i = 0; i < 80000; ++i) {
        const float x = random.unit() * 1024 - 512, z = random.unit() * 1024 - 512;
        sum += random.unit() + random.unit();
        sum += t.heightAt(x, z);
    }
    benchmark::DoNotOptimize(sum);
}

void BM_Scatter(benchmark::State& state) {
    for (auto _ : state) scatter();
    state.counters["ratio"] = bench::medianRatio(3, scatter, drawsAndHeights, 9);
    state.counters["aim_ratio"] = 2;
    state.counters["props"] = double(hills().instances(rule()).size());
}
BENCHMARK(BM_Scatter)->Unit(benchmark::kMillisecond);

// MARK: Albedo

const std::vector<std::optional<Image>>& textures() {
    static const std::vector<std::optional<Image>> images = [] {
        std::vector<std::optional<Image>> list;
        for (int l = 0; l < 4; ++l) {
            std::vector<uint8_t> pixels(256 * 256 * 4);
            for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + std::size_t(l) * 40);
            list.emplace_back(Image(256, 256, std::move(pixels)));
        }
        return list;
    }();
    return images;
}

void bake() {
    Image image = hills().bakeAlbedo(textures());
    benchmark::DoNotOptimize(image.pixels().data());
}

void oneColour() {
    const vec3 c = hills().layers[0].color;
    std::vector<uint8_t> pixels(std::size_t(2048) * 2048 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(std::min(c.x, 1.0f) * 255 + 0.5f);
        pixels[i + 1] = uint8_t(std::min(c.y, 1.0f) * 255 + 0.5f);
        pixels[i + 2] = uint8_t(std::min(c.z, 1.0f) * 255 + 0.5f);
        pixels[i + 3] = 255;
    }
    Image image(2048, 2048, std::move(pixels));
    benchmark::DoNotOptimize(image.pixels().data());
}

void BM_BakeAlbedo(benchmark::State& state) {
    for (auto _ : state) bake();
    state.counters["ratio"] = bench::medianRatio(1, bake, oneColour, 9);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_BakeAlbedo)->Unit(benchmark::kMillisecond)->Iterations(1);

// MARK: Groom check

const std::vector<GroomBuild>& presets() {
    static const std::vector<GroomBuild> builds = [] {
        std::vector<GroomBuild> list;
        for (const std::string& name : GroomBuild::presetNames()) list.push_back(*GroomBuild::preset(name));
        return list;
    }();
    return builds;
}

void check() {
    for (const GroomBuild& build : presets()) {
        std::vector<std::string> problems = GroomCheck::problems(build);
        benchmark::DoNotOptimize(problems.data());
    }
}

void copyBuilds() {
    for (const GroomBuild& build : presets()) {
        GroomBuild copy = build;
        benchmark::DoNotOptimize(&copy);
    }
}

void BM_GroomCheck(benchmark::State& state) {
    for (auto _ : state) check();
    state.counters["ratio"] = bench::medianRatio(2000, check, copyBuilds, 9);
}
BENCHMARK(BM_GroomCheck)->Unit(benchmark::kMicrosecond);

} // namespace
