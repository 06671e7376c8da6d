// The world script nodes, each beside a plain reference in the same run:
// "world.findByName" over 10,000 named entities beside a hand-written scan
// of the Name store; "component.set" of a float beside World::setField;
// "transform.setPosition" beside World::modify<Transform>; "physics.raycast"
// beside PhysicsWorld::raycast of the same ray; and one frame of a running
// "tween.transform" beside a hand-written slerp and lerp of the same
// transform. Each "ratio" counter is ours over the reference, the median of
// rounds timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineAssets/VisualScript/VisualScriptWorldNodes.h"
#include "EngineAssets/Animation/Easing.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace quarn;

namespace {

// The event chain reaches this node through "in", and asking for input 1 is what makes the runtime
// evaluate the node linked to "value". A node without exec pins, such as the find node, runs only
// because this sink asks for its result.
VisualScriptFlow worldSinkRun(VisualScriptNodeContext& context) {
    // Position 0 is the exec input "in"; reading the value pin pulls the node under test.
    VisualScriptValue value = context.inputAt(1);
    // Marks the value as used, so the optimiser cannot drop the pull.
    benchmark::DoNotOptimize(value);
    return VisualScriptFlow::next();
}

// Every WorldBench constructor calls this, and the static flag makes all calls after the first
// return at once, so the types and the sink are registered a single time however many worlds are
// built.
void registerWorldBenchNodes() {
    static bool done = false;
    if (done) return;
    done = true;
    ComponentRegistry::registerTypes<Transform, Name, PointLight>();
    // Only the data pin is listed here. The exec input "in" comes ahead of it, which is why
    // worldSinkRun reads position 1. The graph in findWorld() links to "k.value", so the pin's
    // name must stay in step with that text.
    VisualScriptNodes::registerNode(std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"bench.sink", "bench.sink", "Bench", ""}, VisualScriptNodeKind::action,
        std::vector<VisualScriptConfigKey>{}, std::nullopt, std::vector<VisualScriptPin>{VisualScriptPin{.name = "value"}},
        std::vector<VisualScriptPin>{}, worldSinkRun));
}

// The rounds receive ours first and the reference second, so a result of 1.5 means the script path
// took one and a half times as long as the plain one in the median round.
template <class Ours, class Base> double worldRatio(Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(15), 1, ours, base).medianRatio();
}

/// A world running one graph from "start" on one scripted entity.
struct WorldBench {
    // Members are destroyed in reverse order, so the world, declared first, outlives the host and
    // runtime pointers below it.
    World world;
    std::shared_ptr<VisualScriptHost> host = std::make_shared<VisualScriptHost>();
    std::shared_ptr<VisualScriptRuntime> runtime;
    // The one scripted entity. The hand-written writes address it directly, so both sides of a
    // ratio work on the same components.
    Entity self;

    // The text is the graph as JSON. Node types are registered before it is parsed, because the
    // graph may name "bench.sink", and the spawned VisualScript refers to the graph by the same
    // key, "bench", that setGraph used.
    explicit WorldBench(const std::string& text) {
        registerWorldBenchNodes();
        // An empty log function keeps script output out of the timings.
        host->log = [](const std::string&) {};
        runtime = addVisualScripts(world, host);
        runtime->setGraph("bench", VisualScriptGraph::fromFileData(text));
        // Transform and PointLight are present because the transform and component.set nodes write
        // to them.
        self = world.spawn(VisualScript{"bench", true, {}}, Transform(), PointLight());
        // Nothing here advances a clock, so each update sees this same fixed step of a sixtieth of
        // a second.
        world.time.delta = 1.0f / 60;
    }
    // Each builder below runs this one update before it hands out its world, so that first update
    // is not part of the measured work of the world's users.
    void begin() { runtime->update(); }
    // Takes the first entry of the map, which must not be empty. With one scripted entity per
    // world, the first entry is the only one wanted.
    VisualScriptInstance& instance() { return *runtime->instances.begin()->second; }
    // Raises the event again on the existing instance, so each call runs the whole chain behind
    // the event.start node once more.
    void start() { runtime->raise("start", instance()); }
};

