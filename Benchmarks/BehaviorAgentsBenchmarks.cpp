// Agents that sense and move, each beside a plain baseline in the same run:
// a sight test with line of sight beside one bare ray query of the same ray,
// and one frame of 500 moving agents on a baked 128 × 128 grid (ticks,
// preferred velocities along paths and moves; no crowd) beside a plain loop
// moving 500 transforms straight at the same speeds. Each "ratio" counter is
// ours over its baseline, the median of rounds timed alternately. The frame
// benchmark also counts path plans and the point queries of flee searches.
#include "BriefRun.h"
#include "StageTimes.h"
#include "Support/SideBySide.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineRendering/Navigation/NavigationGrid.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace quarn;

namespace {

using K = BehaviorNodeKind;

std::shared_ptr<const CompiledBehaviorTree> benchTree(BehaviorNode node) {
    BehaviorTree tree;
    tree.root = node.id;
    tree.nodes = {std::move(node)};
    return std::make_shared<const CompiledBehaviorTree>(std::move(tree));
}

BodyDescriptor staticBox(vec3 center, vec3 half, std::optional<Entity> owner = std::nullopt) {
    BodyDescriptor d;
    d.motion = MotionType::staticBody;
    d.pose = Pose(center, Quat::identity);
    d.shape = ColliderShape::box(half);
    d.entity = owner;
    return d;
}

// MARK: Sight

// An agent looking at a target 20 m away past three boxes beside the ray
// and through the target's own collider.
struct SightScene {
    World world;
    PhysicsWorld physics;
    Entity agent, target;
    BehaviorTreeState state;
    std::shared_ptr<const CompiledBehaviorTree> tree =
        benchTree({"see", K::canSeeTarget, "", {}, {{"range", 30}, {"fov", 120}}});

    SightScene() {
        agent = world.spawn(Transform(vec3()));
        target = world.spawn(Transform(vec3(0, 0, -20)));
        state.blackboard["target"] = BehaviorValue::EntityValue{target};
        physics.addBody(staticBox({0, -0.5f, -10}, {20, 0.5f, 20}));
        for (int i = 0; i < 3; ++i) physics.addBody(staticBox({2.5f, 1, -4.0f - 5 * float(i)}, {1, 1, 1}, world.spawn()));
        physics.addBody(staticBox({0, 1, -20}, {0.4f, 0.9f, 0.4f}, target));
    }
    // The system makes one ticker per agent per update, not per sight test.
    std::unique_ptr<BehaviorTicker> ticker;
    void see() {
        if (!ticker) {
            ticker = std::make_unique<BehaviorTicker>(world, agent, tree, BehaviorTreeRunner(), state);
            ticker->physics = &physics;
        }
        benchmark::DoNotOptimize(ticker->canSee(0));
    }
    void ray() {
        benchmark::DoNotOptimize(physics.raycastAll(Ray(vec3(0, 1, 0), vec3(0, 0, -1)), 20, QueryFilter{}));
    }
};

SightScene& sight() {
    static SightScene s;
    return s;
}

void BM_CanSee(benchmark::State& state) {
    SightScene& s = sight();
    for (auto _ : state) s.see();
    // Both sides in one benchmark, round by round: timed as two benchmarks,
    // a busy machine slows one and not the other and swings the ratio.
    const double load = bench::loadAverage();
    const bench::AlternatingRounds timed =
        bench::alternatingRounds(bench::briefOr(31), 2000, [&] { s.see(); }, [&] { s.ray(); });
    bench::ratioCounters(state, timed, "see_ms", "ray_ms", 1.3);
    state.counters["load"] = load;
}
BENCHMARK(BM_CanSee);

void BM_CanSee_BareRay(benchmark::State& state) {
    SightScene& s = sight();
    for (auto _ : state) s.ray();
}
BENCHMARK(BM_CanSee_BareRay);

// MARK: Moving agents

constexpr int movingAgents = 500;

// Counts the plans and the nearest-point queries the agents make.
struct CountingSurface final : NavigationSurface {
    const NavigationGrid& grid;
    mutable int64_t plans = 0;
    mutable int64_t nearest = 0;
    explicit CountingSurface(const NavigationGrid& grid) : grid(grid) {}
    float resolution() const override { return grid.resolution(); }
    std::optional<NavigationPath> navigationPath(vec3 from, vec3 to, bool partial) const override {
        ++plans;
        return grid.navigationPath(from, to, partial);
    }
    std::optional<vec3> nearestWalkablePoint(vec3 point, float maxDistance) const override {
        ++nearest;
        return grid.nearestWalkablePoint(point, maxDistance);
    }
    bool areConnected(vec3 a, vec3 b) const override { return grid.areConnected(a, b); }
    bool isClear(vec3 a, vec3 b) const override { return grid.isClear(a, b); }
};

struct Crowd {
    PhysicsWorld physics;
    NavigationGrid grid;
    std::unique_ptr<CountingSurface> surface;
    World world;
    std::vector<Entity> entities;
    std::vector<std::shared_ptr<const CompiledBehaviorTree>> trees;
    std::vector<BehaviorTreeState> states;
    // The baseline's own transforms and speeds.
    std::vector<Transform> plain;
    std::vector<vec3> plainGoals;
    std::vector<float> speeds;
    int64_t frames = 0;
    std::vector<int64_t> plansBy;
    int64_t worstFleeQueries = 0;
    int64_t fleeSearches = 0;

