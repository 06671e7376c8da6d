/*
 * Ties a graph's functions to the nodes that call, start and end them. The pins mirror the
 * function's parameter lists: its inputs are input pins on the call and output pins on the entry,
 * its outputs are input pins on the return and output pins on the call. At run time the call
 * gathers arguments in parameter order and hands them to `c.call`, while the return gathers its
 * values in the order of the function's outputs. Values travel as plain lists without names, so
 * both sides depend on that order.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"

#include "EngineAssets/VisualScript/VisualScriptRuntime.h"

#include <string>
#include <utility>

namespace quarn {

namespace {

using K = VisualScriptNodeKind;

VisualScriptPin parameterPin(const VisualScriptParameter& parameter) {
    return VisualScriptPin{.name = parameter.name, .type = parameter.type};
}

std::vector<VisualScriptPin> parameterPins(const std::vector<VisualScriptParameter>& parameters) {
    std::vector<VisualScriptPin> pins;
    // One more than the parameters, so a caller can insert an exec pin at the front without a
    // reallocation.
    pins.reserve(parameters.size() + 1);
    for (const VisualScriptParameter& parameter : parameters) pins.push_back(parameterPin(parameter));
    return pins;
}

/// The graph function a call node's config names, or null.
const VisualScriptFunction* calledFunction(const VisualScriptSignatureContext& context) {
    auto name = context.node.config.find("function");
    // A missing key and a value that is not text both count as no function.
    if (name == context.node.config.end() || !name->second.asString()) return nullptr;
    return context.graph.function(*name->second.asString());
}

// A function with input `x` and output `y` gives the inputs `in`, `x` and the outputs `out`, `y`;
// if it is pure, just `x` and `y`. With no function found the node still has its exec pins, and
// `checkCall` reports the problem.
VisualScriptSignature callSignature(const VisualScriptSignatureContext& context) {
    const VisualScriptFunction* function = calledFunction(context);
    if (!function) return {{VisualScriptPin::exec("in")}, {VisualScriptPin::exec("out")}};
    VisualScriptSignature signature{parameterPins(function->inputs), parameterPins(function->outputs)};
    // A pure call is a data node; a macro's exec parameters are its exec pins.
    if (function->pure || function->macro) return signature;
    signature.inputs.insert(signature.inputs.begin(), VisualScriptPin::exec("in"));
    signature.outputs.insert(signature.outputs.begin(), VisualScriptPin::exec("out"));
    return signature;
}

// An empty list means there is nothing to report. An empty name is treated as no choice made, so
// its message differs from that for a name the graph does not know.
std::vector<std::string> checkCall(const VisualScriptSignatureContext& context) {
    auto name = context.node.config.find("function");
    const std::string* text = name == context.node.config.end() ? nullptr : name->second.asString();
    if (!text || text->empty()) return {"no function chosen (config.function)"};
    if (context.graph.function(*text)) return {};
    return {"no function named '" + *text + "'"};
}

// Looks the function up again by name in the running program's graph and throws if it is not
// there, so a call that failed its check cannot run on silently.
VisualScriptFlow runCall(VisualScriptNodeContext& c) {
    const std::string name = c.configString("function").value_or("");
    const VisualScriptFunction* function = c.instance.program->graph.function(name);
    if (!function) throw VisualScriptError("no function '" + name + "'");
    // Expansion leaves a macro call in place only when the macro reaches itself.
    if (function->macro) throw VisualScriptError("macro '" + name + "' uses itself (macros can't be recursive)");
    // Every argument is read before the call starts, in the order of the function's inputs. The
    // names find the pins; the position is what the function receives.
    std::vector<VisualScriptValue> arguments;
    arguments.reserve(function->inputs.size());
    for (const VisualScriptParameter& parameter : function->inputs) arguments.push_back(c.input(parameter.name));
    const std::vector<VisualScriptValue> results = c.call(name, arguments);
    // Stops at the shorter list: with three outputs and one result, the first is set and the other
    // two are left alone.
    for (std::size_t i = 0; i < function->outputs.size() && i < results.size(); ++i)
        c.set(function->outputs[i].name, results[i]);
    return VisualScriptFlow::next();
}

// The entry hands the function's inputs to the nodes after it, so they appear as outputs here. A
// macro gets no extra `out`, because its exec parameters are already among its inputs. Without a
// function the signature is just `out`.
VisualScriptSignature entrySignature(const VisualScriptSignatureContext& context) {
    VisualScriptSignature signature;
    if (context.function) signature.outputs = parameterPins(context.function->inputs);
    if (!context.function || !context.function->macro)
        signature.outputs.insert(signature.outputs.begin(), VisualScriptPin::exec("out"));
    return signature;
}

// The mirror of `entrySignature`: the function's outputs become inputs, with `in` put first unless
// the function is a macro.
VisualScriptSignature returnSignature(const VisualScriptSignatureContext& context) {
    VisualScriptSignature signature;
    if (context.function) signature.inputs = parameterPins(context.function->outputs);
    if (!context.function || !context.function->macro)
        signature.inputs.insert(signature.inputs.begin(), VisualScriptPin::exec("in"));
    return signature;
}

// Reads one value per output in declared order, which is the order in which `runCall` assigns
// results. Outside a function the list stays empty.
VisualScriptFlow runReturn(VisualScriptNodeContext& c) {
    std::vector<VisualScriptValue> values;
    if (const VisualScriptFunction* function = c.function()) {
        values.reserve(function->outputs.size());
        for (const VisualScriptParameter& parameter : function->outputs) values.push_back(c.input(parameter.name));
    }
    c.returnFromFunction(std::move(values));
    return VisualScriptFlow::stopped();
}

} // namespace

// The config key `function` is the one that the call's signature, check and run all look up by
// that name. The entry node is given no run function: it contributes only its signature.
std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::functions() {
    return {
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{
                "function.call", "Call Function", "Functions",
                "Calls the graph's function `function` (config) with its inputs; its results come out as outputs. For "
                "a macro, the macro's nodes run in its place (its exec pins are the macro's)."},
            K::action,
            std::vector<VisualScriptConfigKey>{
                VisualScriptConfigKey{.name = "function", .type = VisualScriptType::string}},
            std::nullopt, callSignature, checkCall, runCall),
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"function.entry", "Function Entry", "Functions",
                                              "Where a function starts; its outputs are the call's inputs."},
            K::pure, std::vector<VisualScriptConfigKey>{}, std::nullopt, entrySignature),
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"function.return", "Return", "Functions",
                                              "Ends the function; its inputs are the call's results."},
            K::action, std::vector<VisualScriptConfigKey>{}, std::nullopt, returnSignature,
            VisualScriptNodeDefinition::CheckFunction{}, runReturn),
    };
}

} // namespace quarn