// MARK: Find by name

constexpr int namedCount = 10000;

// Built on first use and kept until the program ends, so the script and the plain scan search the
// same store. The wanted name is the last one spawned, namedCount - 1 = 9999; changing namedCount
// means changing the literal here and in plainFind() too.
WorldBench& findWorld() {
    static const std::unique_ptr<WorldBench> w = [] {
        auto made = std::make_unique<WorldBench>(R"({"nodes": [{"id": "s", "type": "event.start"}, {"id": "k", "type": "bench.sink"},
            {"id": "f", "type": "world.findByName", "inputs": {"name": "Crate 9999"}}],
            "links": [{"from": "s.out", "to": "k.in"}, {"from": "f.entity", "to": "k.value"}]})");
        for (int i = 0; i < namedCount; ++i) made->world.spawn(Name("Crate " + std::to_string(i)));
        made->begin();
        return made;
    }();
    return *w;
}

void scriptFind() { findWorld().start(); }

// The query callback has no way to stop early, so all 10,000 entities are visited. Once a match is
// stored, the test against Entity::invalid fails first and spares the string comparison, and the
// first match is the one kept.
void plainFind() {
    World& world = findWorld().world;
    const std::string wanted = "Crate 9999";
    Entity found = Entity::invalid;
    world.query<Name>([&](Entity e, const Name& n) {
        if (found == Entity::invalid && n.value == wanted) found = e;
    });
    benchmark::DoNotOptimize(found);
}

void BM_FindByName(benchmark::State& state) {
    for (auto _ : state) scriptFind();
    state.counters["ratio"] = worldRatio(scriptFind, plainFind);
    // A constant shown beside the measured ratio for the reader; nothing in this code compares the
    // two.
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_FindByName)->Unit(benchmark::kMicrosecond);

void BM_FindByName_NameStoreScan(benchmark::State& state) {
    for (auto _ : state) plainFind();
}
BENCHMARK(BM_FindByName_NameStoreScan)->Unit(benchmark::kMicrosecond);

// MARK: Component and transform writes

constexpr int writeCount = 200;

// The argument is the JSON of one node with "@" in place of its id. It must contain one, since
// replace() throws when find() returns npos, and only the first is replaced. The result links
// s.out to w0.in, w0.out to w1.in and so on up to w199, so one start event performs 200 writes.
std::string chainOf(const std::string& node) {
    std::string nodes = R"({"id": "s", "type": "event.start"})", links;
    std::string previous = "s";
    for (int i = 0; i < writeCount; ++i) {
        const std::string id = "w" + std::to_string(i);
        nodes += ", " + std::string(node).replace(node.find("@"), 1, id);
        // The first link gets no leading comma because the list is still empty. The node list
        // needs no such test, as it already holds the start event.
        links += std::string(links.empty() ? "" : ", ") + R"({"from": ")" + previous + R"(.out", "to": ")" + id + R"(.in"})";
        previous = id;
    }
    return R"({"nodes": [)" + nodes + R"(], "links": [)" + links + "]}";
}

WorldBench& setFieldWorld() {
    static const std::unique_ptr<WorldBench> w = [] {
        auto made = std::make_unique<WorldBench>(chainOf(R"({"id": "@", "type": "component.set", "config": {"component": "PointLight",
            "field": "intensity"}, "inputs": {"value": 3.5}})"));
        made->begin();
        return made;
    }();
    return *w;
}

void scriptSetField() { setFieldWorld().start(); }

