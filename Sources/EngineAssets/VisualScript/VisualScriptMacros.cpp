/*
 * Replaces calls to macro functions with copies of the macro's own nodes and links. `expanded`
 * collects the calls in a body, has `MacroExpansion` inline them one by one, and repeats for calls
 * that the copies brought in, until none is left or a limit is met. Each parameter of a call
 * becomes a "reroute" node, a bridge between the outer wires and the copied inner ones.
 * `MacroExpansion` works on its own lists and gives them up through `parts`, after which it is
 * spent.
 */
#include "EngineAssets/VisualScript/VisualScriptMacros.h"

#include "EngineCore/Input/InputActions.h"

#include <utility>

namespace quarn {

namespace {

// The lists under expansion, indexed so that one inline costs the size of
// the macro and of the call's own wires, not of the whole body: nodes by id
// (a removed node is only marked) and links by the node each end names.
class MacroExpansion {
public:
    MacroExpansion(std::vector<VisualScriptNode> nodes, std::vector<VisualScriptLink> links) {
        for (VisualScriptNode& node : nodes) addNode(std::move(node));
        for (VisualScriptLink& link : links) addLink(std::move(link));
    }

    std::size_t liveNodes() const { return live_; }

    template <class Visit> void forEachLiveNode(Visit&& visit) const {
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            if (alive_[i]) visit(nodes_[i]);
    }

    // Swaps one call for the macro's body. Say call "c" runs a macro with input "a", output "r",
    // an entry "e", a return "t" and a node "n", linked "e.a" to "n.x" and "n.out" to "t.r". The
    // result holds "c/n" and the bridges "c/>a" and "c/<r". The inner links become "c/>a.out" to
    // "c/n.x" and "c/n.out" to "c/<r.in"; an outer wire into "c.a" now ends at "c/>a.in", and one
    // out of "c.r" starts at "c/<r.out".
    void inlineCall(const std::string& callID, const std::map<std::string, JSONValue, std::less<>>& callInputs,
                    const VisualScriptFunction& macro) {
        // Keeps copies from different calls apart, also when nested: a call "d" inside "c" becomes
        // "c/d", and its own copies start with "c/d/".
        const std::string prefix = callID + "/";
        StringSet entries, returns;
        for (const VisualScriptNode& node : macro.nodes) {
            if (node.type == "function.entry") entries.insert(node.id);
            if (node.type == "function.return") returns.insert(node.id);
        }

        // Nodes are marked, not erased, because the indexes hold positions that erasing would
        // shift.
        if (auto found = byID_.find(callID); found != byID_.end()) {
            for (std::size_t i : found->second)
                if (alive_[i]) alive_[i] = 0, --live_;
            byID_.erase(found);
        }

        for (const VisualScriptNode& node : macro.nodes) {
            // The entry and return nodes are not copied; the bridges stand in for them.
            if (entries.contains(node.id) || returns.contains(node.id)) continue;
            VisualScriptNode copy = node;
            copy.id = prefix + node.id;
            addNode(std::move(copy));
        }
        // The ">" and "<" keep an input and an output of the same name apart.
        for (const VisualScriptParameter& input : macro.inputs)
            addNode(VisualScriptNode{.id = prefix + ">" + input.name, .type = "reroute"});
        for (const VisualScriptParameter& output : macro.outputs)
            addNode(VisualScriptNode{.id = prefix + "<" + output.name, .type = "reroute"});

        // The call's own wires now end at its bridges.
        StringSet wired;
        // The list is taken out of the index, since its links are filed again under their bridges.
        // Each end is handled on its own, so a wire from the call to itself, "c.r" to "c.a", ends
        // up as "c/<r.out" to "c/>a.in".
        if (auto into = linksTo_.extract(callID)) {
            for (std::size_t i : into.mapped()) {
                std::optional<VisualScriptPinRef> to = links_[i].target();
                if (!to || to->node != callID) continue;
                std::string bridge = prefix + ">" + to->pin;
                links_[i].to = bridge + ".in";
                linksTo_[bridge].push_back(i);
                // Remembered so that a literal is not carried over for an input that has a wire.
                wired.insert(to->pin);
            }
        }
        if (auto outOf = linksFrom_.extract(callID)) {
            for (std::size_t i : outOf.mapped()) {
                std::optional<VisualScriptPinRef> from = links_[i].source();
                if (!from || from->node != callID) continue;
                std::string bridge = prefix + "<" + from->pin;
                links_[i].from = bridge + ".out";
                linksFrom_[bridge].push_back(i);
            }
        }

        for (const VisualScriptLink& link : macro.links) {
            std::optional<VisualScriptPinRef> from = link.source(), to = link.target();
            // A macro link with an end that doesn't parse is not copied.
            if (!from || !to) continue;
            bool fromEntry = entries.contains(from->node), toReturn = returns.contains(to->node);
            // Putting the prefix before the whole pin text works because the node id comes first
            // in it.
            addLink({fromEntry ? prefix + ">" + from->pin + ".out" : prefix + link.from,
                     toReturn ? prefix + "<" + to->pin + ".in" : prefix + link.to});
            // An unwired parameter's literal moves to the inner pin it feeds,
            // which after reroute removal has no wire and reads it.
            if (!fromEntry || toReturn || wired.contains(from->pin)) continue;
            auto literal = callInputs.find(from->pin);
            // With no literal on the call, the inner pin keeps the one the macro gave it;
            // otherwise the call's replaces it.
            if (literal == callInputs.end()) continue;
            if (VisualScriptNode* target = firstLive(prefix + to->node)) target->inputs[to->pin] = literal->second;
        }
    }

