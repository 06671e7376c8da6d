// Stepping the fur springs of 1,000 furred entities over one 60 Hz frame
// (goal: under 0.5 ms), alone and as render preparation finishes the fur of
// a gather, beside a hand-written loop integrating the same springs held as
// plain arrays.
#include "EngineRendering/Prep/FurSpring.h"
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

using namespace quarn;

namespace {

constexpr int64_t entities = 1000;
constexpr float frame = 1.0f / 60;

vec3 anchor(int64_t entity, int64_t tick) {
    float t = float(tick) * frame;
    return {float(entity % 40) + std::sin(t + float(entity)), 0, float(entity / 40) + std::cos(t)};
}

void BM_FurSpringsStep1000(benchmark::State& state) {
    std::vector<FurSpring> springs(entities);
    for (int64_t e = 0; e < entities; ++e) springs[size_t(e)].step(anchor(e, 0), frame, 0.1f);
    int64_t tick = 1;
    for (auto _ : state) {
        for (int64_t e = 0; e < entities; ++e) springs[size_t(e)].step(anchor(e, tick), frame, 0.1f);
        benchmark::DoNotOptimize(springs.data());
        ++tick;
    }
}
BENCHMARK(BM_FurSpringsStep1000)->Unit(benchmark::kMicrosecond);

// The fur step of a gather: per entity its spring state looked up, its
// spring stepped and the offset written into its five fur items.
void BM_FinishFur1000(benchmark::State& state) {
    RenderPrep prep;
    World world;
    for (int64_t e = 0; e < entities; ++e) {
        RenderItem base;
        base.entity = Entity(uint32_t(e), 1);
        prep.items.push_back(base);
        const int64_t first = int64_t(prep.items.size());
        for (int k = 0; k < 5; ++k) prep.items.push_back(base);
        prep.furGroups.push_back({first - 1, first, 5, 0.05f});
    }
    int64_t tick = 0;
    for (auto _ : state) {
        prep.furTime = float(tick) * frame;
        for (const FurGroup& group : prep.furGroups) {
            vec3 p = anchor(group.base / 6, tick);
            prep.items[size_t(group.base)].instance.model.c3 = {p.x, p.y, p.z, 1};
        }
        prep.finishFur(world);
        benchmark::DoNotOptimize(prep.items.data());
        ++tick;
    }
}
BENCHMARK(BM_FinishFur1000)->Unit(benchmark::kMicrosecond);

// The same integration, written out over separate arrays without the
// spring's checks.
void BM_FurSpringsReferenceLoop1000(benchmark::State& state) {
    std::vector<vec3> offset(entities), velocity(entities), last(entities);
    for (int64_t e = 0; e < entities; ++e) last[size_t(e)] = anchor(e, 0);
    int64_t tick = 1;
    for (auto _ : state) {
        for (size_t e = 0; e < size_t(entities); ++e) {
            vec3 target = anchor(int64_t(e), tick);
            vec3 rest = (target - last[e]) / frame * -0.06f;
            last[e] = target;
            for (float remaining = frame; remaining > 0; remaining -= 1.0f / 120) {
                float h = std::min(remaining, 1.0f / 120);
                velocity[e] = velocity[e] + ((rest - offset[e]) * 70.0f - velocity[e] * 5.0199604f) * h;
                offset[e] = offset[e] + velocity[e] * h;
            }
            float reach = length(offset[e]);
            if (reach > 0.1f) offset[e] = offset[e] * (0.1f / reach);
        }
        benchmark::DoNotOptimize(offset.data());
        ++tick;
    }
}
BENCHMARK(BM_FurSpringsReferenceLoop1000)->Unit(benchmark::kMicrosecond);

} // namespace