    Crowd() {
        physics.addBody(staticBox({64, -0.5f, 64}, {64, 0.5f, 64}));
        for (int i = 0; i < 12; ++i)
            physics.addBody(staticBox({10.0f + 10 * float(i), 1, 64}, {0.5f, 1, 20}));
        NavigationSettings settings;
        settings.cellSize = 1;
        grid = NavigationGrid::bake(physics, AABB({0, -1, 0}, {128, 3, 128}), settings);
        surface = std::make_unique<CountingSurface>(grid);
        const auto patrol = benchTree({"p", K::patrol, "", {},
                                       {{"points", JSONArray{JSONArray{0, 0, 0}, JSONArray{30, 0, 0}, JSONArray{30, 0, 30}}},
                                        {"relative", true}}});
        const auto chase = benchTree({"c", K::chase, "", {}, {{"stopDistance", 1.5}}});
        const auto flee = benchTree({"f", K::flee, "", {}, {{"safeDistance", 1000}}});
        for (int i = 0; i < movingAgents; ++i) {
            const vec3 at(2 + float(i % 25) * 5, 0, 2 + float(i / 25) * 6);
            entities.push_back(world.spawn(Transform(at)));
            BehaviorTreeState s;
            s.origin = at;
            const int kind = i % 3;
            trees.push_back(kind == 0 ? patrol : kind == 1 ? chase : flee);
            if (kind != 0) s.blackboard["target"] = BehaviorValue::EntityValue{entities[std::size_t(i - kind)]};
            states.push_back(std::move(s));
            speeds.push_back(2 + float(i % 5) * 0.25f);
            plain.emplace_back(at);
            plainGoals.push_back(at + vec3(30, 0, 30));
        }
        plansBy.assign(states.size(), 0);
    }
    void frame() {
        const float dt = 1.0f / 60;
        for (std::size_t i = 0; i < states.size(); ++i) {
            BehaviorTreeRunner runner;
            runner.speed = speeds[i];
            BehaviorTicker ticker(world, entities[i], trees[i], runner, states[i]);
            ticker.dt = dt;
            ticker.tickTree();
            const bool fleeing = states[i].steering && states[i].steering->away;
            const int64_t before = surface->nearest, plansBefore = surface->plans;
            const vec3 v = ticker.preferredVelocity(dt, states[i].steering ? surface.get() : nullptr);
            plansBy[i] += surface->plans - plansBefore;
            if (fleeing && surface->nearest > before) {
                ++fleeSearches;
                worstFleeQueries = std::max(worstFleeQueries, surface->nearest - before);
            }
            ticker.apply(v, dt, 10, nullptr);
            states[i].clock += dt;
        }
        ++frames;
    }
    void plainFrame() {
        const float dt = 1.0f / 60;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            vec3 d = plainGoals[i] - plain[i].position;
            const float r = std::hypot(d.x, d.z);
            if (r > 0.0001f) plain[i].position += vec3(d.x / r, 0, d.z / r) * std::min(speeds[i], r / dt) * dt;
        }
        benchmark::DoNotOptimize(plain.data());
    }
};

Crowd& crowd() {
    static Crowd c;
    return c;
}

void BM_MoveAgents(benchmark::State& state) {
    Crowd& c = crowd();
    for (auto _ : state) c.frame();
    state.counters["ratio"] =
        bench::alternatingRounds(bench::briefOr(9), 20, [&] { c.frame(); }, [&] { c.plainFrame(); }).medianRatio();
    const double seconds = double(c.frames) / 60;
    // At most one plan per agent per 0.2 s of clock (and the first).
    state.counters["plans_per_agent_per_0.2s"] = double(c.surface->plans) / movingAgents / (seconds / 0.2);
    state.counters["worst_agent_plans_per_0.2s"] =
        double(*std::max_element(c.plansBy.begin(), c.plansBy.end())) / (seconds / 0.2);
    state.counters["worst_flee_point_queries"] = double(c.worstFleeQueries);
    state.counters["flee_searches"] = double(c.fleeSearches);
    state.counters["agents"] = movingAgents;
    if (c.worstFleeQueries > 17) state.SkipWithError("a flee search asked more than 17 nearest points");
}
BENCHMARK(BM_MoveAgents)->Unit(benchmark::kMicrosecond);

void BM_MoveAgents_PlainLoop(benchmark::State& state) {
    Crowd& c = crowd();
    for (auto _ : state) c.plainFrame();
}
BENCHMARK(BM_MoveAgents_PlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace
