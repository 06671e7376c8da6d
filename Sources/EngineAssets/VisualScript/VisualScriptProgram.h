#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptValue.h"
#include "EngineCore/Input/InputActions.h"
#include "EngineCore/Input/InputBindings.h"

#include <cstdint>
#include <cstring>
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

/// A pin name packed into two words for lookups: a name of up to 15 bytes
/// inline with its length, a longer one as a hash, which a match confirms
/// against the text.
struct VSPinKey {
    uint64_t head = 0;
    uint64_t tail = 0;

    static VSPinKey of(std::string_view name) {
        VSPinKey key;
        const std::size_t n = name.size();
        const char* p = name.data();
        if (n > 15) {
            uint64_t hash = 1469598103934665603ull;
            for (char c : name) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
            key.head = hash;
            key.tail = (uint64_t(0xFF) << 56) | uint64_t(uint32_t(n));
            return key;
        }
        if (n >= 8) {
            std::memcpy(&key.head, p, 8);
            if (n > 8) {
                uint64_t last = 0;
                std::memcpy(&last, p + n - 8, 8);
                key.tail = last >> (8 * (16 - n));
            }
        } else if (n >= 4) {
            uint32_t low = 0, high = 0;
            std::memcpy(&low, p, 4);
            std::memcpy(&high, p + n - 4, 4);
            key.head = uint64_t(low) | (uint64_t(high) << (8 * (n - 4)));
        } else {
            for (std::size_t i = 0; i < n; ++i) key.head |= uint64_t(uint8_t(p[i])) << (8 * i);
        }
        key.tail |= uint64_t(n) << 56;
        return key;
    }
    /// A hash stands for the name, which must be compared.
    bool hashed() const { return (tail >> 56) == 0xFF; }
    bool operator==(const VSPinKey&) const = default;
};

/// What pulling one input reads, packed so that a pull touches one entry:
/// what a pull of a computed source reads comes first, in one aligned half
/// of a cache line.
struct alignas(32) VSInputPull {
    /// The pull keeps no memo (see `memo`).
    static constexpr uint32_t noMemo = UINT32_MAX;

    std::optional<VSPinPosition> source{};
    VisualScriptType type = VisualScriptType::any;
    /// Unwired, it reads the scripted entity.
    bool selfEntity = false;
    /// Wired to a node computed when read (see `VSCompiledNode::pure`).
    bool sourcePure = false;
    /// Wired: the source pin's place among the frame's outputs.
    uint32_t slot = 0;
    /// The pull's place among a frame's memos when its plan reads nothing
    /// but the variables and literals and no other pull reads what the
    /// plan's steps compute: while the variables' version stands, the
    /// outputs those steps hold are what running them again would give.
    uint32_t memo = noMemo;
    /// Wired to a pure node whose sources are all plan steps: its steps in
    /// the body's `plan`, sources first, and the longest wire path through
    /// them; no steps otherwise, and the source is computed from its run.
    uint32_t planCount = 0;
    uint32_t planDepth = 0;
    uint32_t planBegin = 0;
    /// Wired to a pure node with a run: its definition; else null.
    const VisualScriptNodeDefinition* compute = nullptr;
    /// Unwired otherwise: the literal, else the pin's default read as its
    /// type, else the type's zero.
    VisualScriptValue unwired{};
};

/// One pure node of a pull plan (see `VisualScriptNodeDefinition::FlatRun`).
struct VSPlanStep {
    VisualScriptNodeDefinition::FlatRun run = nullptr;
    uint32_t node = 0;
    /// Where the node's outputs start among the frame's outputs, and how many.
    uint32_t outputBase = 0;
    uint32_t outputCount = 0;
    /// The node's `VSCompiledNode::variableSlot`.
    uint32_t variableSlot = UINT32_MAX;
    /// The node's entries in the body's `pulls`; none reads the scripted
    /// entity.
    const VSInputPull* pulls = nullptr;
    uint32_t pullCount = 0;
    /// The node's `VSCompiledNode::configVariable`.
    const std::optional<std::string>* configVariable = nullptr;

