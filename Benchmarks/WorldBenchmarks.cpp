// The world's hot paths: creating entities with two components (one by one
// and in bulk), updating them with two systems through `World::update`,
// seven systems over mixed components, and the churn of spawning,
// despawning, adding and removing. Single thread. Where a benchmark has a
// "ratio" counter, it is its own time over a hand-written reference doing
// the same work on plain arrays, the two timed alternately in this run;
// "aim_ratio" is the most that ratio should be.
#include "Support/SideBySide.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace quarn;

struct Position {
    float x = 0, y = 0;
};
struct Velocity {
    float dx = 1, dy = 1;
};
// 48 bytes: a counter, an accumulator, a flag, a seed, the state of a
// xoshiro128** generator and its last output.
struct Data {
    int thingy = 0;
    double dingy = 0;
    bool mingy = false;
    uint32_t seed = 340383;
    uint32_t rng[4] = {340383u, 0x9E3779B9u, 0x7F4A7C15u, 0x85EBCA6Bu};
    uint32_t numgy = 0;
};
static_assert(sizeof(Data) == 48);
struct Health {
    int hp = 100, maxHp = 100;
};
struct Damage {
    int atk = 10, def = 5;
};
struct Sprite {
    char character = ' ';
};

constexpr float dt = 1.0f / 60.0f;

uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

uint32_t xoshiro128starstar(uint32_t (&s)[4]) {
    const uint32_t result = rotl(s[1] * 5, 7) * 9;
    const uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 11);
    return result;
}

void move(Position& p, const Velocity& v) {
    p.x += v.dx * dt;
    p.y += v.dy * dt;
}

void step(Data& d) {
    d.thingy = (d.thingy + 1) % 1000000;
    d.dingy += 0.0001 * double(dt);
    d.mingy = !d.mingy;
    d.numgy = xoshiro128starstar(d.rng);
}

void movement(World& w) {
    w.queryMutating<Position, Velocity>([](Entity, Position& p, Velocity& v) { move(p, v); });
}

void data(World& w) {
    w.queryMutating<Data>([](Entity, Data& d) { step(d); });
}

std::unique_ptr<World> populated(int64_t n, bool withData) {
    auto world = std::make_unique<World>();
    if (withData)
        world->spawnMany(n, Position{}, Velocity{}, Data{});
    else
        world->spawnMany(n, Position{}, Velocity{});
    return world;
}

double threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

// Wall-clock and thread CPU seconds of one call, and the page faults it
// took. CPU time includes the kernel's work on the thread's page faults,
// but not the time spent waiting for a core, so it tells more on a loaded
// machine.
struct Took {
    double wall = 0, cpu = 0, faults = 0;
};
template <class F> Took took(F&& f) {
    double cpu = bench::threadProcessorSeconds();
    double faults = threadPageFaults();
    double wall = bench::secondsFor(f);
    return {wall, bench::threadProcessorSeconds() - cpu, threadPageFaults() - faults};
}

// The median over `rounds` of ours / reference, each a function answering
// the seconds of its measured part, run alternately so that both meet the
// same load on the machine.
template <class Ours, class Reference> double alternatingRatio(int rounds, Ours&& ours, Reference&& reference) {
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        double a = ours();
        double b = reference();
        ratios.push_back(a / b);
    }
    return bench::medianOf(ratios);
}

void setRatio(benchmark::State& state, double ratio, double aim) {
    state.counters["ratio"] = ratio;
    state.counters["aim_ratio"] = aim;
}

// The reference for creating: one handle and two values appended to three
// vectors reserved once.
Took appendToThreeVectors(int64_t n) {
    std::vector<Entity> entities;
    std::vector<Position> positions;
    std::vector<Velocity> velocities;
    Took time = took([&] {
        entities.reserve(size_t(n));
        positions.reserve(size_t(n));
        velocities.reserve(size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            entities.emplace_back(uint32_t(i), 0u);
            positions.push_back(Position{});
            velocities.push_back(Velocity{});
        }
        benchmark::DoNotOptimize(entities.data());
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(velocities.data());
    });
    return time;
}

