// Probe bakes. The placement test of a 4 × 2 × 4 volume (32 points × 48
// rays) in a scene of 200 boxes, beside a plain loop casting the same 1,536
// rays at every triangle of every item without the box test. And the bake of
// one reflection probe and a 2 × 1 × 1 volume with one bounce on the Vulkan
// device (lavapipe without a GPU), request to report, beside a plain CPU loop
// casting as many rays as the captures have face texels with the same tracer.
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineRendering/Probes/ProbeRayTracer.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineRenderingTests/SceneTestSupport.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/Transform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Built once on the first call and shared by reference, so the tracer and the plain loop read the
// same triangles. The cube is the list's only mesh, which is why the plain loop can take index 0
// for every item.
const std::vector<MeshGeometry>& benchGeometries() {
    static const std::vector<MeshGeometry> made{MeshGeometry::cube(1)};
    return made;
}

/// 200 unit boxes on a 20 × 10 grid around the volume.
std::vector<RenderItem> benchBoxes() {
    // The index unrolls into 20 columns along x, two layers at y = -3 and y = 3, and five rows
    // along z from -8 to 8. Box 47, for example, gets column 7, layer 0 and row 1, so it sits at
    // (-5, -3, -4).
    std::vector<RenderItem> items;
    for (int i = 0; i < 200; ++i) {
        RenderItem item;
        const vec3 at{float(i % 20) * 2.0f - 19.0f, float(i / 20 % 2) * 6.0f - 3.0f, float(i / 40) * 4.0f - 8.0f};
        item.instance.model = Mat4(at, Quat::identity, vec3{1, 1, 1});
        // The bounds must enclose the model placed by the matrix above; a change to the scale
        // there needs the same change to these half extents.
        item.bounds = Bounds(at, {0.5f, 0.5f, 0.5f});
        items.push_back(item);
    }
    return items;
}

// Gives 4 × 2 × 4 = 32 probe positions. They are used as world positions without any transform,
// which puts the volume at the origin, in the middle of the boxes.
std::vector<vec3> benchPoints() {
    IrradianceVolume v;
    v.size = {8, 2, 8};
    v.countX = 4;
    v.countY = 2;
    v.countZ = 4;
    std::vector<vec3> points;
    for (int64_t k = 0; k < v.probeCount(); ++k) points.push_back(v.localPosition(k));
    return points;
}

void BM_ProbePlacementTest(benchmark::State& state) {
    const std::unordered_map<int64_t, SkinnedMeshInfo> skins;
    // Built before the loop, so the timing covers the queries alone and none of the tracer's
    // set-up.
    const ProbeRayTracer tracer(benchBoxes(), benchGeometries(), skins);
    const std::vector<vec3> points = benchPoints();
    for (auto _ : state) {
        int64_t inside = 0;
        for (const vec3& p : points) inside += tracer.isInside(p);
        benchmark::DoNotOptimize(inside);
    }
    // Counts rays, not points, so that the rate reads directly against the plain loop, which
    // reports the same product.
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()) * 48);
}
BENCHMARK(BM_ProbePlacementTest)->Unit(benchmark::kMicrosecond);

