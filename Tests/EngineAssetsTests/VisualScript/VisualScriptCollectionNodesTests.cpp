/*
 * Runs the array, map and variable nodes of visual scripts in tiny JSON graphs and compares what
 * comes out of their pins. Table tests hand rows to expectAll, which evaluates one node on literal
 * inputs, while wired sends a value through a link from an untyped source, so that the receiving
 * pin has to convert it. pinsOf and problemsOf run nothing: they ask a node's pins or
 * configuration problems from a graph that is merely parsed. The remaining tests write a whole
 * graph, let event.start drive t.set nodes that store pulled values in variables, and read those
 * variables back from the entity.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRandom.h"
#include "EngineAssetsTests/VisualScript/VisualScriptNodeRunSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quarn::scripttest {

namespace {

using T = VisualScriptType;

// One table row; inputs is the text of a JSON object keyed by pin name. The output pin comes last
// and has a default, so rows for nodes that answer on "result" leave it out and the others name
// theirs, such as "item" or "found".
struct CollectionCase {
    std::string type;
    std::string inputs;
    VisualScriptValue want;
    std::string output = "result";
};

// Lets a row spell an expected array inline. list({}) is an empty array, which is a different
// value from the none of VisualScriptValue().
VisualScriptValue list(std::initializer_list<VisualScriptValue> items) { return VisualScriptArray(items); }

class CollectionNodes : public ScriptNodes {
protected:
    // Uses EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it; the message
    // names the type, inputs and pin because the failure line is the same for all rows.
    void expectAll(const std::vector<CollectionCase>& cases) {
        for (const CollectionCase& c : cases) {
            const VisualScriptValue got = evaluate(c.type, c.inputs, c.output);
            EXPECT_TRUE(got == c.want) << c.type << " " << c.inputs << " ." << c.output << ": got " << shown(got)
                                       << ", want " << shown(c.want);
        }
    }

    /// The output of a node of the type whose input pin is wired to an
    /// untyped source of the JSON value, the other inputs literals.
    VisualScriptValue wired(const std::string& type, const std::string& pin, const std::string& value,
                            const std::string& literals, const std::string& output) {
        // Control goes from s to set; set then pulls its value from the node under test, m, which
        // pulls its pin from v. value and literals are pasted in as raw JSON, so a string has to
        // bring its own quotes, while type, pin and output are pasted between quotes and must come
        // bare.
        Entity e = start(R"({"variables": [{"name": "out", "type": "any"}],
            "nodes": [{"id": "s", "type": "event.start"}, {"id": "v", "type": "t.value", "config": {"value": )" + value +
                         R"(}}, {"id": "m", "type": ")" + type + R"(", "inputs": )" + literals + R"(},
                      {"id": "set", "type": "t.set", "config": {"name": "out"}}],
            "links": [{"from": "s.out", "to": "set.in"}, {"from": "m.)" + output + R"(", "to": "set.value"},
                      {"from": "v.value", "to": "m.)" + pin + R"("}]})");
        return variable(e, "out");
    }

    /// The pins a node of the type and config has in a graph of one int
    /// variable "hp".
    VisualScriptSignature pinsOf(const std::string& type, const std::string& config) {
        // The one declared variable lets var.get and var.set look up a type. The node under test
        // is the only one in the graph, hence nodes[0], and its type has to be registered since
        // the definition is dereferenced at once.
        VisualScriptGraph graph = VisualScriptGraph::fromFileData(
            R"({"variables": [{"name": "hp", "type": "int"}], "nodes": [{"id": "n", "type": ")" + type +
            R"(", "config": )" + config + "}]}");
        return VisualScriptNodes::definition(type)->signature(graph.nodes[0], graph);
    }
    // Gives the messages of the variable check for a var.get node with this config; an empty list
    // means that the config is accepted.
    std::vector<std::string> problemsOf(const std::string& config) {
        VisualScriptGraph graph = VisualScriptGraph::fromFileData(
            R"({"variables": [{"name": "hp", "type": "int"}], "nodes": [{"id": "n", "type": "var.get", "config": )" +
            config + "}]}");
        return VisualScriptCoreNodes::checkVariable({graph.nodes[0], graph});
    }
};

} // namespace

TEST_F(CollectionNodes, IndicesOutOfRangeGiveDefaultsAndLeaveArraysAlone) {
    const std::string three = R"("array": [10, 20, 30])";
    // array.get counts negative indices from the end: -1 is 3 - 1 = 2, so 30, while -4 falls
    // before the start and 3 just past the end. A fraction is cut, so 1.9 reads index 1. array.set
    // and array.removeAt give the array back unchanged for an index they don't take, and for
    // array.set that includes -1. A missing item has index -1 next to the false result, and 20.0
    // matches the integer 20. With no array given, append starts from an empty one and length is
    // 0.
    expectAll({
        {"array.get", "{" + three + R"(, "index": -1})", 30, "item"},
        {"array.get", "{" + three + R"(, "index": -1})", true, "valid"},
        {"array.get", "{" + three + R"(, "index": -4})", VisualScriptValue(), "item"},
        {"array.get", "{" + three + R"(, "index": -4})", false, "valid"},
        {"array.get", "{" + three + R"(, "index": 3})", false, "valid"},
        {"array.get", "{" + three + R"(, "index": 1.9})", 20, "item"},
        {"array.set", "{" + three + R"(, "index": -1, "item": 0})", list({10, 20, 30})},
        {"array.set", "{" + three + R"(, "index": 1, "item": "x"})", list({10, "x", 30})},
        {"array.removeAt", "{" + three + R"(, "index": 3})", list({10, 20, 30})},
        {"array.removeAt", "{" + three + R"(, "index": 0})", list({20, 30})},
        {"array.append", R"({"item": 1})", list({1})},
        {"array.contains", "{" + three + R"(, "item": 40})", false},
        {"array.contains", "{" + three + R"(, "item": 40})", -1, "index"},
        {"array.contains", "{" + three + R"(, "item": 20.0})", 1, "index"},
        {"array.length", R"({})", 0, "length"},
        {"array.random", R"({"array": []})", VisualScriptValue(), "item"},
        {"array.make", R"({"item1": 5})", list({VisualScriptValue(), 5, VisualScriptValue()}), "array"},
    });
}

// Literals can't show these conversions the way a link does, so the rows go through wired. Read as
// an array, a map becomes its values in key order, which is why index 0 of {"b": 2, "a": 1} is 1,
// and a single value becomes an array of one. Read as a map, an array or a string has no entries:
// neither "0" nor "a" is found.
TEST_F(CollectionNodes, InputsOfOtherKindsReadAsArraysAndMaps) {
    struct Case {
        std::string type, pin, value, literals;
        VisualScriptValue want;
        std::string output;
    };
    // value is JSON text for the source node, so the string row writes R"("a")" with its quotes,
    // while the array and map rows are plain JSON.
    const std::vector<Case> cases{
        {"array.length", "array", R"({"a": 1, "b": 2})", "{}", 2, "length"},
        {"array.length", "array", "5", "{}", 1, "length"},
        {"array.get", "array", "7", R"({"index": 0})", 7, "item"},
        {"array.get", "array", R"({"b": 2, "a": 1})", R"({"index": 0})", 1, "item"},
        {"map.get", "map", "[1, 2]", R"({"key": "0"})", VisualScriptValue(), "value"},
        {"map.get", "map", "[1, 2]", R"({"key": "0"})", false, "found"},
        {"map.has", "map", R"("a")", R"({"key": "a"})", false, "result"},
        // A key that arrives as a number is its text.
        {"map.set", "key", "5", R"({"value": true})", VisualScriptMap({{"5", true}}), "result"},
    };
    for (const Case& c : cases) {
        const VisualScriptValue got = wired(c.type, c.pin, c.value, c.literals, c.output);
        EXPECT_TRUE(got == c.want) << c.type << " " << c.pin << "=" << c.value << ": got " << shown(got);
    }
}

TEST_F(CollectionNodes, MapsAnswerByKeyAndListKeysSorted) {
    // Three rows should end at this same map: setting b on {a}, removing c from {a, b, c}, and
    // removing the absent z, which changes nothing.
    VisualScriptMap::Entries entries{{"a", 1}, {"b", 2}};
    // Keys sort by character code, not alphabetically without case: "B" (66) comes before "a" (97)
    // and "b" (98). A missing map and a number in the place of one both behave as an empty map.
    expectAll({
        {"map.get", R"({"map": {"a": 1}, "key": "a"})", 1, "value"},
        {"map.get", R"({"map": {"a": 1}, "key": "z"})", false, "found"},
        {"map.set", R"({"map": {"a": 1}, "key": "b", "value": 2})", VisualScriptMap(entries)},
        {"map.remove", R"({"map": {"a": 1, "b": 2, "c": 3}, "key": "c"})", VisualScriptMap(entries)},
        {"map.remove", R"({"map": {"a": 1, "b": 2}, "key": "z"})", VisualScriptMap(entries)},
        {"map.has", R"({"map": {"a": 1}, "key": "a"})", true},
        {"map.has", R"({"key": "a"})", false},
        {"map.keys", R"({"map": {"b": 1, "a": 2, "B": 3}})", list({"B", "a", "b"}), "keys"},
        {"map.keys", R"({"map": 3})", list({}), "keys"},
    });
}

// The number of pins depends on the node's config, so saved graphs and their links rely on how a
// count is read: fractions are cut, the result is held to 0 through 32, and a missing count or one
// that isn't a number means 3.
TEST_F(CollectionNodes, MakeArrayCountsItsPinsFromConfig) {
    struct Case {
        std::string config;
        std::size_t inputs;
    };
    // 2.9 gives 2 pins and 0.5 gives none. 1e300 fits in no integer type, so its row also covers a
    // count that has to be limited before it is converted. The text "4" is not taken as 4 but
    // falls back to 3.
    for (const Case& c : std::vector<Case>{{"{}", 3}, {R"({"count": 0})", 0}, {R"({"count": -1})", 0},
                                           {R"({"count": 100})", 32}, {R"({"count": 0.5})", 0},
                                           {R"({"count": 2.9})", 2}, {R"({"count": 1e300})", 32},
                                           {R"({"count": "4"})", 3}}) {
        const VisualScriptSignature pins = pinsOf("array.make", c.config);
        EXPECT_EQ(pins.inputs.size(), c.inputs) << c.config;
        // Names count from zero, so two pins end at item1. With no pins there is no back(), and
        // c.inputs - 1 would wrap around to the largest std::size_t.
        if (!pins.inputs.empty()) {
            EXPECT_EQ(pins.inputs.back().name, "item" + std::to_string(c.inputs - 1));
        }
    }
    // Pins left unset still take their place: the array has three none items and is not empty.
    EXPECT_TRUE(evaluate("array.make", R"({})", "array") == list({VisualScriptValue(), VisualScriptValue(), VisualScriptValue()}));
    // evaluate takes inputs but no config, so the count of 0 needs a graph written out here.
    Entity e = start(R"({"variables": [{"name": "out", "type": "any"}],
        "nodes": [{"id": "s", "type": "event.start"}, {"id": "m", "type": "array.make", "config": {"count": 0}},
                  {"id": "set", "type": "t.set", "config": {"name": "out"}}],
        "links": [{"from": "s.out", "to": "set.in"}, {"from": "m.array", "to": "set.value"}]})");
    EXPECT_TRUE(variable(e, "out") == list({}));
}

TEST_F(CollectionNodes, VariablesChangeOnlyWhenSetAndTakeTheirDeclaredType) {
    // The run order is s, o, h, x. o pulls a.result, which appends 3 to what g reads from items; h
    // stores the text "12" in the int variable hp; x then stores what h gives out on its value
    // pin.
    Entity e = start(R"({"variables": [{"name": "items", "type": "array", "default": [1, 2]},
                                       {"name": "hp", "type": "int"}, {"name": "out", "type": "any"},
                                       {"name": "echo", "type": "any"}],
        "nodes": [{"id": "s", "type": "event.start"}, {"id": "g", "type": "var.get", "config": {"variable": "items"}},
                  {"id": "a", "type": "array.append", "inputs": {"item": 3}},
                  {"id": "o", "type": "t.set", "config": {"name": "out"}},
                  {"id": "h", "type": "var.set", "config": {"variable": "hp"}},
                  {"id": "twelve", "type": "t.value", "config": {"value": "12"}},
                  {"id": "x", "type": "t.set", "config": {"name": "echo"}}],
        "links": [{"from": "s.out", "to": "o.in"}, {"from": "o.out", "to": "h.in"}, {"from": "h.out", "to": "x.in"},
                  {"from": "g.value", "to": "a.array"}, {"from": "a.result", "to": "o.value"},
                  {"from": "h.value", "to": "x.value"}, {"from": "twelve.value", "to": "h.value"}]})");
    // The append works on a value of its own: out has the third item while items keeps its two,
    // since no node in the graph sets it.
    EXPECT_TRUE(variable(e, "out") == list({1, 2, 3}));
    EXPECT_TRUE(variable(e, "items") == list({1, 2}));
    // The text becomes the number 12 on its way into the int variable. echo shows that var.set
    // passes on the converted value and not the text it was given.
    EXPECT_TRUE(variable(e, "hp") == VisualScriptValue(12)) << shown(variable(e, "hp"));
    EXPECT_TRUE(variable(e, "echo") == VisualScriptValue(12)) << shown(variable(e, "echo"));

    // The value pins take the declared type of the variable named in config. A name the graph
    // doesn't declare, or a config value that isn't text, leaves them at any.
    EXPECT_EQ(pinsOf("var.get", R"({"variable": "hp"})").outputs.at(0).type, T::int_);
    const VisualScriptSignature setter = pinsOf("var.set", R"({"variable": "hp"})");
    // The value pin is the second input, after the one that runs the node, so the size is asserted
    // before index 1 is used.
    ASSERT_EQ(setter.inputs.size(), 2u);
    EXPECT_EQ(setter.inputs[1].type, T::int_);
    EXPECT_EQ(setter.outputs[1].type, T::int_);
    EXPECT_EQ(pinsOf("var.get", R"({"variable": "ghost"})").outputs.at(0).type, T::any);
    EXPECT_EQ(pinsOf("var.set", R"({"variable": 3})").inputs.at(1).type, T::any);

    using Strings = std::vector<std::string>;
    EXPECT_EQ(problemsOf(R"({"variable": "hp"})"), Strings{});
    EXPECT_EQ(problemsOf(R"({"variable": "ghost"})"), Strings{"no variable named 'ghost'"});
    // A missing name and an empty one are reported alike as nothing chosen; a name that is present
    // but undeclared is quoted in the message.
    EXPECT_EQ(problemsOf(R"({})"), Strings{"no variable chosen (config.variable)"});
    EXPECT_EQ(problemsOf(R"({"variable": ""})"), Strings{"no variable chosen (config.variable)"});
}

// The variables are changed in ways that alter, remove, rebuild or exchange the entry behind "hp".
// A var.get that held on to an entry from an earlier run would show an old value, or touch a
// destroyed one, in some of these rows.
TEST_F(CollectionNodes, AVariableReadFollowsItsEntryThroughEveryChangeOfTheVariables) {
    Entity e = start(R"({"variables": [{"name": "hp", "type": "int", "default": 1}, {"name": "out", "type": "any"}],
        "nodes": [{"id": "s", "type": "event.start"}, {"id": "g", "type": "var.get", "config": {"variable": "hp"}},
                  {"id": "o", "type": "t.set", "config": {"name": "out"}}],
        "links": [{"from": "s.out", "to": "o.in"}, {"from": "g.value", "to": "o.value"}]})");
    // Most rows change instance.variables directly and so go past runtime->setVariable, which only
    // the first row uses.
    VisualScriptInstance& instance = *runtime->instances.at(e);
    // Raises the start event again on the same instance, so s and o run once more and g is read
    // afresh. The replaced, cleared and swapped rows drop "out" as well, and t.set has to put it
    // back before it can be returned here.
    const auto read = [&] {
        runtime->raise("start", instance);
        return variable(e, "out");
    };
    struct Change {
        const char* what;
        std::function<void()> change;
        VisualScriptValue want;
    };
    // The rows build on one another and must stay in order: "added again" needs the entry erased
    // before it, and "erased by position" needs one for find to return.
    const std::vector<Change> changes{
        {"set in place", [&] { runtime->setVariable("hp", e, VisualScriptValue(2)); }, VisualScriptValue(2)},
        {"erased", [&] { instance.variables.erase("hp"); }, VisualScriptValue()},
        {"added again", [&] { instance.variables.emplace("hp", VisualScriptValue(3)); }, VisualScriptValue(3)},
        {"erased by position", [&] { instance.variables.erase(instance.variables.find("hp")); }, VisualScriptValue()},
        {"replaced", [&] { instance.variables = VisualScriptVariables{{"hp", VisualScriptValue(4)}}; },
         VisualScriptValue(4)},
        {"cleared and refilled",
         [&] {
             instance.variables.clear();
             instance.variables.emplace("hp", VisualScriptValue(5));
         },
         VisualScriptValue(5)},
        {"swapped",
         [&] {
             VisualScriptVariables other{{"hp", VisualScriptValue(6)}};
             instance.variables.swap(other);
         },
         VisualScriptValue(6)},
    };
    // Reading the default before the first change matters: it gives the later reads an earlier one
    // to be out of date against.
    EXPECT_TRUE(read() == VisualScriptValue(1)) << shown(read());
    for (const Change& c : changes) {
        c.change();
        const VisualScriptValue got = read();
        EXPECT_TRUE(got == c.want) << c.what << ": got " << shown(got) << ", want " << shown(c.want);
    }
}

TEST_F(CollectionNodes, SettingAnUndeclaredVariableFailsAndGettingOneGivesNone) {
    // o comes after v in the chain and would overwrite out, so "untouched" shows that the failing
    // var.set ended the chain before o ran.
    Entity e = start(R"({"variables": [{"name": "out", "type": "string", "default": "untouched"}],
        "nodes": [{"id": "s", "type": "event.start"}, {"id": "g", "type": "var.get", "config": {"variable": "ghost"}},
                  {"id": "v", "type": "var.set", "config": {"variable": "ghost"}, "inputs": {"value": 1}},
                  {"id": "o", "type": "t.set", "config": {"name": "out"}}],
        "links": [{"from": "s.out", "to": "v.in"}, {"from": "v.out", "to": "o.in"}, {"from": "g.value", "to": "o.value"}]})");
    EXPECT_TRUE(variable(e, "out") == VisualScriptValue("untouched"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("no variable 'ghost'"), std::string::npos) << logged[0];
    EXPECT_TRUE(evaluate("var.get", R"({})", "value").isNone());
}

TEST_F(CollectionNodes, ARandomItemIsOneOfTheItemsAndStaysForItsEpoch) {
    // A fixed seed makes the draws repeat from run to run, so the test can't fail now and then by
    // chance.
    ScriptRandom::seedForTesting(7);
    std::set<int64_t> seen;
    // A new entity per round brings a new draw. With even odds, the chance that 40 draws miss one
    // of the three items is about 3 * (2/3)^40, or 3 in 10 million.
    for (int round = 0; round < 40; ++round) {
        // Two readers within one action's pull.
        Entity e = start(R"({"variables": [{"name": "x", "type": "any"}],
            "nodes": [{"id": "s", "type": "event.start"}, {"id": "r", "type": "array.random", "inputs": {"array": [1, 2, 3]}},
                      {"id": "f", "type": "string.format", "inputs": {"format": "{a}{b}"}},
                      {"id": "a", "type": "t.set", "config": {"name": "x"}}],
            "links": [{"from": "s.out", "to": "a.in"}, {"from": "f.text", "to": "a.value"},
                      {"from": "r.item", "to": "f.a"}, {"from": "r.item", "to": "f.b"}]})");
        // The item reaches the text twice, through a and b, so one shared draw of 2 gives "22",
        // while separate draws could give "13". The items are single digits, which is what makes
        // the length 2 and lets pair[0] - '0' recover the number.
        const std::string pair = variable(e, "x").asString();
        ASSERT_EQ(pair.size(), 2u);
        ASSERT_EQ(pair[0], pair[1]);
        seen.insert(pair[0] - '0');
    }
    EXPECT_EQ(seen, (std::set<int64_t>{1, 2, 3}));
}

} // namespace quarn::scripttest
