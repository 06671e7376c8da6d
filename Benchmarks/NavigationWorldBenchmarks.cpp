// A world's navigation over the bench level (a 100 × 100 m floor with 400
// static boxes of 1 to 2 m as Transform and Collider entities), each beside
// a plain reference in the same run:
// - a mesh bake that hits the folder cache (key, read, decode, checks,
//   finish) beside the fresh bake of the same inputs (ours over the bake;
//   aim at most 0.1);
// - the bake key of the level beside encoding its colliders' JSON alone
//   (aim within 2);
// - one crowd solve of 100 agents beside a plain all-pairs distance loop
//   over them (aim within 4), and the solve's heap allocations after its
//   first call (none);
// - one solve of 10,000 agents over 100 × 100 m beside the same loop over
//   them, with the answers faster than their speed limit (aim: none).
// Ratios are medians of rounds timed alternately, so both sides meet the
// same load. A brief run uses a 40 × 40 m level with 64 boxes.
#include "Support/ScratchFolder.h"
#include "NavigationBenchLevel.h"
#include "CountingAllocator.h"
#include "StageTimes.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/Navigation/NavigationBakeCache.h"
#include "EngineRendering/Navigation/NavigationCrowd.h"
#include "EngineRendering/Navigation/NavigationWorld.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

float levelSide() { return bench::navigationLevelSide(); }
float uniform(uint64_t& seed, float lo, float hi) { return bench::navigationUniform(seed, lo, hi); }

// The bench level as a world, its bake inputs and a cache in a temporary
// folder, removed when the program ends.
struct BenchLevel {
    World world;
    fs::path folder;
    navigationWorld::BakeInputs inputs;

    BenchLevel() {
        bench::forEachNavigationBox(
            [&](vec3 center, vec3 half) { world.spawn(Transform(center), Collider(ColliderShape::box(half))); });
        folder = bench::makeScratchFolder("quarn-bench");
        setNavigationCache(world, std::make_shared<NavigationBakeCache>(folder / "Navigation"));
        inputs = *navigationWorld::bakeInputs(world, nullptr, std::nullopt,
                                              AABB({0, -1, 0}, {levelSide(), 4, levelSide()}));
        // The first keyed bake fills the cache.
        navigationWorld::makeNavMesh(world, inputs, true);
    }
    ~BenchLevel() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

BenchLevel& level() {
    static BenchLevel made;
    return made;
}

void cacheHit() {
    const NavMeshBakeReport report = navigationWorld::makeNavMesh(level().world, level().inputs, true);
    if (!report.cached) std::abort();
    benchmark::DoNotOptimize(report.navMesh.polygonCount());
}

void freshBake() {
    const NavMeshBakeReport report = navigationWorld::makeNavMesh(level().world, level().inputs, false);
    benchmark::DoNotOptimize(report.navMesh.polygonCount());
}

void bakeKey() {
    BenchLevel& l = level();
    const std::string key = navigationBakeKey(l.world, l.inputs.bounds, l.inputs.settings, {});
    benchmark::DoNotOptimize(key.data());
}

void collidersJSON() {
    size_t total = 0;
    level().world.query<Collider>(
        [&](Entity, const Collider& c) { total += AssetJSON::canonical(AssetJSON::value(c)).size(); });
    benchmark::DoNotOptimize(total);
}

template <class Ours, class Base> bench::AlternatingRounds rounds(Ours&& ours, Base&& base, int count, int calls) {
    return bench::alternatingRounds(bench::briefOr(count), calls, ours, base);
}

void BM_NavMeshCacheHit(benchmark::State& state) {
    for (auto _ : state) cacheHit();
    const bench::AlternatingRounds timed = rounds(cacheHit, freshBake, 5, 1);
    state.counters["ratio"] = timed.medianRatio();
    state.counters["aim_ratio"] = 0.1;
    state.counters["bake_ms"] = bench::medianOf(timed.second) * 1e3;
    state.counters["polygons"] =
        double(navigationWorld::makeNavMesh(level().world, level().inputs, true).polygonCount());
}
BENCHMARK(BM_NavMeshCacheHit)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(10));

void BM_NavMeshCacheHit_FreshBake(benchmark::State& state) {
    for (auto _ : state) freshBake();
}
BENCHMARK(BM_NavMeshCacheHit_FreshBake)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(3));

