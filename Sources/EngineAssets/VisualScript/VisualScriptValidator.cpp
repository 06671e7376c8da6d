/*
 * Checks a visual-script graph in two passes and collects every finding as an issue with a
 * severity and a place. The structural pass looks at ids, type names, link texts and function
 * names alone, while the node pass compares variables and bodies with the registered node
 * definitions. Both passes treat the event graph and each function body alike, through one shared
 * helper per pass. The node pass skips malformed links and empty types without a word because the
 * structural pass words them, so a full report needs both, which validate() joins with the
 * structural issues first.
 */
#include "EngineAssets/VisualScript/VisualScriptValidator.h"

#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptValue.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quarn {

namespace {

using Severity = VisualScriptIssue::Severity;
using OptionalText = std::optional<std::string>;

// Indexed by the numeric value of the severity, so the order must follow the enum: error 0,
// warning 1, info 2.
constexpr std::string_view severityNames[] = {"error", "warning", "info"};
constexpr std::string_view arrowText = " \u2192 ";

std::string typeText(VisualScriptType type) { return std::string(EnumText<VisualScriptType>::name(type)); }

std::string linkText(const VisualScriptLink& link) {
    std::string text = "link ";
    text += link.from;
    text += arrowText;
    text += link.to;
    return text;
}

/// The node part of a pin text, or none when the text is malformed.
std::optional<std::string> validatorNodePart(std::string_view text) {
    std::optional<VisualScriptPinRef> ref = VisualScriptPinRef::parse(text);
    if (!ref) return std::nullopt;
    return std::move(ref->node);
}

// These two types are errors in the event graph, and inside a body they serve as starting points
// for the reachability walk.
bool isFunctionEnds(std::string_view type) { return type == "function.entry" || type == "function.return"; }

/// Counts of accepted links per pin, in the order pins were first met.
class ValidatorPinCounts {
public:
    // The map stores a position in entries_, and try_emplace offers the current size as that
    // position, so a new entry must be pushed right away. Links into n.a, n.b and n.a again give
    // n.a position 0 with count 2 and n.b position 1 with count 1. The newline keeps node "ab"
    // with pin "c" apart from node "a" with pin "bc".
    void add(const std::string& node, const std::string& pin) {
        std::string key = node;
        key += '\n';
        key += pin;
        auto [found, inserted] = index_.try_emplace(std::move(key), entries_.size());
        if (inserted) entries_.push_back({node, pin, 0});
        ++entries_[found->second].count;
    }
    struct Entry {
        std::string node;
        std::string pin;
        int64_t count;
    };
    const std::vector<Entry>& entries() const { return entries_; }
    bool contains(const std::string& node, const std::string& pin) const {
        // The key must be built exactly as add() builds it, or wired pins would be reported as not
        // connected.
        return index_.count(node + '\n' + pin) != 0;
    }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<Entry> entries_;
};

// Checks one body's nodes first and its links second, so that `seen` holds every id before a link
// is looked up and a link may name a node listed later.
void structuralBody(std::vector<VisualScriptIssue>& issues, const std::vector<VisualScriptNode>& nodes,
                    const std::vector<VisualScriptLink>& links, const OptionalText& function) {
    std::unordered_set<std::string> seen;
    seen.reserve(nodes.size());
    for (const VisualScriptNode& node : nodes) {
        // The node checks don't exclude each other. Two nodes with empty ids give two "has no id"
        // errors and also one "id used by two nodes", as the empty text enters `seen` like any
        // other id.
        if (node.id.empty()) issues.push_back({Severity::error, function, {}, {}, "a " + node.type + " node has no id"});
        if (node.id.find('.') != std::string::npos)
            issues.push_back({Severity::error, function, node.id, {}, "ids can't contain \".\""});
        if (!seen.insert(node.id).second) issues.push_back({Severity::error, function, node.id, {}, "id used by two nodes"});
        if (node.type.empty()) issues.push_back({Severity::error, function, node.id, {}, "no type"});
    }
    for (const VisualScriptLink& link : links) {
        std::optional<std::string> from = validatorNodePart(link.from);
        std::optional<std::string> to = validatorNodePart(link.to);
        // Without both node parts there is nothing to look up, so a malformed link gets this one
        // issue. A well-formed link can get two, one for each end that names no node.
        if (!from || !to) {
            issues.push_back({Severity::error, function, {}, {}, linkText(link) + ": pins are written \"node.pin\""});
            continue;
        }
        if (!seen.count(*from))
            issues.push_back({Severity::error, function, {}, {}, linkText(link) + ": no node '" + *from + "'"});
        if (!seen.count(*to))
            issues.push_back({Severity::error, function, {}, {}, linkText(link) + ": no node '" + *to + "'"});
    }
}

} // namespace

