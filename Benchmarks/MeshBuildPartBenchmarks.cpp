// Part meshes, each beside a plain reference in the same run:
// - one 24-segment sphere part beside the landed sphere generator with the
//   same arguments (the pipeline's own cost over the generator);
// - an expanded build of 80 parts (spheres, tubes, cylinders, boxes and
//   wedges, repeated and mirrored) meshed part by part to about 50k
//   triangles, beside copying as many vertices and indices; the same with
//   sweeps, lofts and deformed parts making up about half the triangles;
// - a 6,000-card canopy beside a loop writing 6,000 quads with one random
//   direction each;
// - attaching foliage targets on a tree of 200 sweeps beside meshing those
//   sweeps.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Parts/FoliageTargets.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

using namespace quarn;

namespace {

template <class Ours, class Base> double partMedianRatio(Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(11), 1, ours, base).medianRatio();
}

void BM_SpherePart(benchmark::State& state) {
    const MeshBuildPart part{.name = "Ball", .shape = MeshBuildShape::sphere};
    auto ours = [&] { benchmark::DoNotOptimize(meshbuild::geometry(part)); };
    auto generator = [&] { benchmark::DoNotOptimize(MeshGeometry::sphere(0.5f, 24, 12)); };
    for (auto _ : state) ours();
    state.counters["ratio"] = partMedianRatio(ours, generator);
    state.counters["aim_ratio"] = 1.3;
}
BENCHMARK(BM_SpherePart)->Unit(benchmark::kMicrosecond);

// Each source part repeated twice and mirrored on x: four parts apiece.
void addCopied(MeshBuild& build, MeshBuildPart part, float x) {
    part.position = {x, 0, 0.5f};
    part.repetition = MeshBuildRepeat{.count = 2, .offset = {0, 0, 1.5f}};
    part.mirror = MeshBuildMirror{MeshBuildAxis::x};
    build.parts.push_back(std::move(part));
}

MeshBuild plainShapesBuild(int kinds) {
    MeshBuild build;
    for (int k = 0; k < kinds; ++k) {
        const std::string n = std::to_string(k);
        const float x = 0.5f + float(k);
        addCopied(build, MeshBuildPart{.name = "Ball " + n, .shape = MeshBuildShape::sphere, .segments = 48}, x);
        addCopied(build, MeshBuildPart{.name = "Pipe " + n, .shape = MeshBuildShape::tube, .size = {0.4f, 2, 0.4f},
                                       .segments = 64}, x);
        addCopied(build, MeshBuildPart{.name = "Post " + n, .shape = MeshBuildShape::cylinder, .segments = 64}, x);
        addCopied(build, MeshBuildPart{.name = "Block " + n, .size = {1, 0.5f, 2}}, x);
        addCopied(build, MeshBuildPart{.name = "Ramp " + n, .shape = MeshBuildShape::wedge}, x);
    }
    return build;
}

MeshBuild curvedBuild() {
    MeshBuild build = plainShapesBuild(2);
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k);
        const float x = 3.5f + float(k);
        MeshBuildPart vine{.name = "Vine " + n, .shape = MeshBuildShape::sweep, .segments = 16};
        vine.path = std::vector<vec3>{{0, 0, 0}, {0.3f, 0.8f, 0}, {0, 1.6f, 0.4f}, {-0.4f, 2.2f, 0}, {0, 3, 0}};
        vine.radius = 0.08f;
        addCopied(build, vine, x);
        MeshBuildPart bottle{.name = "Bottle " + n, .shape = MeshBuildShape::loft, .segments = 24};
        auto station = [](float at, vec2 size, std::optional<float> roundness) {
            MeshBuildSection section;
            section.at = MeshBuildSectionPosition::along(at);
            section.size = size;
            section.roundness = roundness;
            return section;
        };
        bottle.sections = std::vector<MeshBuildSection>{
            station(0, vec2(0.3f, 0.2f), 2.0f), station(0.3f, vec2(0.32f, 0.22f), 2.0f),
            station(0.4f, vec2(0.08f, 0.08f), std::nullopt), station(0.5f, vec2(0.08f, 0.08f), std::nullopt)};
        addCopied(build, bottle, x);
        MeshBuildPart trunk{.name = "Trunk " + n, .shape = MeshBuildShape::cylinder, .size = {0.3f, 2, 0.3f}};
        MeshBuildDeform taper, bend;
        taper.taper = vec2(0.6f, 0.6f);
        bend.bend = MeshBuildDeform::Bend{MeshBuildAxis::x, 25};
        trunk.deform = std::vector<MeshBuildDeform>{taper, bend};
        trunk.subdivide = 2;
        addCopied(build, trunk, x);
    }
    return build;
}