void spawnInto(World& world, int64_t n, bool bulk) {
    if (bulk) {
        benchmark::DoNotOptimize(world.spawnMany(n, Position{}, Velocity{}).size());
    } else {
        for (int64_t i = 0; i < n; ++i) world.spawn(Position{}, Velocity{});
    }
}

Took timedSpawn(int64_t n, bool bulk) {
    auto world = std::make_unique<World>();
    return took([&] { spawnInto(*world, n, bulk); });
}

void createEntities(benchmark::State& state, bool bulk) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        auto world = std::make_unique<World>();
        spawnInto(*world, n, bulk);
        benchmark::DoNotOptimize(world->entityCount());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    // "ratio" by thread CPU time, "wall_ratio" by the clock, from the same
    // rounds. Each side starts from a trimmed heap, so that neither writes
    // into pages the other has just freed while the other faults in new ones.
    std::vector<Took> ours, reference;
    for (int round = 0; round < 7; ++round) {
        malloc_trim(0);
        ours.push_back(timedSpawn(n, bulk));
        malloc_trim(0);
        reference.push_back(appendToThreeVectors(n));
    }
    auto median = [&](double Took::*part) {
        std::vector<double> ratios;
        for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i].*part / reference[i].*part);
        return bench::medianOf(ratios);
    };
    setRatio(state, median(&Took::cpu), 1.5);
    state.counters["wall_ratio"] = median(&Took::wall);
    // First touches of fresh pages are most of either side's time.
    state.counters["page_fault_ratio"] = median(&Took::faults);
    state.SetItemsProcessed(state.iterations() * n);
}