std::string_view EnumText<VisualScriptIssue::Severity>::name(VisualScriptIssue::Severity severity) {
    return severityNames[std::size_t(severity)];
}

std::string VisualScriptIssue::description() const {
    std::string place;
    if (function) place = "function " + *function;
    if (node) {
        if (!place.empty()) place += ", ";
        place += "node " + *node;
        if (pin) place += "." + *pin;
    }
    // An issue about the graph as a whole has neither function nor node, and its message then
    // stands alone without a leading colon.
    if (place.empty()) return message;
    return place + ": " + message;
}

void VisualScriptIssue::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(severity, "severity");
    c.encodeIfPresent(function, "function");
    c.encodeIfPresent(node, "node");
    c.encodeIfPresent(pin, "pin");
    c.encode(message, "message");
}

VisualScriptIssue VisualScriptIssue::decode(Decoder& decoder) {
    auto c = decoder.container();
    VisualScriptIssue issue;
    issue.severity = c.decode<Severity>("severity");
    issue.function = c.decodeIfPresent<std::string>("function");
    issue.node = c.decodeIfPresent<std::string>("node");
    issue.pin = c.decodeIfPresent<std::string>("pin");
    issue.message = c.decode<std::string>("message");
    return issue;
}

std::vector<VisualScriptIssue> VisualScriptValidator::structuralIssues(const VisualScriptGraph& graph) {
    std::vector<VisualScriptIssue> issues;
    // No function name marks these issues as belonging to the event graph.
    structuralBody(issues, graph.nodes, graph.links, std::nullopt);
    std::unordered_set<std::string> names;
    for (const VisualScriptFunction& function : graph.functions) {
        if (function.name.empty()) issues.push_back({Severity::error, {}, {}, {}, "a function has no name"});
        // Two unnamed functions also count as a repeated name. The body of a repeated function is
        // still checked below, so its own problems aren't hidden by the clash.
        if (!names.insert(function.name).second)
            issues.push_back({Severity::error, {}, {}, {}, "function '" + function.name + "' is declared twice"});
        structuralBody(issues, function.nodes, function.links, function.name);
    }
    return issues;
}

std::vector<VisualScriptIssue> VisualScriptValidator::nodeIssues(const VisualScriptGraph& graph) {
    assertMainThread("VisualScriptValidator::nodeIssues");
    // Comes before any definition is looked up, since a type the registry doesn't hold is reported
    // as unknown.
    VisualScriptNodes::ensureBuiltins();
    std::vector<VisualScriptIssue> issues;
    std::unordered_set<std::string> names;
    for (const VisualScriptVariable& variable : graph.variables) {
        if (variable.name.empty()) issues.push_back({Severity::error, {}, {}, {}, "a variable has no name"});
        if (!names.insert(variable.name).second)
            issues.push_back({Severity::error, {}, {}, {}, "variable '" + variable.name + "' is declared twice"});
        if (variable.type == VisualScriptType::exec)
            issues.push_back({Severity::error, {}, {}, {}, "variable '" + variable.name + "' can't be of type exec"});
        // A null default counts as no default. Otherwise the value must read as a literal of the
        // declared type: the text "abc" on an int variable is warned about, while 2.5 passes
        // because it reads as 2.
        if (variable.defaultValue && !variable.defaultValue->isNull() &&
            !VisualScriptValue::literal(*variable.defaultValue, variable.type))
            issues.push_back({Severity::warning, {}, {}, {},
                              "variable '" + variable.name + "': default doesn't fit type " + typeText(variable.type)});
    }
    bodyIssues(issues, graph, graph.nodes, graph.links, nullptr);
    for (const VisualScriptFunction& function : graph.functions) {
        bodyIssues(issues, graph, function.nodes, function.links, &function);
        const bool hasEntry = std::any_of(function.nodes.begin(), function.nodes.end(),
                                          [](const VisualScriptNode& node) { return node.type == "function.entry"; });
        if (!hasEntry)
            issues.push_back({Severity::warning, function.name, {}, {}, "has no function.entry node: calls do nothing"});
    }
    return issues;
}