struct CopySizes {
    std::size_t parts = 0, vertices = 0, indices = 0;
};

CopySizes meshedSizes(const MeshBuild& build) {
    CopySizes sizes;
    for (const MeshBuildPart& part : build.parts)
        if (std::optional<MeshGeometry> mesh = meshbuild::geometry(part)) {
            ++sizes.parts;
            sizes.vertices += mesh->vertices.size();
            sizes.indices += mesh->indices.size();
        }
    return sizes;
}

void wholeBuild(benchmark::State& state, const MeshBuild& source) {
    const MeshBuild build = meshbuild::expanded(source);
    const CopySizes sizes = meshedSizes(build);
    auto ours = [&] {
        for (const MeshBuildPart& part : build.parts) benchmark::DoNotOptimize(meshbuild::geometry(part));
    };
    const std::vector<MeshVertex> vertices(sizes.vertices / sizes.parts + 1);
    const std::vector<uint32_t> indices(sizes.indices / sizes.parts + 1);
    auto copying = [&] {
        for (std::size_t p = 0; p < sizes.parts; ++p) {
            MeshGeometry mesh;
            mesh.vertices = vertices;
            mesh.indices = indices;
            benchmark::DoNotOptimize(mesh.vertices.data());
        }
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = partMedianRatio(ours, copying);
    state.counters["parts"] = double(build.parts.size());
    state.counters["triangles"] = double(sizes.indices / 3);
}

void BM_WholeBuild(benchmark::State& state) {
    wholeBuild(state, plainShapesBuild(4));
    state.counters["aim_ratio"] = 8;
}
BENCHMARK(BM_WholeBuild)->Unit(benchmark::kMillisecond);

void BM_WholeBuildWithCurves(benchmark::State& state) { wholeBuild(state, curvedBuild()); }
BENCHMARK(BM_WholeBuildWithCurves)->Unit(benchmark::kMillisecond);

void BM_Canopy(benchmark::State& state) {
    MeshBuildPart crown{.name = "Crown", .shape = MeshBuildShape::foliage, .size = {6, 5, 6}, .look = "broadleaf"};
    crown.count = 6000;
    auto ours = [&] {
        std::vector<std::string> warnings;
        benchmark::DoNotOptimize(meshbuild::foliageGeometry(crown, warnings));
    };
    auto quads = [&] {
        MeshBuildLeafPainter::Random rng(7);
        MeshGeometry mesh;
        mesh.vertices.reserve(6000 * 4);
        mesh.indices.reserve(6000 * 6);
        for (uint32_t c = 0; c < 6000; ++c) {
            const vec3 d = meshbuild::randomDirection(rng);
            const uint32_t b = c * 4;
            for (int k = 0; k < 4; ++k)
                mesh.vertices.emplace_back(d * 2.0f + vec3(float(k & 1), float(k >> 1), 0) * 0.4f, d, vec2(0, 0),
                                           vec4(0, 0, 0, 0));
            mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
        }
        benchmark::DoNotOptimize(mesh.vertices.data());
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = partMedianRatio(ours, quads);
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_Canopy)->Unit(benchmark::kMillisecond);

void BM_FoliageTargets(benchmark::State& state) {
    MeshBuild tree;
    tree.parts.push_back(MeshBuildPart{.name = "Trunk", .shape = MeshBuildShape::group});
    MeshBuildPart leaves{.name = "Leaves", .shape = MeshBuildShape::foliage};
    leaves.on = std::vector<std::string>{};
    for (int i = 0; i < 200; ++i) {
        const std::string name = "Twig " + std::to_string(i);
        const float a = float(i) * 0.7f;
        MeshBuildPart twig{.name = name, .shape = MeshBuildShape::sweep, .parent = i < 20 ? "Trunk" : "Twig " + std::to_string(i / 10),
                           .position = {0, 0.5f, 0}, .rotation = {20, a * 57.3f, 0}, .segments = 8};
        twig.path = std::vector<vec3>{{0, 0, 0}, {0.2f, 0.3f, 0}, {0.5f, 0.5f, 0.1f}};
        twig.radius = 0.02f;
        tree.parts.push_back(std::move(twig));
        leaves.on->push_back(name);
    }
    tree.parts.push_back(std::move(leaves));
    auto ours = [&] { benchmark::DoNotOptimize(meshbuild::attachingFoliageTargets(tree)); };
    auto meshing = [&] {
        for (const MeshBuildPart& part : tree.parts)
            if (part.shape == MeshBuildShape::sweep) benchmark::DoNotOptimize(meshbuild::geometry(part));
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = partMedianRatio(ours, meshing);
}
BENCHMARK(BM_FoliageTargets)->Unit(benchmark::kMillisecond);

} // namespace