// Every ray against every triangle of every item, no box test.
void BM_ProbePlacementPlainLoop(benchmark::State& state) {
    const std::vector<RenderItem> items = benchBoxes();
    std::vector<Mat4> inverses;
    // Inverted ahead of the timed loop, so the reference pays for casting only.
    for (const auto& item : items) inverses.push_back(item.instance.model.inverse());
    const MeshGeometry& g = benchGeometries()[0];
    const std::vector<vec3> points = benchPoints();
    const std::vector<vec3>& rays = ProbeRayTracer::rays();
    for (auto _ : state) {
        int64_t backs = 0;
        for (const vec3& p : points)
            for (const vec3& r : rays) {
                float best = std::numeric_limits<float>::infinity();
                bool back = false;
                for (const Mat4& inverse : inverses) {
                    // The ray moves into the item's space instead of the triangles into the world.
                    // The w of 1 lets the translation act on the origin, and the w of 0 keeps it
                    // off the direction. The direction isn't normalised again, so hit distances
                    // from different items stay comparable in `best`.
                    const vec4 o4 = inverse * vec4{p.x, p.y, p.z, 1}, d4 = inverse * vec4{r.x, r.y, r.z, 0};
                    const vec3 o{o4.x, o4.y, o4.z}, d{d4.x, d4.y, d4.z};
                    for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
                        const MeshVertex &a = g.vertices[g.indices[t]], &b = g.vertices[g.indices[t + 1]],
                                         &c = g.vertices[g.indices[t + 2]];
                        const vec3 e1 = b.position - a.position, e2 = c.position - a.position;
                        const vec3 q0 = cross(d, e2);
                        const float det = dot(e1, q0);
                        // A determinant near zero means the ray runs parallel to the triangle, and
                        // the divisions below would blow up. Testing the absolute value keeps
                        // triangles seen from behind, which this count depends on.
                        if (std::abs(det) <= 1e-12f) continue;
                        const vec3 s = o - a.position;
                        const float u = dot(s, q0) / det;
                        if (u < 0 || u > 1) continue;
                        const vec3 q = cross(s, e1);
                        const float v = dot(d, q) / det;
                        if (v < 0 || u + v > 1) continue;
                        const float hit = dot(e2, q) / det;
                        // Drops hits behind or right at the origin, and those no nearer than the
                        // best so far. `best` carries over from item to item, so the nearest hit
                        // of the whole scene wins.
                        if (hit <= 0.0001f || hit >= best) continue;
                        best = hit;
                        // Only the sign matters, so the summed normals need no scaling. From a
                        // cube's centre along +x the normals sum to (3, 0, 0) and the dot product
                        // is 3: the ray leaves through a back face.
                        back = dot(d, a.normal + b.normal + c.normal) > 0;
                    }
                }
                // A ray that hits nothing leaves `back` false and adds zero.
                backs += back;
            }
        benchmark::DoNotOptimize(backs);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()) * 48);
}
BENCHMARK(BM_ProbePlacementPlainLoop)->Unit(benchmark::kMicrosecond);

// Six slabs close off a room with 6 × 3 × 6 of free space, the size given to the reflection probe.
// The floor, for one, is centred at y = -0.1 and 0.2 thick, so its top lies at 0. The slabs
// overlap at the edges, leaving no gaps at the corners.
void spawnBakeRoom(World& world) {
    world.spawn(Transform::looking({0, 1.5f, 2.5f}, {0, 1.2f, 0}, {0, 1, 0}), Camera());
    world.spawn(Transform({0, 2.5f, 0}), PointLight());
    auto box = [&](vec3 at, vec3 scale) {
        world.spawn(Transform(at, Quat::identity, scale), MeshRenderer(MeshHandle::cube, MaterialHandle::default_));
    };
    box({0, -0.1f, 0}, {6.4f, 0.2f, 6.4f});
    box({0, 3.1f, 0}, {6.4f, 0.2f, 6.4f});
    box({-3.1f, 1.5f, 0}, {0.2f, 3.4f, 6.4f});
    box({3.1f, 1.5f, 0}, {0.2f, 3.4f, 6.4f});
    box({0, 1.5f, -3.1f}, {6.4f, 3.4f, 0.2f});
    box({0, 1.5f, 3.1f}, {6.4f, 3.4f, 0.2f});
    ReflectionProbe probe;
    probe.size = {6, 3, 6};
    world.spawn(Transform({0, 1.5f, 0}), probe);
    IrradianceVolume grid;
    grid.size = {4, 2, 4};
    grid.countX = 2;
    grid.countY = grid.countZ = 1;
    grid.bounces = 1;
    world.spawn(Transform({0, 1.5f, 0}), grid);
    // Comes after the last spawn, so that it covers every entity above.
    world.propagateTransforms(JobSystem::shared());
}

// Members are destroyed in reverse order, so the world, host and renderer go before this struct
// lets go of the device.
struct BakeBench {
    std::shared_ptr<VulkanRenderDevice> device;
    std::shared_ptr<SceneRenderer> renderer;
    std::unique_ptr<test::TestSceneHost> host;
    World world;
};

