// Transform propagation over 100,000 entities in 10,000 trees of ten (a root,
// three children, two grandchildren each): unchanged, with every local
// transform changed and with one tree moved, on 1 and 8 job threads.
// "Unchanged" and "one tree moved" aim at the frame budget this engine sets
// itself (aim_ms); "all changed" is also stated as a ratio to a streaming
// read of the same bytes on the same threads, timed alternately in this run
// (aim_ratio is the most it should be). Every case counts its heap
// allocations per pass (none once warm).
#include "Support/SideBySide.h"
#include "CountingAllocator.h"

#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

namespace {

using namespace quarn;

std::unique_ptr<World> forest(int64_t trees) {
    auto world = std::make_unique<World>();
    for (int64_t t = 0; t < trees; ++t) {
        Entity root = world->spawn(Transform(vec3(float(t), 0, 0), Quat(0.3f, vec3(0, 1, 0)), vec3(1)));
        for (int c = 0; c < 3; ++c) {
            Entity child = world->spawn(Transform(vec3(0, float(c), 0), Quat(0.1f * float(c), vec3(1, 0, 0))));
            world->setParent(child, root);
            for (int g = 0; g < 2; ++g) {
                Entity grandchild = world->spawn(Transform(vec3(0, 0, float(g)), Quat::identity, vec3(0.5f)));
                world->setParent(grandchild, child);
            }
        }
    }
    return world;
}

// The arrays a pass reads: both stores' values, dense lists and sparse
// indices, and the slots' generations the dense lists read.
std::vector<std::span<const std::byte>> propagatedBytes(World& world) {
    auto bytes = [](const auto* data, size_t count) {
        return std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), count * sizeof(*data));
    };
    const ComponentStore<Transform>& local = world.store<Transform>();
    const ComponentStore<GlobalTransform>& global = world.store<GlobalTransform>();
    return {bytes(local.values(), local.entities().size()),
            bytes(local.entities().slots().data(), local.entities().size()),
            bytes(local.sparse().data(), local.sparse().size()),
            bytes(global.values(), global.entities().size()),
            bytes(global.entities().slots().data(), global.entities().size()),
            bytes(global.sparse().data(), global.sparse().size()),
            bytes(world.generations().data(), world.generations().size())};
}

// Reads every byte of the arrays once, in blocks shared between the threads.
uint64_t streamingRead(JobSystem& jobs, const std::vector<std::span<const std::byte>>& arrays) {
    std::atomic<uint64_t> total{0};
    constexpr size_t block = 64 * 1024;
    for (std::span<const std::byte> array : arrays) {
        const int64_t blocks = int64_t((array.size() + block - 1) / block);
        jobs.parallelFor(0, blocks, 1, "streaming read", [&](int64_t from, int64_t to) {
            uint64_t sum = 0;
            for (int64_t b = from; b < to; ++b) {
                size_t begin = size_t(b) * block, end = std::min(array.size(), begin + block);
                const std::byte* p = array.data();
                for (size_t i = begin; i + 8 <= end; i += 8) {
                    uint64_t word;
                    std::memcpy(&word, p + i, 8);
                    sum += word;
                }
            }
            total.fetch_add(sum, std::memory_order_relaxed);
        });
    }
    return total.load();
}

/// Heap allocations per timed pass, from the counting allocator.
struct PassAllocations {
    int64_t count = 0;
    template <class F> void during(F&& f) {
        const int64_t before = quarn::bench::allocations.load();
        f();
        count += quarn::bench::allocations.load() - before;
    }
    void report(benchmark::State& state) const {
        state.counters["allocations_per_pass"] = double(count) / double(std::max<int64_t>(state.iterations(), 1));
    }
};

void PropagateUnchanged(benchmark::State& state) {
    JobSystem jobs(state.range(0));
    auto world = forest(10000);
    world->propagateTransforms(jobs);
    PassAllocations allocations;
    for (auto _ : state) allocations.during([&] { world->propagateTransforms(jobs); });
    allocations.report(state);
    state.counters["aim_ms"] = 0.5;
    state.SetItemsProcessed(state.iterations() * world->count<Transform>());
}
BENCHMARK(PropagateUnchanged)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void PropagateAllChanged(benchmark::State& state) {
    JobSystem jobs(state.range(0));
    auto world = forest(10000);
    world->propagateTransforms(jobs);
    float step = 0;
    // Passes enough for every thread to have made its walk stack.
    for (int warm = 0; warm < 20; ++warm) {
        step += 0.001f;
        world->queryMutating<Transform>([&](Entity, Transform& t) { t.position.z = step; });
        world->propagateTransforms(jobs);
    }
    PassAllocations allocations;
    for (auto _ : state) {
        state.PauseTiming();
        step += 0.001f;
        world->queryMutating<Transform>([&](Entity, Transform& t) { t.position.z = step; });
        state.ResumeTiming();
        allocations.during([&] { world->propagateTransforms(jobs); });
    }
    allocations.report(state);
    // Alternate rounds of a pass and of the streaming read; the median ratio.
    const std::vector<std::span<const std::byte>> arrays = propagatedBytes(*world);
    std::vector<double> ratios;
    for (int round = 0; round < 15; ++round) {
        step += 0.001f;
        world->queryMutating<Transform>([&](Entity, Transform& t) { t.position.z = step; });
        double pass = bench::secondsFor([&] { world->propagateTransforms(jobs); });
        double read = bench::secondsFor([&] { benchmark::DoNotOptimize(streamingRead(jobs, arrays)); });
        ratios.push_back(pass / read);
    }
    state.counters["ratio"] = bench::medianOf(ratios);
    state.counters["aim_ratio"] = 3;
    state.SetItemsProcessed(state.iterations() * world->count<Transform>());
}
BENCHMARK(PropagateAllChanged)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One root moved per pass: only that tree is walked again, so it aims at
// the same budget as an unchanged pass.
void PropagateOneTreeChanged(benchmark::State& state) {
    JobSystem jobs(state.range(0));
    auto world = forest(10000);
    world->propagateTransforms(jobs);
    const Entity root = world->roots().front();
    float step = 0.001f;
    // One such pass first, which makes the list of written roots.
    world->modify<Transform>(root, [&](Transform& t) { t.position.z = step; });
    world->propagateTransforms(jobs);
    PassAllocations allocations;
    for (auto _ : state) {
        step += 0.001f;
        world->modify<Transform>(root, [&](Transform& t) { t.position.z = step; });
        allocations.during([&] { world->propagateTransforms(jobs); });
    }
    allocations.report(state);
    state.counters["aim_ms"] = 0.5;
    state.SetItemsProcessed(state.iterations() * world->count<Transform>());
}
BENCHMARK(PropagateOneTreeChanged)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