void CreateEntitiesWithTwoComponents(benchmark::State& state) { createEntities(state, false); }
BENCHMARK(CreateEntitiesWithTwoComponents)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void CreateEntitiesWithTwoComponentsInBulk(benchmark::State& state) { createEntities(state, true); }
BENCHMARK(CreateEntitiesWithTwoComponentsInBulk)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Heap bytes per entity of a world of 1,000,000 entities with two 8-byte
// components, made in bulk, beside the components' own 16 bytes.
void MemoryPerEntityWithTwoComponents(benchmark::State& state) {
    const int64_t n = 1000000;
    double perEntity = 0;
    for (auto _ : state) {
        size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        auto world = std::make_unique<World>();
        world->spawnMany(n, Position{}, Velocity{});
        size_t after = mallinfo2().uordblks + mallinfo2().hblkhd;
        perEntity = double(after - before) / double(n);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_entity"] = perEntity;
    state.counters["component_bytes"] = double(sizeof(Position) + sizeof(Velocity));
    // At most one and a half times the components' bytes, plus 16.
    state.counters["aim_bytes_per_entity"] = 1.5 * double(sizeof(Position) + sizeof(Velocity)) + 16;
}
BENCHMARK(MemoryPerEntityWithTwoComponents)->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference for updating: the two systems' loops over the stores'
// packed arrays, without the world around them.
void handWrittenUpdate(Position* p, const Velocity* v, Data* d, size_t n) {
    for (size_t i = 0; i < n; ++i) move(p[i], v[i]);
    for (size_t i = 0; i < n; ++i) step(d[i]);
}

void UpdateWithTwoSystems(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto world = populated(n, true);
    world->addSystem("movement", SystemStage::update, movement);
    world->addSystem("data", SystemStage::update, data);
    for (auto _ : state) world->update(dt);
    Position* p = world->store<Position>().values();
    const Velocity* v = world->store<Velocity>().values();
    Data* d = world->store<Data>().values();
    // Small worlds are timed over many calls, so the clock's resolution does not count.
    const int64_t calls = std::max<int64_t>(1, 1000000 / n);
    setRatio(state,
             alternatingRatio(
                 9, [&] { return bench::secondsFor([&] { for (int64_t c = 0; c < calls; ++c) world->update(dt); }); },
                 [&] {
                     return bench::secondsFor([&] {
                         for (int64_t c = 0; c < calls; ++c) {
                             handWrittenUpdate(p, v, d, size_t(n));
                             benchmark::ClobberMemory();
                         }
                     });
                 }),
             1.1);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(UpdateWithTwoSystems)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Seven systems over three kinds of entity: two, three and six components.
void UpdateWithSevenSystemsOverMixedComponents(benchmark::State& state) {
    const int64_t n = state.range(0);
    World world;
    for (int64_t i = 0; i < n; ++i) {
        Entity e = world.spawn();
        world.add(Position{}, e);
        world.add(Velocity{}, e);
        if (i % 3 >= 1) world.add(Data{}, e);
        if (i % 3 == 2) {
            world.add(Health{}, e);
            world.add(Damage{}, e);
            world.add(Sprite{}, e);
        }
    }
    world.addSystem("movement", SystemStage::update, movement);
    world.addSystem("data", SystemStage::update, data);
    world.addSystem("more", SystemStage::update, [](World& w) {
        w.queryMutating<Data, Position>([](Entity, Data& d, Position& p) {
            if ((d.thingy % 10) == 0) p.x += 1;
        });
    });
    world.addSystem("health", SystemStage::update, [](World& w) {
        w.queryMutating<Health>([](Entity, Health& h) {
            if (h.hp <= 0 && h.hp > -100) h.hp = -100;
            else if (h.hp > h.maxHp) h.hp = h.maxHp;
        });
    });
    world.addSystem("damage", SystemStage::update, [](World& w) {
        w.queryMutating<Health, Damage>([](Entity, Health& h, Damage& d) {
            int total = d.atk - d.def;
            if (h.hp > 0 && total > 0) h.hp = std::max(h.hp - total, 0);
        });
    });
    world.addSystem("sprite", SystemStage::update, [](World& w) {
        w.queryMutating<Sprite, Health>([](Entity, Sprite& s, const Health& h) {
            s.character = h.hp > 0 ? '@' : (h.hp == 0 ? '_' : '#');
        });
    });
    world.addSystem("render", SystemStage::renderPrep, [](World& w) {
        int64_t drawn = 0;
        w.query<Position, Sprite>([&](Entity, const Position& p, const Sprite& s) {
            drawn += int64_t(p.x) + s.character;
        });
        benchmark::DoNotOptimize(drawn);
    });
    for (auto _ : state) world.update(dt);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(UpdateWithSevenSystemsOverMixedComponents)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void QueryOneType(benchmark::State& state) {
    auto world = populated(state.range(0), false);
    for (auto _ : state) {
        float sum = 0;
        world->query<Position>([&](Entity, const Position& p) { sum += p.x; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(QueryOneType)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The second store is sparse: every other entity has Data, so the walk is
// driven by Data's list and Position is looked up through the sparse index.
void QueryTwoTypesDrivenByTheSmallerStore(benchmark::State& state) {
    auto world = populated(state.range(0), false);
    int64_t i = 0;
    for (Entity e : world->entities())
        if (i++ % 2 == 0) world->add(Data{}, e);
    for (auto _ : state) {
        int64_t sum = 0;
        world->query<Position, Data>([&](Entity, const Position&, const Data& d) { sum += d.thingy; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) / 2);
}
BENCHMARK(QueryTwoTypesDrivenByTheSmallerStore)->Arg(1000000)->Unit(benchmark::kMillisecond);

void SpawnAndDespawn(benchmark::State& state) {
    const int64_t n = state.range(0);
    World world;
    std::vector<Entity> es(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) es[size_t(i)] = world.spawn(Position{}, Velocity{});
        for (int64_t i = 0; i < n; ++i) world.despawn(es[size_t(i)]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(SpawnAndDespawn)->Arg(100000)->Unit(benchmark::kMillisecond);

void AddAndRemoveComponent(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto world = populated(n, false);
    std::vector<Entity> es = world->entities();
    for (auto _ : state) {
        for (Entity e : es) world->add(Data{}, e);
        for (Entity e : es) world->remove<Data>(e);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(AddAndRemoveComponent)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
