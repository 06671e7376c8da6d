// Path geometry, each beside a plain baseline in the same run:
// - sweeping a 16-sided tube and a box road over 20,000 samples beside a
//   plain loop writing the same vertex and index counts into reserved arrays;
// - laying out two crossing 2,000-sample roads beside a plain loop over the
//   same four million segment pairs doing only the 2D intersection test;
// - shaping a 1025 × 1025 terrain along a 2,000-sample road beside the same
//   per-segment box walk writing only the nearest distance;
// - smoothing 2,000 values beside a plain 2,000² loop of additions.
// Each "ratio" counter is ours over its baseline, the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

template <class Ours, class Base> double geometryRatio(int calls, Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(15), calls, ours, base).medianRatio();
}

/// A gently winding open road sampled `count` times.
PathBuild geometryRoad(float length, int count, bool alongZ = false) {
    // Nine control points run from -length / 2 to length / 2 along one axis, each pushed sideways
    // by up to 6. With alongZ the two axes swap, so a road of each kind cross near the origin: at
    // i = 4 one passes (0, -4.54) in x and z, the other (-4.54, 0).
    PathBuild b;
    b.points.clear();
    for (int i = 0; i <= 8; ++i) {
        const float a = length * (float(i) / 8 - 0.5f), wobble = 6 * std::sin(float(i));
        b.points.emplace_back(alongZ ? vec3(wobble, 0, a) : vec3(a, 0, wobble));
    }
    b.smooth = false;
    // The spacing comes from the straight length, and the wobble makes the road slightly longer,
    // so the number of samples is close to count but not exactly it.
    b.spacing = length / float(count);
    return b;
}

/// Writes `vertices` vertices and `indices` indices the simplest way.
void geometryPlainWrite(std::size_t vertices, std::size_t indices) {
    // Reserving first means no push reallocates, so the loops time little more than the writes.
    // The remainder keeps each index below the vertex count, which must not be zero when indices
    // are asked for.
    std::vector<MeshVertex> v;
    std::vector<uint32_t> ix;
    v.reserve(vertices);
    ix.reserve(indices);
    for (std::size_t i = 0; i < vertices; ++i)
        v.emplace_back(vec3(float(i), 0, 0), vec3(0, 1, 0), vec2(0, float(i)), vec4(0, 0, 0, 0));
    for (std::size_t i = 0; i < indices; ++i) ix.push_back(uint32_t(i % vertices));
    benchmark::DoNotOptimize(v.data());
    benchmark::DoNotOptimize(ix.data());
}

void geometrySweep(benchmark::State& state, PathProfileShape shape) {
    PathBuild road = geometryRoad(2000, 20000);
    // This switches the spline on, which geometryRoad leaves off. Sampling happens once here, so
    // the timed calls cover only the sweep.
    road.smooth = true;
    const std::vector<PathSample> samples = road.samples();
    PathProfile profile;
    profile.shape = shape;
    profile.sides = 16;
    // One mesh is built ahead of the timing to learn its vertex and index counts, which the plain
    // loop then reproduces. The optional is read unchecked, so the profile and samples must be
    // ones that yield a mesh.
    const std::optional<MeshGeometry> once = road.mesh(profile, samples);
    const std::size_t vertices = once->vertices.size(), indices = once->indices.size();
    auto ours = [&] { benchmark::DoNotOptimize(road.mesh(profile, samples)->vertices.data()); };
    auto plain = [&] { geometryPlainWrite(vertices, indices); };
    for (auto _ : state) ours();
    state.counters["samples"] = double(samples.size());
    state.counters["vertices"] = double(vertices);
    state.counters["ratio"] = geometryRatio(3, ours, plain);
    state.counters["aim_ratio"] = 2;
}

void BM_SweepATube(benchmark::State& state) { geometrySweep(state, PathProfileShape::tube); }
BENCHMARK(BM_SweepATube)->Unit(benchmark::kMillisecond);

void BM_SweepABoxRoad(benchmark::State& state) { geometrySweep(state, PathProfileShape::box); }
BENCHMARK(BM_SweepABoxRoad)->Unit(benchmark::kMillisecond);

