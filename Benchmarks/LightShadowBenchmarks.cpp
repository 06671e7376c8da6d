// Clustered lights and shadow planning: the cluster build for 256 lights on
// one worker and on all workers, and 1024 on all, beside a loop of bare
// arithmetic as long as the one-worker build and a hand-written loop
// testing every light against every cluster box; the atlas layout with
// local shadows; a whole shadow plan (four cascades, eight spots, four
// points); and caster batches for 10,000 casters over 36 tiles beside a
// bare per-pair box test over the same pairs.
#include "EngineAssets/Components/Lights.h"
#include "EngineRendering/Lighting/LightClusters.h"
#include "EngineRendering/Shadows/LocalLightShadows.h"
#include "EngineRendering/Shadows/ShadowCasterBatches.h"
#include "EngineRendering/Shadows/ShadowSetup.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "StageTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using namespace quarn;

namespace {

const Mat4 cameraView = Mat4::lookAt({0, 12, 30}, {0, 0, 0}, {0, 1, 0});
const Mat4 cameraProjection = Mat4::perspective(1.0f, 16.0f / 9.0f, 0.1f, 300.0f);

/// Lights of 2 to 6 m scattered over a 120 m square in front of the camera;
/// every eighth a spot.
std::vector<PunctualLight> lightsOf(int64_t count) {
    std::vector<PunctualLight> lights;
    uint32_t seed = 11;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (int64_t i = 0; i < count; ++i) {
        vec3 p{next() * 120 - 60, next() * 6, next() * -120 + 20};
        float range = 2 + next() * 4;
        if (i % 8 == 0) {
            SpotLight spot({1, 1, 1}, 5, range, 0.3f, 0.6f, false);
            lights.emplace_back(spot, p, vec3{next() - 0.5f, -1, next() - 0.5f});
        } else {
            lights.emplace_back(PointLight({1, 1, 1}, 5, range, false), p);
        }
    }
    return lights;
}

void ClusterBuild(benchmark::State& state) {
    auto lights = lightsOf(state.range(0));
    JobSystem one(1);
    LightClusters clusters;
    if (state.range(1) == 1) clusters.jobs = &one;
    for (auto _ : state) {
        clusters.build(lights, cameraView, cameraProjection);
        benchmark::DoNotOptimize(clusters.indices.data());
    }
    state.counters["references"] = double(clusters.stats.references);
    state.SetLabel(state.range(1) == 1 ? "one worker" : "all workers");
}
BENCHMARK(ClusterBuild)->Args({256, 1})->Args({256, 0})->Args({1024, 0})->Unit(benchmark::kMicrosecond);

/// Builds on one worker and on all workers timed alternately, in rounds of
/// 50 each, so both meet the same load; "speedup" is the median of the
/// rounds' one-worker time over their all-workers time.
void ClusterBuildSpeedup(benchmark::State& state) {
    auto lights = lightsOf(state.range(0));
    JobSystem one(1);
    LightClusters single, shared;
    single.jobs = &one;
    bench::workerSpeedup(state, 50, single, shared, [&](LightClusters& clusters) {
        clusters.build(lights, cameraView, cameraProjection);
        benchmark::DoNotOptimize(clusters.indices.data());
    });
    state.counters["workers"] = double(JobSystem::shared().threadCount());
}
BENCHMARK(ClusterBuildSpeedup)->Arg(256)->Arg(1024)->Iterations(15)->Unit(benchmark::kMillisecond);

/// A dependent chain of `steps` multiply-adds: arithmetic that touches no memory.
float arithmetic(int64_t steps) {
    float x = 1;
    for (int64_t i = 0; i < steps; ++i) x = x * 1.0000001f + 0.0000001f;
    return x;
}

/// The reference for the speedup: a loop as long as one build on one
/// worker, of bare arithmetic in 64 even items that share no data, timed
/// the same way. It shows what the job system and this machine give a loop
/// of that length before any data moves between threads.
void LoopCeiling(benchmark::State& state) {
    auto lights = lightsOf(state.range(0));
    JobSystem one(1);
    LightClusters alone;
    alone.jobs = &one;
    auto build = [&] { alone.build(lights, cameraView, cameraProjection); };
    bench::secondsPerCall(50, build);
    const double buildSeconds = bench::secondsPerCall(200, build);
    constexpr int64_t items = 64;
    constexpr int64_t probe = 100000;
    const double stepSeconds = bench::secondsPerCall(20, [] { benchmark::DoNotOptimize(arithmetic(probe)); }) / probe;
    const int64_t steps = std::max<int64_t>(1, int64_t(buildSeconds / items / stepSeconds));
    struct Side {
        JobSystem* jobs;
    };
    Side single{&one}, shared{&JobSystem::shared()};
    bench::workerSpeedup(state, 50, single, shared, [&](Side& side) {
        side.jobs->parallelFor(0, items, 1, "loop ceiling", [&](int64_t from, int64_t to) {
            for (int64_t i = from; i < to; ++i) benchmark::DoNotOptimize(arithmetic(steps));
        });
    });
    state.counters["build_us"] = buildSeconds * 1e6;
}
BENCHMARK(LoopCeiling)->Arg(256)->Iterations(15)->Unit(benchmark::kMillisecond);

/// The reference: every light's view sphere against every cluster's view
/// box, the boxes made once up front, on one thread.
void BareClusterLoop(benchmark::State& state) {
    auto lights = lightsOf(state.range(0));
    LightClusters probe;
    probe.build(lights, cameraView, cameraProjection);
    std::vector<Bounds> boxes;
    const Mat4& p = cameraProjection;
    for (int64_t s = 0; s < 16; ++s) {
        float d0 = s == 0 ? 0 : probe.near * std::exp2(float(s) / probe.sliceScale);
        float d1 = probe.near * std::exp2(float(s + 1) / probe.sliceScale);
        for (int64_t ty = 0; ty < 9; ++ty)
            for (int64_t tx = 0; tx < 16; ++tx) {
                vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
                for (float d : {d0, d1})
                    for (float nx : {2.0f * float(tx) / 16 - 1, 2.0f * float(tx + 1) / 16 - 1})
                        for (float ny : {1 - 2.0f * float(ty) / 9, 1 - 2.0f * float(ty + 1) / 9}) {
                            float w = p.c3.w - d * p.c2.w;
                            vec3 q{(nx * w + p.c2.x * d - p.c3.x) / p.c0.x, (ny * w + p.c2.y * d - p.c3.y) / p.c1.y, -d};
                            lo = min(lo, q);
                            hi = max(hi, q);
                        }
                boxes.push_back({(lo + hi) * 0.5f, (hi - lo) * 0.5f});
            }
    }
    std::vector<uint16_t> pairs;
    for (auto _ : state) {
        pairs.clear();
        for (size_t i = 0; i < lights.size(); ++i) {
            auto sphere = lights[i].boundingSphere();
            vec4 c4 = cameraView * vec4{sphere.center.x, sphere.center.y, sphere.center.z, 1};
            vec3 c{c4.x, c4.y, c4.z};
            for (const Bounds& box : boxes) {
                vec3 q = max(box.center - box.halfExtent, min(c, box.center + box.halfExtent));
                vec3 d = q - c;
                if (dot(d, d) <= sphere.radius * sphere.radius) pairs.push_back(uint16_t(i));
            }
        }
        benchmark::DoNotOptimize(pairs.data());
    }
}
BENCHMARK(BareClusterLoop)->Arg(256)->Unit(benchmark::kMicrosecond);

void AtlasLayoutWithLocalShadows(benchmark::State& state) {
    for (auto _ : state) {
        ShadowAtlasLayout layout(2048, 4, true);
        benchmark::DoNotOptimize(layout.pointRects.data());
    }
}
BENCHMARK(AtlasLayoutWithLocalShadows)->Unit(benchmark::kNanosecond);

void ShadowSetupBuild(benchmark::State& state) {
    std::vector<PunctualLight> lights;
    for (int i = 0; i < 8; ++i) {
        SpotLight spot({1, 1, 1}, 5, 8, 0.3f, 0.6f, true);
        lights.emplace_back(spot, vec3{float(i) * 3 - 12, 4, 0}, vec3{0, -1, 0});
    }
    for (int i = 0; i < 4; ++i) lights.emplace_back(PointLight({1, 1, 1}, 5, 6, true), vec3{float(i) * 5 - 8, 2, -6});
    std::vector<RenderItem> items(200);
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].bounds = {{float(i % 20) * 2 - 20, 0.5f, float(i / 20) * -2}, {0.5f, 0.5f, 0.5f}};
        items[i].instance.params = {1, 0, 0, 0};
    }
    DirectionalLight sun;
    sun.cascadeCount = 4;
    vec3 toLight = normalize(vec3{0.3f, 1, 0.2f});
    ShadowSetup::Focus focus{cameraView, cameraProjection, Frustum(cameraProjection * cameraView)};
    int64_t tiles = 0;
    for (auto _ : state) {
        auto setup = ShadowSetup::build(sun, toLight, focus, lights, items, RenderQuality::high, false);
        tiles = setup->stats.tiles;
        benchmark::DoNotOptimize(setup->base);
    }
    state.counters["tiles"] = double(tiles);
}
BENCHMARK(ShadowSetupBuild)->Unit(benchmark::kMicrosecond);

