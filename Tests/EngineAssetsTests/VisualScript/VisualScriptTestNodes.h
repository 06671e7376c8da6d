/*
 * Builds a small set of node definitions and puts them in the global node registry, so tests can
 * write graphs without the built-in libraries. Most definitions have fixed pin lists, while the
 * function call works out its pins from the graph it sits in. The fixture empties the registry,
 * fills it before each test and empties it again afterwards. Two further helpers flatten links and
 * nodes into strings, which makes expected results short to write.
 */
#pragma once
#include "EngineAssets/VisualScript/VisualScriptNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A small vocabulary of node types for the compiler's tests, registered into
// a registry emptied before and after each test.

namespace quarn::testnodes {

inline VisualScriptPin pin(std::string name, VisualScriptType type) { return {.name = std::move(name), .type = type}; }

// The id doubles as the first two texts. The nullopt stands where event() passes its event name,
// so these nodes answer to none.
inline VisualScriptDefinitionRef fixed(std::string id, VisualScriptNodeKind kind, std::vector<VisualScriptPin> inputs,
                                       std::vector<VisualScriptPin> outputs, std::string category = "Test") {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{id, id, std::move(category), ""}, kind,
        std::vector<VisualScriptConfigKey>{}, std::nullopt, std::move(inputs), std::move(outputs));
}

// The id and the event name are separate: "test.tick" is the type a graph writes, "update" the
// event it answers to.
inline VisualScriptDefinitionRef event(std::string id, std::string name) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{id, id, "Events", ""}, VisualScriptNodeKind::event,
        std::vector<VisualScriptConfigKey>{}, std::move(name), std::vector<VisualScriptPin>{},
        std::vector<VisualScriptPin>{});
}

// A call of a graph function: its parameters as pins, with the exec pins of
// an action unless the function is pure.
inline VisualScriptDefinitionRef functionCall() {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"function.call", "Call Function", "Functions", ""},
        VisualScriptNodeKind::action, std::vector<VisualScriptConfigKey>{}, std::nullopt,
        [](const VisualScriptSignatureContext& context) {
            // The function stays null if the config has no "function" key, if its value isn't a
            // string, or if the graph's lookup yields null for that name.
            auto name = context.node.config.find("function");
            const VisualScriptFunction* function =
                name != context.node.config.end() && name->second.asString()
                    ? context.graph.function(*name->second.asString())
                    : nullptr;
            std::vector<VisualScriptPin> inputs, outputs;
            // With no function found both lists stay empty, and the node falls through to the last
            // return as an action without parameters.
            if (function) {
                for (const auto& p : function->inputs) inputs.push_back(pin(p.name, p.type));
                for (const auto& p : function->outputs) outputs.push_back(pin(p.name, p.type));
            }
            // A pure function returns its parameters as the whole signature; anything else goes
            // through the standard action signature.
            if (function && function->pure) return VisualScriptSignature{inputs, outputs};
            return VisualScriptNodeDefinition::standardSignature(VisualScriptNodeKind::action, inputs, outputs);
        });
}

inline void registerTestNodes() {
    using K = VisualScriptNodeKind;
    using T = VisualScriptType;
    // The output "v.x" has a dot inside its own name, so a link end such as "p.v.x" holds two
    // dots, unlike the usual node.pin form.
    VisualScriptNodes::registerNodes({
        event("test.start", "start"),
        event("test.tick", "update"),
        fixed("test.print", K::action, {pin("text", T::string)}, {}),
        fixed("test.add", K::pure, {pin("a", T::float_), pin("b", T::float_)}, {pin("value", T::float_)}),
        fixed("test.int", K::pure, {}, {pin("value", T::int_)}),
        fixed("test.vec3", K::pure, {}, {pin("value", T::vec3)}),
        fixed("test.bool", K::pure, {pin("flag", T::bool_)}, {}),
        fixed("test.paint", K::pure, {pin("tint", T::color), pin("count", T::int_)}, {pin("v.x", T::float_)}),
        fixed("function.entry", K::pure, {}, {}),
        fixed("function.return", K::action, {}, {}),
        functionCall(),
    });
}

/// Links as "from -> to", nodes by id.
inline std::vector<std::string> texts(const std::vector<VisualScriptLink>& links) {
    // Keeps the order of the links, so a comparison with a literal list checks order as well as
    // content.
    std::vector<std::string> out;
    for (const VisualScriptLink& link : links) out.push_back(link.from + " -> " + link.to);
    return out;
}

inline std::vector<std::string> ids(const std::vector<VisualScriptNode>& nodes) {
    std::vector<std::string> out;
    for (const VisualScriptNode& node : nodes) out.push_back(node.id);
    return out;
}

/// Empties the registry around each test and registers the test nodes.
class Vocabulary : public ::testing::Test {
protected:
    // The reset must come first: it clears whatever was registered earlier, and after registration
    // it would wipe the test nodes.
    void SetUp() override {
        VisualScriptNodes::resetForTesting();
        registerTestNodes();
    }
    // Leaves the registry empty, so a later test without this fixture can't lean on these nodes.
    void TearDown() override { VisualScriptNodes::resetForTesting(); }
};

} // namespace quarn::testnodes
