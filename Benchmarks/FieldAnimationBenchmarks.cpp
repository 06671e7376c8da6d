// Curves, easings, the field animator and tweens. A 16-key Hermite curve
// beside a hand-written bisection and Hermite step over plain arrays of the
// same keys; every easing in nanoseconds per call; 1,000 field-animator
// tracks a frame beside a loop that computes the same track values and
// writes them straight into the stores; and 10,000 tweens an update beside a
// bare loop applying the same eased values. Allocations and name lookups per
// frame are counted. Ratios come from rounds timed alternately, so both
// sides meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"

#include "EngineAssets/Animation/AnimationCurve.h"
#include "EngineAssets/Animation/Easing.h"
#include "EngineAssets/Animation/FieldAnimator.h"
#include "EngineAssets/Animation/FieldLanes.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineRendering/Animation/Tween.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace quarn;

namespace {

// With 16 keys the bisection in handHermite narrows a span of 15 down to 1 in three or four steps.
constexpr int curveKeys = 16;
constexpr int curveSamples = 4096;

struct CurveArrays {
    std::vector<float> times, values;
};

// The curve's own work written out: bisection, then a Hermite step with
// central-difference tangents.
float handHermite(const CurveArrays& k, float x) {
    // Both arrays need the same length and at least one entry, because size() - 1 would wrap round
    // on an empty vector.
    const size_t last = k.times.size() - 1;
    // Clamping at both ends also leaves x strictly inside the keys, so lo + 1 below stays a valid
    // index.
    if (x <= k.times[0]) return k.values[0];
    if (x >= k.times[last]) return k.values[last];
    // The loop keeps times[lo] <= x < times[hi]. For x = 1.3 over the benchmark's keys (0, 0.6,
    // 1.2, 1.5, ...), hi drops to 7 and then 3, lo rises to 1 and then 2, and the segment is 1.2
    // to 1.5.
    size_t lo = 0, hi = last;
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (x >= k.times[mid]) lo = mid;
        else hi = mid;
    }
    auto tangent = [&](size_t i) {
        // Clamping the neighbours makes the first and last tangents one-sided. Key 1 uses keys 0
        // and 2, while key 0 uses itself and key 1.
        size_t p = i > 0 ? i - 1 : 0, n = std::min(i + 1, last);
        float dt = k.times[n] - k.times[p];
        return dt > 0 ? (k.values[n] - k.values[p]) / dt : 0.0f;
    };
    float dt = k.times[lo + 1] - k.times[lo];
    // u runs from 0 to 1 across the segment, so the tangents, which are slopes per unit of time,
    // are scaled by dt in the sum. At u = 0.5 the two values weigh 0.5 each and the tangents 0.125
    // * dt and -0.125 * dt.
    float u = (x - k.times[lo]) / dt;
    float u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * k.values[lo] + ((u3 - 2 * u2 + u) * dt) * tangent(lo) +
           (3 * u2 - 2 * u3) * k.values[lo + 1] + ((u3 - u2) * dt) * tangent(lo + 1);
}

