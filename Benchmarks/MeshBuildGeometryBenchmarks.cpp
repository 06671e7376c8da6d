// Mesh-build geometry, each beside a plain reference in the same run:
// - expanding a build into 4,094 copies beside copying as many parts into a
//   vector;
// - refreshing the normals of a 50k-triangle sphere (its seam split) beside a
//   loop accumulating face normals over the same indices without welding;
//   welding 100k vertices beside std::sort of their positions;
// - a deformed part (taper, bend and noise on a 24-segment cylinder, refined
//   to the 8,000-triangle budget) beside a loop writing 8,000 triangles with
//   one sine per vertex;
// - tessellating a 12-triangle box to 50k triangles, and projecting a look
//   onto a 50k-triangle sphere, beside copying that many triangles' vertices.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineMeshBuild/Expansion/MeshBuildExpansion.h"
#include "EngineMeshBuild/Geometry/MeshDeform.h"
#include "EngineMeshBuild/Geometry/Tessellation.h"
#include "EngineMeshBuild/Looks/LookProjection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quarn;

namespace {

// A post repeated 256 times and mirrored on all three axes, with a cap:
// 2,047 combinations of two parts each.
const MeshBuild& copyBuild() {
    static const MeshBuild build = [] {
        MeshBuild b;
        b.parts.push_back(MeshBuildPart{.name = "Post", .position = {0.25f, 0, 0.5f}});
        b.parts[0].repetition = MeshBuildRepeat{.count = 256, .offset = {0.5f, 0, 0}};
        b.parts[0].mirror = MeshBuildMirror{MeshBuildAxis::x, MeshBuildAxis::y, MeshBuildAxis::z};
        b.parts.push_back(MeshBuildPart{.name = "Cap", .parent = "Post", .position = {0, 1, 0}});
        return b;
    }();
    return build;
}

void BM_Expansion(benchmark::State& state) {
    const MeshBuild& build = copyBuild();
    const std::size_t copies = meshbuild::expansion(build).build.parts.size();
    auto ours = [&] { benchmark::DoNotOptimize(meshbuild::expansion(build)); };
    auto copying = [&] {
        std::vector<MeshBuildPart> parts;
        for (std::size_t i = 0; i < copies; ++i) parts.push_back(build.parts[i % 2]);
        benchmark::DoNotOptimize(parts.data());
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::medianRatio(1, ours, copying, 11);
    state.counters["aim_ratio"] = 5;
    state.counters["parts"] = double(copies);
}
BENCHMARK(BM_Expansion)->Unit(benchmark::kMillisecond);

// About 50k triangles, with the seam and the poles' split vertices.
const MeshGeometry& bigSphere() {
    static const MeshGeometry sphere = MeshGeometry::sphere(1, 176, 144);
    return sphere;
}

void plainFaceNormals(MeshGeometry& mesh) {
    std::vector<vec3> acc(mesh.vertices.size(), vec3(0, 0, 0));
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        const vec3 n = cross(mesh.vertices[b].position - mesh.vertices[a].position,
                             mesh.vertices[c].position - mesh.vertices[a].position);
        acc[a] += n;
        acc[b] += n;
        acc[c] += n;
    }
    for (std::size_t v = 0; v < acc.size(); ++v) mesh.vertices[v].normal = normalize(acc[v]);
}

void BM_RefreshNormals(benchmark::State& state) {
    MeshGeometry mesh = bigSphere();
    auto ours = [&] { meshbuild::refreshNormals(mesh, 40); };
    auto plain = [&] { plainFaceNormals(mesh); };
    for (auto _ : state) ours();
    bench::singleThreadRatios(state, bench::alternatingRounds(bench::briefOr(11), 1, ours, plain));
    state.counters["aim_ratio"] = 3;
    state.counters["triangles"] = double(mesh.indices.size() / 3);
}
BENCHMARK(BM_RefreshNormals)->Unit(benchmark::kMillisecond);

void BM_WeldGroups(benchmark::State& state) {
    MeshGeometry mesh;
    // 100k vertices on a grid, every tenth one doubled.
    for (int i = 0; mesh.vertices.size() < 100000; ++i) {
        const vec3 p(float(i % 100) * 0.01f, float((i / 100) % 100) * 0.01f, float(i / 10000) * 0.01f);
        mesh.vertices.emplace_back(p, vec3(0, 1, 0), vec2(0, 0), vec4(0));
        if (i % 10 == 0) mesh.vertices.emplace_back(p, vec3(1, 0, 0), vec2(0, 0), vec4(0));
    }
    auto ours = [&] { benchmark::DoNotOptimize(meshbuild::weldGroups(mesh)); };
    auto sorting = [&] {
        std::vector<vec3> positions;
        positions.reserve(mesh.vertices.size());
        for (const MeshVertex& v : mesh.vertices) positions.push_back(v.position);
        std::sort(positions.begin(), positions.end(), [](const vec3& a, const vec3& b) {
            return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
        });
        benchmark::DoNotOptimize(positions.data());
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::medianRatio(1, ours, sorting, 11);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_WeldGroups)->Unit(benchmark::kMillisecond);

void BM_DeformedPart(benchmark::State& state) {
    MeshBuildDeform deform = MeshBuildDeform::makeTaper(0.5f, 0.5f);
    deform.bend = MeshBuildDeform::Bend{MeshBuildAxis::x, 40};
    deform.noise = MeshBuildDeform::Noise{0.03f, 0.2f, 7};
    const MeshBuildPart part{.shape = MeshBuildShape::cylinder, .deform = std::vector{deform}, .subdivide = 6};
    const MeshGeometry cylinder = MeshGeometry::cylinder(0.5f, 2, 24);
    std::vector<std::string> warnings;
    const std::size_t triangles = meshbuild::deformed(part, cylinder, warnings).indices.size() / 3;
    auto ours = [&] {
        std::vector<std::string> w;
        benchmark::DoNotOptimize(meshbuild::deformed(part, cylinder, w));
    };
    auto plain = [&] {
        MeshGeometry out;
        out.vertices.reserve(3 * std::size_t(meshbuild::maxDeformTriangles));
        out.indices.reserve(3 * std::size_t(meshbuild::maxDeformTriangles));
        for (uint32_t i = 0; i < 3 * uint32_t(meshbuild::maxDeformTriangles); ++i) {
            const float s = std::sin(float(i) * 0.001f);
            out.vertices.emplace_back(vec3(s, float(i), 0), vec3(0, 1, 0), vec2(0, 0), vec4(0));
            out.indices.push_back(i);
        }
        benchmark::DoNotOptimize(out.vertices.data());
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::medianRatio(1, ours, plain, 11);
    state.counters["aim_ratio"] = 30;
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_DeformedPart)->Unit(benchmark::kMillisecond);

// Each triangle's three vertices copied out, as a flat mesh of the count.
void copyTriangles(const MeshGeometry& mesh) {
    std::vector<MeshVertex> out;
    out.reserve(mesh.indices.size());
    for (uint32_t i : mesh.indices) out.push_back(mesh.vertices[i]);
    benchmark::DoNotOptimize(out.data());
}

void BM_Tessellated(benchmark::State& state) {
    const MeshGeometry box = MeshGeometry::cube(1);
    const MeshGeometry result = meshbuild::tessellated(box, 0.001f, 50000);
    auto ours = [&] { benchmark::DoNotOptimize(meshbuild::tessellated(box, 0.001f, 50000)); };
    auto copying = [&] { copyTriangles(result); };
    for (auto _ : state) ours();
    bench::singleThreadRatios(state, bench::alternatingRounds(bench::briefOr(11), 1, ours, copying));
    state.counters["aim_ratio"] = 8;
    state.counters["triangles"] = double(result.indices.size() / 3);
}
BENCHMARK(BM_Tessellated)->Unit(benchmark::kMillisecond);

void BM_LookProjected(benchmark::State& state) {
    const MeshGeometry& sphere = bigSphere();
    auto ours = [&] { benchmark::DoNotOptimize(meshbuild::lookProjected(sphere, true, 1, 1, 1, vec2(0.3f, 0.7f))); };
    auto copying = [&] { copyTriangles(sphere); };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::medianRatio(1, ours, copying, 11);
    state.counters["aim_ratio"] = 8;
}
BENCHMARK(BM_LookProjected)->Unit(benchmark::kMillisecond);

} // namespace
