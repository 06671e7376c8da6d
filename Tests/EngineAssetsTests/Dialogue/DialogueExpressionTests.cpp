/*
 * Pins down a small expression language: how source text is split into tokens and parsed into a
 * tree, which message a malformed source gives, and what evaluation yields for numbers, texts and
 * booleans. Two helpers carry most of the checks: one turns a failed parse into its message, the
 * other parses and evaluates against a map of variables. The remaining tests look at the value
 * type by itself, with its truthiness, conversions, text and JSON forms, and an equality that has
 * to agree with its hash.
 */
#include "EngineAssets/Dialogue/DialogueExpression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace quarn;

namespace {

// Only a ParseError becomes text; an exception of another type leaves the helper and fails the
// test. A source that parses gives "(parsed)", so one table can hold both outcomes.
std::string parseFailure(const std::string& source) {
    try {
        DialogueExpression expression(source);
    } catch (const DialogueExpression::ParseError& error) {
        return error.message();
    }
    return "(parsed)";
}

// A name missing from the map is answered with nullopt, which is how an expression meets an
// unknown variable. With the default empty map that is the case for each name, so "x + 1" gives 1.
DialogueValue evaluated(const std::string& source, const std::map<std::string, DialogueValue>& variables = {}) {
    return DialogueExpression(source).evaluate([&](const std::string& name) -> std::optional<DialogueValue> {
        auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    });
}

} // namespace

TEST(DialogueExpression, ParseFailuresNameTheirCause) {
    // Messages quote a token's normalised form and not its spelling, so "= 1" complains about
    // '=='. Digits and dots are read as one number, which makes 1.2.3 a single bad number, yet a
    // number can't begin with a dot. A double quote inside single quotes is plain text.
    const std::pair<std::string, std::string> cases[] = {
        {"", "the expression is empty"},
        {"   ", "the expression is empty"},
        {"a +", "the expression ends too early"},
        {"(", "the expression ends too early"},
        {"(a", "a '(' isn't closed"},
        {"a b", "unexpected 'b'"},
        {")", "unexpected ')'"},
        {"* 2", "unexpected '*'"},
        {"= 1", "unexpected '=='"},
        {"'abc", "a string isn't closed"},
        {"'", "a string isn't closed"},
        {"1.2.3", "bad number '1.2.3'"},
        {"a % 2", "unexpected '%'"},
        {".5", "unexpected '.'"},
        {"a and", "the expression ends too early"},
        {"x == 'it\"s'", "(parsed)"},
    };
    for (const auto& [source, message] : cases) EXPECT_EQ(parseFailure(source), message) << source;
}

TEST(DialogueExpression, DeepNestingIsRefusedBeforeItCanExhaustTheStack) {
    const std::string nested = "the expression is nested too deeply";
    EXPECT_EQ(parseFailure(std::string(300, '(') + "1" + std::string(300, ')')), nested);
    // The depth check comes before the end of the source is reached: these parentheses are never
    // closed, but the message is about nesting and not about ending too early.
    EXPECT_EQ(parseFailure(std::string(100000, '(')), nested);
    EXPECT_EQ(parseFailure(std::string(100000, '!') + "a"), nested);
    // A long chain folds into a tall tree, which every walk would recurse down.
    std::string chain = "a";
    for (int i = 0; i < 20000; ++i) chain += " + a";
    EXPECT_EQ(parseFailure(chain), nested);
    // The limit itself still parses.
    EXPECT_EQ(evaluated(std::string(256, '(') + "7" + std::string(256, ')')), DialogueValue(7));
    // An even count of negations leaves true as it was, and 200 signs stay under the limit.
    EXPECT_EQ(evaluated(std::string(200, '!') + "true"), DialogueValue(true));
}