void CurveOverHandWrittenRatio(benchmark::State& state) {
    std::vector<Keyframe<float>> keys;
    CurveArrays arrays;
    for (int i = 0; i < curveKeys; ++i) {
        // The i % 3 term makes the spacing uneven (gaps of 0.6, 0.6 and 0.3), so a segment can't
        // be found by dividing the time by a fixed step. The last key is at 7.5.
        float t = float(i) * 0.5f + 0.1f * float(i % 3), v = std::sin(float(i));
        keys.emplace_back(t, v, KeyInterpolation::hermite);
        arrays.times.push_back(t);
        arrays.values.push_back(v);
    }
    const AnimationCurve<float> curve(keys);
    std::vector<float> times;
    // 7919 is odd and the sample count a power of two, so the product modulo 4096 visits each slot
    // once in scattered order: 0, 3823, 3550 and so on. Times reach almost 8.2, so those past 7.5
    // take the clamped exit.
    for (int i = 0; i < curveSamples; ++i) times.push_back(float((i * 7919) % curveSamples) / curveSamples * 8.2f);
    auto viaCurve = [&] {
        float sum = 0;
        for (float t : times) sum += curve.evaluate(t);
        benchmark::DoNotOptimize(sum);
    };
    auto byHand = [&] {
        float sum = 0;
        for (float t : times) sum += handHermite(arrays, t);
        benchmark::DoNotOptimize(sum);
    };
    bench::AlternatingRounds rounds;
    // Read after the keys and sample times are built, so their allocations stay out of the
    // counter. The result is a total over the run, not a figure per call.
    const int64_t before = bench::allocations.load();
    for (auto _ : state) rounds.round(bench::briefOr(200), viaCurve, byHand, 5);
    state.counters["allocations"] = double(bench::allocations.load() - before);
    // One call evaluates all 4096 samples, so seconds per call become nanoseconds per sample: a
    // median of 40.96 microseconds reads as 10.
    state.counters["curve_ns"] = bench::medianOf(rounds.first) * 1e9 / curveSamples;
    state.counters["hand_ns"] = bench::medianOf(rounds.second) * 1e9 / curveSamples;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(CurveOverHandWrittenRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

void EasingNanoseconds(benchmark::State& state) {
    // The benchmark's argument is a position in allCases(). DenseRange includes both ends, so the
    // list needs at least 25 entries.
    const Easing ease = Easing::allCases()[size_t(state.range(0))];
    state.SetLabel(std::string(ease.name()));
    std::vector<float> ts;
    // Dividing by 4095 rather than 4096 puts the last input at exactly 1, so both endpoints are
    // exercised.
    for (int i = 0; i < 4096; ++i) ts.push_back(float(i) / 4095);
    const int64_t before = bench::allocations.load();
    int64_t calls = 0;
    for (auto _ : state) {
        float sum = 0;
        for (float t : ts) sum += ease(t);
        benchmark::DoNotOptimize(sum);
        calls += int64_t(ts.size());
    }
    // Seconds per call, printed with its unit prefix (n for nanoseconds).
    state.counters["per_call"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = double(bench::allocations.load() - before);
}
BENCHMARK(EasingNanoseconds)->DenseRange(0, 24);

// 250 entities with four tracks each: an absolute from/to on position.y, an
// additive sine on position.x, an additive triangle on scale.z and an
// absolute sine on the light's intensity.
constexpr int animatedEntities = 250;

// The order matters: the direct loop picks these tracks by index, 0 to 3. The closing flag is true
// for the two additive ones, which that loop applies as differences.
std::vector<AnimationTrack> benchTracks() {
    return {AnimationTrack::fromTo("Transform.position.y", 0, 2, 1.5f, Easing::quadInOut, AnimationLoop::pingPong, false),
            AnimationTrack::makeWave("Transform.position.x", AnimationWave::sine, 0.5f, 0.7f, 0, 0, true),
            AnimationTrack::makeWave("Transform.scale.z", AnimationWave::triangle, 0.1f, 2, 0.25f, 0, true),
            AnimationTrack::makeWave("PointLight.intensity", AnimationWave::sine, 1, 3, 0, 4, false)};
}

void FieldAnimatorOverDirectStoresRatio(benchmark::State& state) {
    World animated, direct;
    std::vector<Entity> directEntities;
    for (int i = 0; i < animatedEntities; ++i) {
        FieldAnimator animator(benchTracks());
        // Speeds cycle through 1, 1.1, 1.2, 1.3 and 1.4. The direct loop repeats this expression
        // when it advances its clocks, so a change has to be made in both places.
        animator.speed = 1 + float(i % 5) * 0.1f;
        animated.spawn(Transform(vec3(float(i), 0, 0)), PointLight(), animator);
        directEntities.push_back(direct.spawn(Transform(vec3(float(i), 0, 0)), PointLight()));
    }
    const std::vector<AnimationTrack> tracks = benchTracks();
    std::vector<double> clocks(animatedEntities, 0);
    // Two floats per entity hold the additive offset last written: slot 2i for position.x and 2i +
    // 1 for scale.z.
    std::vector<float> applied(size_t(animatedEntities) * 2, 0);
    const float dt = 1.0f / 60;
    // runFieldAnimators is handed nothing but the world, so the frame length is set here, to the
    // same dt the direct loop uses.
    animated.time.delta = dt;

    auto viaAnimator = [&] { runFieldAnimators(animated); };
    // The same values computed from the same tracks, written by hand.
    auto byHand = [&] {
        ComponentStore<Transform>& transforms = direct.store<Transform>();
        ComponentStore<PointLight>& lights = direct.store<PointLight>();
        for (int i = 0; i < animatedEntities; ++i) {
            Entity e = directEntities[size_t(i)];
            clocks[size_t(i)] += double(dt * (1 + float(i % 5) * 0.1f));
            const float t = float(clocks[size_t(i)]);
            Transform& transform = *transforms.get(e);
            transform.position.y = tracks[0].value(t, 0);
            float x = tracks[1].value(t, 0);
            // Adding only the change since the last frame keeps the base value. With a base of 7
            // and offsets of 0.3 and then 0.5, x becomes 7.3 and then 7.5, not 7.8.
            transform.position.x += x - applied[size_t(i) * 2];
            applied[size_t(i) * 2] = x;
            float z = tracks[2].value(t, 0);
            transform.scale.z += z - applied[size_t(i) * 2 + 1];
            applied[size_t(i) * 2 + 1] = z;
            lights.get(e)->intensity = tracks[3].value(t, 0);
        }
    };
    // One untimed frame runs before the counters are read, so work done only on the first frame
    // shows up in neither the lookups nor the allocations.
    viaAnimator();
    const uint64_t lookups = FieldLanes::cacheLookups();
    const int64_t before = bench::allocations.load();
    int64_t frames = 0;
    bench::AlternatingRounds rounds;
    for (auto _ : state) {
        const int calls = bench::briefOr(100);
        rounds.round(calls, viaAnimator, byHand, 3);
        // The 3 repeats the last argument of round and has to change with it. With 100 calls, each
        // round adds 103 frames to the divisor of allocations_per_frame.
        frames += calls + 3;
    }
    state.counters["allocations_per_frame"] = double(bench::allocations.load() - before) / double(frames);
    state.counters["lookups_after_first_frame"] = double(FieldLanes::cacheLookups() - lookups);
    state.counters["animator_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["direct_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(FieldAnimatorOverDirectStoresRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

constexpr int tweenCount = 10000;

void TweensOverBareLoopRatio(benchmark::State& state) {
    TweenSystem system;
    std::vector<float> viaTweens(tweenCount), byHandValues(tweenCount);
    std::vector<float> durations(tweenCount), elapsed(tweenCount, 0);
    for (int i = 0; i < tweenCount; ++i) {
        durations[size_t(i)] = 0.5f + float(i % 7) * 0.25f;
        // Each tween keeps a raw pointer into viaTweens, so that vector must not be resized once
        // this loop has started.
        float* out = &viaTweens[size_t(i)];
        system.tween<float>(0, 10, durations[size_t(i)], 0, Easing::cubicInOut, -1, true, [out](float v) { *out = v; });
    }
    const float dt = 1.0f / 60;
    auto viaSystem = [&] { system.update(dt); };
    // The tween's own arithmetic written out: time, cycle, progress, the
    // yoyo, the easing and the interpolation.
    auto byHand = [&] {
        const Easing ease = Easing::cubicInOut;
        for (size_t i = 0; i < size_t(tweenCount); ++i) {
            elapsed[i] += dt;
            // With a duration of 0.5 and 0.6 elapsed, cycles is 1.2, whole is 1 and progress 0.2.
            // The cycle is odd, so the easing gets 0.8. At exactly 1.0 it gets 1, so the value
            // doesn't jump where the direction turns.
            float cycles = elapsed[i] / durations[i];
            float whole = std::floor(cycles);
            float progress = cycles - whole;
            bool odd = int64_t(whole) % 2 != 0;
            float v = ease(odd ? 1 - progress : progress);
            byHandValues[i] = 0 + (10 - 0) * v;
        }
    };
    const int64_t before = bench::allocations.load();
    int64_t updates = 0;
    bench::AlternatingRounds rounds;
    for (auto _ : state) {
        const int calls = bench::briefOr(30);
        rounds.round(calls, viaSystem, byHand, 2);
        updates += calls + 2;
    }
    state.counters["allocations_per_update"] = double(bench::allocations.load() - before) / double(updates);
    state.counters["tweens_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["bare_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
    // This is an exact float comparison, so it gives 1 only if both sides have run the same number
    // of updates and round alike at every step. Rearranging the arithmetic in byHand can turn it
    // to 0.
    state.counters["same_values"] = viaTweens == byHandValues ? 1 : 0;
}
BENCHMARK(TweensOverBareLoopRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
