#pragma once
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"

#include <string_view>
#include <vector>

// Reroute nodes: bend points on a wire, exec or data. Their pins take the
// type of the wire through them; before a body compiles they are removed and
// each wire through them joined straight from its real source to its real
// target. Main thread only.

namespace quarn {

/// A body's nodes and links, as the compiler's passes hand them on.
struct VisualScriptBodyParts {
    std::vector<VisualScriptNode> nodes;
    std::vector<VisualScriptLink> links;
};

struct VisualScriptReroute {
    VisualScriptReroute() = delete;

    /// The node type id, "reroute".
    static constexpr std::string_view type = "reroute";

    /// The reroute definition, alone.
    static std::vector<VisualScriptDefinitionRef> definitions();

    /// The type of a reroute's pins: the type of the first typed output
    /// feeding it (through other reroutes), else of the first typed input it
    /// feeds, else any.
    static VisualScriptType pinType(std::string_view id, const std::vector<VisualScriptNode>& nodes,
                                    const std::vector<VisualScriptLink>& links, const VisualScriptGraph& graph,
                                    const VisualScriptFunction* function);

    /// The nodes without reroutes and the links rejoined through them; the
    /// parts unchanged when there is no reroute.
    static VisualScriptBodyParts resolve(std::vector<VisualScriptNode> nodes, std::vector<VisualScriptLink> links);
    /// As `resolve`, or none when there is no reroute (nothing to copy).
    static std::optional<VisualScriptBodyParts> resolved(const std::vector<VisualScriptNode>& nodes,
                                                         const std::vector<VisualScriptLink>& links);
};

} // namespace quarn
