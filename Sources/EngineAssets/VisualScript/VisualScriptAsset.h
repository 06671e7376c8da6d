#pragma once
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptGraph.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Visual scripts as assets: the node bodies of a graph and its functions,
// with their lookups and the scheme that names new nodes, over the graph
// model; the component, the importer and the database operations come in
// with it. Plain values here; the database operations are main thread only.

namespace quarn {

/// The nodes and links of one body: the main graph or one function. A view:
/// it reads the body it was made from, which must outlive it; edits go to
/// the graph or function itself.
class VisualScriptBody {
public:
    VisualScriptBody(const VisualScriptGraph& graph) : nodes(graph.nodes), links(graph.links) {}
    VisualScriptBody(const VisualScriptFunction& function) : nodes(function.nodes), links(function.links) {}
    VisualScriptBody(const std::vector<VisualScriptNode>& nodes, const std::vector<VisualScriptLink>& links)
        : nodes(nodes), links(links) {}
    // A view of a temporary would outlive it.
    VisualScriptBody(VisualScriptGraph&&) = delete;
    VisualScriptBody(VisualScriptFunction&&) = delete;

    const std::vector<VisualScriptNode>& nodes;
    const std::vector<VisualScriptLink>& links;

    /// The first node with exactly that id, or null.
    const VisualScriptNode* node(std::string_view id) const;
    /// The position of the first node with exactly that id in `nodes`.
    std::optional<std::size_t> nodeIndex(std::string_view id) const;
    /// A node id no node of this body has, made from a node type: the last
    /// non-empty dot-piece of the type, kept to letters, digits and "_"
    /// ("node" when nothing is left), followed by the first number from 1
    /// that is free. The number is always there: "event.update" gives
    /// update1 in an empty body.
    std::string uniqueNodeID(std::string_view type) const;
};

} // namespace quarn
