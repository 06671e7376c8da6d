/*
 * Checks how script values are compared, first by calling equal and compare directly and then
 * through nodes in a running graph. Equality always gives an answer, but order may be missing, and
 * the ordering nodes then all answer false. The last test wires a source that leaves a mark when
 * it runs, which shows that the logic nodes pull only the inputs they need.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssetsTests/VisualScript/VisualScriptNodeRunSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quarn::scripttest {

namespace {

using T = VisualScriptType;
using Strings = std::vector<std::string>;

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Wraps the items as one array value, so that a table row can hold an array next to plain values.
VisualScriptValue numbers(std::initializer_list<VisualScriptValue> items) { return VisualScriptArray(items); }

} // namespace

TEST(ScriptEquality, PromotesThenComparesByTheLeftAndRightKinds) {
    struct Case {
        VisualScriptValue a, b;
        bool equal;
    };
    // Text isn't parsed as a number here: "1" equals 1 but "1.0" doesn't, and an empty value
    // matches "0" and not "". Numbers allow a small difference, so 2 equals 2.0000000001 but not
    // 2.001. A vec3 equals an array with the same three numbers, yet vec2 (1, 2) differs from vec3
    // (1, 2, 0).
    const std::vector<Case> cases{
        {"1", 1, true},
        {"1", true, true},
        {"1.0", 1, false},
        {"0", VisualScriptValue(), true},
        {"", VisualScriptValue(), false},
        {1, "1", true},
        {"apple", "apple", true},
        {"apple", "banana", false},
        // Canonically equivalent texts are one text.
        {"caf\u00e9", "cafe\u0301", true},
        {2, 2.0000000001, true},
        {2, 3, false},
        {2.0, 2.001, false},
        {notANumber, notANumber, false},
        {VisualScriptValue(), VisualScriptValue(), true},
        {true, 1, true},
        {vec3(1, 2, 3), numbers({1, 2, 3}), true},
        {vec2(1, 2), vec3(1, 2, 0), false},
        {vec4(1, 2, 3, 4), vec4(1, 2, 3, 4), true},
        {vec3(1, 2, 3), 1, false},
        {numbers({1}), numbers({1}), true},
        {numbers({1}), numbers({2}), false},
        {Quat::identity, Quat::identity, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisualScriptCoreNodes::equal(c.a, c.b), c.equal) << shown(c.a) << " = " << shown(c.b);
}

TEST(ScriptOrder, TheLeftOperandDecidesAndUnorderablePairsHaveNoOrder) {
    struct Case {
        VisualScriptValue a, b;
        std::optional<int> order;
    };
    // Swapping the sides can change the outcome: "1" against 1 has no order, but 1 against " 2 "
    // reads the text as a number and gives -1. The two large integers differ by one and would be
    // equal as doubles, so they must be compared as integers. Uncomposed, "cafe" plus an accent
    // would sort before "cafz", because e comes before z; composed, it sorts after.
    const std::vector<Case> cases{
        {1, 2, -1},
        {2, 2.0, 0},
        {3.5, 2, 1},
        {9007199254740993, 9007199254740992, 1},
        {"apple", "banana", -1},
        {"Zebra", "apple", -1},
        {"b", "b", 0},
        // Code-point order after composition: é (U+00E9) after z.
        {"cafe\u0301", "cafz", 1},
        {"caf\u00e9", "cafe\u0301", 0},
        {"1", 1, std::nullopt},
        {1, " 2 ", -1},
        {1, "abc", 1},
        {2, vec3(5, 0, 0), -1},
        {3, numbers({1, 2, 3, 4, 5}), -1},
        {vec3(1, 2, 3), 1, std::nullopt},
        {true, 0, 1},
        {notANumber, 5, std::nullopt},
        {5, notANumber, std::nullopt},
        // "nan" is text that is no number, as "abc" is.
        {5, "nan", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisualScriptCoreNodes::compare(c.a, c.b), c.order) << shown(c.a) << " <> " << shown(c.b);
}

class LogicNodes : public ScriptNodes {};

TEST_F(LogicNodes, OrderingNodesAnswerFalseWithoutAnOrder) {
    struct Case {
        std::string inputs;
        bool less, lessOrEqual, greater, greaterOrEqual;
    };
    // With no order, as for "5" against 1, all four answers are false. So greaterOrEqual is not
    // simply the opposite of less, and a graph can't swap one for the other.
    const std::vector<Case> cases{
        {R"({"a": 1, "b": 2})", true, true, false, false},
        {R"({"a": 2, "b": 2.0})", false, true, false, true},
        {R"({"a": "apple", "b": "banana"})", true, true, false, false},
        {R"({"a": "5", "b": 1})", false, false, false, false},
        {R"({"a": [1, 2, 3], "b": 0})", false, false, false, false},
        {R"({"a": 5, "b": "nan"})", false, false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(evaluate("compare.less", c.inputs) == c.less) << c.inputs;
        EXPECT_TRUE(evaluate("compare.lessOrEqual", c.inputs) == c.lessOrEqual) << c.inputs;
        EXPECT_TRUE(evaluate("compare.greater", c.inputs) == c.greater) << c.inputs;
        EXPECT_TRUE(evaluate("compare.greaterOrEqual", c.inputs) == c.greaterOrEqual) << c.inputs;
    }
    EXPECT_TRUE(evaluate("compare.equal", R"({"a": "1", "b": true})") == true);
    // Arrays of different length are unequal even when the extra element is 0.
    EXPECT_TRUE(evaluate("compare.notEqual", R"({"a": [1, 2], "b": [1, 2, 0]})") == true);
    EXPECT_TRUE(evaluate("logic.xor", R"({"a": true, "b": true})") == false);
    EXPECT_TRUE(evaluate("logic.not", R"({"value": 0})") == true);
}

TEST_F(LogicNodes, TheUnreadInputsSourcesNeverRun) {
    // wiredPin names the input fed by the t.plus node, literals fill the other inputs, and runs
    // lists the marks expected afterwards.
    struct Case {
        std::string type;
        std::string literals;
        std::string wiredPin;
        VisualScriptValue want;
        Strings runs;
    };
    const std::vector<Case> cases{
        {"logic.and", R"({"a": false})", "b", false, {}},
        {"logic.and", R"({"a": true})", "b", true, {"plus"}},
        {"logic.or", R"({"a": true})", "b", true, {}},
        {"logic.or", R"({"a": false})", "b", true, {"plus"}},
        {"logic.select", R"({"condition": true, "a": "chosen"})", "b", "chosen", {}},
        {"logic.select", R"({"condition": false, "a": "skipped"})", "b", 1.0, {"plus"}},
    };
    for (const Case& c : cases) {
        // The rows share this list, so marks left by an earlier row would be counted again.
        marks.clear();
        // The event runs t.set, which pulls its value from the node under test, which in turn
        // pulls t.plus only if it needs that pin. The variable has type any, so a bool, a text and
        // a number can all be stored in it.
        Entity e = start(R"({"variables": [{"name": "out", "type": "any"}],
            "nodes": [{"id": "s", "type": "event.start"}, {"id": "p", "type": "t.plus"},
                      {"id": "m", "type": ")" + c.type + R"(", "inputs": )" + c.literals + R"(},
                      {"id": "set", "type": "t.set", "config": {"name": "out"}}],
            "links": [{"from": "s.out", "to": "set.in"}, {"from": "m.result", "to": "set.value"},
                      {"from": "p.value", "to": "m.)" + c.wiredPin + R"("}]})");
        // With a false, logic.and gives false and leaves no mark. With a true it has to read b, so
        // t.plus runs once and its 1.0 counts as true.
        EXPECT_TRUE(variable(e, "out") == c.want) << c.type << " " << c.literals << ": " << shown(variable(e, "out"));
        EXPECT_EQ(marks, c.runs) << c.type << " " << c.literals;
    }
}

} // namespace quarn::scripttest