// Entity, field, value and number of writes repeat those of the graph in setFieldWorld(); a change
// to one side must be made to the other for the ratio to keep its meaning.
void plainSetField() {
    WorldBench& w = setFieldWorld();
    for (int i = 0; i < writeCount; ++i) w.world.setField("intensity", "PointLight", w.self, FieldValue(3.5));
}

void BM_ComponentSetFloat(benchmark::State& state) {
    for (auto _ : state) scriptSetField();
    state.counters["ratio"] = worldRatio(scriptSetField, plainSetField);
    state.counters["aim_ratio"] = 2;
    // One iteration makes 200 writes, so the reported item rate is per write and not per chain.
    state.SetItemsProcessed(int64_t(state.iterations()) * writeCount);
}
BENCHMARK(BM_ComponentSetFloat)->Unit(benchmark::kMicrosecond);

WorldBench& positionWorld() {
    static const std::unique_ptr<WorldBench> w = [] {
        auto made = std::make_unique<WorldBench>(chainOf(R"({"id": "@", "type": "transform.setPosition", "inputs": {"position": [1, 2, 3]}})"));
        made->begin();
        return made;
    }();
    return *w;
}

void scriptSetPosition() { positionWorld().start(); }

void plainSetPosition() {
    WorldBench& w = positionWorld();
    for (int i = 0; i < writeCount; ++i) w.world.modify<Transform>(w.self, [](Transform& t) { t.position = vec3(1, 2, 3); });
}

void BM_TransformSetPosition(benchmark::State& state) {
    for (auto _ : state) scriptSetPosition();
    state.counters["ratio"] = worldRatio(scriptSetPosition, plainSetPosition);
    state.SetItemsProcessed(int64_t(state.iterations()) * writeCount);
}
BENCHMARK(BM_TransformSetPosition)->Unit(benchmark::kMicrosecond);

// MARK: Ray casts

constexpr int castCount = 100;

struct RayBench {
    // Declared before the bench so that it is destroyed after it: the bench's host keeps a plain
    // pointer to this world.
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
    std::unique_ptr<WorldBench> bench;

    RayBench() {
        std::string nodes = R"({"id": "s", "type": "event.start"})", links;
        std::string previous = "s";
        for (int i = 0; i < castCount; ++i) {
            const std::string id = "r" + std::to_string(i);
            // Only the origin is given, so direction and length come from the node's own defaults.
            // plainCasts() spells out its ray as (0, 0, -1) over 100.
            nodes += R"(, {"id": ")" + id + R"(", "type": "physics.raycast", "inputs": {"origin": [0, 0, 0]}})";
            links += std::string(links.empty() ? "" : ", ") + R"({"from": ")" + previous + R"(.out", "to": ")" + id +
                     R"(.in"})";
            previous = id;
        }
        bench = std::make_unique<WorldBench>(R"({"nodes": [)" + nodes + R"(], "links": [)" + links + "]}");
        // A field of boxes ahead of the ray, as a level holds.
        for (int x = -10; x < 10; ++x)
            for (int z = 1; z < 20; ++z) {
                // This makes 20 by 19, or 380, static boxes, with x from -30 to 27 and z from -3
                // to -57 in steps of 3. The column at x = 0 lies on the ray, and its nearest box
                // is centred at (0, 0, -3).
                BodyDescriptor box;
                box.motion = MotionType::staticBody;
                box.pose.position = vec3(float(x) * 3, 0, -float(z) * 3);
                box.shape = ColliderShape::box(vec3(0.5f));
                physics->addBody(box);
            }
        // Steps once after all bodies are added, before either side casts a ray.
        physics->step(physics->fixedTimestep);
        PhysicsWorld* raw = physics.get();
        // The hook is set before begin(), so the first update already finds a physics world. The
        // captured pointer owns nothing.
        bench->host->physics = [raw] { return raw; };
        bench->begin();
    }
};

RayBench& rayWorld() {
    static RayBench w;
    return w;
}

void scriptCasts() { rayWorld().bench->start(); }