    // Moves the live nodes out in order, along with all links, and leaves the indexes meaningless;
    // hence callable only on an expiring object.
    VisualScriptBodyParts parts() && {
        VisualScriptBodyParts parts;
        parts.nodes.reserve(live_);
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            if (alive_[i]) parts.nodes.push_back(std::move(nodes_[i]));
        parts.links = std::move(links_);
        return parts;
    }

private:
    void addNode(VisualScriptNode node) {
        // Taken before the append, when the size is the position the node is about to get, and
        // before the move empties its id.
        byID_[node.id].push_back(nodes_.size());
        nodes_.push_back(std::move(node));
        alive_.push_back(1);
        ++live_;
    }

    // An end that doesn't parse goes unindexed: the link is kept, but that end is never moved to a
    // bridge.
    void addLink(VisualScriptLink link) {
        std::size_t i = links_.size();
        if (std::optional<VisualScriptPinRef> from = link.source()) linksFrom_[from->node].push_back(i);
        if (std::optional<VisualScriptPinRef> to = link.target()) linksTo_[to->node].push_back(i);
        links_.push_back(std::move(link));
    }

    // The pointer holds only until the next `addNode`, which may move the storage.
    VisualScriptNode* firstLive(std::string_view id) {
        auto found = byID_.find(id);
        if (found == byID_.end()) return nullptr;
        for (std::size_t i : found->second)
            if (alive_[i]) return &nodes_[i];
        return nullptr;
    }