/// 10,000 casters on a grid and 36 spot-like tiles over it.
struct CasterScene {
    std::vector<RenderItem> items;
    std::vector<ShadowTileCulling> tiles;
    CasterScene() {
        items.resize(10000);
        for (size_t i = 0; i < items.size(); ++i) {
            RenderItem& item = items[i];
            vec3 p{float(i % 100) * 2 - 100, 0.5f, float(i / 100) * -2 + 100};
            item.mesh = int64_t(i % 16);
            item.material = int64_t(i % 4);
            item.instance.model = Mat4::translation(p);
            item.bounds = {p, {0.5f, 0.5f, 0.5f}};
        }
        for (int t = 0; t < 36; ++t) {
            vec3 at{float(t % 6) * 30 - 75, 10, float(t / 6) * 30 - 75};
            Mat4 viewProjection = Mat4::perspective(1.2f, 1, 0.1f, 30) * Mat4::lookAt(at, at + vec3{0, -1, 0}, {0, 0, 1});
            tiles.push_back({Frustum(viewProjection), std::nullopt, std::nullopt, std::nullopt});
        }
    }
};

void CasterBatchesBuild(benchmark::State& state) {
    CasterScene scene;
    JobSystem one(1);
    ShadowCasterBatches batches;
    if (state.range(0) == 1) batches.jobs = &one;
    for (auto _ : state) {
        batches.build(scene.items, scene.tiles);
        benchmark::DoNotOptimize(batches.instances.data());
    }
    state.counters["drawn"] = double(batches.drawn);
    state.SetLabel(state.range(0) == 1 ? "one worker" : "all workers");
}
BENCHMARK(CasterBatchesBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

/// The reference: each (caster, tile) box test and a flag per pair.
void BarePairTest(benchmark::State& state) {
    CasterScene scene;
    std::vector<uint8_t> flags(scene.items.size() * scene.tiles.size());
    for (auto _ : state) {
        for (size_t t = 0; t < scene.tiles.size(); ++t)
            for (size_t i = 0; i < scene.items.size(); ++i)
                flags[t * scene.items.size() + i] =
                    scene.tiles[t].frustum.intersects(scene.items[i].bounds.center, scene.items[i].bounds.halfExtent);
        benchmark::DoNotOptimize(flags.data());
    }
}
BENCHMARK(BarePairTest)->Unit(benchmark::kMicrosecond);

} // namespace
