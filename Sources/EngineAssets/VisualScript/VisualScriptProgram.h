#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptValue.h"
#include "EngineCore/Input/InputActions.h"
#include "EngineCore/Input/InputBindings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A compiled visual script: each body (the main graph and every function)
// as a flat list of nodes whose definitions, pins, wires and literals are
// resolved once, so that running follows them by position. Compiling never
// fails and reports nothing: what does not resolve is left out, and the
// validator is where an author hears of it. Immutable once built; built on
// the main thread.

namespace quarn {

/// A pin of a node of the same body, by positions.
struct VSPinPosition {
    uint32_t node = 0;
    uint32_t pin = 0;
    bool operator==(const VSPinPosition&) const = default;
};

struct VSCompiledNode {
    /// After macro expansion an inlined node's id carries its call's prefix.
    std::string id{};
    /// The node as compiled; runs read its config from here.
    VisualScriptNode source{};
    /// The registered definition of its type, or null.
    VisualScriptDefinitionRef definition{};
    /// The pins its definition gives it in its body; none without one.
    std::vector<VisualScriptPin> inputs{};
    std::vector<VisualScriptPin> outputs{};
    /// Per input: the wired data source.
    std::vector<std::optional<VSPinPosition>> dataSource{};
    /// Per input: the stored literal read for the pin's type.
    std::vector<std::optional<VisualScriptValue>> literal{};
    /// Per output: the exec target.
    std::vector<std::optional<VSPinPosition>> next{};

    /// The position of the first pin of the name, or none.
    std::optional<uint32_t> inputIndex(std::string_view name) const;
    std::optional<uint32_t> outputIndex(std::string_view name) const;

    /// Run when read, not in a chain: pure nodes, and actions without any
    /// exec pin (a call of a pure function).
    bool isPure() const;
};

/// What running a node in a chain reads, packed so that a long chain walks
/// one small array instead of every node's pin lists.
struct VSNodeRun {
    /// The definition when the node is an action with a run; else null.
    const VisualScriptNodeDefinition* action = nullptr;
    /// The position of the output "out", or none.
    std::optional<uint32_t> out;
    /// Where "out" leads.
    std::optional<VSPinPosition> outNext;
    /// The graph node's debugger breakpoint.
    bool breakpoint = false;
};

struct VSCompiledBody {
    /// The function's name; empty for the main body.
    std::string name;
    /// The function compiled, or null for the main body (it points into the
    /// program's graph).
    const VisualScriptFunction* function = nullptr;
    std::vector<VSCompiledNode> nodes;
    /// Node id to position.
    StringMap<uint32_t> index;
    /// The first "function.entry" node.
    std::optional<uint32_t> entry;
    /// Per node, in node order.
    std::vector<VSNodeRun> runs;

    /// The node of the id, or null.
    const VSCompiledNode* node(std::string_view id) const;
};

class VisualScriptProgram {
public:
    /// Compiles the whole graph; `name` (the script key) names it in log lines.
    VisualScriptProgram(VisualScriptGraph graph, std::string name);
    VisualScriptProgram(const VisualScriptProgram&) = delete;
    VisualScriptProgram& operator=(const VisualScriptProgram&) = delete;

    /// Compiles one body of the graph: macros expanded, reroutes removed,
    /// then nodes, pins, literals and wires resolved.
    static VSCompiledBody compile(const std::vector<VisualScriptNode>& nodes,
                                  const std::vector<VisualScriptLink>& links, const VisualScriptGraph& graph,
                                  const VisualScriptFunction* function);

    /// Whether some event node of the main body answers the event.
    bool handles(std::string_view event) const { return events.find(event) != events.end(); }
    /// The ids of the main body's nodes, in order.
    std::vector<std::string> nodeIDs() const;

    const VisualScriptGraph graph;
    const std::string name;
    VSCompiledBody main;
    /// By function name; the first function of a name wins.
    std::map<std::string, VSCompiledBody, std::less<>> functions;
    /// Event name to the positions of the main body's nodes answering it,
    /// ascending.
    std::map<std::string, std::vector<uint32_t>, std::less<>> events;
    /// The graph's input actions as buttons; none when it declares none.
    std::optional<InputBindings> actionBindings;
};

} // namespace quarn
