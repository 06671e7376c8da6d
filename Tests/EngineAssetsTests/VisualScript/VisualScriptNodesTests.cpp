/*
 * Checks how node definitions derive their pins and event names, and how the registry adds,
 * replaces, removes and sorts them. The registry is shared by the whole process, so each registry
 * test resets it at its start and again when done. Built-in nodes and provider routines are loaded
 * on first use, which makes the order of calls part of what is tested. Small definitions with an
 * id, a category or an owner stand in for real nodes.
 */
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssetsTests/VisualScript/VisualScriptTestNodes.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quarn;
using namespace quarn::testnodes;

namespace nodetests {

using K = VisualScriptNodeKind;
using T = VisualScriptType;

// Turns pins into "name:type" texts, which keeps the tables short and makes a failed comparison
// readable. Titles and defaults are not included.
std::vector<std::string> names(const std::vector<VisualScriptPin>& pins) {
    std::vector<std::string> out;
    for (const VisualScriptPin& p : pins) out.push_back(p.name + ":" + std::string(EnumText<T>::name(p.type)));
    return out;
}

// The constructor takes no owner, so the definition is made changeable, given its owner and then
// returned under the shared reference type.
VisualScriptDefinitionRef owned(std::string id, std::optional<std::string> owner) {
    auto definition = std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{id, id, "Test", ""}, K::pure, std::vector<VisualScriptConfigKey>{},
        std::nullopt, std::vector<VisualScriptPin>{}, std::vector<VisualScriptPin>{});
    definition->owner = std::move(owner);
    return definition;
}

} // namespace nodetests

using namespace nodetests;

TEST(VisualScriptDefinitions, StandardSignatureAndEventNameByKind) {
    struct Case {
        K kind;
        std::vector<VisualScriptPin> inputs, outputs;
        std::vector<std::string> expectedInputs, expectedOutputs;
    };
    // An action gets an exec pin "in" in front of its inputs and "out" in front of its outputs,
    // unless that side already has an exec pin; then the side is kept in its given order, as with
    // v, go. An event gets such a pin on its output side alone, and a pure node gets none.
    const Case cases[] = {
        {K::action, {pin("value", T::float_)}, {pin("sum", T::int_)}, {"in:exec", "value:float"},
         {"out:exec", "sum:int"}},
        {K::action, {}, {pin("done", T::exec), pin("x", T::int_)}, {"in:exec"}, {"done:exec", "x:int"}},
        {K::action, {pin("v", T::int_), pin("go", T::exec)}, {}, {"v:int", "go:exec"}, {"out:exec"}},
        {K::event, {}, {}, {}, {"out:exec"}},
        {K::event, {pin("x", T::int_)}, {pin("then", T::exec), pin("v", T::int_)}, {"x:int"}, {"then:exec", "v:int"}},
        {K::pure, {pin("a", T::any)}, {}, {"a:any"}, {}},
    };
    for (const Case& c : cases) {
        VisualScriptSignature signature = VisualScriptNodeDefinition::standardSignature(c.kind, c.inputs, c.outputs);
        EXPECT_EQ(names(signature.inputs), c.expectedInputs) << EnumText<K>::name(c.kind);
        EXPECT_EQ(names(signature.outputs), c.expectedOutputs) << EnumText<K>::name(c.kind);
    }
    // Compares the whole pin, since names() above leaves out its title and default.
    EXPECT_EQ(VisualScriptNodeDefinition::standardSignature(K::event, {}, {}).outputs[0], VisualScriptPin::exec("out"));

    struct EventCase {
        K kind;
        std::optional<std::string> given, expected;
    };
    // An event without a given name takes its id, here "my.node". The other kinds drop the name
    // even when one is given.
    const EventCase events[] = {
        {K::event, std::nullopt, "my.node"}, {K::event, "tick", "tick"}, {K::action, "tick", std::nullopt},
        {K::pure, "tick", std::nullopt},     {K::action, std::nullopt, std::nullopt},
    };
    for (const EventCase& c : events) {
        VisualScriptNodeDefinition definition({"my.node", "", "", ""}, c.kind, {}, c.given,
                                              std::vector<VisualScriptPin>{}, std::vector<VisualScriptPin>{});
        EXPECT_EQ(definition.event, c.expected) << EnumText<K>::name(c.kind);
        EXPECT_EQ(definition.owner, std::nullopt);
    }
    // Names must survive a trip to text and back for all kinds, and the line below shows that case
    // matters.
    for (K kind : EnumText<K>::allCases) EXPECT_EQ(EnumText<K>::fromName(EnumText<K>::name(kind)), kind);
    EXPECT_EQ(EnumText<K>::fromName("Event"), std::nullopt);
}

