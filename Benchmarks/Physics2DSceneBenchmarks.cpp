// The scene side of 2D physics, each beside a reference in the same run,
// rounds alternated (which side goes first too) and the minimum of the
// rounds kept per side:
// - one fixed step of a world of 5,000 resting boxes through the four 2D
//   systems, beside `step` alone on the same physics world;
// - `syncFromWorld` of that unchanged scene beside a plain loop that reads the
//   same (Collider2D, RigidBody2D, Transform) triples and compares them with
//   copies;
// - a 100-link revolute chain stepped 500 times beside Box2D 2.4.1's chain of
//   the same links, three fresh pairs, each in alternating rounds of 5 steps
//   a side ("ratio" per step, from each side's least time per stretch of the
//   swing; the label holds our chain's state hash, and whether 8 job threads
//   reach it);
// - `drawDebug` with every option for 5,000 fixtures beside a plain loop
//   putting the same number of lines into the same DebugDraw.
#include "BriefRun.h"
#include "EnginePhysicsTests/Physics2D/World2DScenes.h"
#include "Support/SideBySide.h"
#include "EngineGraphics/DebugDraw.h"
#include "EnginePhysics/Physics2D/Physics2DSystems.h"
#include "EnginePhysics/Physics2D/PhysicsWorld2D.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/World.h"

#include <box2d/box2d.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace quarn;

namespace {

constexpr float sceneStep = 1.0f / 60.0f;

int restingCount() { return bench::briefRun() ? 200 : 5000; }

/// Rows of boxes, each row on its own floor, settled until asleep.
struct RestingScene {
    World world;
    std::shared_ptr<PhysicsWorld2D> physics = std::make_shared<PhysicsWorld2D>();