void BM_NavigationBakeKey(benchmark::State& state) {
    for (auto _ : state) bakeKey();
    state.counters["ratio"] = rounds(bakeKey, collidersJSON, 15, 5).medianRatio();
    state.counters["aim_ratio"] = 2;
    state.counters["colliders"] = double(bench::navigationBoxCount() + 1);
}
BENCHMARK(BM_NavigationBakeKey)->Unit(benchmark::kMicrosecond);

void BM_NavigationBakeKey_CollidersJSON(benchmark::State& state) {
    for (auto _ : state) collidersJSON();
}
BENCHMARK(BM_NavigationBakeKey_CollidersJSON)->Unit(benchmark::kMicrosecond);

// Agents spread over a square walking to random goals, one in five standing.
struct Crowd {
    NavigationCrowd crowd{2, 6, 10, 1.5f};
    std::vector<CrowdAgent> agents;
    std::vector<vec3> out;

    Crowd(int count, float side) {
        uint64_t seed = 11;
        for (int i = 0; i < count; ++i) {
            CrowdAgent a;
            a.position = {uniform(seed, 0, side), 0, uniform(seed, 0, side)};
            const float angle = uniform(seed, 0, 6.2831853f), speed = i % 5 ? uniform(seed, 0.5f, 1.5f) : 0;
            a.preferredVelocity = {std::cos(angle) * speed, 0, std::sin(angle) * speed};
            a.velocity = a.preferredVelocity;
            a.radius = 0.4f;
            a.maxSpeed = 1.5f;
            agents.push_back(a);
        }
        crowd.solve(agents, 1.0f / 60, out);
    }

    void solve() {
        crowd.solve(agents, 1.0f / 60, out);
        benchmark::DoNotOptimize(out.data());
    }

    // Every pair's horizontal distance against the neighbour reach.
    void allPairs() const {
        int64_t near = 0;
        for (size_t i = 0; i < agents.size(); ++i)
            for (size_t j = 0; j < agents.size(); ++j) {
                const float dx = agents[j].position.x - agents[i].position.x;
                const float dz = agents[j].position.z - agents[i].position.z;
                near += i != j && dx * dx + dz * dz < 6.4f * 6.4f;
            }
        benchmark::DoNotOptimize(near);
    }
};

// 100 agents over 30 × 30 m.
Crowd& crowd() {
    static Crowd made(100, 30);
    return made;
}

// 10,000 agents over 100 × 100 m (1,000 over 30 × 30 m in a brief run),
// crowded enough that neighbours overlap.
Crowd& bigCrowd() {
    static Crowd made(bench::briefRun() ? 1000 : 10000, bench::briefRun() ? 30.0f : 100.0f);
    return made;
}

void crowdSolve() { crowd().solve(); }
void allPairs() { crowd().allPairs(); }

void BM_NavigationCrowdSolve(benchmark::State& state) {
    // Made, and solved once, before the counting starts.
    (void)crowd();
    bench::runWithoutAllocating(state, crowdSolve, "allocations", "the crowd solve allocated after its first call");
    state.counters["ratio"] = rounds(crowdSolve, allPairs, 15, 50).medianRatio();
    state.counters["aim_ratio"] = 4;
}
BENCHMARK(BM_NavigationCrowdSolve)->Unit(benchmark::kMicrosecond);

void BM_NavigationCrowdSolve_AllPairs(benchmark::State& state) {
    for (auto _ : state) allPairs();
}
BENCHMARK(BM_NavigationCrowdSolve_AllPairs)->Unit(benchmark::kMicrosecond);

// The big crowd's solve beside the all-pairs loop over it, and how many of
// its answers are faster than their agents' speed limit (aim: none).
void BM_NavigationCrowdSolve10000(benchmark::State& state) {
    Crowd& big = bigCrowd();
    for (auto _ : state) big.solve();
    const bench::AlternatingRounds timed = rounds([&] { big.solve(); }, [&] { big.allPairs(); }, 5, 1);
    bench::ratioCounters(state, timed, "solve_ms", "all_pairs_ms", 0);
    int64_t over = 0;
    float fastest = 0;
    for (std::size_t i = 0; i < big.agents.size(); ++i) {
        const float speed = std::hypot(big.out[i].x, big.out[i].z);
        over += speed > big.agents[i].maxSpeed * (1 + 1e-6f);
        fastest = std::max(fastest, speed);
    }
    state.counters["agents"] = double(big.agents.size());
    state.counters["over_limit"] = double(over);
    state.counters["fastest"] = fastest;
}
BENCHMARK(BM_NavigationCrowdSolve10000)->Unit(benchmark::kMillisecond)->Iterations(bench::briefOr(5));

} // namespace
