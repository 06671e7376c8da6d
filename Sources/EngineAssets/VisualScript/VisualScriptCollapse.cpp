/*
 * Moves a selection of a visual script's main-graph nodes into a new function and puts one call
 * node in their place, giving back a new graph and leaving the source graph as it was. Links are
 * sorted by which of their ends lie inside the selection, and the checks throw before the function
 * or the new graph is built. Links that cross the border then become the call's flow links or its
 * parameters, typed through node signatures cached for the length of one collapse.
 */
#include "EngineAssets/VisualScript/VisualScriptCollapse.h"

#include "EngineAssets/VisualScript/VisualScriptAsset.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quarn {

namespace {

[[noreturn]] void vsCollapseRefuse(std::string message) { throw VisualScriptEditError(message); }

// The main body's nodes by id (the first of each id) and their signatures,
// asked of the registry once per node.
class VisualScriptCollapsePins {
public:
    // Holds a reference to the graph and pointers to its nodes, so the graph must outlive this
    // object and its node list must not change meanwhile. emplace ignores a repeated id, so the
    // first node wins, as in VisualScriptBody::node.
    explicit VisualScriptCollapsePins(const VisualScriptGraph& graph) : graph_(graph) {
        byID_.reserve(graph.nodes.size());
        for (const VisualScriptNode& node : graph.nodes) byID_.emplace(node.id, &node);
    }

    const VisualScriptNode* node(const std::string& id) const {
        auto found = byID_.find(id);
        return found == byID_.end() ? nullptr : found->second;
    }

    /// The pin's type; "any" when the node, its definition or the pin is unknown.
    VisualScriptType type(const std::optional<VisualScriptPinRef>& ref, bool output) {
        if (!ref) return VisualScriptType::any;
        const VisualScriptSignature* signature = signatureOf(ref->node);
        if (!signature) return VisualScriptType::any;
        const VisualScriptPin* pin = output ? signature->output(ref->pin) : signature->input(ref->pin);
        return pin ? pin->type : VisualScriptType::any;
    }

private:
    const VisualScriptSignature* signatureOf(const std::string& id) {
        auto cached = signatures_.find(id);
        if (cached != signatures_.end()) return cached->second ? &*cached->second : nullptr;
        std::optional<VisualScriptSignature> signature;
        if (const VisualScriptNode* found = node(id))
            if (const VisualScriptNodeDefinition* definition = VisualScriptNodes::definition(found->type))
                signature = definition->signature(*found, graph_, nullptr);
        // A failed lookup is stored too, as an empty optional, so an unknown node or type isn't
        // looked up again. The returned pointer survives later insertions, because an
        // unordered_map doesn't move its elements when it rehashes.
        auto& stored = signatures_[id] = std::move(signature);
        return stored ? &*stored : nullptr;
    }

    const VisualScriptGraph& graph_;
    std::unordered_map<std::string, const VisualScriptNode*> byID_;
    std::unordered_map<std::string, std::optional<VisualScriptSignature>> signatures_;
};

// Parameter names free within one collapse; "in" and "out" are the call's.
class VisualScriptCollapseNames {
public:
    // Records each name it hands out: a second "value" becomes "value2", a third "value3". Inputs
    // and outputs draw from the same set, so an input and an output that both start from "value"
    // end up with different names.
    std::string unique(const std::string& base) {
        if (used_.insert(base).second) return base;
        for (std::size_t n = 2;; ++n) {
            std::string name = base + std::to_string(n);
            if (used_.insert(name).second) return name;
        }
    }

private:
    std::unordered_set<std::string> used_{"in", "out"};
};

} // namespace

