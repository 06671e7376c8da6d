/*
 * Gives reroute nodes their pin type and takes them out of a body. The signature callback of the
 * definition asks pinType, which walks the links upstream, then downstream, until a node that is
 * not a reroute names a type. The resolved method reads the same kind of lists but rewrites them,
 * putting links from the real sources in place of wires that leave a reroute, and resolve wraps it
 * for callers that hand over their lists. The walks are loops that remember visited ids, so long
 * chains and rings of reroutes both come to an end.
 */
#include "EngineAssets/VisualScript/VisualScriptReroute.h"

#include "EngineCore/Input/InputActions.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quarn {

std::vector<VisualScriptDefinitionRef> VisualScriptReroute::definitions() {
    auto signature = [](const VisualScriptSignatureContext& context) {
        // Inside a function the wires to follow are in the function's own lists, not in the
        // graph's.
        const auto& nodes = context.function ? context.function->nodes : context.graph.nodes;
        const auto& links = context.function ? context.function->links : context.graph.links;
        VisualScriptType pinType =
            VisualScriptReroute::pinType(context.node.id, nodes, links, context.graph, context.function);
        return VisualScriptSignature{{VisualScriptPin{.name = "in", .type = pinType}},
                                     {VisualScriptPin{.name = "out", .type = pinType}}};
    };
    auto definition = std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"reroute", "Reroute", "Flow",
                                          "A point that bends a wire (exec or data); it takes the type of the wire "
                                          "coming in. Drop one on a wire, or wire through it."},
        VisualScriptNodeKind::pure, std::vector<VisualScriptConfigKey>{}, std::nullopt, std::move(signature));
    return {std::move(definition)};
}

VisualScriptType VisualScriptReroute::pinType(std::string_view id, const std::vector<VisualScriptNode>& nodes,
                                              const std::vector<VisualScriptLink>& links,
                                              const VisualScriptGraph& graph, const VisualScriptFunction* function) {
    // The keys are views of the ids in nodes, so the map must not outlive that list. With a
    // duplicated id, emplace keeps the first node.
    std::unordered_map<std::string_view, const VisualScriptNode*> byID;
    for (const VisualScriptNode& node : nodes) byID.emplace(node.id, &node);
    // Per node id: the first link into its "in", and every link out of its
    // "out", in list order.
    std::unordered_map<std::string, std::size_t> firstIn;
    std::unordered_map<std::string, std::vector<std::size_t>> outOf;
    // Both ends are parsed once and kept by link index. An end that does not parse stays empty: it
    // stops the upstream walk and is passed over by the downstream one.
    std::vector<std::optional<VisualScriptPinRef>> sources(links.size()), targets(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        sources[i] = links[i].source();
        targets[i] = links[i].target();
        // A later wire into the same reroute does not replace the entry, so the earliest link in
        // the list decides the type.
        if (targets[i] && targets[i]->pin == "in") firstIn.emplace(targets[i]->node, i);
        if (sources[i] && sources[i]->pin == "out") outOf[sources[i]->node].push_back(i);
    }
    auto isReroute = [](const VisualScriptNode* node) { return node->type == type; };
    // Call this only for nodes that are not reroutes: the signature of a reroute asks pinType
    // again, which would turn the walk into recursion.
    auto pinsOf = [&](const VisualScriptNode& node) -> std::optional<VisualScriptSignature> {
        const VisualScriptNodeDefinition* definition = VisualScriptNodes::definition(node.type);
        if (!definition) return std::nullopt;
        return definition->signature(node, graph, function);
    };

    // Upstream: the wire coming in decides.
    std::unordered_set<std::string> visited{std::string(id)};
    std::string current(id);
    while (true) {
        auto in = firstIn.find(current);
        if (in == firstIn.end()) break;
        const auto& from = sources[in->second];
        if (!from) break;
        auto node = byID.find(from->node);
        if (node == byID.end()) break;
        if (isReroute(node->second)) {
            // A ring of reroutes has no real source, so the search goes on downstream.
            if (!visited.insert(from->node).second) break;
            current = from->node;
            continue;
        }
        std::optional<VisualScriptSignature> pins = pinsOf(*node->second);
        if (!pins) break;
        // When the source node has no such output, the upstream search ends without a type and the
        // downstream one takes over.
        if (const VisualScriptPin* pin = pins->output(from->pin)) return pin->type;
        break;
    }

    // Downstream, depth first: the first typed input fed.
    visited.clear();
    std::vector<std::string> stack{std::string(id)};
    while (!stack.empty()) {
        std::string popped = std::move(stack.back());
        stack.pop_back();
        // Several wires can push the same reroute before it is popped, so repeats are dropped here
        // and not at the push.
        if (!visited.insert(popped).second) continue;
        auto out = outOf.find(popped);
        if (out == outOf.end()) continue;
        for (std::size_t i : out->second) {
            const auto& to = targets[i];
            if (!to) continue;
            auto node = byID.find(to->node);
            if (node == byID.end()) continue;
            // Reroutes are only put aside while typed inputs return at once. If a reroute feeds
            // another reroute first and a typed input second, the typed input still wins over
            // whatever lies behind the other reroute.
            if (isReroute(node->second)) {
                stack.push_back(to->node);
                continue;
            }
            std::optional<VisualScriptSignature> pins = pinsOf(*node->second);
            if (!pins) continue;
            if (const VisualScriptPin* pin = pins->input(to->pin)) return pin->type;
        }
    }
    return VisualScriptType::any;
}

