// The character script nodes, each beside a plain reference in the same run:
// 100 "physics.materialAt" nodes beside 100 bare PhysicsWorld::materialUnder
// calls of the same ray on the same world, and 100 reads of
// "character.state" beside reading the same controller fields directly.
// Each "ratio" counter is ours over the reference, the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "Engine/VisualScript/VisualScriptEngineNodes.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EnginePhysics/Character/CharacterController.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EnginePhysics/World/PhysicsSurface.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace quarn;

namespace {

// Sets both the length of the script chain and the passes of the plain loops. The two must stay
// equal, or the ratios would compare different amounts of work.
constexpr int characterBenchCalls = 100;

VisualScriptFlow characterSinkRun(VisualScriptNodeContext& context) {
    // Position 0 is the exec input "in"; reading the value pin pulls the node under test.
    VisualScriptValue value = context.inputAt(1);
    benchmark::DoNotOptimize(value);
    // Carries execution on through "out", which the chain links to the next sink; without it the
    // run would end at the first one.
    return VisualScriptFlow::next();
}

// The median keeps one disturbed round from deciding the result, as a mean would not.
template <class Ours, class Base> double characterRatio(Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(15), 1, ours, base).medianRatio();
}

/// A scripted character standing on a floor, its graph run from "start":
/// `make(i)` gives the i-th node of the chain and the pin the sink reads.
struct CharacterBench {
    World world;
    // Declared before host and runtime, so this struct lets go of it after them. The host's
    // callback holds only a raw pointer to it.
    std::shared_ptr<PhysicsWorld> physics = std::make_shared<PhysicsWorld>();
    std::shared_ptr<VisualScriptHost> host = std::make_shared<VisualScriptHost>();
    std::shared_ptr<VisualScriptRuntime> runtime;
    Entity self;

    // Without sinks the nodes under test are the exec chain themselves: s, n0, n1 and on to n99.
    // With sinks the chain is s, k0 to k99, and each sink ki pulls its value from ni, which has no
    // exec link of its own.
    explicit CharacterBench(bool sinks, const std::string& type, const std::string& pin, const std::string& inputs) {
        // A function-local static, so the registrations run for the first CharacterBench only,
        // though two are built.
        static bool registered = [] {
            PhysicsWorld::registerComponents();
            ComponentRegistry::registerTypes<Transform>();
            VisualScriptEngineNodes::registerNodes();
            VisualScriptNodes::registerNode(std::make_shared<VisualScriptNodeDefinition>(
                VisualScriptNodeDefinition::Texts{"bench.characterSink", "bench.characterSink", "Bench", ""},
                VisualScriptNodeKind::action, std::vector<VisualScriptConfigKey>{}, std::nullopt,
                std::vector<VisualScriptPin>{VisualScriptPin{.name = "value"}}, std::vector<VisualScriptPin>{},
                characterSinkRun));
            return true;
        }();
        (void)registered;
        // The list begins with the start node, so each later node can open with a comma. The links
        // begin empty, so their first entry has a leading comma and space too many.
        std::string nodes = R"({"id": "s", "type": "event.start"})", links;
        std::string previous = "s";
        for (int i = 0; i < characterBenchCalls; ++i) {
            const std::string id = "n" + std::to_string(i), sink = "k" + std::to_string(i);
            nodes += R"(, {"id": ")" + id + R"(", "type": ")" + type + R"(", "inputs": {)" + inputs + "}}";
            // The element the exec chain passes through: the sink when there is one, otherwise the
            // node under test.
            const std::string step = sinks ? sink : id;
            if (sinks) {
                nodes += R"(, {"id": ")" + sink + R"(", "type": "bench.characterSink"})";
                // For the first "character.state" node this adds a link from "n0.ground" to
                // "k0.value".
                links += R"(, {"from": ")" + id + "." + pin + R"(", "to": ")" + sink + R"(.value"})";
            }
            // The first pass links "s.out" to "k0.in" or "n0.in"; previous then moves on, so each
            // step hangs from the one before.
            links += R"(, {"from": ")" + previous + R"(.out", "to": ")" + step + R"(.in"})";
            previous = step;
        }
        // An empty callback, so script messages cost no output during the timed runs.
        host->log = [](const std::string&) {};
        PhysicsWorld* raw = physics.get();
        host->physics = [raw] { return raw; };
        runtime = addVisualScripts(world, host);
        // substr(2) cuts the comma and space in front of the first link. It needs at least one
        // link, which holds while characterBenchCalls is above zero. The name "bench" must match
        // the one in the VisualScript component spawned below.
        runtime->setGraph("bench", VisualScriptGraph::fromFileData(R"({"nodes": [)" + nodes + R"(], "links": [)" +
                                                                   links.substr(2) + "]}"));
        world.spawn(Transform({0, -0.5f, 0}), Collider(ColliderShape::box({50, 0.5f, 50})), PhysicsSurface("stone"));
        self = world.spawn(VisualScript{"bench", true, {}}, Transform({0, 0.05f, 0}), CharacterController(),
                           Collider(ColliderShape::box(vec3(0.3f))));
        // The same step length as the physics calls below, so the scripts and the physics agree on
        // the frame time.
        world.time.delta = 1.0f / 60;
        // Ten steps, a sixth of a second, give the character time to settle on the floor before
        // any script or baseline reads its state. Each step syncs the world into physics before
        // moving the characters.
        for (int i = 0; i < 10; ++i) {
            physics->syncFromWorld(world, 1.0f / 60);
            physics->updateCharacters(world, 1.0f / 60);
        }
        runtime->update();
    }
    // Takes the first instance without checking for one. The world spawns a single scripted
    // entity, so the first is the one meant.
    void start() { runtime->raise("start", *runtime->instances.begin()->second); }
};