std::vector<VisualScriptIssue> VisualScriptValidator::validate(const VisualScriptGraph& graph) {
    // The structural issues come first in the result because the second list is appended to this
    // one.
    std::vector<VisualScriptIssue> issues = structuralIssues(graph);
    std::vector<VisualScriptIssue> more = nodeIssues(graph);
    issues.insert(issues.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return issues;
}

// Checks one body in stages that build on each other: nodes are matched to definitions, links are
// tested against those signatures, and the accepted links then feed the checks for surplus wires,
// missing inputs, reachability and data loops. `function` is null for the event graph.
void VisualScriptValidator::bodyIssues(std::vector<VisualScriptIssue>& issues, const VisualScriptGraph& graph,
                                       const std::vector<VisualScriptNode>& nodes,
                                       const std::vector<VisualScriptLink>& links,
                                       const VisualScriptFunction* function) {
    const OptionalText where = function ? OptionalText(function->name) : std::nullopt;
    auto add = [&](Severity severity, const std::string& node, OptionalText pin, std::string message) {
        issues.push_back({severity, where, node, std::move(pin), std::move(message)});
    };

    struct Known {
        const VisualScriptNodeDefinition* definition;
        VisualScriptSignature signature;
    };
    // Holds just the nodes whose type has a definition; the later stages look nodes up here and
    // pass over the rest. The signature is computed once per id and kept, because the link stage
    // takes pointers to its pins.
    std::unordered_map<std::string, Known> known;
    known.reserve(nodes.size());

    // Nodes: types, kinds, the definitions' own checks and literal inputs.
    for (const VisualScriptNode& node : nodes) {
        // With a repeated id the first node with a known type supplies the signature, and later
        // ones are skipped here; the clash itself is a structural issue.
        if (known.count(node.id)) continue;
        const VisualScriptNodeDefinition* definition = VisualScriptNodes::definition(node.type);
        if (!definition) {
            // An empty type is left to the structural pass, which already words it.
            if (!node.type.empty()) add(Severity::error, node.id, {}, "unknown node type '" + node.type + "'");
            continue;
        }
        const VisualScriptSignatureContext context{node, graph, function};
        const Known& entry =
            known.emplace(node.id, Known{definition, definition->signature(node, graph, function)}).first->second;
        if (function && definition->kind == VisualScriptNodeKind::event)
            add(Severity::error, node.id, {}, "event nodes only work in the event graph");
        if (!function && isFunctionEnds(node.type)) add(Severity::error, node.id, {}, node.type + " only works inside a function");
        if (definition->check)
            for (std::string& message : definition->check(context)) add(Severity::warning, node.id, {}, std::move(message));
        for (const auto& [name, value] : node.inputs) {
            // The tests run from the name to the type to the value, and the first that fails gives
            // the only issue for this input. A number on an entity pin is told to use a wire, and
            // the text "abc" on an int pin is told that it doesn't fit.
            const VisualScriptPin* pin = entry.signature.input(name);
            if (!pin) {
                add(Severity::warning, node.id, name, "no input named '" + name + "'");
            } else if (pin->type == VisualScriptType::exec ||
                       (pin->type == VisualScriptType::entity && !value.isEntity())) {
                add(Severity::warning, node.id, name, typeText(pin->type) + " inputs take a wire, not a value");
            } else if (!value.isNull() && !VisualScriptValue::literal(value, pin->type)) {
                add(Severity::warning, node.id, name, "value doesn't fit type " + typeText(pin->type));
            }
        }
    }

    // Links: each must go from an output to an input of a fitting type.
    ValidatorPinCounts dataInto;
    // These tallies take in a link only after it has passed every test below, so the later stages
    // neither count nor follow a rejected one. Data wires are counted at the input and exec wires
    // at the output, the ends where just the last wire is used.
    ValidatorPinCounts execOutOf;
    std::unordered_set<std::string> execTargets;
    std::unordered_map<std::string, std::vector<std::string>> execNext;
    std::unordered_map<std::string, std::vector<std::string>> dataSources;
    for (const VisualScriptLink& link : links) {
        std::optional<VisualScriptPinRef> from = link.source();
        std::optional<VisualScriptPinRef> to = link.target();
        // Malformed pin texts and, below, missing nodes or unknown types have their issues
        // elsewhere, so the link is dropped without another one.
        if (!from || !to) continue;
        auto source = known.find(from->node);
        auto target = known.find(to->node);
        if (source == known.end() || target == known.end()) continue;
        const VisualScriptPin* output = source->second.signature.output(from->pin);
        const VisualScriptPin* input = target->second.signature.input(to->pin);
        if (!output) {
            std::string message = linkText(link) + ": no output named '" + from->pin + "'";
            // If the source has an input of that name, the link was probably drawn backwards, and
            // the message says so.
            if (source->second.signature.input(from->pin))
                message += " ('" + from->pin + "' is an input; links go from an output to an input)";
            add(Severity::error, from->node, from->pin, std::move(message));
            continue;
        }
        if (!input) {
            std::string message = linkText(link) + ": no input named '" + to->pin + "'";
            if (target->second.signature.output(to->pin))
                message += " ('" + to->pin + "' is an output; links go from an output to an input)";
            add(Severity::error, to->node, to->pin, std::move(message));
            continue;
        }
        const bool outputExec = output->type == VisualScriptType::exec;
        // True when exactly one end is exec. Testing this before converts() gives the mix-up its
        // own wording instead of a general type mismatch.
        if (outputExec != (input->type == VisualScriptType::exec)) {
            add(Severity::error, to->node, to->pin, linkText(link) + ": can't wire an exec pin to a data pin");
            continue;
        }
        if (!converts(output->type, input->type)) {
            add(Severity::error, to->node, to->pin,
                linkText(link) + ": type mismatch (" + typeText(output->type) + " can't feed " + typeText(input->type) +
                    ")");
            continue;
        }
        if (outputExec) {
            execOutOf.add(from->node, from->pin);
            execTargets.insert(to->node);
            // Exec edges are stored forwards, from a node to what it runs next, and data edges
            // backwards, from a reader to what it reads. The two reachability walks below follow
            // them in those directions.
            execNext[from->node].push_back(to->node);
        } else {
            dataInto.add(to->node, to->pin);
            dataSources[to->node].push_back(from->node);
        }
    }

    // Several wires where only one is used.
    for (const ValidatorPinCounts::Entry& entry : dataInto.entries())
        if (entry.count > 1)
            add(Severity::error, entry.node, entry.pin,
                std::to_string(entry.count) + " wires into one input (only the last is used)");
    for (const ValidatorPinCounts::Entry& entry : execOutOf.entries())
        if (entry.count > 1)
            add(Severity::error, entry.node, entry.pin,
                std::to_string(entry.count) + " wires from one exec output (only the last is used; use a sequence)");

    // Required inputs with neither a wire nor a value.
    for (const VisualScriptNode& node : nodes) {
        auto found = known.find(node.id);
        if (found == known.end()) continue;
        for (const VisualScriptPin& pin : found->second.signature.inputs) {
            if (!pin.required || pin.type == VisualScriptType::exec) continue;
            // Only accepted wires are in dataInto, so a required input whose sole wire was
            // rejected above is still reported, unless it has a literal that is not null.
            if (dataInto.contains(node.id, pin.name)) continue;
            auto literal = node.inputs.find(pin.name);
            if (literal != node.inputs.end() && !literal->second.isNull()) continue;
            add(Severity::warning, node.id, pin.name, "required input '" + pin.name + "' is not connected");
        }
    }

    // Reachability: exec flow from the roots, then the data those nodes read.
    std::vector<std::string> stack;
    for (const VisualScriptNode& node : nodes) {
        auto found = known.find(node.id);
        const bool event = found != known.end() && found->second.definition->kind == VisualScriptNodeKind::event;
        // function.entry and function.return are starting points beside the event nodes, so
        // whatever feeds a return counts as used even when no exec wire reaches it.
        if (event || isFunctionEnds(node.type)) stack.push_back(node.id);
    }
    std::unordered_set<std::string> reached;
    while (!stack.empty()) {
        std::string id = std::move(stack.back());
        stack.pop_back();
        // A node already reached is not expanded again, which is what ends the walk when exec
        // wires form a circle.
        if (!reached.insert(id).second) continue;
        auto next = execNext.find(id);
        if (next != execNext.end()) stack.insert(stack.end(), next->second.begin(), next->second.end());
    }
    // Starts from the nodes that run and adds, step by step, what they read. If an event runs A, A
    // reads P and P reads Q, then `reached` is the event and A, and `used` gains P and then Q. A
    // pure node read just by an unreached action stays out.
    std::unordered_set<std::string> used = reached;
    stack.assign(reached.begin(), reached.end());
    while (!stack.empty()) {
        std::string id = std::move(stack.back());
        stack.pop_back();
        auto sources = dataSources.find(id);
        if (sources == dataSources.end()) continue;
        for (const std::string& source : sources->second)
            if (used.insert(source).second) stack.push_back(source);
    }
    for (const VisualScriptNode& node : nodes) {
        auto found = known.find(node.id);
        if (found == known.end()) continue;
        const Known& entry = found->second;
        if (entry.definition->kind == VisualScriptNodeKind::action) {
            if (reached.count(node.id)) continue;
            const bool execInput = std::any_of(entry.signature.inputs.begin(), entry.signature.inputs.end(),
                                               [](const VisualScriptPin& pin) { return pin.type == VisualScriptType::exec; });
            // An action without an exec input can't be wired into the flow, so no warning about
            // missing flow applies to it.
            if (!execInput) continue;
            // Tells two cases apart: two actions wired to each other with no event before them are
            // unreachable, while one with no accepted exec wire into it never runs.
            if (execTargets.count(node.id))
                add(Severity::warning, node.id, {}, "unreachable: no event leads here");
            else
                add(Severity::warning, node.id, {}, "never runs: nothing is wired to its exec input");
        } else if (entry.definition->kind == VisualScriptNodeKind::pure) {
            if (!used.count(node.id) && node.type != "function.entry")
                add(Severity::info, node.id, {}, "unused: nothing that runs reads it");
        }
    }

    // Data loops: a depth-first walk over pure nodes on an explicit stack, so
    // a long chain cannot exhaust the thread's stack.
    auto isPure = [&](const std::string& id) {
        // A node without a definition counts as not pure. The loop walk doesn't step into such
        // nodes or into events and actions, so a circle of data wires that passes through one
        // isn't reported.
        auto found = known.find(id);
        return found != known.end() && found->second.definition->kind == VisualScriptNodeKind::pure;
    };
    // An id with no mark hasn't been visited. onPath means its sources are still being walked, and
    // done means they were all walked.
    enum class Mark : uint8_t { onPath, done };
    std::unordered_map<std::string, Mark> marks;
    std::vector<std::string> loops;
    struct Visit {
        // Both pointers refer to strings and lists in `nodes`, `dataSources` or noSources, none of
        // which changes during the walk.
        const std::string* id;
        const std::vector<std::string>* sources;
        std::size_t next;
    };
    std::vector<Visit> walk;
    static const std::vector<std::string> noSources;
    // Meeting a node that is still on the path closes a loop, and that node is the one reported.
    // If A reads B and B reads A, the walk enters A, then B, then meets A again and records A
    // alone. Meeting a finished node adds nothing.
    auto enter = [&](const std::string& id) {
        auto mark = marks.find(id);
        if (mark != marks.end()) {
            if (mark->second == Mark::onPath) loops.push_back(id);
            return;
        }
        marks.emplace(id, Mark::onPath);
        auto sources = dataSources.find(id);
        walk.push_back({&id, sources == dataSources.end() ? &noSources : &sources->second, 0});
    };
    for (const VisualScriptNode& node : nodes) {
        if (!isPure(node.id)) continue;
        enter(node.id);
        while (!walk.empty()) {
            Visit& top = walk.back();
            if (top.next == top.sources->size()) {
                marks[*top.id] = Mark::done;
                walk.pop_back();
                continue;
            }
            // `next` moves on before enter() is called, because enter() may grow `walk` and leave
            // `top` dangling. `source` lives in dataSources and stays valid.
            const std::string& source = (*top.sources)[top.next++];
            if (isPure(source)) enter(source);
        }
    }
    // One node can close several loops and so be recorded more than once; sorting brings the
    // repeats together for unique() and fixes the order of the issues.
    std::sort(loops.begin(), loops.end());
    loops.erase(std::unique(loops.begin(), loops.end()), loops.end());
    for (const std::string& id : loops) add(Severity::error, id, {}, "data wires form a loop");
}

} // namespace quarn
