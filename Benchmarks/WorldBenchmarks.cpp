// The world's hot paths in the shape of the public ECS benchmarks: creating
// entities with two components, updating them with two systems, seven systems
// over mixed components, and the churn of spawning, despawning, adding and
// removing. Single thread. The "aim" counters are the published figures of a
// well-known sparse-set ECS for the same scenes, in milliseconds.
#include "EngineScene/World.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace quarn;

struct Position {
    float x = 0, y = 0;
};
struct Velocity {
    float dx = 1, dy = 1;
};
struct Data {
    int thingy = 0;
    double dingy = 0;
    bool mingy = false;
    uint32_t seed = 340383;
    uint32_t numgy = 0;
};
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

void movement(World& w) {
    w.queryMutating<Position, Velocity>([](Entity, Position& p, Velocity& v) {
        p.x += v.dx * dt;
        p.y += v.dy * dt;
    });
}

void data(World& w) {
    w.queryMutating<Data>([](Entity, Data& d) {
        d.thingy = (d.thingy + 1) % 1000000;
        d.dingy += 0.0001 * double(dt);
        d.mingy = !d.mingy;
        d.seed = d.seed * 1103515245u + 12345u;
        d.numgy = d.seed;
    });
}

std::unique_ptr<World> populated(int64_t n, bool withData) {
    auto world = std::make_unique<World>();
    for (int64_t i = 0; i < n; ++i) {
        Entity e = world->spawn();
        world->add(Position{}, e);
        world->add(Velocity{}, e);
        if (withData) world->add(Data{}, e);
    }
    return world;
}

void setAim(benchmark::State& state, double aimMilliseconds) { state.counters["aim_ms"] = aimMilliseconds; }

void CreateEntitiesWithTwoComponents(benchmark::State& state) {
    const int64_t n = state.range(0);
    for (auto _ : state) {
        auto world = std::make_unique<World>();
        for (int64_t i = 0; i < n; ++i) {
            Entity e = world->spawn();
            world->add(Position{}, e);
            world->add(Velocity{}, e);
        }
        benchmark::DoNotOptimize(world->entityCount());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    if (n == 1000000) setAim(state, 66);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(CreateEntitiesWithTwoComponents)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void UpdateWithTwoSystems(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto world = populated(n, true);
    world->addSystem("movement", SystemStage::update, movement);
    world->addSystem("data", SystemStage::update, data);
    for (auto _ : state) world->update(dt);
    if (n == 1000000) setAim(state, 12);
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
