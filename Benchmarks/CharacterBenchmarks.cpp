// Character movement on the shared character level, each beside a reference
// doing part of the same work in the same run:
// - 64 characters walking circuits: the "character" system per fixed step on
//   one thread ("frame_fraction" of a 60 Hz frame wants 0.12 or less), µs per
//   walking step, heap allocations per step, beside a plain loop of one capsule
//   sweep per character along its motion ("vs_one_sweep");
// - a ledge search in eight directions next to the climbable wall ("us" wants
//   0.1 ms or less) beside eight plain rays;
// - depenetration and a four-iteration slide per call, with allocations per
//   call, beside one capsule sweep.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "EnginePhysicsTests/CharacterLevel.h"

#include "EngineScene/Jobs/JobSystem.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace quarn;
using namespace quarn::testing;
using Clock = std::chrono::steady_clock;

constexpr float dt = CharacterLevel::dt;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// The level with 64 walkers whose "character" system is run by hand, so that
/// it can be timed apart from the rest of the fixed step.
struct Walkers {
    CharacterLevel level;
    std::vector<Entity> walkers;
    Walkers() {
        level.physics->jobs = std::make_shared<JobSystem>(1);
        walkers = level.addWalkers(64);
        level.world.removeSystem("character");
        for (int i = 0; i < 30; ++i) step();
    }
    double step() {
        // The walkers' velocities for this step, then the characters, then the rest of the frame.
        const auto start = Clock::now();
        level.physics->updateCharacters(level.world, dt);
        const double t = seconds(Clock::now() - start);
        level.update();
        return t;
    }
};

void CharacterSystem(benchmark::State& state) {
    Walkers w;
    const int steps = bench::briefOr(600);
    double total = 0, reference = 0;
    int64_t allocations = 0;
    for (auto _ : state) {
        for (int i = 0; i < steps; ++i) total += w.step();
        // Allocations of the character system alone.
        const int64_t before = bench::allocations.load();
        w.level.physics->updateCharacters(w.level.world, dt);
        allocations = bench::allocations.load() - before;
        w.level.update();
        // The reference: one capsule sweep per character along its motion.
        const CharacterController plain;
        const Shape capsule(plain.colliderShape(), {1, 1, 1});
        const auto start = Clock::now();
        for (int i = 0; i < steps; ++i)
            for (const Entity& e : w.walkers) {
                const vec3 feet = w.level.world.get<Transform>(e)->position;
                const CharacterController c = *w.level.world.get<CharacterController>(e);
                QueryFilter filter;
                filter.excluding.push_back(*w.level.body(e));
                benchmark::DoNotOptimize(w.level.physics->shapeCast(
                    capsule, Pose(feet + c.colliderOffset(), Quat::identity), vec3(2, 0, 0.1f), 2 * dt, filter));
            }
        reference = seconds(Clock::now() - start);
    }
    const double perStep = total / steps;
    state.counters["us_per_fixed_step"] = perStep * 1e6;
    state.counters["frame_fraction"] = perStep / (1.0 / 60.0);
    state.counters["us_per_walking_step"] = perStep * 1e6 / 64;
    state.counters["allocations_per_walking_step"] = double(allocations) / 64;
    state.counters["vs_one_sweep"] = total / reference;
}
BENCHMARK(CharacterSystem)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Spot {
    CharacterLevel level;
    CharacterController c;
    std::unique_ptr<CharacterSweep> sweep;
    Spot() {
        level.physics->jobs = std::make_shared<JobSystem>(1);
        sweep = std::make_unique<CharacterSweep>(*level.physics, c, std::nullopt);
    }
};

template <class Work>
double perCall(int calls, Work&& work) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) work();
    return seconds(Clock::now() - start) / calls;
}

void LedgeSearch(benchmark::State& state) {
    Spot s;
    const int calls = bench::briefOr(2000);
    const vec3 feet(1.9f, 0.02f, CharacterLevel::climbLane);
    double ours = 0, rays = 0;
    bool found = false;
    for (auto _ : state) {
        ours = perCall(calls, [&] {
            auto ledge = s.sweep->findLedge(feet, {}, 0.99f, 2.23f, true);
            found = ledge.has_value();
            benchmark::DoNotOptimize(ledge);
        });
        rays = perCall(calls, [&] {
            for (int k = 0; k < 8; ++k) {
                const float a = float(k) * 3.1415925f * 0.25f;
                benchmark::DoNotOptimize(s.level.physics->raycast(
                    Ray(feet + vec3(0, 2, 0), {std::sin(a), 0, -std::cos(a)}), 0.75f, s.sweep->filter));
            }
        });
    }
    state.counters["us"] = ours * 1e6;
    state.counters["found"] = found;
    state.counters["vs_eight_rays"] = ours / rays;
}
BENCHMARK(LedgeSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

void DepenetrationAndSlide(benchmark::State& state) {
    Spot s;
    const int calls = bench::briefOr(5000);
    // Overlapping the ground and the low stair's face; sliding along the stair into the ramp lane.
    const vec3 overlapping(CharacterLevel::faceX - 0.25f, 0.0f, CharacterLevel::lowStairLane);
    const vec3 sliding(CharacterLevel::faceX - 0.33f, 0.02f, CharacterLevel::lowStairLane - 1);
    double depenetrate = 0, slide = 0, sweep = 0;
    int64_t depenetrateAllocations = 0, slideAllocations = 0;
    for (auto _ : state) {
        int64_t before = bench::allocations.load();
        depenetrate = perCall(calls, [&] {
            vec3 feet = overlapping;
            s.sweep->depenetrate(feet);
            benchmark::DoNotOptimize(feet);
        });
        depenetrateAllocations = bench::allocations.load() - before;
        before = bench::allocations.load();
        slide = perCall(calls, [&] {
            vec3 feet = sliding;
            benchmark::DoNotOptimize(s.sweep->slide(feet, {0.3f, 0, 0.3f}, true));
        });
        slideAllocations = bench::allocations.load() - before;
        sweep = perCall(calls, [&] {
            benchmark::DoNotOptimize(
                s.level.physics->shapeCast(s.sweep->baked, s.sweep->pose(sliding), {1, 0, 1}, 0.45f, s.sweep->filter));
        });
    }
    state.counters["us_per_depenetration"] = depenetrate * 1e6;
    state.counters["us_per_slide"] = slide * 1e6;
    state.counters["depenetration_vs_one_sweep"] = depenetrate / sweep;
    state.counters["slide_vs_one_sweep"] = slide / sweep;
    state.counters["allocations_per_depenetration"] = double(depenetrateAllocations) / calls;
    state.counters["allocations_per_slide"] = double(slideAllocations) / calls;
}
BENCHMARK(DepenetrationAndSlide)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