void BM_JunctionLayoutOfTwoCrossingRoads(benchmark::State& state) {
    const PathBuild main = geometryRoad(400, 2000), side = geometryRoad(400, 2000, true);
    const std::vector<PathSample> mainSamples = main.samples(), sideSamples = side.samples();
    const std::vector<PathJunctionTarget> targets{
        PathJunctionTarget(PathJunction("main.path", 3, vec3(0, 0, 0)), main, mainSamples)};
    auto ours = [&] { benchmark::DoNotOptimize(side.junctionLayout(targets, sideSamples).cuts.data()); };
    // Each pair is solved as p + m·a = o + s·f in the xz plane, with height ignored: m is the
    // fraction along the side road's segment and s the fraction along the main road's. Crossing
    // both sides of the equation with f, and then with a, gives the two quotients.
    auto plain = [&] {
        int hits = 0;
        for (std::size_t j = 1; j < sideSamples.size(); ++j) {
            const vec3 p = sideSamples[j - 1].position, a = sideSamples[j].position - p;
            for (std::size_t i = 1; i < mainSamples.size(); ++i) {
                const vec3 o = mainSamples[i - 1].position, f = mainSamples[i].position - o;
                const float den = a.x * f.z - a.z * f.x;
                // The denominator is the cross product of the two directions and vanishes when
                // they are parallel or one has no length, so such pairs are skipped before the
                // division. Two segments 0.2 long at right angles give 0.04, far above the limit.
                if (std::fabs(den) <= 1e-9f) continue;
                const float lx = o.x - p.x, lz = o.z - p.z;
                const float m = (f.z * lx - f.x * lz) / den, s = (a.z * lx - a.x * lz) / den;
                // The range for m leaves out its upper end, so a crossing exactly where two side
                // segments meet belongs to the later one only.
                hits += (m >= 0 && m < 1 && s >= 0 && s <= 1) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(hits);
    };
    for (auto _ : state) ours();
    state.counters["pairs"] = double((sideSamples.size() - 1) * (mainSamples.size() - 1));
    // A separate call after the timing fetches this count, which shows that the layout really
    // produced something.
    state.counters["made"] = double(side.junctionLayout(targets, sideSamples).made.size());
    state.counters["ratio"] = geometryRatio(3, ours, plain);
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_JunctionLayoutOfTwoCrossingRoads)->Unit(benchmark::kMillisecond);

void BM_ShapeATerrainAlongARoad(benchmark::State& state) {
    Terrain ground = Terrain::generated({400, 400}, 1025, 4, 0.8f, 40);
    ground.normalizeData();
    const PathBuild road = geometryRoad(360, 2000);
    const std::vector<PathSample> samples = road.samples();
    const PathTerrainShaping shaping(PathTerrainShapeMode::flatten, 8.0f, 3, 0, 8);
    auto ours = [&] { benchmark::DoNotOptimize(road.shapeTerrain(ground, shaping).second.changedSamples); };
    auto plain = [&] {
        const int64_t n = 1025;
        const float cells = float(n - 1), reach = 7;
        // About a million floats are allocated and filled on every call, so that cost is part of
        // the baseline. Infinity marks samples that no segment's box reaches, and any real
        // distance replaces it.
        std::vector<float> nearest(std::size_t(n * n), std::numeric_limits<float>::infinity());
        for (std::size_t i = 1; i < samples.size(); ++i) {
            const vec3 l = samples[i - 1].position, m = samples[i].position;
            // Maps a coordinate from -200 to 200 onto grid indices 0 to 1024, rounding down: 0
            // gives 512, and 7 gives 529.92 and so 529.
            const auto index = [&](float v) { return int64_t(std::floor((v / 400 + 0.5f) * cells)); };
            const int64_t x0 = std::max<int64_t>(0, index(std::min(l.x, m.x) - reach));
            // The extra 1 makes up for the rounding down, so the box takes in the first sample
            // beyond its edge; the clamp then keeps it on the grid for roads near the border.
            const int64_t x1 = std::min<int64_t>(n - 1, index(std::max(l.x, m.x) + reach) + 1);
            const int64_t z0 = std::max<int64_t>(0, index(std::min(l.z, m.z) - reach));
            const int64_t z1 = std::min<int64_t>(n - 1, index(std::max(l.z, m.z) + reach) + 1);
            // dd is the squared length in plan and divides below, so two consecutive samples must
            // not share the same x and z. Here they lie about 0.18 apart.
            const float dx = m.x - l.x, dz = m.z - l.z, dd = dx * dx + dz * dz;
            for (int64_t z = z0; z <= z1; ++z)
                for (int64_t x = x0; x <= x1; ++x) {
                    const float px = (float(x) / cells - 0.5f) * 400, pz = (float(z) / cells - 0.5f) * 400;
                    // Projects the grid sample onto the segment; the clamp turns positions before
                    // the start or past the end into the nearer end point, so the distance is to
                    // the segment and not to its endless line.
                    const float t = std::clamp(((px - l.x) * dx + (pz - l.z) * dz) / dd, 0.0f, 1.0f);
                    const float ex = px - l.x - dx * t, ez = pz - l.z - dz * t;
                    float& best = nearest[std::size_t(z * n + x)];
                    // The boxes reach 7 to each side of segments only about 0.18 long, so many of
                    // them cover the same sample. Keeping the minimum makes the result independent
                    // of the order of the segments.
                    best = std::min(best, std::sqrt(ex * ex + ez * ez));
                }
        }
        benchmark::DoNotOptimize(nearest.data());
    };
    for (auto _ : state) ours();
    state.counters["changed"] = double(road.shapeTerrain(ground, shaping).second.changedSamples);
    state.counters["ratio"] = geometryRatio(3, ours, plain);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_ShapeATerrainAlongARoad)->Unit(benchmark::kMillisecond);

void BM_SmoothTwoThousandHeights(benchmark::State& state) {
    // The values run through about three sine waves, and the distances rise evenly by 0.5 up to
    // 999.5, in step with them.
    std::vector<float> values(2000), distances(2000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = std::sin(float(i) * 0.01f) * 5;
        distances[i] = float(i) * 0.5f;
    }
    auto ours = [&] { benchmark::DoNotOptimize(PathBuild::smoothed(values, distances, 8, true).data()); };
    // Every pass produces the same sum; only the amount of work matters, four million additions
    // over the same input. Storing each sum in the output keeps the result in use.
    auto plain = [&] {
        std::vector<float> out(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            float sum = 0;
            for (std::size_t j = 0; j < values.size(); ++j) sum += values[j];
            out[i] = sum;
        }
        benchmark::DoNotOptimize(out.data());
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = geometryRatio(5, ours, plain);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_SmoothTwoThousandHeights)->Unit(benchmark::kMillisecond);

} // namespace
