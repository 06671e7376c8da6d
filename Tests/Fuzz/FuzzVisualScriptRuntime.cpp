// Any graph file that reads must run in a world without a fault: chains,
// nested flow, data loops, waits, function calls, messages that answer
// messages and a script despawning its own entity all stay inside their run
// limits, and every failure becomes an error line.
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineScene/World/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quarn;
using K = VisualScriptNodeKind;
using T = VisualScriptType;

VisualScriptDefinitionRef node(std::string id, K kind, std::vector<VisualScriptPin> inputs,
                               std::vector<VisualScriptPin> outputs, VisualScriptNodeDefinition::RunFunction run) {
    return std::make_shared<VisualScriptNodeDefinition>(VisualScriptNodeDefinition::Texts{id, id, "Fuzz", ""}, kind,
                                                        std::vector<VisualScriptConfigKey>{}, std::nullopt,
                                                        std::move(inputs), std::move(outputs), std::move(run));
}

void registerVocabulary() {
    VisualScriptNodes::registerNodes({
        node("fuzz.nest", K::action, {}, {VisualScriptPin::exec("out"), VisualScriptPin::exec("body")},
             [](VisualScriptNodeContext& c) {
                 // Fires the body chain from inside this node's own run, then lets the flow go on.
                 // A body linked back to its own fuzz.nest nests again and again, which the run
                 // limits have to stop.
                 c.fire("body");
                 return VisualScriptFlow::next();
             }),
        node("fuzz.wait", K::action, {{.name = "seconds", .type = T::float_}}, {},
             [](VisualScriptNodeContext& c) {
                 // The seconds come straight from the graph, so they may be zero, negative or
                 // huge. The wait itself is told to go on from "out", so the node answers stopped;
                 // answering next would run the chain after it at once as well.
                 c.wait(c.doubleInput("seconds"), "out", "waiting");
                 return VisualScriptFlow::stopped();
             }),
        node("fuzz.set", K::action, {{.name = "value", .type = T::any}}, {},
             [](VisualScriptNodeContext& c) {
                 // A node without a configured name still sets a variable, under the empty name.
                 c.setVariable(c.configString("name").value_or(""), c.input("value"));
                 return VisualScriptFlow::next();
             }),
        node("fuzz.call", K::action, {{.name = "x", .type = T::any}}, {{.name = "y", .type = T::any}},
             [](VisualScriptNodeContext& c) {
                 // The function name comes from the file, so a function can call itself or one
                 // that does not exist. When no value comes back, y gets a default value, because
                 // out[0] may not be read from an empty list.
                 const VisualScriptValue args[] = {c.input("x")};
                 std::vector<VisualScriptValue> out = c.call(c.configString("function").value_or(""), args);
                 c.set("y", out.empty() ? VisualScriptValue() : out[0]);
                 return VisualScriptFlow::next();
             }),
        node("fuzz.despawn", K::action, {{.name = "who", .type = T::entity}}, {},
             [](VisualScriptNodeContext& c) {
                 // The entity may be the one whose script is running, and the flow still goes on,
                 // so the nodes after this one run with their entity despawned.
                 c.world().despawn(c.liveEntity("who"));
                 return VisualScriptFlow::next();
             }),
        node("fuzz.add", K::pure, {{.name = "a", .type = T::float_}, {.name = "b", .type = T::float_}},
             {{.name = "value", .type = T::float_}},
             [](VisualScriptNodeContext& c) {
                 // Linking the output to one of the node's own inputs makes the smallest data
                 // loop.
                 c.set("value", VisualScriptValue(c.doubleInput("a") + c.doubleInput("b")));
                 return VisualScriptFlow::next();
             }),
        node("function.entry", K::pure, {}, {{.name = "x", .type = T::any}}, {}),
        node("function.return", K::action, {{.name = "y", .type = T::any}}, {}, {}),
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (registerVocabulary(), true);
    (void)registered;
    VisualScriptGraph graph;
    try {
        // A refusal may be any standard exception here; the run below has no try, because script
        // failures must come out as error lines.
        graph = VisualScriptGraph::fromFileData(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::exception&) {
        return 0;
    }
    World world;
    auto host = std::make_shared<VisualScriptHost>();
    size_t lines = 0;
    // Counts each logged line for the comparison with the stored errors at the end.
    host->log = [&](const std::string&) { ++lines; };
    std::shared_ptr<VisualScriptRuntime> runtime = addVisualScripts(world, host);
    // A small budget keeps each input quick; the limits are the same code.
    runtime->stepLimit = 5000;
    // The graph is stored under the name that the spawned components refer to.
    runtime->setGraph("fuzz", graph);
    // Two entities share one graph, so one can despawn or fail while the other still runs and
    // receives messages.
    for (int i = 0; i < 2; ++i) world.spawn(VisualScript{"fuzz", true, {}});
    // Three updates of 0.25 make 0.75 seconds in all: a wait of 0.25 can end within the run, while
    // a wait of 5 is still open when shutdown comes. The message after each update carries 0, 1
    // and then 2.
    for (int frame = 0; frame < 3; ++frame) {
        world.update(0.25);
        runtime->send("ping", std::nullopt, VisualScriptValue(frame), Entity::invalid);
    }
    runtime->shutdown();
    // The error list is capped and each stored error needs a logged line: 3 errors with 2 lines
    // abort, while 3 errors with 10 lines pass.
    if (runtime->errors.size() > VisualScriptRuntime::errorLimit || lines < runtime->errors.size()) std::abort();
    // A count below zero would mean that more was taken off than was ever added.
    for (const auto& [entity, instance] : runtime->instances)
        if (instance->pendingCount() < 0) std::abort();
    return 0;
}