VisualScriptGraph VisualScriptGraph::collapsingToFunction(const std::set<std::string>& ids,
                                                          std::string_view name) const {
    assertMainThread("VisualScriptGraph::collapsingToFunction");
    if (ids.empty()) vsCollapseRefuse("select the nodes to collapse");
    if (name.empty() || function(name))
        vsCollapseRefuse("a function needs a new name ('" + std::string(name) + "' is taken)");

    std::vector<const VisualScriptNode*> selected;
    for (const VisualScriptNode& node : nodes)
        if (ids.count(node.id)) selected.push_back(&node);
    // Past this check selected holds at least one node, since ids isn't empty; the front() calls
    // below rely on that.
    if (selected.size() != ids.size()) vsCollapseRefuse("some selected nodes don't exist");

    VisualScriptCollapsePins pins(*this);
    for (const VisualScriptNode* node : selected) {
        const VisualScriptNodeDefinition* definition = VisualScriptNodes::definition(node->type);
        if (definition && definition->kind == VisualScriptNodeKind::event)
            vsCollapseRefuse("event node '" + node->id + "' can't go into a function");
    }

    // An end that gives no pin reference counts as outside, so a link with one such end can still
    // be a crossing; its text is then copied unchanged.
    auto inside = [&](const std::optional<VisualScriptPinRef>& ref) { return ref && ids.count(ref->node) != 0; };
    struct Crossing {
        const VisualScriptLink* link;
        std::optional<VisualScriptPinRef> source;
        std::optional<VisualScriptPinRef> target;
        bool exec;
    };
    std::vector<const VisualScriptLink*> internal;
    std::vector<const VisualScriptLink*> untouched;
    std::vector<Crossing> incoming;
    std::vector<Crossing> outgoing;
    // The pin on the selected side decides whether a crossing is flow or data. An unknown pin has
    // type any, so its link is treated as data.
    for (const VisualScriptLink& link : links) {
        std::optional<VisualScriptPinRef> source = link.source();
        std::optional<VisualScriptPinRef> target = link.target();
        const bool fromInside = inside(source);
        const bool toInside = inside(target);
        if (fromInside && toInside) internal.push_back(&link);
        else if (toInside) incoming.push_back({&link, source, target, pins.type(target, false) == VisualScriptType::exec});
        else if (fromInside) outgoing.push_back({&link, source, target, pins.type(source, true) == VisualScriptType::exec});
        else untouched.push_back(&link);
    }

    // The function gets a single flow entry and a single flow exit. Several outside links may run
    // into the same inside pin, but flow into two different inside pins is refused; the way out
    // follows the same rule. These pointers stay valid because neither vector grows after this.
    const Crossing* firstExecIn = nullptr;
    const Crossing* firstExecOut = nullptr;
    for (const Crossing& crossing : incoming) {
        if (!crossing.exec) continue;
        if (!firstExecIn) firstExecIn = &crossing;
        else if (crossing.link->to != firstExecIn->link->to)
            vsCollapseRefuse("the flow enters the selection at several places");
    }
    for (const Crossing& crossing : outgoing) {
        if (!crossing.exec) continue;
        if (!firstExecOut) firstExecOut = &crossing;
        else if (crossing.link->from != firstExecOut->link->from)
            vsCollapseRefuse("the flow leaves the selection at several places");
    }

    // One action node is enough to make the function impure, and it needs flow coming in from
    // outside. Nodes of other kinds, or without a definition, leave it pure.
    bool pure = true;
    for (const VisualScriptNode* node : selected) {
        const VisualScriptNodeDefinition* definition = VisualScriptNodes::definition(node->type);
        if (definition && definition->kind == VisualScriptNodeKind::action) {
            if (!firstExecIn) vsCollapseRefuse("nothing runs the selected nodes: wire the flow into them first");
            pure = false;
            break;
        }
    }

    // Nodes at (100, 0) and (500, 80) put the entry at (-160, 40), the return at (760, 40) and the
    // call at (300, 40).
    float minX = selected.front()->x;
    float maxX = selected.front()->x;
    double sumY = 0;
    for (const VisualScriptNode* node : selected) {
        minX = std::min(minX, node->x);
        maxX = std::max(maxX, node->x);
        sumY += double(node->y);
    }
    const float avgY = float(sumY / double(std::max<std::size_t>(selected.size(), 1)));

    VisualScriptFunction made;
    made.name = std::string(name);
    made.pure = pure;
    made.nodes.reserve(selected.size() + 2);
    for (const VisualScriptNode* node : selected) made.nodes.push_back(*node);
    VisualScriptNode entry;
    entry.id = "entry";
    entry.type = "function.entry";
    entry.x = minX - 260;
    entry.y = avgY;
    made.nodes.push_back(std::move(entry));
    VisualScriptNode exit;
    exit.id = "return";
    exit.type = "function.return";
    exit.x = maxX + 260;
    exit.y = avgY;
    made.nodes.push_back(std::move(exit));

    // Chosen against all nodes of the source graph, the selected ones included: if a selected node
    // is "call1", the new one is "call2" or higher.
    const std::string callID = VisualScriptBody(*this).uniqueNodeID("call");
    auto callPin = [&](const std::string& pin) { return callID + "." + pin; };

    for (const VisualScriptLink* link : internal) made.links.push_back(*link);
    VisualScriptGraph result;
    result.variables = variables;
    result.comments = comments;
    result.actions = actions;
    result.functions = functions;
    result.links.reserve(links.size());
    for (const VisualScriptLink* link : untouched) result.links.push_back(*link);

    // Every outside link that ran into the selection now runs into the call, while inside a single
    // link leads on from the entry. Without flow coming in, the entry is joined straight to the
    // return.
    if (firstExecIn) {
        made.links.push_back({"entry.out", firstExecIn->link->to});
        for (const Crossing& crossing : incoming)
            if (crossing.exec) result.links.push_back({crossing.link->from, callPin("in")});
    } else {
        made.links.push_back({"entry.out", "return.in"});
    }
    if (firstExecOut) {
        made.links.push_back({firstExecOut->link->from, "return.in"});
        for (const Crossing& crossing : outgoing)
            if (crossing.exec) result.links.push_back({callPin("out"), crossing.link->to});
    }

    VisualScriptCollapseNames names;
    // Keyed by the outside source pin, so a source that feeds several inside pins becomes one
    // parameter, named and typed after the first pin it reaches. With "a.value" wired to "b.x" and
    // "c.y", the input is "x": one link from "a.value" to the call, and two from "entry.x" to
    // "b.x" and "c.y".
    std::unordered_map<std::string, std::string> inputFor;
    for (const Crossing& crossing : incoming) {
        if (crossing.exec) continue;
        auto [parameter, first] = inputFor.try_emplace(crossing.link->from);
        if (first) {
            parameter->second = names.unique(crossing.target->pin);
            made.inputs.push_back({parameter->second, pins.type(crossing.target, false)});
            result.links.push_back({crossing.link->from, callPin(parameter->second)});
        }
        made.links.push_back({"entry." + parameter->second, crossing.link->to});
    }
    // The mirror case, keyed by the inside source pin: one output and one link to the return,
    // however many outside pins read it, and one link from the call to each of those.
    std::unordered_map<std::string, std::string> outputFor;
    for (const Crossing& crossing : outgoing) {
        if (crossing.exec) continue;
        auto [parameter, first] = outputFor.try_emplace(crossing.link->from);
        if (first) {
            parameter->second = names.unique(crossing.source->pin);
            made.outputs.push_back({parameter->second, pins.type(crossing.source, true)});
            made.links.push_back({crossing.link->from, "return." + parameter->second});
        }
        result.links.push_back({callPin(parameter->second), crossing.link->to});
    }

    result.nodes.reserve(nodes.size() - selected.size() + 1);
    for (const VisualScriptNode& node : nodes)
        if (!ids.count(node.id)) result.nodes.push_back(node);
    VisualScriptNode call;
    call.id = callID;
    call.type = "function.call";
    call.x = (minX + maxX) * 0.5f;
    call.y = avgY;
    // The call finds its function by this name, which is why the name had to be free at the start.
    call.config.emplace("function", JSONValue(std::string(name)));
    result.nodes.push_back(std::move(call));
    result.functions.push_back(std::move(made));
    return result;
}

} // namespace quarn