void plainCasts() {
    const PhysicsWorld& physics = *rayWorld().physics;
    for (int i = 0; i < castCount; ++i) {
        QueryFilter filter;
        benchmark::DoNotOptimize(physics.raycast(Ray{vec3(0, 0, 0), vec3(0, 0, -1)}, 100, filter));
    }
}

void BM_PhysicsRaycast(benchmark::State& state) {
    for (auto _ : state) scriptCasts();
    state.counters["ratio"] = worldRatio(scriptCasts, plainCasts);
    state.counters["aim_ratio"] = 1.5;
    state.SetItemsProcessed(int64_t(state.iterations()) * castCount);
}
BENCHMARK(BM_PhysicsRaycast)->Unit(benchmark::kMicrosecond);

void BM_PhysicsRaycast_Direct(benchmark::State& state) {
    for (auto _ : state) plainCasts();
    state.SetItemsProcessed(int64_t(state.iterations()) * castCount);
}
BENCHMARK(BM_PhysicsRaycast_Direct)->Unit(benchmark::kMicrosecond);

// MARK: Tweens

constexpr int tweenCount = 200;

// The same chain as chainOf() builds, with tween nodes. At a sixtieth per update, a duration of
// 1e9 takes about 6e10 updates, so no tween finishes while it is being measured.
WorldBench& tweenWorld() {
    static const std::unique_ptr<WorldBench> w = [] {
        std::string nodes = R"({"id": "s", "type": "event.start"})", links;
        std::string previous = "s";
        for (int i = 0; i < tweenCount; ++i) {
            const std::string id = "t" + std::to_string(i);
            nodes += R"(, {"id": ")" + id + R"(", "type": "tween.transform", "config": {"property": "rotation"},
                "inputs": {"to": [0, 90, 0], "duration": 1e9}})";
            links += std::string(links.empty() ? "" : ", ") + R"({"from": ")" + previous + R"(.out", "to": ")" + id +
                     R"(.in"})";
            previous = id;
        }
        auto made = std::make_unique<WorldBench>(R"({"nodes": [)" + nodes + R"(], "links": [)" + links + "]}");
        made->begin();
        return made;
    }();
    return *w;
}

// One call is one frame of the runtime. It raises no event, so it relies on begin() having set the
// tweens going.
void scriptTweens() { tweenWorld().runtime->update(); }

void plainTweens() {
    // The same per-frame work written by hand: advance, ease, slerp, store.
    WorldBench& w = tweenWorld();
    // Static, so progress carries over from one call to the next, as it does for a running tween.
    static float elapsed = 0;
    const Quat from = Quat::identity, to = Quat::fromEulerDegrees(vec3(0, 90, 0));
    for (int i = 0; i < tweenCount; ++i) {
        elapsed += 1.0f / 60;
        // The division turns elapsed time into a fraction of the duration, and min() holds it at
        // 1, so the easing never gets an input past the end.
        const float k = Easing(Easing::cubicInOut)(std::min(elapsed / 1e9f, 1.0f));
        w.world.modifyInPlace<Transform>(w.self, [&](Transform& t) { t.rotation = Quat::slerp(from, to, k); });
    }
}

void BM_TweenFrame(benchmark::State& state) {
    for (auto _ : state) scriptTweens();
    state.counters["ratio"] = worldRatio(scriptTweens, plainTweens);
    state.counters["aim_ratio"] = 2;
    state.SetItemsProcessed(int64_t(state.iterations()) * tweenCount);
}
BENCHMARK(BM_TweenFrame)->Unit(benchmark::kMicrosecond);

void BM_TweenFrame_HandWritten(benchmark::State& state) {
    for (auto _ : state) plainTweens();
    state.SetItemsProcessed(int64_t(state.iterations()) * tweenCount);
}
BENCHMARK(BM_TweenFrame_HandWritten)->Unit(benchmark::kMicrosecond);

} // namespace