    std::vector<VisualScriptNode> nodes_;
    // Runs parallel to `nodes_`, 1 for live and 0 for removed; `live_` counts the ones.
    std::vector<char> alive_;
    std::size_t live_ = 0;
    StringMap<std::vector<std::size_t>> byID_;
    std::vector<VisualScriptLink> links_;
    // Positions in `links_` by the node id at each end; whoever rewrites an end must file the link
    // again.
    StringMap<std::vector<std::size_t>> linksFrom_, linksTo_;
};

// The graph's functions by name, the first of a name winning.
StringMap<const VisualScriptFunction*> functionsByName(const VisualScriptGraph& graph) {
    StringMap<const VisualScriptFunction*> byName;
    // `emplace` keeps the first function of a name, the one `graph.function` finds. The pointers
    // lead into the graph, which must outlive the map unchanged.
    for (const VisualScriptFunction& function : graph.functions) byName.emplace(function.name, &function);
    return byName;
}

// The same test as `calledMacro`, but through the name index, as it runs for the body's nodes on
// every pass. The two must agree on what counts as a macro call.
const VisualScriptFunction* macroOf(const VisualScriptNode& node,
                                    const StringMap<const VisualScriptFunction*>& functions) {
    if (node.type != "function.call") return nullptr;
    auto name = node.config.find("function");
    if (name == node.config.end() || !name->second.asString()) return nullptr;
    auto function = functions.find(*name->second.asString());
    if (function == functions.end() || !function->second->macro) return nullptr;
    return function->second;
}

// Holds copies of the id and inputs, because inlining appends nodes and may move the ones they
// came from.
struct MacroCall {
    std::string id;
    std::map<std::string, JSONValue, std::less<>> inputs;
    const VisualScriptFunction* macro;
};

// Gathered in full before anything is inlined, so the node list doesn't grow under the visit.
// Calls inside the copies wait for the next pass.
std::vector<MacroCall> macroCalls(const MacroExpansion& expansion, const StringMap<const VisualScriptFunction*>& functions) {
    std::vector<MacroCall> calls;
    expansion.forEachLiveNode([&](const VisualScriptNode& node) {
        if (const VisualScriptFunction* macro = macroOf(node, functions)) calls.push_back({node.id, node.inputs, macro});
    });
    return calls;
}

} // namespace

const VisualScriptFunction* VisualScriptMacros::calledMacro(const VisualScriptNode& node,
                                                            const VisualScriptGraph& graph) {
    if (node.type != "function.call") return nullptr;
    auto name = node.config.find("function");
    if (name == node.config.end() || !name->second.asString()) return nullptr;
    const VisualScriptFunction* function = graph.function(*name->second.asString());
    return function && function->macro ? function : nullptr;
}

// None means there is nothing to expand, and is decided before the lists are copied, so a body
// without macro calls costs only the scan.
std::optional<VisualScriptBodyParts> VisualScriptMacros::expanded(const std::vector<VisualScriptNode>& nodes,
                                                                  const std::vector<VisualScriptLink>& links,
                                                                  const VisualScriptGraph& graph) {
    bool anyMacro = false;
    for (const VisualScriptFunction& function : graph.functions) anyMacro = anyMacro || function.macro;
    if (!anyMacro) return std::nullopt;
    StringMap<const VisualScriptFunction*> functions = functionsByName(graph);
    bool anyCall = false;
    for (const VisualScriptNode& node : nodes) anyCall = anyCall || macroOf(node, functions);
    if (!anyCall) return std::nullopt;

    MacroExpansion expansion(nodes, links);
    // Each pass opens one level of nesting: the first turns "c" into copies that include the call
    // "c/b", the second opens "c/b". The limit ends the expansion of a macro that calls itself,
    // directly or through another.
    for (int pass = 0; pass < passLimit; ++pass) {
        std::vector<MacroCall> calls = macroCalls(expansion, functions);
        if (calls.empty()) break;
        // The budget is tested before each inline, so the last one may take the count past it by
        // the size of its macro.
        for (const MacroCall& call : calls) {
            // The calls left stay ordinary calls, which fail when run.
            if (expansion.liveNodes() >= nodeBudget) return std::move(expansion).parts();
            expansion.inlineCall(call.id, call.inputs, *call.macro);
        }
    }
    return std::move(expansion).parts();
}

VisualScriptBodyParts VisualScriptMacros::expand(std::vector<VisualScriptNode> nodes,
                                                 std::vector<VisualScriptLink> links,
                                                 const VisualScriptGraph& graph) {
    // The originals are still intact when nothing was expanded, and are then moved on unchanged.
    if (std::optional<VisualScriptBodyParts> parts = expanded(nodes, links, graph)) return std::move(*parts);
    return {std::move(nodes), std::move(links)};
}

// Inlines this one call and leaves macro calls inside the copy alone. Both lists are emptied while
// it runs, so they must not be the macro's own, and references to their elements don't survive.
void VisualScriptMacros::inlineCall(const VisualScriptNode& call, const VisualScriptFunction& macro,
                                    std::vector<VisualScriptNode>& nodes, std::vector<VisualScriptLink>& links) {
    // Copied first: the call may be one of the nodes about to move.
    std::string id = call.id;
    auto inputs = call.inputs;
    MacroExpansion expansion(std::move(nodes), std::move(links));
    expansion.inlineCall(id, inputs, macro);
    VisualScriptBodyParts parts = std::move(expansion).parts();
    nodes = std::move(parts.nodes);
    links = std::move(parts.links);
}

} // namespace quarn