TEST(DialogueExpression, OperatorsBindByPrecedenceAndWordsMeanTheirSymbols) {
    // Comparing roots compares whole trees, so two sources match when they parse alike, whatever
    // their spelling or extra parentheses.
    EXPECT_EQ(DialogueExpression("a = 1").root(), DialogueExpression("a == 1").root());
    EXPECT_EQ(DialogueExpression("a and not b or c").root(), DialogueExpression("(a && !b) || c").root());
    EXPECT_EQ(DialogueExpression("-2 * 3").root(), DialogueExpression("(-2) * 3").root());
    EXPECT_EQ(DialogueExpression("a < b < c").root(), DialogueExpression("(a < b) < c").root());
    // Subtraction groups to the left: with 10, 4 and 3 the first tree gives 3 and the second 9.
    EXPECT_FALSE(DialogueExpression("a - b - c").root() == DialogueExpression("a - (b - c)").root());
    EXPECT_EQ(DialogueExpression("player.gold >= 10 && !met").variableNames(),
              (std::set<std::string>{"met", "player.gold"}));

    // Each token keeps the normalised form in value and the source spelling in text. Numbers have
    // no exponent form, so 1e5 splits into the number 1 and the name e5, which makes six tokens.
    auto tokens = DialogueExpression::tokenize("a = 1e5 and 'x'");
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[1].value, "==");
    EXPECT_EQ(tokens[1].text, "=");
    EXPECT_EQ(tokens[2].number, 1);
    EXPECT_EQ(tokens[3].value, "e5");
    EXPECT_EQ(tokens[4].value, "&&");
    EXPECT_EQ(tokens[4].text, "and");
    EXPECT_EQ(tokens[5].value, "x");
    EXPECT_EQ(tokens[5].text, "'x'");
}

TEST(DialogueExpression, EvaluatesArithmeticJoiningAndComparison) {
    // Addition joins as soon as one side is text, while 2 + true counts true as 1. Equality
    // between a text and a number goes by the number's text form, so '5.0' isn't 5. Ordering the
    // same pair goes by number: '10' < 9 is false, but '10' < '9' compares two texts and is true.
    // Dividing by zero gives 0.
    const std::pair<std::string, DialogueValue> cases[] = {
        {"1 + 2 * 3", 7},
        {"-2 * 3", -6},
        {"10 / 4", 2.5},
        {"5 / 0", 0},
        {"5 / 'x'", 0},
        {"'abc' * 2", 0},
        {"2 + true", 3},
        {"1 + '2'", "12"},
        {"'n=' + 3.5", "n=3.5"},
        {"'x' + true", "xtrue"},
        {"'HP: ' + 10", "HP: 10"},
        {"'5' == 5", true},
        {"'5.0' == 5", false},
        {"true == 1", true},
        {"2 == true", false},
        {"'true' == true", true},
        {"'abc' < 'abd'", true},
        {"'10' < 9", false},
        {"'10' < '9'", true},
        {"'b' <= 'b'", true},
        {"'b' > 'b'", false},
        {"true > false", true},
        // "e\u0301" and "\u00e9" are one text under canonical equivalence.
        {"'e\xcc\x81' == '\xc3\xa9'", true},
        {"'e\xcc\x81' >= '\xc3\xa9'", true},
        {"x", false},
        {"x + 1", 1},
        {"!x", true},
        {"-x", -0.0},
    };
    for (const auto& [source, value] : cases) EXPECT_EQ(evaluated(source), value) << source;
    EXPECT_EQ(evaluated("gold >= 10 && !met", {{"gold", 12}, {"met", false}}), DialogueValue(true));
    // Equality can't tell -0.0 from 0.0, so the table's "-x" row would also pass with a plain
    // zero. The sign bit shows that zero was really negated.
    EXPECT_TRUE(std::signbit(*evaluated("-x").asNumber()));
}

TEST(DialogueExpression, AndAndOrLeaveTheirRightSideUnasked) {
    std::vector<std::string> asked;
    auto lookup = [&](const std::string& name) -> std::optional<DialogueValue> {
        asked.push_back(name);
        return DialogueValue(name == "t");
    };
    EXPECT_FALSE(DialogueExpression("a && b").test(lookup));
    EXPECT_TRUE(DialogueExpression("t || b").test(lookup));
    EXPECT_TRUE(DialogueExpression("t and t").test(lookup));
    // "a" is false and the first "t" is true, so "b" isn't looked up in either expression. The
    // last expression asks for "t" twice, as an answer isn't remembered.
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "t", "t", "t"}));
}