// Sets everything up on the first call and hands the same renderer and world to both bake
// benchmarks. Without a usable Vulkan device it marks the run as skipped and leaves `device` null,
// so callers must test that before using anything else.
BakeBench& bakeBench(benchmark::State& state) {
    static BakeBench bench;
    if (!bench.device) {
        if (auto reason = VulkanRenderDevice::unavailableReason()) {
            state.SkipWithError(reason->c_str());
            return bench;
        }
        bench.device = std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>());
        bench.renderer = std::make_shared<SceneRenderer>(bench.device, RenderQuality::high);
        bench.renderer->messageSink = [](const std::string&) {};
        // Bakes then start only when a benchmark requests one, and the plain frames stay free of
        // them.
        bench.renderer->setBakesProbesAutomatically(false);
        bench.host = std::make_unique<test::TestSceneHost>(bench.device, PixelSize{64, 64});
        spawnBakeRoom(bench.world);
    }
    return bench;
}

// Renders one whole frame, with the offscreen work recorded before the screen pass opens. Returns
// false, having drawn nothing, when the device can't begin a frame.
bool renderBenchFrame(BakeBench& b) {
    if (!b.device->beginFrame(b.host->renderSize())) return false;
    Frame frame(b.device, std::make_shared<CountingRenderPass>());
    b.renderer->renderOffscreen(b.world, *b.host, frame);
    auto pass = b.device->beginScreenPass(b.host->clearColor(), b.host->clearDepth());
    b.renderer->draw(*pass);
    b.device->endFrame();
    return true;
}

void BM_ProbeBakeOnDevice(benchmark::State& state) {
    BakeBench& b = bakeBench(state);
    if (!b.device) return;
    // An untimed frame first, so that first-use costs stay out of the measured bakes.
    renderBenchFrame(b);
    // Where the time goes: the frame that records the captures, and the
    // frames until their read-back arrives.
    double recording = 0, frames = 0;
    for (auto _ : state) {
        bool done = false;
        const auto start = std::chrono::steady_clock::now();
        b.renderer->bakeProbes(&b.world, [&](const LightProbeBakeReport&) { done = true; });
        // The report arrives through the callback while frames are rendered, so the loop keeps
        // rendering until then. The cap of 16 frames stops a bake that never reports from hanging
        // the run.
        for (int i = 0; i < 16 && !done; ++i) {
            renderBenchFrame(b);
            // Measured from before the request, so it includes the `bakeProbes` call as well as
            // the first frame.
            if (i == 0) recording += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ++frames;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!done) state.SkipWithError("the bake never came back");
    }
    state.counters["first_frame_ms"] = recording / double(state.iterations()) * 1e3;
    // Four frames with no bake requested, averaged outside the timed loop, give the baseline to
    // hold `first_frame_ms` against.
    const auto plainStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) renderBenchFrame(b);
    state.counters["plain_frame_ms"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - plainStart).count() / 4 * 1e3;
    state.counters["frames"] = frames / double(state.iterations());
}
BENCHMARK(BM_ProbeBakeOnDevice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// As many rays as the bake's face texels: 6 × 128² for the reflection probe
// and 6 × 32² for each of the two cells.
void BM_ProbeBakePlainRays(benchmark::State& state) {
    BakeBench& b = bakeBench(state);
    if (!b.device) return;
    renderBenchFrame(b);
    // The tracer takes its items from the renderer's prepared frame, hence the frame rendered just
    // before.
    const ProbeRayTracer tracer(b.renderer->prep().items, b.renderer->geometries(), b.renderer->prep().skinnedMeshes);
    // 98,304 + 12,288 = 110,592 rays. The figure is written out by hand, so it has to follow any
    // change to the capture sizes or the grid's cell count.
    const int64_t rays = 6 * 128 * 128 + 2 * 6 * 32 * 32;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int64_t hits = 0;
        for (int64_t i = 0; i < rays; ++i) {
            // Spreads the directions evenly over the sphere: equal steps in height cover equal
            // areas, while the angle keeps turning. The half step keeps the ends off the poles, so
            // ray 0 has a height of about 0.99999.
            const float a = float(i) * 2.399963f, z = 1 - 2 * (float(i) + 0.5f) / float(rays);
            // The radius that makes the direction unit length; the clamp keeps a rounding error
            // from putting a negative number under the root.
            const float r = std::sqrt(std::max(0.0f, 1 - z * z));
            hits += tracer.firstHit({0, 1.5f, 0}, {r * std::cos(a), z, r * std::sin(a)}).has_value();
        }
        benchmark::DoNotOptimize(hits);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ProbeBakePlainRays)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
