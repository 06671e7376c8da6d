// Looks on a build, each beside a plain reference in the same run:
// - surface finishing of a 20-part build with occlusion beside meshing the
//   same parts with the part builder;
// - splitting a moss-on-stone rock by look on a warm sculpt cache beside
//   copying its sculpt mesh;
// - blends of two 20k-vertex pieces beside one pass reading their paint.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineMeshBuild/Bakes/MeshBuildSculptPieces.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Profiles/SculptMesh.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace quarn;

namespace {

template <class Ours, class Base> bench::AlternatingRounds looksRounds(Ours&& ours, Base&& base, int rounds = 7) {
    return bench::alternatingRounds(bench::briefOr(rounds), 1, ours, base);
}

void looksCounters(benchmark::State& state, const bench::AlternatingRounds& timed, double aim) {
    state.counters["ratio"] = timed.medianRatio();
    state.counters["ratio_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["ratio_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["aim_ratio"] = aim;
}

// Twenty parts of mixed shapes and looks on one table top, some under others.
std::vector<MeshBuildPart> twentyParts() {
    const MeshBuildShape shapes[] = {MeshBuildShape::box, MeshBuildShape::sphere, MeshBuildShape::cylinder,
                                     MeshBuildShape::capsule, MeshBuildShape::cone};
    const char* looks[] = {"wood", "stone", "brass", "fabric", "ceramic"};
    std::vector<MeshBuildPart> parts;
    parts.push_back({.name = "Top", .shape = MeshBuildShape::box, .size = {2, 0.1f, 1}});
    parts.back().look = "wood";
    parts.back().wear = 0.4f;
    for (int i = 1; i < 20; ++i) {
        MeshBuildPart part{.name = "Part " + std::to_string(i), .shape = shapes[i % 5],
                           .parent = i % 3 == 0 ? "Part " + std::to_string(i - 1) : "Top",
                           .position = {-0.9f + 0.1f * float(i), 0.15f, 0.2f * float(i % 4) - 0.3f},
                           .size = {0.15f, 0.2f, 0.15f}};
        part.look = looks[i % 5];
        if (i % 2) part.wear = 0.3f;
        parts.push_back(part);
    }
    return parts;
}

void BM_FinishSurfacesBesideMeshing(benchmark::State& state) {
    const std::vector<MeshBuildPart> parts = twentyParts();
    MeshBuildImporter::FirstIndex firstIndex;
    MeshBuildImporter::Geometries meshed;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        firstIndex.emplace(parts[i].name, int64_t(i));
        meshed.push_back(meshbuild::geometry(parts[i]));
    }
    auto ours = [&] {
        MeshBuildImporter::Geometries geometries = meshed;
        MeshBuildImporter::finishSurfaces(parts, geometries, true, firstIndex, {});
        benchmark::DoNotOptimize(geometries);
    };
    auto base = [&] {
        MeshBuildImporter::Geometries geometries;
        for (const MeshBuildPart& part : parts) geometries.push_back(meshbuild::geometry(part));
        benchmark::DoNotOptimize(geometries);
    };
    for (auto _ : state) ours();
    looksCounters(state, looksRounds(ours, base, 5), 4);
}
BENCHMARK(BM_FinishSurfacesBesideMeshing)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr const char* mossyRock = R"({"parts": [
  {"name": "Rock", "shape": "sculpt", "resolution": 40, "look": "stone"},
  {"name": "Lump", "shape": "sphere", "parent": "Rock", "position": [0, 0.3, 0], "size": [1, 0.7, 0.8]},
  {"name": "Moss", "shape": "sphere", "parent": "Rock", "position": [0.05, 0.6, 0], "size": [0.7, 0.3, 0.6],
   "smooth": 0.12, "look": "grass", "color": [0.3, 0.5, 0.2]}], "animations": []})";

void BM_SplittingLooksBesideCopying(benchmark::State& state) {
    const MeshBuildExpansion e = meshbuild::expansion(AssetJSON::decodeFile<MeshBuild>(mossyRock));
    const MeshBuildSculpting sculpting = meshbuild::gatheringSculpts(e.build, e.sources);
    std::vector<std::string> warnings;
    // Warms the cache.
    const MeshGeometry sculpted = meshbuild::sculptMesh(sculpting.build.parts[0], warnings)->geometry;
    auto ours = [&] { benchmark::DoNotOptimize(meshbuild::splittingLooks(sculpting, true)); };
    auto base = [&] {
        MeshGeometry copy = sculpted;
        benchmark::DoNotOptimize(copy);
    };
    for (auto _ : state) ours();
    looksCounters(state, looksRounds(ours, base), 5);
    state.counters["vertices"] = double(sculpted.vertices.size());
}
BENCHMARK(BM_SplittingLooksBesideCopying)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FinishBlendsBesidePaintPass(benchmark::State& state) {
    constexpr std::size_t vertices = 20000;
    MeshBuildSculptPieces pieces;
    pieces.blends[0] = {{0, 1}, {std::nullopt, std::nullopt}, {0, 0}, {true, true}};
    MeshBuildImporter::Geometries painted;
    for (int piece = 0; piece < 2; ++piece) {
        MeshGeometry mesh;
        mesh.vertices.resize(vertices);
        std::vector<VertexPaint> paint(vertices);
        for (std::size_t v = 0; v < vertices; ++v) {
            const float w = float(v % 100) / 100;
            paint[v] = {vec4(piece ? w : 1 - w, piece ? 1 - w : w, 0, 0), vec4(0, 0, 0, 0)};
        }
        mesh.paint = std::move(paint);
        painted.push_back(std::move(mesh));
    }
    MaterialAsset red, blue;
    red.baseColor = {1, 0, 0, 1};
    blue.baseColor = {0, 0, 1, 1};
    blue.emissiveColor = {0, 0, 1};
    auto ours = [&] {
        MeshBuildImporter::Geometries geometries = painted;
        MeshBuildImporter::Materials materials{red, blue};
        MeshBuildImporter::finishBlends(pieces, geometries, materials);
        benchmark::DoNotOptimize(geometries);
    };
    auto base = [&] {
        MeshBuildImporter::Geometries geometries = painted;
        float total = 0;
        for (const std::optional<MeshGeometry>& g : geometries)
            for (const VertexPaint& p : *g->paint) total += p.color.x + p.color.y + p.surface.x;
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(geometries);
    };
    for (auto _ : state) ours();
    looksCounters(state, looksRounds(ours, base, 9), 3);
}
BENCHMARK(BM_FinishBlendsBesidePaintPass)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
