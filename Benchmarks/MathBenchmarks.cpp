// The per-entity and per-renderable hot paths of the math layer.
#include "EngineCore/Math/Math.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace quarn;

namespace {

// Each call restarts the generator at seed 1, so equal counts give equal matrices and runs stay
// comparable. Translations lie within ±10, and the x scale stays between 0.5 and 1.5, so scaling
// never flattens a matrix that BM_Mat4Inverse has to invert.
std::vector<Mat4> randomAffine(size_t count) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<Mat4> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(Mat4({unit(random) * 10, unit(random) * 10, unit(random) * 10},
                           Quat(unit(random) * 3, {unit(random), unit(random), unit(random)}),
                           {1 + unit(random) * 0.5f, 1, 1}));
    return out;
}

void BM_Mat4Multiply(benchmark::State& state) {
    auto parents = randomAffine(1024), locals = randomAffine(1024);
    std::vector<Mat4> world(1024);
    for (auto _ : state) {
        for (size_t i = 0; i < world.size(); ++i) world[i] = parents[i] * locals[i];
        // Handing out the pointer and then clobbering memory makes the compiler treat the buffer
        // as read; without the pair it could drop the stores, and the products with them.
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(world.size()));
}
BENCHMARK(BM_Mat4Multiply);

void BM_Mat4FromTranslationRotationScale(benchmark::State& state) {
    std::mt19937 random(2);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<Quat> rotations;
    // Built and normalised before the timed loop, so that it measures the matrix construction
    // alone. The fixed y of 1 keeps the axis from being zero.
    for (int i = 0; i < 1024; ++i) rotations.push_back(Quat(unit(random) * 3, {unit(random), 1, unit(random)}).normalized());
    std::vector<Mat4> out(rotations.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) out[i] = Mat4({float(i), 0, 1}, rotations[i], {1, 2, 1});
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_Mat4FromTranslationRotationScale);

void BM_Mat4Inverse(benchmark::State& state) {
    auto matrices = randomAffine(1024);
    std::vector<Mat4> out(matrices.size());
    for (auto _ : state) {
        for (size_t i = 0; i < out.size(); ++i) out[i] = matrices[i].inverse();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_Mat4Inverse);

void BM_QuatRotateVector(benchmark::State& state) {
    Quat q = Quat(0.7f, {1, 2, 3});
    std::vector<vec3> points(1024, vec3(1, 2, 3));
    for (auto _ : state) {
        // Rotated in place: each pass starts from the points the last one left, so the work can't
        // be hoisted out of the loop.
        for (auto& p : points) p = q * p;
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}
BENCHMARK(BM_QuatRotateVector);

// One call per box, as the renderer does for each renderable; about half are culled.
void BM_FrustumBoxTest(benchmark::State& state) {
    Mat4 viewProjection = Mat4::perspective(1.0f, 16.0f / 9.0f, 0.1f, 500) *
                          Mat4::lookAt({0, 10, 30}, {0, 0, 0}, {0, 1, 0});
    Frustum frustum(viewProjection);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> spread(-200, 200);
    std::vector<Bounds> boxes;
    // Centres spread ±200 in x and z but only ±20 in height, around the point the camera looks at.
    for (int i = 0; i < 4096; ++i) boxes.push_back(Bounds({spread(random), spread(random) * 0.1f, spread(random)}, {1, 1, 1}));
    int64_t visible = 0;
    for (auto _ : state) {
        for (const auto& b : boxes) visible += frustum.intersects(b.center, b.halfExtent);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(boxes.size()));
    // The count adds up over all passes, so it is divided by passes times boxes: 2,048 hits in
    // each of 10 passes give 20,480 / 40,960 = 0.5.
    state.counters["visible_share"] = double(visible) / double(state.iterations() * boxes.size());
}
BENCHMARK(BM_FrustumBoxTest);

} // namespace