    RestingScene() {
        physics->jobs = std::make_shared<JobSystem>(1);
        addPhysics2D(world, physics);
        const int perRow = 100, count = restingCount();
        const int rows = (count + perRow - 1) / perRow;
        Collider2D box;
        box.shape = ColliderShape2D::box({0.4f, 0.4f});
        Collider2D floor;
        floor.shape = ColliderShape2D::box({float(perRow), 0.5f});
        RigidBody2D dynamic;
        for (int r = 0; r < rows; ++r) {
            const float y = float(r) * 4;
            world.spawn(Transform({float(perRow), y - 0.5f, 0}), floor);
            for (int k = 0; k < perRow && r * perRow + k < count; ++k)
                world.spawn(Transform({float(2 * k) + 1, y + 0.4f, 0}), box, dynamic);
        }
        for (int k = 0; k < 300 && physics->awakeBodyCount() > 0; ++k) world.update(sceneStep);
        world.update(sceneStep);
    }
};

/// Each side's least seconds per call over `rounds` rounds of `repeats`
/// calls, the side that goes first swapped every round.
template <class Ours, class Reference>
bench::LeastTimes bestOfRounds(int rounds, int repeats, Ours&& ours, Reference&& reference) {
    bench::LeastTimes best;
    for (int r = 0; r < rounds; ++r) bench::swappedRound(best, r, repeats, ours, reference);
    return best;
}

void report(benchmark::State& state, const bench::LeastTimes& best, double aim) {
    state.counters["ours_us"] = best.first * 1e6;
    state.counters["reference_us"] = best.second * 1e6;
    state.counters["ratio"] = best.first / best.second;
    state.counters["aim_ratio"] = aim;
}

void BM_Physics2DSceneFixedStep(benchmark::State& state) {
    RestingScene scene;
    bench::LeastTimes best;
    for (auto _ : state)
        best = bestOfRounds(bench::briefOr(20), bench::briefOr(5), [&] { scene.world.update(sceneStep); },
                            [&] { scene.physics->step(sceneStep); });
    report(state, best, 1.3);
}
BENCHMARK(BM_Physics2DSceneFixedStep)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Physics2DSceneSyncUnchanged(benchmark::State& state) {
    RestingScene scene;
    World& world = scene.world;
    // The reference's copies, taken once.
    std::vector<std::tuple<Entity, Collider2D, std::optional<RigidBody2D>, std::optional<Transform>>> copies;
    const ComponentStore<Collider2D>* store = world.existingStore<Collider2D>();
    for (size_t i = 0; i < store->entities().size(); ++i) {
        const Entity e = store->entities()[i];
        copies.emplace_back(e, store->values()[i], world.get<RigidBody2D>(e), world.get<Transform>(e));
    }
    bench::LeastTimes best;
    int64_t differing = 0;
    auto compareWithCopies = [&] {
        const ComponentStore<Collider2D>* colliders = world.existingStore<Collider2D>();
        const Collider2D* values = colliders->values();
        const EntityList entities = colliders->entities();
        for (size_t i = 0; i < entities.size(); ++i) {
            const auto& [e, c, rb, t] = copies[i];
            const RigidBody2D* rigid = world.find<RigidBody2D>(entities[i]);
            const Transform* transform = world.find<Transform>(entities[i]);
            differing += !(values[i] == c) + (rigid && !(*rigid == *rb)) + (transform && !(*transform == *t));
        }
    };
    for (auto _ : state)
        best = bestOfRounds(bench::briefOr(20), bench::briefOr(50),
                            [&] { scene.physics->syncFromWorld(world, sceneStep); }, compareWithCopies);
    benchmark::DoNotOptimize(differing);
    report(state, best, 2.0);
}
BENCHMARK(BM_Physics2DSceneSyncUnchanged)->Unit(benchmark::kMillisecond)->Iterations(1);

int chainLinks() { return bench::briefRun() ? 10 : 100; }
int chainSteps() { return bench::briefRun() ? 5 : 500; }
/// Steps a side takes in one round: short, so a busy machine slows both
/// sides of a round alike rather than one side's whole run.
int chainRoundSteps() { return bench::briefRun() ? 1 : 5; }

struct OurChain {
    PhysicsWorld2D w;
    explicit OurChain(int64_t threads) {
        w.jobs = std::make_shared<JobSystem>(threads);
        std::optional<Body2DID> previous;
        for (int i = 0; i < chainLinks(); ++i) {
            BodyDescriptor2D d;
            d.pose = Pose2D({0.5f + float(i), 25}, Rot2::identity);
            d.shape = ColliderShape2D::box({0.5f, 0.125f});
            d.material.density = 20;
            d.material.friction = 0.2f;
            const Body2DID link = w.addBody(d);
            Joint2DDescriptor j;
            j.bodyA = link;
            j.bodyB = previous;
            j.anchor = {float(i), 25};
            w.addJoint(j);
            previous = link;
        }
    }
    void step() { w.step(sceneStep); }
    uint64_t hash() const { return world2dScenes::stateHash(w); }
};

struct PeerChain {
    b2World world{b2Vec2(0, -9.81f)};
    PeerChain() {
        b2BodyDef groundDef;
        b2Body* ground = world.CreateBody(&groundDef);
        b2Body* previous = ground;
        b2PolygonShape shape;
        shape.SetAsBox(0.5f, 0.125f);
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.density = 20;
        fixture.friction = 0.2f;
        for (int i = 0; i < chainLinks(); ++i) {
            b2BodyDef bd;
            bd.type = b2_dynamicBody;
            bd.position.Set(0.5f + float(i), 25);
            b2Body* body = world.CreateBody(&bd);
            body->CreateFixture(&fixture);
            b2RevoluteJointDef jd;
            jd.collideConnected = false;
            jd.Initialize(previous, body, b2Vec2(float(i), 25));
            world.CreateJoint(&jd);
            previous = body;
        }
    }
    void step() { world.Step(sceneStep, 8, 3); }
};

std::string hex(uint64_t h) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

void BM_Physics2DRevoluteChain(benchmark::State& state) {
    // Each fresh pair of chains runs its steps in alternating short rounds,
    // the same stretch of the swing on both sides in each round.
    bench::AlternatingRounds timed;
    uint64_t hash = 0;
    const int pairs = bench::briefOr(3);
    const double load = bench::loadAverage();
    for (auto _ : state)
        for (int r = 0; r < pairs; ++r) {
            OurChain ours(1);
            PeerChain peer;
            for (int done = 0; done < chainSteps(); done += chainRoundSteps())
                timed.round(chainRoundSteps(), [&] { ours.step(); }, [&] { peer.step(); });
            hash = ours.hash();
        }
    // A step's cost changes along the swing, and not alike on the two sides,
    // so the rounds' ratios are not one figure. Per stretch of the swing each
    // side keeps its least time over the pairs, as the best of whole runs
    // did, but a stall now costs one stretch of one pair, not a whole run.
    const size_t stretches = timed.ratios.size() / size_t(pairs);
    double ours = 0, reference = 0;
    std::vector<double> stretchRatios;
    for (size_t p = 0; p < stretches; ++p) {
        double a = 1e30, b = 1e30;
        for (int r = 0; r < pairs; ++r) {
            a = std::min(a, timed.first[size_t(r) * stretches + p]);
            b = std::min(b, timed.second[size_t(r) * stretches + p]);
        }
        stretchRatios.push_back(a / b);
        ours += a;
        reference += b;
    }
    OurChain eight(8);
    for (int k = 0; k < chainSteps(); ++k) eight.step();
    state.counters["ours_us"] = ours / double(stretches) * 1e6;
    state.counters["reference_us"] = reference / double(stretches) * 1e6;
    state.counters["ratio"] = ours / reference;
    state.counters["stretch_ratio_min"] = *std::min_element(stretchRatios.begin(), stretchRatios.end());
    state.counters["stretch_ratio_max"] = *std::max_element(stretchRatios.begin(), stretchRatios.end());
    state.counters["aim_ratio"] = 1.0;
    state.counters["load"] = load;
    state.SetLabel("chain " + hex(hash) + (eight.hash() == hash ? " (= 8 threads)" : " (8 threads differ)"));
}
BENCHMARK(BM_Physics2DRevoluteChain)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Physics2DDebugDraw(benchmark::State& state) {
    RestingScene scene;
    const PhysicsWorld::DebugColors colors;
    DebugDraw into;
    scene.physics->drawDebug(into, PhysicsDebugOptions::all, 0, colors);
    const int64_t lines = into.segmentCount();
    into.removeAll();
    bench::LeastTimes best;
    const DebugDraw::Style style{1.2f, false, DebugDepth::tested};
    auto plainLines = [&] {
        into.removeAll();
        for (int64_t i = 0; i < lines; ++i) into.line({float(i), 0, 0}, {float(i), 1, 0}, {1, 1, 1, 1}, style, 0);
    };
    for (auto _ : state)
        best = bestOfRounds(bench::briefOr(20), bench::briefOr(5), [&] {
            into.removeAll();
            scene.physics->drawDebug(into, PhysicsDebugOptions::all, 0, colors);
        }, plainLines);
    state.counters["lines"] = double(lines);
    report(state, best, 2.0);
}
BENCHMARK(BM_Physics2DDebugDraw)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