TEST(VisualScriptDefinitions, FixedPinsIgnoreTheInstanceAndValuesCompareByEveryField) {
    // Two inputs share the name "a" so that the lookup has to choose between them, and no outputs
    // are given, so "out" below must come from the action's standard pins.
    VisualScriptDefinitionRef definition = fixed("t.x", K::action, {pin("a", T::int_), pin("a", T::float_)}, {});
    VisualScriptGraph graph;
    VisualScriptNode plain{.id = "n", .type = "t.x"}, configured{.id = "m", .type = "t.x"};
    configured.config["mode"] = "fast";
    VisualScriptSignature signature = definition->signature(plain, graph);
    // The configured node differs in id and config, yet fixed pins must come out the same.
    EXPECT_EQ(signature, definition->signature(configured, graph));
    EXPECT_EQ(signature.input("a")->type, T::int_); // the first of a name
    EXPECT_EQ(signature.input("b"), nullptr);
    EXPECT_EQ(signature.output("out")->type, T::exec);

    // A title is shown in place of the name; a pin without one falls back to its name.
    VisualScriptPin titled{.name = "n", .type = T::int_, .title = "Count"};
    EXPECT_EQ(titled.displayName(), "Count");
    EXPECT_EQ(pin("n", T::int_).displayName(), "n");
    EXPECT_NE(titled, pin("n", T::int_));
    // A default of 0 is not the same as having no default.
    EXPECT_NE((VisualScriptPin{.name = "n", .defaultValue = VisualScriptValue(int64_t(0))}),
              (VisualScriptPin{.name = "n"}));
    EXPECT_EQ(VisualScriptPin::exec("go", "Go"), (VisualScriptPin{.name = "go", .type = T::exec, .title = "Go"}));

    // Following "out" is the normal way on, so next() is a short form of it. Once a flow is
    // stopped its pin name no longer counts, and two stopped flows are equal whatever name they
    // hold.
    EXPECT_EQ(VisualScriptFlow::next(), VisualScriptFlow::out("out"));
    EXPECT_NE(VisualScriptFlow::next(), VisualScriptFlow::out("done"));
    EXPECT_NE(VisualScriptFlow::stopped(), VisualScriptFlow::out(""));
    EXPECT_EQ(VisualScriptFlow::stopped(), (VisualScriptFlow{true, "ignored"}));
    EXPECT_STREQ(VisualScriptError("no variable 'hp'").what(), "no variable 'hp'");
}

TEST(VisualScriptRegistry, BuiltinsAndProvidersRunOnceAndInOrder) {
    VisualScriptNodes::resetForTesting();
    // The routines below record into this local list by reference, so none of them may be called
    // after the test has ended.
    std::vector<std::string> runs;
    // The routine looks up a node while the providers are being run. That inner lookup must work
    // without starting the run again, as the list below holds a single entry for it.
    VisualScriptNodes::addProvider("early", [&] {
        // Runs after the built-ins are in.
        runs.push_back(VisualScriptNodes::definition("reroute") ? "early after builtins" : "early before builtins");
        // A provider added by a running provider has to be run during the same first lookup.
        VisualScriptNodes::addProvider("nested", [&] { runs.push_back("nested"); });
        VisualScriptNodes::registerNode(owned("early.node", "engine.early"));
    });
    // The name "early" is taken, so this routine is ignored and its text must never appear in
    // runs.
    VisualScriptNodes::addProvider("early", [&] { runs.push_back("second routine of a name"); });
    EXPECT_TRUE(runs.empty()); // nothing before the first lookup

    // The first lookup loads the built-ins and then runs the providers that were waiting.
    ASSERT_NE(VisualScriptNodes::definition("reroute"), nullptr);
    EXPECT_EQ(runs, (std::vector<std::string>{"early after builtins", "nested"}));
    EXPECT_NE(VisualScriptNodes::definition("early.node"), nullptr);

    // Once loading has taken place there is no later moment to wait for, so a new provider runs
    // immediately.
    VisualScriptNodes::addProvider("late", [&] { runs.push_back("late"); });
    EXPECT_EQ(runs.back(), "late"); // ran inside addProvider

    EXPECT_EQ(VisualScriptNodes::unregisterOwner("engine.early"), std::vector<std::string>{"early.node"});
    // Neither this call nor adding "early" again may repeat a routine. The count stays at 3
    // (early, nested, late), and the node removed above does not come back.
    VisualScriptNodes::ensureBuiltins();
    VisualScriptNodes::addProvider("early", [&] { runs.push_back("again"); });
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(VisualScriptNodes::definition("early.node"), nullptr);
    VisualScriptNodes::resetForTesting();
}

