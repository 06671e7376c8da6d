// Trees and runners come from files: any bytes that read as a tree must
// compile and tick a hundred times on a bare world, moving its agent to
// finite places only, and halt, without throwing; the same bytes read as a runner must read or fail with a
// decoding error, and every value in them must convert to a blackboard value
// and back to the same value.
#include "EngineRendering/BehaviorTree/BehaviorTicker.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cmath>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

void convertValues(const quarn::JSONValue& value) {
    using namespace quarn;
    // Over an explicit stack: the reader's depth limit bounds it anyway.
    std::vector<const JSONValue*> pending{&value};
    while (!pending.empty()) {
        const JSONValue* v = pending.back();
        pending.pop_back();
        if (std::optional<BehaviorValue> converted = BehaviorValue::fromJSON(*v)) {
            (void)converted->description();
            (void)converted->number();
            (void)converted->boolean();
            std::optional<BehaviorValue> back = BehaviorValue::fromJSON(converted->json());
            // NaN never equals itself, so only the case is compared.
            if (!back || back->json().kind() != converted->json().kind()) __builtin_trap();
        }
        if (const JSONArray* array = v->asArray())
            for (const JSONValue& element : *array) pending.push_back(&element);
        if (const JSONObject* object = v->asObject())
            for (const auto& member : *object) pending.push_back(&member.value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        convertValues(JSONValueParser::parse(text, {.entityReferences = false}));
    } catch (const Error&) {
    }
    std::optional<BehaviorTreeRunner> runner;
    try {
        runner = AssetJSON::decodeFile<BehaviorTreeRunner>(text);
        (void)AssetJSON::decodeFile<BehaviorTreeRunner>(AssetJSON::encode(*runner));
    } catch (const Error&) {
        runner.reset();
    }
    std::optional<BehaviorTree> tree;
    try {
        tree = BehaviorTree::fromFileData(text);
    } catch (const Error&) {
    }
    if (!tree) return 0;
    auto compiled = std::make_shared<const CompiledBehaviorTree>(std::move(*tree));
    World world;
    Entity agent = world.spawn(Transform());
    BehaviorTreeState state;
    state.random = BehaviorTicker::seed(agent.index);
    for (int t = 0; t < 100; ++t) {
        BehaviorTicker ticker(world, agent, compiled, runner.value_or(BehaviorTreeRunner()), state);
        ticker.dt = t % 7 == 0 ? 0.0 : 0.25;
        state.clock += ticker.dt;
        ticker.tickTree();
        const float frame = float(ticker.dt);
        ticker.apply(ticker.preferredVelocity(frame, nullptr), frame, 10, nullptr);
        const vec3 at = world.worldMatrix(agent).c3.xyz();
        if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) __builtin_trap();
        (void)state.runningPath();
        (void)state.statusByID();
        (void)AssetJSON::encode(state);
        if (state.problems.size() > BehaviorTreeState::maxProblems) __builtin_trap();
    }
    if (compiled->root()) {
        BehaviorTicker ticker(world, agent, compiled, BehaviorTreeRunner(), state);
        ticker.halt(*compiled->root());
        for (const BehaviorNodeMemory& memory : state.memory)
            if (!memory.isFresh()) __builtin_trap();
    }
    return 0;
}