// Collects the reroute ids, indexes what is wired into each, then writes the links anew. For
// example a.out to r1.in, r1.out to r2.in and r2.out to b.in become the single link a.out to b.in.
std::optional<VisualScriptBodyParts> VisualScriptReroute::resolved(const std::vector<VisualScriptNode>& nodes,
                                                                   const std::vector<VisualScriptLink>& links) {
    StringSet reroutes;
    for (const VisualScriptNode& node : nodes)
        if (node.type == type) reroutes.insert(node.id);
    if (reroutes.empty()) return std::nullopt;

    // What is wired into each reroute, whatever pin the wire names.
    std::unordered_map<std::string, std::vector<const std::string*>> incoming;
    std::vector<std::optional<VisualScriptPinRef>> targets(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        targets[i] = links[i].target();
        if (targets[i] && reroutes.contains(targets[i]->node))
            incoming[targets[i]->node].push_back(&links[i].from);
    }
    // Gives the id of the reroute that a link starts from. A text that does not parse gives none,
    // and so counts as a real source.
    auto rerouteOf = [&](const std::string& ref) -> std::optional<std::string> {
        std::optional<VisualScriptPinRef> parsed = VisualScriptPinRef::parse(ref);
        if (!parsed || !reroutes.contains(parsed->node)) return std::nullopt;
        return std::move(parsed->node);
    };

    // The real sources behind a reroute, depth first on an explicit stack so
    // that long chains cannot exhaust the call stack. Each reroute is walked
    // once per query: the set of sources is that of every cycle-free path,
    // without enumerating paths (parallel reroutes would double them).
    std::unordered_map<std::string, std::vector<std::string>> cache;
    // The returned reference stays good across later queries, as unordered_map does not move its
    // elements when it grows.
    auto sourcesOf = [&](const std::string& reroute) -> const std::vector<std::string>& {
        auto cached = cache.find(reroute);
        if (cached != cache.end()) return cached->second;
        std::vector<std::string> found;
        // Holding the start id from the beginning keeps a ring from walking back into it.
        StringSet seen{reroute};
        struct Frame {
            const std::vector<const std::string*>* inputs;
            std::size_t next;
        };
        std::vector<Frame> stack;
        // Frames hold pointers, so a reroute with nothing wired in needs an empty list that
        // outlives the frame.
        static const std::vector<const std::string*> none;
        auto framed = [&](const std::string& id) {
            auto in = incoming.find(id);
            return Frame{in == incoming.end() ? &none : &in->second, 0};
        };
        stack.push_back(framed(reroute));
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.inputs->size()) {
                stack.pop_back();
                continue;
            }
            // The index moves on before the push below, because push_back may relocate the frames
            // and leave the reference to this one dangling. The text itself lies in the caller's
            // links and stays put.
            const std::string& from = *(*frame.inputs)[frame.next++];
            if (std::optional<std::string> inner = rerouteOf(from)) {
                if (seen.insert(*inner).second) stack.push_back(framed(*inner));
            } else {
                found.push_back(from);
            }
        }
        return cache.emplace(reroute, std::move(found)).first->second;
    };

    VisualScriptBodyParts parts;
    // Parallel routes from one source to one target produce equal links. The first is kept in its
    // place and the repeats are dropped.
    std::unordered_set<VisualScriptLink> written;
    auto add = [&](const std::string& from, const std::string& to) {
        VisualScriptLink link{from, to};
        if (written.insert(link).second) parts.links.push_back(std::move(link));
    };
    for (std::size_t i = 0; i < links.size(); ++i) {
        // Links into a reroute are left out, since incoming already holds their sources. Links
        // whose target does not parse go as well.
        if (!targets[i] || reroutes.contains(targets[i]->node)) continue;
        if (std::optional<std::string> reroute = rerouteOf(links[i].from)) {
            // Two sources behind the reroute give two links to this target. With no source behind
            // it, the wire disappears.
            for (const std::string& source : sourcesOf(*reroute)) add(source, links[i].to);
        } else {
            add(links[i].from, links[i].to);
        }
    }
    for (const VisualScriptNode& node : nodes)
        if (!reroutes.contains(node.id)) parts.nodes.push_back(node);
    return parts;
}

VisualScriptBodyParts VisualScriptReroute::resolve(std::vector<VisualScriptNode> nodes,
                                                   std::vector<VisualScriptLink> links) {
    // The lists are only read by reference here, so they are still whole for the moves below when
    // there is no reroute.
    if (std::optional<VisualScriptBodyParts> parts = resolved(nodes, links)) return std::move(*parts);
    return {std::move(nodes), std::move(links)};
}

} // namespace quarn
