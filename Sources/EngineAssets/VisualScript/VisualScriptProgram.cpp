/*
 * Turns a script graph's node and link lists into flat tables that are followed by position. The
 * constructor compiles the main body and then the functions through the static compile, which
 * rewrites the lists where needed and hands them to compileParts. That works in passes that each
 * rely on the one before: nodes with their pins, links, pulls, output places, the flat pull table,
 * runs. makePlans then lines up chains of flat pure nodes for each pull, and giveMemos numbers the
 * plans whose results can be kept. Runs and plan steps hold raw pointers into these tables, so the
 * tables must not grow afterwards.
 */
#include "EngineAssets/VisualScript/VisualScriptProgram.h"

#include "EngineAssets/VisualScript/VisualScriptMacros.h"
#include "EngineAssets/VisualScript/VisualScriptReroute.h"
#include "EngineCore/Input/InputSource.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>
#include <utility>

namespace quarn {

namespace {

/// The first pin of the key in order, or none; with distinct names a scan may
/// start at the hint and wrap round, as any match is then the only one.
std::optional<uint32_t> pinPosition(const std::vector<VisualScriptPin>& pins, const std::vector<VSPinKey>& keys,
                                    const VSPinKey& key, std::string_view name, std::size_t from = 0) {
    const std::size_t n = keys.size();
    for (std::size_t k = 0; k < n; ++k) {
        // `from` must be 0 or below n: then from + k stays under 2n and one subtraction brings it
        // back in range. With three pins and `from` 2 the order is 2, 0, 1.
        std::size_t i = from + k;
        if (i >= n) i -= n;
        if (keys[i] == key && (!key.hashed() || pins[i].name == name)) return uint32_t(i);
    }
    return std::nullopt;
}

// Compares every pair, once per node at compile time. The answer decides whether a lookup may
// start at its hint: with a repeated name, a scan from the middle could return the later pin
// instead of the first.
bool distinctNames(const std::vector<VisualScriptPin>& pins) {
    for (std::size_t i = 0; i < pins.size(); ++i)
        for (std::size_t j = i + 1; j < pins.size(); ++j)
            if (pins[i].name == pins[j].name) return false;
    return true;
}

// Keys stand at the same positions as their pins, which pinPosition relies on when it indexes both
// lists with one number.
std::vector<VSPinKey> pinKeys(const std::vector<VisualScriptPin>& pins) {
    std::vector<VSPinKey> keys;
    keys.reserve(pins.size());
    for (const VisualScriptPin& pin : pins) keys.push_back(VSPinKey::of(pin.name));
    return keys;
}

bool anyExecPin(const std::vector<VisualScriptPin>& pins) {
    return std::any_of(pins.begin(), pins.end(), [](const VisualScriptPin& p) {
        return p.type == VisualScriptType::exec;
    });
}

/// Gives a memo to each pull whose plan reads nothing but literals and the
/// variables (no step has an input wired to a node outside the plan) and
/// whose steps' outputs nothing reads but the pull and the steps themselves.
void giveMemos(VSCompiledBody& body) {
    const std::size_t count = body.nodes.size();
    // The node each pull belongs to, and the pulls reading each node.
    std::vector<uint32_t> owner(body.pulls.size(), 0);
    for (uint32_t node = 0; node < count; ++node) {
        const VSNodeRun& run = body.runs[node];
        // Each run points at its first entry in the body's pull table, so the distance from the
        // table's start is that entry's index. A run with pointers into any other table would give
        // nonsense here.
        const auto first = uint32_t(run.pulls - body.pulls.data());
        for (uint32_t i = 0; i < run.pullCount; ++i) owner[first + i] = node;
    }
    // Per node, the indices of the pulls wired to it, whether or not those pulls have a plan of
    // their own.
    std::vector<std::vector<uint32_t>> readers(count);
    for (uint32_t i = 0; i < body.pulls.size(); ++i)
        if (body.pulls[i].source) readers[body.pulls[i].source->node].push_back(i);
    // Marks by plan number, so that nothing is cleared between plans.
    std::vector<uint32_t> inPlan(count, 0);
    // Starts at 0, the value inPlan is filled with, and is raised before use, so a node no plan
    // has touched never matches.
    uint32_t mark = 0;
    for (uint32_t i = 0; i < body.pulls.size(); ++i) {
        VSInputPull& pull = body.pulls[i];
        if (pull.planCount == 0) continue;
        ++mark;
        const VSPlanStep* const begin = body.plan.data() + pull.planBegin;
        const VSPlanStep* const end = begin + pull.planCount;
        for (const VSPlanStep* step = begin; step != end; ++step) inPlan[step->node] = mark;
        // An input wired to a node outside the plan, such as an action with exec pins, can change
        // while the variables stand still, so a kept result could go stale.
        const bool closed = std::all_of(begin, end, [&](const VSPlanStep& step) {
            return std::all_of(step.pulls, step.pulls + step.pullCount, [&](const VSInputPull& input) {
                return !input.source || inPlan[input.source->node] == mark;
            });
        });
        // With C reading B and a pull of an action reading C, the plan is B, C: B is read by C, a
        // step, and C by the pull itself, so the pull gets a memo. Were a second action to read C
        // as well, its pull would be a reader outside the plan and neither action's pull would get
        // one.
        const bool alone = std::all_of(begin, end, [&](const VSPlanStep& step) {
            return std::all_of(readers[step.node].begin(), readers[step.node].end(),
                               [&](uint32_t reader) { return reader == i || inPlan[owner[reader]] == mark; });
        });
        // Numbers are handed out densely from 0, so memoCount ends as both the count and the size
        // a frame's memo list needs.
        if (closed && alone) pull.memo = body.memoCount++;
    }
}

/// The most steps one pull plan holds; a larger closure is pulled node by node.
constexpr std::size_t planStepLimit = 64;

/// Gives each pull of a pure source whose sources, through pure nodes, all
/// have flat runs its plan: those nodes once each, every node after its
/// sources, in the order the node-by-node pull would finish them. A data
/// loop, a node without a flat run or an unwired entity input on the way
/// leaves the pull without one.
void makePlans(VSCompiledBody& body) {
    const std::size_t count = body.nodes.size();
    std::vector<bool> flat(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const VSCompiledNode& node = body.nodes[i];
        if (!node.pure || !node.definition || !node.definition->flatRun || !node.definition->run) continue;
        const VSNodeRun& run = body.runs[i];
        // VSPlanStep::input yields a stored output or the unwired value and has no branch for
        // selfEntity, so a node that needs the scripted entity cannot be a step.
        flat[i] = std::none_of(run.pulls, run.pulls + run.pullCount,
                               [](const VSInputPull& pull) { return !pull.source && pull.selfEntity; });
    }
    // Without a flat node no pull can have a plan, and without a plan none can have a memo, so
    // giveMemos is skipped too.
    if (std::none_of(flat.begin(), flat.end(), [](bool f) { return f; })) return;
    // Marks by plan number, so that nothing is cleared between plans.
    std::vector<uint32_t> entered(count, 0), finished(count, 0);
    // One node on the path being walked: `next` is the input to look at when the walk comes back
    // to it, and `depth` counts nodes from the pull's source, which is 1.
    struct Visit {
        uint32_t node;
        uint32_t next;
        uint32_t depth;
    };
    // An explicit stack for a depth-first walk, so long wire chains do not use up the call stack.
    // Both lists are reused between pulls to keep their storage.
    std::vector<Visit> stack;
    std::vector<VSPlanStep> steps;
    uint32_t mark = 0;
    for (VSInputPull& pull : body.pulls) {
        if (!pull.source || !pull.sourcePure || !flat[pull.source->node]) continue;
        ++mark;
        steps.clear();
        stack.assign(1, Visit{pull.source->node, 0, 1});
        entered[pull.source->node] = mark;
        uint32_t depth = 1;
        bool planned = true;
        while (planned && !stack.empty()) {
            // This reference dies with the push_back or pop_back below, so whatever is needed from
            // it is read before either.
            Visit& top = stack.back();
            const VSNodeRun& run = body.runs[top.node];
            if (top.next < run.pullCount) {
                const VSInputPull& input = run.pulls[top.next++];
                // An unwired input needs no step, and a source that is not pure is not computed on
                // reading: its output is taken from the frame as it stands.
                if (!input.source || !input.sourcePure) continue;
                const uint32_t source = input.source->node;
                // A node reached by two wires is one step only. This test must come before the
                // next, since a finished node is still marked as entered and would otherwise be
                // taken for a loop.
                if (finished[source] == mark) continue;
                // Not flat, or on the path: a loop.
                if (!flat[source] || entered[source] == mark) {
                    planned = false;
                    break;
                }
                entered[source] = mark;
                const uint32_t below = top.depth + 1;
                depth = std::max(depth, below);
                stack.push_back(Visit{source, 0, below});
                continue;
            }
            const uint32_t node = top.node;
            stack.pop_back();
            // All inputs have been looked at, so the node's sources already stand in `steps` and
            // it can follow them. For C reading A and B, in that order, the steps are A, B, C.
            finished[node] = mark;
            const VSCompiledNode& compiled = body.nodes[node];
            steps.push_back(VSPlanStep{.run = compiled.definition->flatRun,
                                       .node = node,
                                       .outputBase = run.outputBase,
                                       .outputCount = run.outputCount,
                                       .variableSlot = run.variableSlot,
                                       .pulls = run.pulls,
                                       .pullCount = run.pullCount,
                                       .configVariable = &compiled.configVariable});
            // Tested after the push: a closure of 64 nodes keeps its plan and the 65th step drops
            // it.
            if (steps.size() > planStepLimit) planned = false;
        }
        if (!planned) continue;
        // Kept as an index, not a pointer, because body.plan still grows with later pulls and may
        // move. Each pull has its own copy of its steps: in a chain where D reads C, C reads B and
        // B reads A, the three pulls take 3, 2 and 1 steps.
        pull.planBegin = uint32_t(body.plan.size());
        pull.planCount = uint32_t(steps.size());
        pull.planDepth = depth;
        body.plan.insert(body.plan.end(), steps.begin(), steps.end());
    }
    giveMemos(body);
}

VSCompiledBody compileParts(const std::vector<VisualScriptNode>& nodes, const std::vector<VisualScriptLink>& links,
                            const VisualScriptGraph& graph, const VisualScriptFunction* function) {
    VSCompiledBody body;
    body.name = function ? function->name : std::string();
    body.function = function;
    body.nodes.reserve(nodes.size());
    body.index.reserve(nodes.size());
    for (const VisualScriptNode& node : nodes) {
        // The first node of an id wins; wires to the id reach it.
        if (!body.index.try_emplace(node.id, uint32_t(body.nodes.size())).second) continue;
        VSCompiledNode compiled{.id = node.id, .source = node, .definition = VisualScriptNodes::definitionRef(node.type)};
        // A type without a definition still keeps its node and position but has no pins, so every
        // wire to or from it is dropped below.
        if (compiled.definition) {
            VisualScriptSignature signature = compiled.definition->signature(compiled.source, graph, function);
            compiled.inputs = std::move(signature.inputs);
            compiled.outputs = std::move(signature.outputs);
        }
        compiled.inputKeys = pinKeys(compiled.inputs);
        compiled.outputKeys = pinKeys(compiled.outputs);
        compiled.distinctOutputs = distinctNames(compiled.outputs);
        compiled.dataSource.resize(compiled.inputs.size());
        compiled.next.resize(compiled.outputs.size());
        compiled.literal.resize(compiled.inputs.size());
        if (!node.inputs.empty())
            for (std::size_t i = 0; i < compiled.inputs.size(); ++i) {
                auto stored = node.inputs.find(compiled.inputs[i].name);
                if (stored != node.inputs.end())
                    compiled.literal[i] = VisualScriptValue::literal(stored->second, compiled.inputs[i].type);
            }
        if (compiled.definition) {
            switch (compiled.definition->kind) {
            case VisualScriptNodeKind::pure: compiled.pure = true; break;
            case VisualScriptNodeKind::event: break;
            case VisualScriptNodeKind::action:
                // An action without exec pins can never be reached by a chain, so it is computed
                // when read, like a pure node.
                compiled.pure = !anyExecPin(compiled.inputs) && !anyExecPin(compiled.outputs);
                break;
            }
        }
        if (!body.entry && node.type == "function.entry") body.entry = uint32_t(body.nodes.size());
        body.nodes.push_back(std::move(compiled));
    }
    // Runs once all nodes stand, as a link may name nodes in any order and needs the pins of both
    // ends.
    for (const VisualScriptLink& link : links) {
        std::optional<VisualScriptPinRef> from = link.source(), to = link.target();
        if (!from || !to) continue;
        auto source = body.index.find(from->node), target = body.index.find(to->node);
        if (source == body.index.end() || target == body.index.end()) continue;
        VSCompiledNode& sourceNode = body.nodes[source->second];
        VSCompiledNode& targetNode = body.nodes[target->second];
        std::optional<uint32_t> output = sourceNode.outputIndex(from->pin), input = targetNode.inputIndex(to->pin);
        if (!output || !input) continue;
        VisualScriptType outputType = sourceNode.outputs[*output].type;
        // A rejected wire leaves the place as it was, so an earlier valid wire into the same input
        // survives it.
        if (!converts(outputType, targetNode.inputs[*input].type)) continue;
        // A later wire into the same place replaces an earlier one.
        if (outputType == VisualScriptType::exec)
            sourceNode.next[*output] = VSPinPosition{target->second, *input};
        else
            targetNode.dataSource[*input] = VSPinPosition{source->second, *output};
    }
    // Waits for all links, because a pull copies its final data source. The literal or default is
    // filled in even for a wired input.
    for (VSCompiledNode& node : body.nodes) {
        if (auto found = node.source.config.find("variable"); found != node.source.config.end())
            if (const std::string* text = found->second.asString()) {
                node.configVariable = *text;
                if (const VisualScriptVariable* declared = graph.variable(*text))
                    node.variableSlot = uint32_t(declared - graph.variables.data());
            }
        node.pulls.resize(node.inputs.size());
        for (std::size_t i = 0; i < node.inputs.size(); ++i) {
            const VisualScriptPin& input = node.inputs[i];
            VSInputPull& pull = node.pulls[i];
            pull.source = node.dataSource[i];
            pull.type = input.type;
            // The stored literal comes first, so an entity input with one reads the literal and
            // not the scripted entity.
            if (node.literal[i]) pull.unwired = *node.literal[i];
            else if (input.type == VisualScriptType::entity) pull.selfEntity = true;
            else if (input.defaultValue)
                pull.unwired = input.type == VisualScriptType::any ? *input.defaultValue
                                                                   : input.defaultValue->converted(input.type);
            else pull.unwired = VisualScriptValue::zero(input.type);
        }
    }
    // Outputs laid out flat in node order, so a pull reads its source's
    // value by one index.
    std::vector<uint32_t> outputBase(body.nodes.size());
    uint32_t slots = 0, pullTotal = 0;
    for (std::size_t i = 0; i < body.nodes.size(); ++i) {
        // Nodes with 2, 0 and 3 outputs start at 0, 2 and 2, and the frame needs 5 places. A node
        // without outputs shares its start with the next one, which is harmless as its count is 0.
        outputBase[i] = slots;
        slots += uint32_t(body.nodes[i].outputs.size());
        pullTotal += uint32_t(body.nodes[i].pulls.size());
    }
    body.outputSlots = slots;
    body.pulls.reserve(pullTotal);
    for (const VSCompiledNode& node : body.nodes)
        for (VSInputPull pull : node.pulls) {
            if (pull.source) {
                const VSCompiledNode& producer = body.nodes[pull.source->node];
                pull.slot = outputBase[pull.source->node] + pull.source->pin;
                pull.sourcePure = producer.pure;
                // A node is marked pure only when it has a definition, so the pointer can be
                // followed without a test. The definition stays alive through the reference held
                // by the node.
                if (producer.pure && producer.definition->run) pull.compute = producer.definition.get();
            }
            body.pulls.push_back(std::move(pull));
        }
    body.runs.reserve(body.nodes.size());
    uint32_t firstPull = 0;
    for (std::size_t i = 0; i < body.nodes.size(); ++i) {
        const VSCompiledNode& node = body.nodes[i];
        VSNodeRun run;
        if (node.definition && node.definition->run && node.definition->kind == VisualScriptNodeKind::action)
            run.action = node.definition.get();
        // A breakpoint's node takes the debugger's path, through the definition.
        if (run.action && !node.source.breakpoint) run.actionRun = run.action->runPointer;
        if (std::optional<uint32_t> out = node.outputIndex("out")) run.outNext = node.next[*out];
        run.breakpoint = node.source.breakpoint;
        run.pure = node.pure;
        if (node.pure && node.definition->run) run.compute = node.definition.get();
        // Taken only after the pull table is complete. firstPull advances by each node's count in
        // the same node order that filled the table, which is what matches a run to its own
        // entries.
        run.pulls = body.pulls.data() + firstPull;
        run.pullCount = uint32_t(node.pulls.size());
        run.outputBase = outputBase[i];
        run.outputCount = uint32_t(node.outputs.size());
        run.variableSlot = node.variableSlot;
        firstPull += run.pullCount;
        body.runs.push_back(run);
    }
    // Last, since it reads the runs and its steps point into the pulls and the nodes. Returning
    // the body moves the vectors at most, which keeps their elements where they are.
    makePlans(body);
    return body;
}

} // namespace

std::optional<uint32_t> VSCompiledNode::inputIndex(std::string_view name) const {
    return pinPosition(inputs, inputKeys, VSPinKey::of(name), name);
}
std::optional<uint32_t> VSCompiledNode::outputIndex(std::string_view name) const {
    return pinPosition(outputs, outputKeys, VSPinKey::of(name), name);
}
std::optional<uint32_t> VSCompiledNode::outputIndex(const VSPinKey& key, std::string_view name, uint32_t hint) const {
    // The hint is ignored when names repeat or when it lies past the last output; the scan then
    // starts at 0 and gives the first match.
    return pinPosition(outputs, outputKeys, key, name, distinctOutputs && hint < outputKeys.size() ? hint : 0);
}

const VSCompiledNode* VSCompiledBody::node(std::string_view id) const {
    auto found = index.find(id);
    return found == index.end() ? nullptr : &nodes[found->second];
}

VSCompiledBody VisualScriptProgram::compile(const std::vector<VisualScriptNode>& nodes,
                                            const std::vector<VisualScriptLink>& links,
                                            const VisualScriptGraph& graph, const VisualScriptFunction* function) {
    // Each pass copies the lists only when it has something to change.
    std::optional<VisualScriptBodyParts> expanded = VisualScriptMacros::expanded(nodes, links, graph);
    // These refer either to the caller's lists or to the optional above, which must therefore live
    // until compileParts returns. The body copies its nodes, so it does not depend on them later.
    const auto& expandedNodes = expanded ? expanded->nodes : nodes;
    const auto& expandedLinks = expanded ? expanded->links : links;
    // Works on the expanded lists, so reroute nodes brought in by a macro are resolved as well.
    std::optional<VisualScriptBodyParts> resolved = VisualScriptReroute::resolved(expandedNodes, expandedLinks);
    return compileParts(resolved ? resolved->nodes : expandedNodes, resolved ? resolved->links : expandedLinks, graph,
                        function);
}

VisualScriptProgram::VisualScriptProgram(VisualScriptGraph graph, std::string name)
    : graph(std::move(graph)), name(std::move(name)) {
    assertMainThread("VisualScriptProgram");
    // Must precede the first compile, which looks up each node's definition by type once and never
    // again.
    VisualScriptNodes::ensureBuiltins();
    // The parameter has been moved from, hence the explicit this->graph. Bodies keep pointers to
    // functions inside the member, which stays put because the program can be neither copied nor
    // moved.
    main = compile(this->graph.nodes, this->graph.links, this->graph, nullptr);
    for (const VisualScriptFunction& function : this->graph.functions) {
        if (functions.contains(function.name)) continue;
        functions.emplace(function.name, compile(function.nodes, function.links, this->graph, &function));
    }
    for (std::size_t i = 0; i < main.nodes.size(); ++i) {
        const VSCompiledNode& node = main.nodes[i];
        // Only the main body is searched, so an event node inside a function answers nothing.
        // Walking by position keeps each list ascending.
        if (node.definition && node.definition->event) events[*node.definition->event].push_back(uint32_t(i));
    }
    if (!this->graph.actions.empty()) {
        InputBindings bindings;
        for (const auto& [action, texts] : this->graph.actions) {
            // Text that does not parse is skipped, yet the button is added even when no binding is
            // left, so the action's name stays known.
            NamedBindings<InputSource> button{action, {}};
            for (const std::string& text : texts)
                if (std::optional<InputSource> source = InputSource::parse(text)) button.bindings.push_back(*source);
            bindings.buttons.push_back(std::move(button));
        }
        actionBindings = std::move(bindings);
    }
}

// Gives the ids after macros and reroutes are dealt with and repeated ids dropped, so the list can
// differ from the graph's own nodes.
std::vector<std::string> VisualScriptProgram::nodeIDs() const {
    std::vector<std::string> ids;
    ids.reserve(main.nodes.size());
    for (const VSCompiledNode& node : main.nodes) ids.push_back(node.id);
    return ids;
}

} // namespace quarn
