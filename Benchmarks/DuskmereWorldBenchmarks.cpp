// The running map's hot queries, each beside a reference in the same run:
//   - a capped A* path across a 64 x 64 maze beside a plain breadth-first
//     search over the same grid between the same tiles, with the path's
//     length and the heap allocations per search as counters;
//   - one frame of the particle pools with all 532 slots running beside a
//     plain loop writing the same 532 entities' transforms.
#include "CountingAllocator.h"
#include "Duskmere/GameData/LevelGrid.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/NavGrid.h"
#include "Duskmere/World/RNG.h"
#include "EngineCore/Math/Quat.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

using namespace duskmere;

namespace {

// Scattered walls (one cell in ten) and comb walls every sixteenth column with
// a gap every eighth row, seeded, with the corners kept open.
NavGrid maze() {
    RNG rng(75);
    std::string text;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            bool wall = rng.unit() < 0.1f;
            if (x % 16 == 8 && y % 8 != 4) wall = true;
            if ((x < 2 && y < 2) || (x > 61 && y > 61)) wall = false;
            text += wall ? '#' : '.';
        }
        text += '\n';
    }
    return NavGrid(LevelGrid("maze", text));
}

void BM_NavGridPath(benchmark::State& state) {
    const NavGrid nav = maze();
    int64_t length = -1;
    const int64_t before = quarn::bench::allocations.load();
    for (auto _ : state) {
        auto path = nav.path({0, 0}, {63, 63}, 1500);
        length = path ? int64_t(path->size()) : -1;
        benchmark::DoNotOptimize(path);
    }
    state.counters["steps"] = double(length);
    state.counters["allocs"] = double(quarn::bench::allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_NavGridPath)->Unit(benchmark::kMicrosecond);

// Breadth-first over the same walkable cells (no corner rule, no costs).
void BM_BreadthFirstSearch(benchmark::State& state) {
    const NavGrid nav = maze();
    int64_t length = -1;
    for (auto _ : state) {
        std::vector<int32_t> parent(std::size_t(nav.width * nav.height), -1);
        std::deque<int32_t> queue{0};
        parent[0] = 0;
        const int32_t goal = int32_t(nav.index(63, 63));
        while (!queue.empty()) {
            const int32_t cell = queue.front();
            queue.pop_front();
            if (cell == goal) break;
            const int64_t x = cell % nav.width, y = cell / nav.width;
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || !nav.isWalkable(x + dx, y + dy)) continue;
                    const std::size_t n = nav.index(x + dx, y + dy);
                    if (parent[n] >= 0) continue;
                    parent[n] = cell;
                    queue.push_back(int32_t(n));
                }
        }
        length = 0;
        if (parent[std::size_t(goal)] < 0) length = -1;
        else
            for (int32_t c = goal; c != 0; c = parent[std::size_t(c)]) ++length;
        benchmark::DoNotOptimize(length);
    }
    state.counters["steps"] = double(length);
}
BENCHMARK(BM_BreadthFirstSearch)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// Every slot running, far from the end of its life and off the floor.
std::unique_ptr<FX> busyPools(quarn::World& world) {
    auto fx = std::make_unique<FX>(world, nullptr, nullptr, world.spawn(quarn::Transform(quarn::vec3(0, 0, 0))));
    int64_t i = 0;
    for (auto* pool : {&fx->cubes, &fx->glows, &fx->rings})
        for (FX::Particle& p : *pool) {
            p.alive = true;
            p.maxLife = 1e9f;
            p.pos = {float(i % 23), 5, float(i / 23)};
            p.vel = {0.1f, 0.2f, 0.3f};
            p.spin = 1;
            p.shape = pool == &fx->glows ? 1 : pool == &fx->rings ? 2 : 0;
            ++i;
        }
    return fx;
}

} // namespace

void BM_FXStep(benchmark::State& state) {
    quarn::World world;
    auto fx = busyPools(world);
    const int64_t before = quarn::bench::allocations.load();
    for (auto _ : state) fx->step(1.0f / 60);
    state.counters["allocs"] = double(quarn::bench::allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_FXStep)->Unit(benchmark::kMicrosecond);

// The same entities, each given a position, a rotation and a scale.
void BM_PlainTransformWrites(benchmark::State& state) {
    quarn::World world;
    auto fx = busyPools(world);
    std::vector<quarn::Entity> entities;
    for (auto* pool : {&fx->cubes, &fx->glows, &fx->rings})
        for (const FX::Particle& p : *pool) entities.push_back(p.entity);
    float t = 0;
    for (auto _ : state) {
        t += 1.0f / 60;
        for (quarn::Entity e : entities)
            world.modifyInPlace<quarn::Transform>(e, [&](quarn::Transform& tr) {
                tr.position = {t, 1, 2};
                tr.rotation = quarn::Quat(t, quarn::vec3(0, 1, 0));
                tr.scale = quarn::vec3(0.1f);
            });
    }
}
BENCHMARK(BM_PlainTransformWrites)->Unit(benchmark::kMicrosecond);