CharacterBench& materialWorld() {
    // The pin name is empty because it is read only when sinks are used. The point must match the
    // one in plainMaterials, or the two sides would query different places.
    static CharacterBench w(false, "physics.materialAt", "", R"("point": [0, 1, 0])");
    return w;
}

void scriptMaterials() { materialWorld().start(); }

void plainMaterials() {
    const CharacterBench& w = materialWorld();
    for (int i = 0; i < characterBenchCalls; ++i) {
        // Built anew on each pass, body look-up included, so the baseline pays for it 100 times a
        // round instead of once.
        QueryFilter filter;
        // The character stands at x = 0, z = 0, right below the queried point, so its own body is
        // left out to let the floor answer. With no body the filter stays empty.
        if (std::optional<BodyID> own = w.physics->body(w.self)) filter.excluding.push_back(*own);
        benchmark::DoNotOptimize(w.physics->materialUnder(vec3(0, 1, 0), 2, filter));
    }
}

CharacterBench& stateWorld() {
    // Uses sinks because "character.state" is measured by reading its "ground" pin, and something
    // in the exec chain has to pull it.
    static CharacterBench w(true, "character.state", "ground", "");
    return w;
}

void scriptStates() { stateWorld().start(); }

// Both find results are dereferenced unchecked, which relies on the constructor having spawned
// self with a Transform and a CharacterController.
void plainStates() {
    const CharacterBench& w = stateWorld();
    for (int i = 0; i < characterBenchCalls; ++i) {
        const CharacterController& c = *w.world.find<CharacterController>(w.self);
        const vec3 at = w.world.find<Transform>(w.self)->position;
        benchmark::DoNotOptimize(w.physics->canStand(c, at, w.physics->body(w.self)));
        benchmark::DoNotOptimize(c.handTargets());
        // The ground body is optional, so it is tested before use; a character in the air skips
        // the material look-up and makes this side cheaper.
        if (c.isGrounded && c.groundBody) benchmark::DoNotOptimize(w.physics->surfaceMaterialName(*c.groundBody, at));
    }
}

void BM_MaterialAt(benchmark::State& state) {
    for (auto _ : state) scriptMaterials();
    state.counters["ratio"] = characterRatio(scriptMaterials, plainMaterials);
    state.counters["aim_ratio"] = 1.5;
    // An item is one script node, so the rate reads as nodes per second and compares directly with
    // the plain calls.
    state.SetItemsProcessed(int64_t(state.iterations()) * characterBenchCalls);
}
BENCHMARK(BM_MaterialAt)->Unit(benchmark::kMicrosecond);

void BM_MaterialAt_MaterialUnder(benchmark::State& state) {
    for (auto _ : state) plainMaterials();
    state.SetItemsProcessed(int64_t(state.iterations()) * characterBenchCalls);
}
BENCHMARK(BM_MaterialAt_MaterialUnder)->Unit(benchmark::kMicrosecond);

void BM_CharacterState(benchmark::State& state) {
    for (auto _ : state) scriptStates();
    // Our side includes running the 100 sinks as well as the 100 state nodes, so the ratio covers
    // the whole read as a script makes it. No aim is reported for it.
    state.counters["ratio"] = characterRatio(scriptStates, plainStates);
    state.SetItemsProcessed(int64_t(state.iterations()) * characterBenchCalls);
}
BENCHMARK(BM_CharacterState)->Unit(benchmark::kMicrosecond);

void BM_CharacterState_Direct(benchmark::State& state) {
    for (auto _ : state) plainStates();
    state.SetItemsProcessed(int64_t(state.iterations()) * characterBenchCalls);
}
BENCHMARK(BM_CharacterState_Direct)->Unit(benchmark::kMicrosecond);

} // namespace
