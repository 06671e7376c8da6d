/*
 * Evaluates math nodes in small running graphs and compares their outputs with tables of expected
 * values. A table goes through expectAll(), which has the base fixture build a graph around one
 * node, run it once and read the result back from a variable. The tables write whole literals for
 * integer results and decimal ones for float results, as much of the checking concerns when a
 * number changes from one to the other. The last tests call the conversion helpers and the node
 * list directly, without a graph.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRandom.h"
#include "EngineAssetsTests/VisualScript/VisualScriptNodeRunSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quarn::scripttest {

namespace {

// One table row: the inputs are the text of a JSON object of literals, pasted into the graph as it
// stands. The output pin needs naming only where it is not "result", as for the random nodes.
struct MathNodeCase {
    std::string type;
    std::string inputs;
    VisualScriptValue want;
    std::string output = "result";
};

// One more than the largest int64_t. As a power of two it is exact as a double, so overflowed
// results can be compared without a tolerance.
constexpr double twoTo63 = 9223372036854775808.0;

class MathNodes : public ScriptNodes {
protected:
    void expectAll(const std::vector<MathNodeCase>& cases) {
        for (const MathNodeCase& c : cases) {
            // A row runs in an entity and graph of its own, so no row sees another's variables. A
            // mismatch is reported without ending the loop.
            const VisualScriptValue got = evaluate(c.type, c.inputs, c.output);
            EXPECT_TRUE(got == c.want) << c.type << " " << c.inputs << ": got " << shown(got) << ", want "
                                       << shown(c.want);
        }
    }
};

} // namespace

TEST_F(MathNodes, IntegersStayExactUntilTheyOverflowToFloat) {
    // Two integers give an integer while it fits: 2 + 3 is 5, but 9223372036854775807 + 1 and 2^62
    // * 2 both become the float 2^63. A float, a text such as " 2" or a bool on either side makes
    // the result a float, and power gives a float even for 2 and 10. Inputs left out of an
    // addition count as 0.
    expectAll({
        {"math.add", R"({"a": 2, "b": 3})", 5},
        {"math.add", R"({"a": 2, "b": 3.5})", 5.5},
        {"math.add", R"({"a": " 2", "b": 3})", 5.0},
        {"math.add", R"({"a": true, "b": true})", 2.0},
        {"math.add", R"({"a": 9223372036854775807, "b": 1})", twoTo63},
        {"math.subtract", R"({"a": -9223372036854775808, "b": 1})", -twoTo63},
        {"math.subtract", R"({"a": 2, "b": 5})", -3},
        {"math.multiply", R"({"a": 4611686018427387904, "b": 2})", twoTo63},
        {"math.multiply", R"({"a": -3, "b": 4})", -12},
        {"math.power", R"({"a": 2, "b": 10})", 1024.0},
        {"math.min", R"({"a": 3, "b": 2})", 2},
        {"math.max", R"({"a": 2, "b": 3.5})", 3.5},
        {"math.add", R"({})", 0.0},
    });
}

TEST_F(MathNodes, WiredInputsGiveWhatLiteralsGive) {
    // Each input wired from a variable read, so that both are pulled from
    // other nodes: plain numbers, and every mix of a number with a value
    // that is not one, on either side.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"2", "3"},         {"2", "3.5"},    {"9223372036854775807", "1"}, {"2.5", "-1"},
        {"[1, 2]", "1"},    {"1", "[1, 2]"}, {"\" 2\"", "3"},             {"3", "\" 2\""},
        {"true", "2"},      {"2", "null"},   {"[1, 2, 3]", "[1, 1]"},    {"-9223372036854775808", "-1"},
    };
    for (const std::string type : {"math.add", "math.subtract", "math.divide", "math.power"})
        for (const auto& [a, b] : cases) {
            // The operands are stored as defaults of x and y and reach the node through two
            // var.get nodes, so nothing is left as a literal on the node under test.
            Entity entity = start(R"({"variables": [{"name": "out", "type": "any"},
                    {"name": "x", "type": "any", "default": )" + a + R"(},
                    {"name": "y", "type": "any", "default": )" + b + R"(}],
                "nodes": [{"id": "s", "type": "event.start"},
                    {"id": "gx", "type": "var.get", "config": {"variable": "x"}},
                    {"id": "gy", "type": "var.get", "config": {"variable": "y"}},
                    {"id": "m", "type": ")" + type + R"("},
                    {"id": "set", "type": "t.set", "config": {"name": "out"}}],
                "links": [{"from": "s.out", "to": "set.in"}, {"from": "gx.value", "to": "m.a"},
                    {"from": "gy.value", "to": "m.b"}, {"from": "m.result", "to": "set.value"}]})");
            const VisualScriptValue got = variable(entity, "out");
            const std::string literals = R"({"a": )" + a + R"(, "b": )" + b + "}";
            // A wired null is expected to act like an input that was left out, so the literal form
            // drops b instead of writing null.
            const VisualScriptValue want = evaluate(type, b == "null" ? R"({"a": )" + a + "}" : literals);
            // NaN is not equal to itself, so two NaN results have to be accepted as a match
            // separately.
            EXPECT_TRUE(got == want || (got.ifFloat() && want.ifFloat() && std::isnan(*got.ifFloat()) &&
                                        std::isnan(*want.ifFloat())))
                << type << " " << literals << ": got " << shown(got) << ", want " << shown(want);
        }
}

TEST_F(MathNodes, DivisionIsExactOrFloatAndZeroDivisorsGiveZero) {
    // Division stays an integer when it leaves no remainder: 6 / 3 is 2 and 7 / 2 is 3.5. The
    // smallest integer divided by -1 would be 2^63, which int64_t cannot hold and which is
    // undefined in C++ integer division, so a float is expected. A zero divisor gives 0, for
    // vectors in that component alone. Modulo takes the sign of the divisor: -7 mod 3 is -7 + 9 =
    // 2, and 7 mod -3 is 7 - 9 = -2.
    expectAll({
        {"math.divide", R"({"a": 7, "b": 2})", 3.5},
        {"math.divide", R"({"a": 6, "b": 3})", 2},
        {"math.divide", R"({"a": -6, "b": 3})", -2},
        {"math.divide", R"({"a": 5, "b": 0})", 0},
        {"math.divide", R"({"a": 5.5, "b": 0})", 0.0},
        {"math.divide", R"({"a": -9223372036854775808, "b": -1})", twoTo63},
        {"math.divide", R"({"a": [2, 4, 6], "b": [2, 0, 3]})", vec3(1, 0, 2)},
        {"math.modulo", R"({"a": -7, "b": 3})", 2},
        {"math.modulo", R"({"a": 7, "b": -3})", -2},
        {"math.modulo", R"({"a": -6, "b": 3})", 0},
        {"math.modulo", R"({"a": -7.5, "b": 2})", 0.5},
        {"math.modulo", R"({"a": 7.5, "b": -2})", -0.5},
        {"math.modulo", R"({"a": 5, "b": 0})", 0},
        {"math.modulo", R"({"a": 5.5, "b": 0})", 0.0},
        {"math.modulo", R"({"a": -9223372036854775808, "b": -1})", 0},
    });
}

TEST_F(MathNodes, OneOperandNodesKeepIntegersExactly) {
    // The smallest integer has no positive twin in int64_t, so abs and negate turn it into the
    // float 2^63, while the largest one negates exactly. Halves round away from zero: 2.5 to 3 and
    // -2.5 to -3. The root of a negative number is 0, not NaN. An array of five items counts as
    // the number 5, whereas one of two items is treated as a vec2.
    expectAll({
        {"math.abs", R"({"value": -3})", 3},
        {"math.abs", R"({"value": -9223372036854775808})", twoTo63},
        {"math.negate", R"({"value": 2.5})", -2.5},
        {"math.negate", R"({"value": -9223372036854775808})", twoTo63},
        {"math.negate", R"({"value": 9223372036854775807})", -9223372036854775807},
        {"math.sqrt", R"({"value": 4})", 2.0},
        {"math.sqrt", R"({"value": -1})", 0.0},
        {"math.round", R"({"value": 2.5})", 3.0},
        {"math.round", R"({"value": -2.5})", -3.0},
        {"math.floor", R"({"value": 7})", 7},
        // Beyond 2^53 a trip through a double would change the digits.
        {"math.floor", R"({"value": 9007199254740993})", int64_t(9007199254740993)},
        {"math.ceil", R"({"value": 9223372036854775807})", INT64_MAX},
        {"math.round", R"({"value": -9007199254740993})", int64_t(-9007199254740993)},
        {"math.floor", R"({"value": -1.5})", -2.0},
        {"math.ceil", R"({"value": -1.5})", -1.0},
        {"math.floor", R"({"value": " 2.5"})", 2.0},
        {"math.abs", R"({"value": [-1, 2, -3, 4, 5]})", 5.0},
        {"math.abs", R"({"value": [-1, 2]})", vec2(1, 2)},
    });
}

TEST_F(MathNodes, AnglesAreInDegrees) {
    // atan2 takes the vertical part as a and the horizontal part as b, so a = 1, b = 0 points
    // straight up, at 90 degrees.
    expectAll({
        {"math.sin", R"({"value": 90})", 1.0},
        {"math.cos", R"({"value": 0})", 1.0},
        {"math.atan2", R"({"a": 1, "b": 0})", 90.0},
        {"math.atan2", R"({"a": 0, "b": -1})", 180.0},
    });
    // 45 degrees in radians has no exact double, so the tangent may miss 1 by a rounding error and
    // needs a tolerance.
    EXPECT_NEAR(evaluate("math.tan", R"({"value": 45})").asDouble(), 1.0, 1e-12);
}

TEST_F(MathNodes, VectorsMixWidthsAndArraysCountTheirItems) {
    // The narrower vector is filled up with zeros, so [1, 2] + [1, 1, 1] is (2, 3, 1), and a plain
    // number is applied to each component. An array too long for a vector stands for its item
    // count: five items plus 1 is 6, and an empty array plus 1 is 1. Text that is no number acts
    // as 0.
    expectAll({
        {"math.add", R"({"a": [1, 2], "b": [1, 1, 1]})", vec3(2, 3, 1)},
        {"math.multiply", R"({"a": [1, 2, 3], "b": 2})", vec3(2, 4, 6)},
        {"math.add", R"({"a": [1, 2], "b": 1})", vec2(2, 3)},
        {"math.add", R"({"a": [1, 2, 3, 4, 5], "b": 1})", 6.0},
        {"math.add", R"({"a": [], "b": 1})", 1.0},
        {"math.subtract", R"({"a": [1, 2, 3, 4], "b": "x"})", vec4(1, 2, 3, 4)},
        {"math.max", R"({"a": [1, 5], "b": [3, 2]})", vec2(3, 5)},
    });
    // A quaternion takes part as zeros.
    EXPECT_TRUE(VisualScriptCoreNodes::arithmetic(vec2(1, 2), Quat::identity, [](double a, double b) { return a + b; }) ==
                VisualScriptValue(vec2(1, 2)));
}

TEST_F(MathNodes, ClampAppliesMinThenMaxAndLerpIsFloatForNumbers) {
    // The minimum is applied first, so with min 10 and max 0 the value 5 goes to 10 and then to 0:
    // the maximum wins when the bounds are crossed. Unset bounds are 0 and 1, hence 20 becomes 1.
    // lerp does not limit t, so t = 2 runs past b to 20. Its defaults are b = 1 and t = 0.5, so a
    // = 4 alone gives 4 + (1 - 4) * 0.5 = 2.5.
    expectAll({
        {"math.clamp", R"({"value": 5, "min": 10, "max": 0})", 0},
        {"math.clamp", R"({"value": 5, "min": 0, "max": 10})", 5},
        {"math.clamp", R"({"value": 5, "min": -0.5, "max": 10})", 5.0},
        {"math.clamp", R"({"value": 20})", 1.0},
        {"math.clamp", R"({})", 0.0},
        {"math.clamp", R"({"value": [-1, 0.5, 2]})", vec3(0, 0.5f, 1)},
        {"math.lerp", R"({"a": 0, "b": 10, "t": 0.5})", 5.0},
        {"math.lerp", R"({"a": 0, "b": 10, "t": 2})", 20.0},
        {"math.lerp", R"({"a": [0, 0], "b": [10, 20]})", vec2(5, 10)},
        {"math.lerp", R"({"a": 4})", 2.5},
    });
}

TEST_F(MathNodes, RandomNodesFollowTheirBounds) {
    // A fixed seed makes the draws below the same from run to run.
    ScriptRandom::seedForTesting(7);
    // Equal or crossed bounds give min, so these rows hold whatever the generator draws.
    expectAll({
        {"math.randomInt", R"({"min": 3, "max": 3})", 3, "value"},
        {"math.randomInt", R"({"min": 5, "max": 1})", 5, "value"},
        {"math.randomFloat", R"({"min": 2, "max": 1})", 2.0, "value"},
        // A span past the double range has no uniform draw; min stands.
        {"math.randomFloat", R"({"min": -1.7e308, "max": 1.7e308})", -1.7e308, "value"},
    });
    // A random result cannot be compared with one value, so repeated draws are held against their
    // bounds. Chances 0 and 1 must be certain every time.
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(evaluate("math.randomBool", R"({"chance": 0})", "value") == VisualScriptValue(false));
        EXPECT_TRUE(evaluate("math.randomBool", R"({"chance": 1})", "value") == VisualScriptValue(true));
        const int64_t drawn = evaluate("math.randomInt", R"({"min": -2, "max": 2})", "value").asInt();
        EXPECT_GE(drawn, -2);
        EXPECT_LE(drawn, 2);
        const double x = evaluate("math.randomFloat", R"({"min": 1, "max": 1.5})", "value").asDouble();
        EXPECT_GE(x, 1.0);
        EXPECT_LE(x, 1.5);
    }
}

TEST(VisualScriptMathHelpers, StringsSplitTextsAndKeepArrayItems) {
    // A text is cut at commas, with blanks trimmed and empty pieces dropped. An array keeps its
    // items whole, so "a b" is not cut and an empty text stays. The integer 3 becomes "3", while
    // true, 1.5 and null are left out. Other JSON values give an empty list.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {R"(" idle ,\trun,, jump ")", {"idle", "run", "jump"}},
        {R"(["a b", 3, true, "", 1.5, null])", {"a b", "3", ""}},
        {"7", {}},
        {R"("")", {}},
        {"{}", {}},
    };
    for (const auto& [json, want] : cases) {
        const JSONValue value = JSONValue::parse(json);
        EXPECT_EQ(VSNode::strings(&value), want) << json;
    }
    // A null pointer is a valid argument and also gives an empty list.
    EXPECT_TRUE(VSNode::strings(nullptr).empty());
}

TEST(VisualScriptMathHelpers, NumericPromotesBoolsNoneAndShortArrays) {
    // Arrays of three and four items become vectors, but one of a single item stays an array. Text
    // is passed through here without being read as a number.
    const std::vector<std::pair<VisualScriptValue, VisualScriptValue>> cases{
        {true, 1.0},
        {VisualScriptValue(), 0.0},
        {VisualScriptArray{1, 2, 3}, vec3(1, 2, 3)},
        {VisualScriptArray{1, 2, 3, 4}, vec4(1, 2, 3, 4)},
        {VisualScriptArray{1}, VisualScriptArray{1}},
        {"2", "2"},
        {7, 7},
    };
    for (const auto& [value, want] : cases)
        EXPECT_TRUE(VisualScriptCoreNodes::numeric(value) == want) << shown(value);
}

TEST(VisualScriptMathHelpers, TheLibraryHasItsTwentyThreeNodesInOrder) {
    const std::vector<VisualScriptDefinitionRef> math = VisualScriptCoreNodes::math();
    // Must stop the test on a mismatch, because math[9] below would otherwise read outside a
    // shorter list.
    ASSERT_EQ(math.size(), 23u);
    EXPECT_EQ(math.front()->id, "math.add");
    // Checking a doc text in the middle of the list pins the order there as well as at its two
    // ends.
    EXPECT_EQ(math[9]->doc, "Absolute of `value` (per component for vectors).");
    EXPECT_EQ(math.back()->id, "math.randomBool");
    for (const VisualScriptDefinitionRef& definition : math) {
        EXPECT_EQ(definition->kind, VisualScriptNodeKind::pure);
        EXPECT_EQ(definition->category, "Math");
    }
}

} // namespace quarn::scripttest
