#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptReroute.h"

#include <cstddef>
#include <optional>
#include <vector>

// Macro expansion: a macro is a graph function pasted in place of each call.
// The copies take the call's id and "/" as a prefix, and the call's former
// wires meet them through reroute bridges ("call/>p" for an input, "call/<p"
// for an output) that reroute removal then joins straight through. The
// stored graph never changes. Main thread only.

namespace quarn {

struct VisualScriptMacros {
    VisualScriptMacros() = delete;

    /// Rounds of expansion; calls left after them stay as calls.
    static constexpr int passLimit = 16;
    /// Inlining stops once a body holds this many nodes, so a macro that
    /// calls itself several times cannot grow a body exponentially.
    static constexpr std::size_t nodeBudget = 100000;

    /// The body with its macro calls inlined, round by round.
    static VisualScriptBodyParts expand(std::vector<VisualScriptNode> nodes, std::vector<VisualScriptLink> links,
                                        const VisualScriptGraph& graph);
    /// As `expand`, or none when the body calls no macro (nothing to copy).
    static std::optional<VisualScriptBodyParts> expanded(const std::vector<VisualScriptNode>& nodes,
                                                         const std::vector<VisualScriptLink>& links,
                                                         const VisualScriptGraph& graph);
    /// Inlines one call of the macro into the lists in place.
    static void inlineCall(const VisualScriptNode& call, const VisualScriptFunction& macro,
                           std::vector<VisualScriptNode>& nodes, std::vector<VisualScriptLink>& links);

    /// The macro a node calls: a "function.call" whose config names, as a
    /// text, a function of the graph that is a macro; else null.
    static const VisualScriptFunction* calledMacro(const VisualScriptNode& node, const VisualScriptGraph& graph);
};

} // namespace quarn
