/*
 * Builds the nodes that steer execution: branches, sequences, loops, gates, delays and switches. A
 * run function reads config and inputs from its context, may run chains itself through `fire`, and
 * returns a flow that names the output to continue from or stops. What must outlast one run, such
 * as a gate being open, is kept as a flag in the node's state under a string key. `flow()` joins
 * the run functions to their pins. Sequence and switch shape their outputs from config, so their
 * signature and their run read that config through the same helpers and must keep doing so.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"

#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Signature = VisualScriptNodeDefinition::SignatureFunction;

// Bounds the pins a config can ask for: a `count` of 40 gives 16 outputs, `out0` to `out15`.
constexpr int64_t maxSequenceCount = 16;

VisualScriptPin flowPin(std::string name, VisualScriptType type, std::optional<VisualScriptValue> defaultValue = {}) {
    return VisualScriptPin{.name = std::move(name), .type = type, .defaultValue = std::move(defaultValue)};
}

VisualScriptPin execPin(std::string name) { return VisualScriptPin::exec(std::move(name)); }

VisualScriptNodeDefinition::Texts flowTexts(std::string id, std::string title, std::string doc) {
    return {std::move(id), std::move(title), "Flow", std::move(doc)};
}

// For nodes whose pins are the same whatever the config. The input lists that `flow()` passes here
// hold no exec pin, while the derived signatures list theirs.
VisualScriptDefinitionRef fixedNode(std::string id, std::string title, std::string doc,
                                    std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                    VisualScriptNodeDefinition::RunFunction run) {
    return std::make_shared<VisualScriptNodeDefinition>(flowTexts(std::move(id), std::move(title), std::move(doc)),
                                                        K::action, std::vector<VisualScriptConfigKey>{}, std::nullopt,
                                                        std::move(inputs), std::move(outputs), std::move(run));
}

// For nodes that work out their pins in a function, from config or as a constant list. The empty
// check function means no extra check is supplied.
VisualScriptDefinitionRef derivedNode(std::string id, std::string title, std::string doc,
                                      std::vector<VisualScriptConfigKey> config, Signature signature,
                                      VisualScriptNodeDefinition::RunFunction run) {
    return std::make_shared<VisualScriptNodeDefinition>(flowTexts(std::move(id), std::move(title), std::move(doc)),
                                                        K::action, std::move(config), std::nullopt,
                                                        std::move(signature), VisualScriptNodeDefinition::CheckFunction{},
                                                        std::move(run));
}

// The pointer leads into the node's own config, so it must not outlive that entry. Null stands for
// a missing key, which `VSNode::count` turns into its fallback and `VSNode::strings` into an empty
// list.
const JSONValue* nodeConfig(const VisualScriptNode& node, std::string_view key) {
    auto found = node.config.find(key);
    return found == node.config.end() ? nullptr : &found->second;
}

/// A sequence's output count: 2 unless a number, held to 1...16.
int64_t sequenceCount(const JSONValue* value) { return VSNode::count(value, 2, 1, maxSequenceCount); }

// Numbered from 0, so a count of 2 gives `out0` and `out1`. The signature and the run both take
// names from here; a name built elsewhere could miss its pin.
std::string sequenceOutput(int64_t i) { return "out" + std::to_string(i); }

/// A flag of the node's memory; absent reads false.
bool stateFlag(const VisualScriptNodeContext& context, std::string_view key) {
    const VisualScriptNodeState& state = context.state();
    auto found = state.find(key);
    return found != state.end() && found->second.asBool();
}

// Creates the flag on first use and overwrites it later. The context is const here, yet the node
// state behind it changes.
void setStateFlag(const VisualScriptNodeContext& context, std::string_view key, bool value) {
    context.state().insert_or_assign(std::string(key), VisualScriptValue(value));
}

// Fires the outputs itself, in order, so nothing is left to continue from and it ends with
// `stopped`.
VisualScriptFlow runSequence(VisualScriptNodeContext& c) {
    const int64_t count = sequenceCount(c.config("count"));
    for (int64_t i = 0; i < count; ++i) {
        const std::string output = sequenceOutput(i);
        // Gaps are allowed: with a count of 3 and only `out0` and `out2` wired, those two run in
        // that order.
        if (c.isWired(output)) c.fire(output);
    }
    return VisualScriptFlow::stopped();
}

// Both bounds are read once, before the first pass, so a body that changes their sources does not
// change the number of passes. With `first` 3 and `last` 5 the body sees 3, 4 and 5; with `last`
// below `first` the flow goes straight to `done` and `index` is not set.
VisualScriptFlow runForLoop(VisualScriptNodeContext& c) {
    const int64_t first = c.intInput("first");
    const int64_t last = c.intInput("last");
    if (last < first) return VisualScriptFlow::out("done");
    const bool wired = c.isWired("body");
    for (int64_t i = first;; ++i) {
        // Counted even with nothing wired, so a huge range cannot hang.
        c.runtime.countStep(c.nodeID());
        // Set before the body fires, so that the body reads this pass's number. Nothing here
        // resets it when the loop is over.
        c.set("index", VisualScriptValue(i));
        if (wired) c.fire("body");
        // Stops at last without stepping past it: last may be the largest int.
        if (i == last) break;
    }
    return VisualScriptFlow::out("done");
}

// An empty array goes straight to `done` and leaves `item` and `index` as they were. Two items
// give passes with index 0 and 1.
VisualScriptFlow runForEach(VisualScriptNodeContext& c) {
    // A snapshot: the body changing the source does not change the walk.
    const VisualScriptArray items = c.input("array").asArray();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Both outputs must be in place before `fire`, or the body would read the values of the
        // pass before.
        c.set("item", items[i]);
        c.set("index", VisualScriptValue(int64_t(i)));
        c.fire("body");
    }
    return VisualScriptFlow::out("done");
}

// The condition is tested before the body, so one that starts false gives no pass at all. A
// condition that holds three times fires the body three times and counts four steps, the last for
// the failing check.
VisualScriptFlow runWhile(VisualScriptNodeContext& c) {
    for (;;) {
        // Counted at the top, so passes count even when `body` leads nowhere. A false condition is
        // the one normal way out of this loop.
        c.runtime.countStep(c.nodeID());
        if (!c.boolInput("condition")) return VisualScriptFlow::out("done");
        c.fire("body");
        // Pure nodes feeding the condition compute again for the next check.
        c.runtime.advanceEpoch();
    }
}

// One function serves all four exec inputs and tells them apart by the trigger. Config `startOpen`
// matters only until a state is stored: with it true and `toggle` as the first trigger, the gate
// reads open, stores closed, and the next `enter` stops.
VisualScriptFlow runGate(VisualScriptNodeContext& c) {
    const VisualScriptNodeState& state = c.state();
    auto stored = state.find("open");
    bool open = false;
    if (stored != state.end()) {
        open = stored->second.asBool();
    } else {
        // Only the JSON value true opens it; a text or a number does not.
        const JSONValue* startOpen = c.config("startOpen");
        open = startOpen && startOpen->asBool() && *startOpen->asBool();
    }
    const std::string_view trigger = c.trigger();
    if (trigger == "open" || trigger == "close" || trigger == "toggle") {
        // `open` gives true, `close` gives false, and `toggle` gives the opposite of the state
        // worked out above. These three change the gate without passing the flow on.
        setStateFlag(c, "open", trigger == "open" || (trigger == "toggle" && !open));
        return VisualScriptFlow::stopped();
    }
    // Reached for `enter`. Storing the state even though it did not change makes the start value
    // final, so `startOpen` is not consulted on later runs.
    setStateFlag(c, "open", open);
    return open ? VisualScriptFlow::next() : VisualScriptFlow::stopped();
}

// The flag is set before the flow leaves the node, so a chain that leads back here finds it done
// and stops. A `reset` stores false, which reads the same as a flag that was never set, and does
// not pass the flow on.
VisualScriptFlow runDoOnce(VisualScriptNodeContext& c) {
    if (c.trigger() == "reset") {
        setStateFlag(c, "done", false);
        return VisualScriptFlow::stopped();
    }
    if (stateFlag(c, "done")) return VisualScriptFlow::stopped();
    setStateFlag(c, "done", true);
    return VisualScriptFlow::next();
}

// Starts a wait and ends the current chain; the rest continues later from `out`. While the flag is
// set, further runs return before reading `seconds`, so they neither restart nor lengthen the
// wait.
VisualScriptFlow runDelay(VisualScriptNodeContext& c) {
    if (stateFlag(c, "waiting")) return VisualScriptFlow::stopped();
    // Read before marking the wait: a failing read must not leave the node
    // waiting for a wait that never started.
    const double seconds = c.doubleInput("seconds");
    setStateFlag(c, "waiting", true);
    // Takes the output to continue from and the key of the flag set above. That key must match the
    // one `stateFlag` tests at the top, and nothing in this function clears it.
    c.wait(seconds, "out", "waiting");
    return VisualScriptFlow::stopped();
}

// An absent flag reads false, so the first run sets `isA` to true and follows `a`, the second sets
// it to false and follows `b`, and so on.
VisualScriptFlow runFlipFlop(VisualScriptNodeContext& c) {
    const bool was = stateFlag(c, "isA");
    setStateFlag(c, "isA", !was);
    // The state entry and the output pin share a name but are written separately: the first is the
    // node's memory, the second is what other nodes read.
    c.set("isA", VisualScriptValue(!was));
    return VisualScriptFlow::out(was ? "b" : "a");
}

// The value is compared as text and must match a case exactly, so `Red` does not match `red`. The
// matching text itself is the name of the output to follow.
VisualScriptFlow runSwitch(VisualScriptNodeContext& c) {
    const std::string text = c.input("value").asString();
    const std::vector<std::string> cases = VSNode::strings(c.config("cases"));
    // A case with a "." has no pin; the chain then ends at the missing output.
    if (std::find(cases.begin(), cases.end(), text) != cases.end()) return VisualScriptFlow::out(text);
    return VisualScriptFlow::out("default");
}

} // namespace

// Pin names are written out both here and in the run functions, as with `condition`, `body` or
// `done`, so a renamed pin has to change in both places.
std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::flow() {
    const std::vector<VisualScriptPin> none;
    std::vector<VisualScriptDefinitionRef> list;
    list.push_back(fixedNode("flow.branch", "Branch", "Follows `true` or `false`.", {flowPin("condition", T::bool_)},
                             {execPin("true"), execPin("false")}, [](VisualScriptNodeContext& c) {
                                 return VisualScriptFlow::out(c.boolInput("condition") ? "true" : "false");
                             }));
    list.push_back(derivedNode(
        "flow.sequence", "Sequence", "Runs `out0`, `out1`… one after another (`count` outputs, default 2).",
        {VisualScriptConfigKey{.name = "count", .type = T::int_}},
        [](const VisualScriptSignatureContext& context) {
            // A derived signature starts from its own exec input; the outputs are then added in
            // the order in which the run fires them.
            VisualScriptSignature signature{{execPin("in")}, {}};
            const int64_t count = sequenceCount(nodeConfig(context.node, "count"));
            for (int64_t i = 0; i < count; ++i) signature.outputs.push_back(execPin(sequenceOutput(i)));
            return signature;
        },
        runSequence));
    list.push_back(fixedNode("flow.forLoop", "For Loop",
                             "Runs `body` for each index from `first` to `last` (inclusive), then `done`.",
                             {flowPin("first", T::int_), flowPin("last", T::int_, VisualScriptValue(9))},
                             {execPin("body"), flowPin("index", T::int_), execPin("done")}, runForLoop));
    // Built apart from the list below because `flowPin` takes no `required` argument.
    VisualScriptPin array = flowPin("array", T::array);
    array.required = true;
    list.push_back(fixedNode("flow.forEach", "For Each", "Runs `body` for each item of `array`, then `done`.",
                             {array}, {execPin("body"), flowPin("item", T::any), flowPin("index", T::int_), execPin("done")},
                             runForEach));
    list.push_back(fixedNode("flow.while", "While",
                             "Runs `body` while `condition` is true (read again each time), then `done`.",
                             {flowPin("condition", T::bool_)}, {execPin("body"), execPin("done")}, runWhile));
    list.push_back(derivedNode(
        "flow.gate", "Gate",
        "Lets the flow from `enter` through to `out` while open; `open`, `close` and `toggle` change it (config "
        "startOpen).",
        {VisualScriptConfigKey{.name = "startOpen", .type = T::bool_}},
        [](const VisualScriptSignatureContext&) {
            // These pins do not depend on config. The first input's name is not tested in
            // `runGate`, which treats whatever is not `open`, `close` or `toggle` as the flow to
            // let through.
            return VisualScriptSignature{{execPin("enter"), execPin("open"), execPin("close"), execPin("toggle")}, {execPin("out")}};
        },
        runGate));
    list.push_back(derivedNode(
        "flow.doOnce", "Do Once", "Passes the flow the first time only, until `reset`.", {},
        [](const VisualScriptSignatureContext&) {
            // `runDoOnce` looks for `reset` by name and treats another trigger as the flow to
            // pass.
            return VisualScriptSignature{{execPin("in"), execPin("reset")}, {execPin("out")}};
        },
        runDoOnce));
    list.push_back(fixedNode("flow.delay", "Delay",
                             "Continues from `out` after `seconds` of game time. Running it again while waiting does "
                             "nothing.",
                             {flowPin("seconds", T::float_, VisualScriptValue(1.0))}, none, runDelay));
    list.push_back(fixedNode("flow.flipFlop", "Flip Flop", "Alternates between `a` and `b` each time it runs.", none,
                             {execPin("a"), execPin("b"), flowPin("isA", T::bool_)}, runFlipFlop));
    list.push_back(derivedNode(
        "flow.switch", "Switch",
        "Follows the output named after `value` (as text) among `cases` (config list, e.g. enum case names), else "
        "`default`.",
        {VisualScriptConfigKey{.name = "cases", .type = T::array}},
        [](const VisualScriptSignatureContext& context) {
            VisualScriptSignature signature{{execPin("in"), flowPin("value", T::any)}, {}};
            // Cases `a, b.c, d` give the outputs `a`, `d` and then `default`. The temporary list
            // lives until the loop ends, so its names can be moved out.
            for (std::string& name : VSNode::strings(nodeConfig(context.node, "cases")))
                if (name.find('.') == std::string::npos) signature.outputs.push_back(execPin(std::move(name)));
            // Added whatever the cases are, so the fallback output exists even with an empty list.
            signature.outputs.push_back(execPin("default"));
            return signature;
        },
        runSwitch));
    return list;
}

// Reads a count from loose JSON. Null and values that are not numbers give `fallback` exactly as
// passed, without clamping; numbers are cut toward zero and then held to the limits. With limits 1
// and 16, 2.9 gives 2 and -4 gives 1.
int64_t VSNode::count(const JSONValue* value, int64_t fallback, int64_t low, int64_t high) {
    if (!value) return fallback;
    int64_t count = 0;
    if (const int64_t* whole = value->asInt()) {
        count = *whole;
    } else if (const JSONValue::Double* number = value->asDouble()) {
        const double x = number->value;
        // NaN has no whole part, so it counts as 0 and the clamp then raises it to `low` if
        // needed.
        if (std::isnan(x)) count = 0;
        else if (std::optional<int64_t> truncated = floorToInt64(std::trunc(x))) count = *truncated;
        else count = x > 0 ? INT64_MAX : INT64_MIN;
    } else {
        return fallback;
    }
    // `std::clamp` requires `low` not to be above `high`, so callers must pass them in that order.
    return std::clamp<int64_t>(count, low, high);
}

} // namespace quarn