    /// The input at a position as stored: its source's output, or the
    /// unwired value.
    const VisualScriptValue& input(const std::vector<VisualScriptValue>& outputs, uint32_t pin) const {
        const VSInputPull& pull = pulls[pin];
        return pull.source ? outputs[pull.slot] : pull.unwired;
    }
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
    /// Per input, made from the lists above once they are complete.
    std::vector<VSInputPull> pulls{};
    /// The pins' names packed, so that a lookup by name compares words.
    std::vector<VSPinKey> inputKeys{};
    std::vector<VSPinKey> outputKeys{};
    /// Run when read, not in a chain: pure nodes, and actions without any
    /// exec pin (a call of a pure function). Set by the compiler.
    bool pure = false;
    /// No two outputs share a name.
    bool distinctOutputs = true;
    /// The text of the config key "variable" when it is text, read once so
    /// that the variable nodes do not look it up on every run.
    std::optional<std::string> configVariable{};
    /// The position among the graph's variables of the one `configVariable`
    /// names, the slot its reads are kept under; none when undeclared.
    static constexpr uint32_t noVariableSlot = UINT32_MAX;
    uint32_t variableSlot = noVariableSlot;

    /// The position of the first pin of the name, or none.
    std::optional<uint32_t> inputIndex(std::string_view name) const;
    std::optional<uint32_t> outputIndex(std::string_view name) const;
    /// The same by a packed name; `hint` is tried first, so that callers
    /// that expect the pins in order find each at once.
    std::optional<uint32_t> outputIndex(const VSPinKey& key, std::string_view name, uint32_t hint = 0) const;

    bool isPure() const { return pure; }
};

/// What running a node in a chain reads, packed so that a long chain walks
/// one small array instead of every node's pin lists: one cache line a node,
/// what a chain and its pulls read first.
struct alignas(64) VSNodeRun {
    /// The definition when the node is an action with a run; else null.
    const VisualScriptNodeDefinition* action = nullptr;
    /// The node's entries in the body's `pulls`, so that a pull reads one entry.
    const VSInputPull* pulls = nullptr;
    uint32_t pullCount = 0;
    /// Where the node's outputs start among the frame's outputs, and how many.
    uint32_t outputBase = 0;
    /// Where the output "out" leads.
    std::optional<VSPinPosition> outNext;
    /// The graph node's debugger breakpoint.
    bool breakpoint = false;
    /// Computed when read (see `VSCompiledNode::pure`).
    bool pure = false;
    /// The action's run when it is a plain function and the node has no
    /// breakpoint, called without a look at the definition; else null.
    VisualScriptNodeDefinition::RunPointer actionRun = nullptr;
    uint32_t outputCount = 0;
    /// The node's `VSCompiledNode::variableSlot`, here so a read finds it.
    uint32_t variableSlot = UINT32_MAX;
    /// A pure node's definition when it has a run; else null.
    const VisualScriptNodeDefinition* compute = nullptr;
};

struct VSCompiledBody {
    VSCompiledBody() = default;
    // Moved only: the runs point into the pull table.
    VSCompiledBody(VSCompiledBody&&) = default;
    VSCompiledBody& operator=(VSCompiledBody&&) = default;
    VSCompiledBody(const VSCompiledBody&) = delete;
    VSCompiledBody& operator=(const VSCompiledBody&) = delete;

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
    /// Every node's input pulls in node order, one flat table for the runs.
    std::vector<VSInputPull> pulls;
    /// Output pins of all nodes together: the size of a frame's outputs.
    uint32_t outputSlots = 0;
    /// The pull plans, each a run of steps (see `VSInputPull::planBegin`).
    std::vector<VSPlanStep> plan;
    /// How many pulls keep a memo (see `VSInputPull::memo`).
    uint32_t memoCount = 0;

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
