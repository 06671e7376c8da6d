// Any graph file that reads must compile without a fault: macros expanded
// (however they call each other), reroutes removed, wires and literals
// resolved. Every stored position must name a node and pin of its body, and
// every reroute must answer a pin type.
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptProgram.h"
#include "EngineAssets/VisualScript/VisualScriptReroute.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quarn;

// The id also fills the first two texts, and no run function is passed, because these graphs are
// compiled here and never run.
VisualScriptDefinitionRef fixedNode(std::string id, VisualScriptNodeKind kind, std::vector<VisualScriptPin> inputs,
                                    std::vector<VisualScriptPin> outputs) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{id, id, "Fuzz", ""}, kind, std::vector<VisualScriptConfigKey>{},
        std::nullopt, std::move(inputs), std::move(outputs));
}

void registerVocabulary() {
    using K = VisualScriptNodeKind;
    using T = VisualScriptType;
    // The pins mix float, vec3, bool, color, string and any, so links can join unlike types: the
    // float out of math.add can feed another float, the bool of logic.not or the string of
    // debug.log.
    VisualScriptNodes::registerNodes({
        fixedNode("event.start", K::event, {}, {}),
        fixedNode("debug.log", K::action, {{.name = "text", .type = T::string}}, {}),
        fixedNode("math.add", K::pure, {{.name = "a", .type = T::float_}, {.name = "b", .type = T::float_}},
                  {{.name = "value", .type = T::float_}}),
        fixedNode("vector.make3", K::pure, {{.name = "x", .type = T::float_}}, {{.name = "value", .type = T::vec3}}),
        fixedNode("logic.not", K::pure, {{.name = "value", .type = T::bool_}}, {{.name = "value", .type = T::bool_}}),
        fixedNode("color.tint", K::pure, {{.name = "tint", .type = T::color}}, {{.name = "value", .type = T::any}}),
        fixedNode("function.entry", K::pure, {}, {{.name = "value", .type = T::any}}),
        fixedNode("function.return", K::action, {{.name = "value", .type = T::any}}, {}),
        fixedNode("function.call", K::action, {{.name = "x", .type = T::any}}, {{.name = "y", .type = T::any}}),
    });
}

// An abort is what the fuzzer records as a crash, and unlike assert it still fires in a build with
// NDEBUG.
void check(bool condition) {
    if (!condition) std::abort();
}

// Works on the main body and on each function body alike. The per-pin lists run parallel to the
// pins: a node with two inputs needs two dataSource and two literal slots, and one with three
// outputs needs three next slots, filled or not.
void checkBody(const VSCompiledBody& body) {
    check(body.index.size() == body.nodes.size());
    for (const VSCompiledNode& node : body.nodes) {
        check(node.dataSource.size() == node.inputs.size() && node.literal.size() == node.inputs.size());
        check(node.next.size() == node.outputs.size());
        for (const auto& source : node.dataSource)
            if (source) {
                // The node position must be proved before it indexes body.nodes on the next line,
                // just as the pin is bounded before its type is read. An exec output carries
                // control and no value, so it cannot be a data source.
                check(source->node < body.nodes.size());
                const auto& outputs = body.nodes[source->node].outputs;
                check(source->pin < outputs.size() && outputs[source->pin].type != VisualScriptType::exec);
            }
        for (const auto& target : node.next)
            if (target) {
                // Control runs the other way round from data: next is stored at the output and
                // names an input pin of the target, so the pin is bounded by the target's inputs.
                check(target->node < body.nodes.size());
                check(target->pin < body.nodes[target->node].inputs.size());
            }
        (void)node.isPure();
    }
    // A body without an entry is valid; only a stored position has to be in range.
    if (body.entry) check(*body.entry < body.nodes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    // The comma expression turns the void call into a value for the static, so registration runs
    // once, on the first input, and before any graph is compiled.
    static const bool registered = (registerVocabulary(), true);
    (void)registered;
    VisualScriptGraph graph;
    try {
        graph = VisualScriptGraph::fromFileData(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Error&) {
        return 0;
    }
    // Compiling stands outside the try: a graph that was read has no excuse to throw, so an
    // exception here ends the run as a crash.
    VisualScriptProgram program(graph, "fuzz");
    checkBody(program.main);
    for (const auto& [name, body] : program.functions) checkBody(body);
    // Event positions count into the main body, not into a function's nodes.
    for (const auto& [event, positions] : program.events)
        for (uint32_t position : positions) check(position < program.main.nodes.size());
    // The vocabulary above does not register a reroute, so the library must supply the definition
    // itself. The walk below uses the source graph, since compiling removes reroutes from the
    // bodies.
    const VisualScriptNodeDefinition* reroute = VisualScriptNodes::definition("reroute");
    check(reroute != nullptr);
    for (const VisualScriptNode& node : graph.nodes)
        if (node.type == "reroute") check(reroute->signature(node, graph).inputs.size() == 1);
    return 0;
}