TEST(VisualScriptRegistry, RegisteringReplacesAndRemovingAnswersWhatWasThere) {
    VisualScriptNodes::resetForTesting();
    // The very first use: the built-ins go in first, then the replacement.
    VisualScriptDefinitionRef mine = fixed("reroute", K::action, {}, {});
    // If the built-ins were loaded after this call instead of before it, their own reroute would
    // overwrite the replacement.
    VisualScriptNodes::registerNode(mine);
    EXPECT_EQ(VisualScriptNodes::definition("reroute"), mine.get());

    VisualScriptNodes::registerNodes({owned("a", std::nullopt), owned("m1", "gameModule@1"),
                                      owned("m2", "gameModule@1"), owned("m3", "gameModule@2")});
    // The answer lists what was really removed: "b" was never registered, and the second "a" is
    // already gone.
    EXPECT_EQ(VisualScriptNodes::unregister({"a", "b", "a"}), std::vector<std::string>{"a"});
    EXPECT_EQ(VisualScriptNodes::definition("a"), nullptr);
    EXPECT_TRUE(VisualScriptNodes::unregisterOwner("gameModule@9").empty());
    // An owner has to match as a whole. A shared beginning such as "gameModule@" removes nothing,
    // so one module version can be dropped while another stays.
    EXPECT_TRUE(VisualScriptNodes::unregisterOwner("gameModule@").empty());
    EXPECT_EQ(VisualScriptNodes::unregisterOwner("gameModule@1"), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(VisualScriptNodes::definition("m1"), nullptr);
    // The node of owner gameModule@2 and the replaced reroute must both survive the removal.
    EXPECT_NE(VisualScriptNodes::definition("m3"), nullptr);
    EXPECT_NE(VisualScriptNodes::definition("reroute"), nullptr);
    VisualScriptNodes::resetForTesting();
}

TEST(VisualScriptRegistry, AllSortsByCategoryThenIdInByteOrder) {
    VisualScriptNodes::resetForTesting();
    // Registered out of order on purpose, with upper and lower case mixed in both ids and
    // categories.
    VisualScriptNodes::registerNodes({fixed("math.add", K::pure, {}, {}, "Math"),
                                      fixed("text.join", K::pure, {}, {}, "Text"),
                                      fixed("math.abs", K::pure, {}, {}, "Math"),
                                      fixed("Math.Z", K::pure, {}, {}, "Math"),
                                      fixed("function.call", K::action, {}, {}, "Functions"),
                                      fixed("low.case", K::pure, {}, {}, "lower")});
    std::vector<std::string> order;
    // The built-in families sort in among them; only these ids are looked at.
    const std::vector<std::string> watched{"math.add", "text.join", "math.abs", "Math.Z",
                                           "function.call", "low.case", "reroute"};
    // The category is compared first, then the id. In byte order capitals come before small
    // letters, so Math.Z precedes math.abs and the category "lower" follows "Text". The reroute
    // entry comes from the built-ins, as it is not registered here.
    for (const VisualScriptDefinitionRef& definition : VisualScriptNodes::all())
        if (std::find(watched.begin(), watched.end(), definition->id) != watched.end())
            order.push_back(definition->category + "/" + definition->id);
    EXPECT_EQ(order, (std::vector<std::string>{"Flow/reroute", "Functions/function.call", "Math/Math.Z",
                                               "Math/math.abs", "Math/math.add", "Text/text.join",
                                               "lower/low.case"}));
    VisualScriptNodes::resetForTesting();
}

TEST(VisualScriptRegistry, DefaultComponentsComeFromTheHookOrNowhere) {
    VisualScriptNodes::resetForTesting();
    // With no hook set, an unknown component type gives an empty result rather than an error.
    EXPECT_FALSE(VisualScriptNodes::defaultComponent("NoSuchComponentType"));
    struct Marker {
        int value = 0;
    };
    // componentDefaults() hands out the stored hook by reference, so assigning to the call's
    // result installs it.
    VisualScriptNodes::componentDefaults() = [](std::string_view name) -> std::optional<AnyComponent> {
        // The 7 differs from Marker's own default of 0, which shows that the hook's object is the
        // one handed back.
        if (name == "Marker") return AnyComponent(Marker{7});
        return std::nullopt;
    };
    std::optional<AnyComponent> marker = VisualScriptNodes::defaultComponent("Marker");
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->as<Marker>()->value, 7);
    EXPECT_FALSE(VisualScriptNodes::defaultComponent("NoSuchComponentType"));
    // The names are also reached by reference, so an entry written through one call is visible
    // through the next.
    VisualScriptNodes::customEventNames()["game.onHit"] = "hit";
    EXPECT_EQ(VisualScriptNodes::customEventNames().at("game.onHit"), "hit");
    // The reset must clear the names too, or they would carry over into whichever test runs next.
    VisualScriptNodes::resetForTesting();
    EXPECT_TRUE(VisualScriptNodes::customEventNames().empty());
}