TEST(DialogueValue, TruthinessConversionsAndTextForms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Text is true as soon as it isn't empty, whatever it says, and NaN is true because it isn't
    // zero.
    for (const DialogueValue& truthy : {DialogueValue("false"), DialogueValue("0"), DialogueValue(nan),
                                        DialogueValue(true), DialogueValue(-1)})
        EXPECT_TRUE(truthy.isTruthy()) << truthy.description();
    for (const DialogueValue& falsy : {DialogueValue(0), DialogueValue(-0.0), DialogueValue(""), DialogueValue(false)})
        EXPECT_FALSE(falsy.isTruthy()) << falsy.description();

    using T = DialogueVariableType;
    // Spaces around the digits are allowed, but a newline or a leading plus is not. A failed
    // conversion gives nullopt, so it can't be mistaken for a real 0.
    EXPECT_EQ(DialogueValue("  7 ").converted(T::number), DialogueValue(7));
    EXPECT_EQ(DialogueValue("7\n").converted(T::number), std::nullopt);
    EXPECT_EQ(DialogueValue("+7").converted(T::number), std::nullopt);
    EXPECT_EQ(DialogueValue("Yes").converted(T::bool_), DialogueValue(true));
    // Conversion is stricter than isTruthy: this text is truthy, yet the leading space keeps it
    // from converting.
    EXPECT_EQ(DialogueValue(" yes").converted(T::bool_), std::nullopt);
    EXPECT_EQ(DialogueValue("").converted(T::bool_), DialogueValue(false));
    EXPECT_EQ(DialogueValue(nan).converted(T::bool_), DialogueValue(true));
    EXPECT_EQ(DialogueValue(true).converted(T::number), DialogueValue(1));
    EXPECT_EQ(DialogueValue(2.5).converted(T::text), DialogueValue("2.5"));

    // Whole numbers lose their fraction up to 999999999999999; at 1e15 the exponent form takes
    // over. Negative zero prints without its sign.
    const std::pair<DialogueValue, std::string> texts[] = {
        {3.0, "3"}, {-12, "-12"}, {-0.0, "0"}, {2.5, "2.5"}, {1e15, "1e+15"}, {999999999999999.0, "999999999999999"},
        {true, "true"}, {"hi", "hi"},
    };
    for (const auto& [value, text] : texts) EXPECT_EQ(value.description(), text);

    EXPECT_EQ(DialogueValue(2.0).json(), JSONValue(2));
    EXPECT_EQ(DialogueValue(2.5).json(), JSONValue(2.5));
    EXPECT_EQ(DialogueValue(1e15).json(), JSONValue(1e15));
    EXPECT_EQ(DialogueValue::fromJSON(JSONValue(nullptr)), std::nullopt);
    EXPECT_EQ(DialogueValue::fromJSON(JSONValue(4)), DialogueValue(4));
    EXPECT_EQ(DialogueValue::zero(T::text), DialogueValue(""));
}

TEST(DialogueValue, EqualityAndHashAgree) {
    EXPECT_EQ(DialogueValue(0.0), DialogueValue(-0.0));
    // Equal values must hash alike or unordered containers would lose them. The two zeros differ
    // in their bits and the two accented texts in their bytes, so hashing the raw representation
    // would break this.
    EXPECT_EQ(std::hash<DialogueValue>()(DialogueValue(0.0)), std::hash<DialogueValue>()(DialogueValue(-0.0)));
    EXPECT_EQ(DialogueValue("e\xcc\x81"), DialogueValue("\xc3\xa9"));
    EXPECT_EQ(std::hash<DialogueValue>()(DialogueValue("e\xcc\x81")),
              std::hash<DialogueValue>()(DialogueValue("\xc3\xa9")));
    // Values of different types are unequal here, unlike == inside an expression, where true == 1
    // and '5' == 5 hold.
    EXPECT_FALSE(DialogueValue(1) == DialogueValue(true));
    EXPECT_FALSE(DialogueValue("1") == DialogueValue(1));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(DialogueValue(nan) == DialogueValue(nan));
    EXPECT_FALSE(DialogueExpression::equal(nan, nan));
}

TEST(DialogueExpression, IdentifiersAreLettersDigitsUnderscoresAndDots) {
    // "True" passes because only the lower-case word is the literal. "not" fails further down
    // because it is an operator.
    for (const char* name : {"gold", "_x.y", "True", "caf\xc3\xa9", "e\xcc\x81t\xc3\xa9", "x2"})
        EXPECT_TRUE(DialogueExpression::isIdentifier(name)) << name;
    for (const char* name : {"", "1st", "not", "a-b", "a b", "\xd9\xa3x"})
        EXPECT_FALSE(DialogueExpression::isIdentifier(name)) << name;
}
