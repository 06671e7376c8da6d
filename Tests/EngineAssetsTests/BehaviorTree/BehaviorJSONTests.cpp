/*
 * Pins how loosely typed JSON values and typed-in text become numbers, booleans, vectors and
 * points, and how values become one line of text again. The readers return an empty optional for a
 * value they refuse, so the tables pair each input with a result or with std::nullopt. The later
 * tests join the two directions: what text() writes is handed to parse(), which must give an equal
 * value back.
 */
#include "EngineAssets/BehaviorTree/BehaviorJSON.h"

#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

TEST(BehaviorJSON, NumbersReadIntegersDoublesAndTrimmedTexts) {
    struct Case {
        JSONValue value;
        std::optional<double> expected;
    };
    // The text with a NUL inside is built with an explicit length of 3. Without it the constructor
    // would stop at the NUL and the row would test a plain "4", which is a number. The literal is
    // split because "\05" would be read as a single octal escape.
    const Case cases[] = {
        {JSONValue(3), 3.0},
        {JSONValue(2.5), 2.5},
        {JSONValue(" 2.5 "), 2.5},
        {JSONValue("\t-1e3\xC2\xA0"), -1000.0}, // tab and no-break space trimmed
        {JSONValue("0x10"), 16.0},
        {JSONValue("fast"), std::nullopt},
        {JSONValue("1.5 m"), std::nullopt},
        {JSONValue("\n4"), std::nullopt}, // line breaks are not trimmed
        {JSONValue("   "), std::nullopt},
        {JSONValue(std::string("4\0" "5", 3)), std::nullopt},
        {JSONValue(true), std::nullopt},
        {JSONValue(), std::nullopt},
        {JSONValue(JSONArray{1}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BehaviorJSON::number(c.value), c.expected) << AssetJSON::canonical(c.value);
    // Infinity and NaN are accepted as texts. NaN compares unequal to itself, so it could not
    // stand in the table above.
    EXPECT_TRUE(std::isinf(*BehaviorJSON::number(JSONValue("inf"))));
    EXPECT_TRUE(std::isnan(*BehaviorJSON::number(JSONValue("NaN"))));
}

TEST(BehaviorJSON, BooleansReadWordsAndIntegersButNoDoubles) {
    struct Case {
        JSONValue value;
        std::optional<bool> expected;
    };
    // Booleans are stricter than numbers in two ways: " yes" is refused because spaces are not
    // trimmed, and 1.0 is refused although the integer 2 reads as true.
    const Case cases[] = {
        {JSONValue(true), true},   {JSONValue("Yes"), true},   {JSONValue("on"), true},   {JSONValue("TRUE"), true},
        {JSONValue("1"), true},    {JSONValue("off"), false},  {JSONValue("0"), false},   {JSONValue("No"), false},
        {JSONValue(2), true},      {JSONValue(0), false},      {JSONValue(1.0), std::nullopt},
        {JSONValue(0.0), std::nullopt}, {JSONValue(" yes"), std::nullopt}, {JSONValue("y"), std::nullopt},
        {JSONValue(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BehaviorJSON::boolean(c.value), c.expected) << AssetJSON::canonical(c.value);
}

TEST(BehaviorJSON, VectorsTakeExactlyThreeFiniteNumbers) {
    EXPECT_EQ(BehaviorJSON::vector(JSONArray{1, "2", 3.5}), vec3(1, 2, 3.5f));
    // 1e300 is finite as a double but beyond the range of a float, so it is refused like "inf"
    // rather than stored as an infinite component. A boolean element does not count as 1.
    for (const JSONValue& refused : {JSONValue(JSONArray{1, 2}), JSONValue(JSONArray{1, 2, 3, 4}),
                                     JSONValue(JSONArray{1, "x", 3}), JSONValue(JSONArray{1, true, 3}),
                                     JSONValue("1, 2, 3"), JSONValue(JSONArray{1e300, 0, 0}),
                                     JSONValue(JSONArray{"inf", 0, 0})})
        EXPECT_FALSE(BehaviorJSON::vector(refused)) << AssetJSON::canonical(refused);

    // An empty list is a valid value and gives an empty vector, while null gives no value at all.
    // One short point refuses the whole list.
    EXPECT_EQ(BehaviorJSON::points(JSONArray{}), std::vector<vec3>{});
    EXPECT_EQ(BehaviorJSON::points(JSONArray{JSONArray{0, 0, 0}, JSONArray{1, 2, "3"}}),
              (std::vector<vec3>{{0, 0, 0}, {1, 2, 3}}));
    EXPECT_FALSE(BehaviorJSON::points(JSONArray{JSONArray{0, 0, 0}, JSONArray{1, 2}}));
    EXPECT_FALSE(BehaviorJSON::points(JSONValue()));

    // The floats are widened, so the first element is double(0.1f), which differs from 0.1. The
    // kind is checked separately, so the test does not depend on how equality treats 2 and 2.0.
    JSONValue widened = BehaviorJSON::vectorValue({0.1f, 2, -3});
    EXPECT_EQ(widened, (JSONArray{double(0.1f), 2.0, -3.0}));
    EXPECT_TRUE(widened.asArray()->front().isDouble());
}

TEST(BehaviorJSON, ParseReadsWhatUsersType) {
    struct Case {
        const char* text;
        JSONValue expected;
    };
    // Three comma-separated numbers become an array of doubles, with empty parts skipped, so
    // "1,,2,3" still counts three. Two or four stay text. Bracketed text is read as JSON and keeps
    // its integers. The twenty nines exceed a 64-bit integer and become the double 1e20.
    const Case cases[] = {
        {"  42 ", JSONValue(42)},
        {"+7", JSONValue(7)},
        {"4.5", JSONValue(4.5)},
        {"1e3", JSONValue(1000.0)},
        {"99999999999999999999", JSONValue(1e20)},
        {"True", JSONValue("True")},
        {"true", JSONValue(true)},
        {"yes", JSONValue("yes")},
        {"null", JSONValue()},
        {"   ", JSONValue()},
        {"1, 2, 3", JSONValue(JSONArray{1.0, 2.0, 3.0})},
        {"1,,2,3", JSONValue(JSONArray{1.0, 2.0, 3.0})},
        {"1, 2", JSONValue("1, 2")},
        {"1, 2, 3, 4", JSONValue("1, 2, 3, 4")},
        {"[1, 2, 3]", JSONValue(JSONArray{1, 2, 3})},
        {"[1, 2", JSONValue("[1, 2")},
        {"[\"inf\"]", JSONValue(JSONArray{"inf"})},
        {"a, b, c", JSONValue("a, b, c")},
    };
    for (const Case& c : cases) {
        JSONValue parsed = BehaviorJSON::parse(c.text);
        EXPECT_EQ(parsed, c.expected) << c.text;
        EXPECT_EQ(parsed.kind(), c.expected.kind()) << c.text;
    }
    // A bracketed text nested past what a file can write stays text.
    std::string deep = std::string(600, '[') + std::string(600, ']');
    EXPECT_EQ(BehaviorJSON::parse(deep), JSONValue(deep));
}

TEST(BehaviorJSON, TextWritesOneLineThatParseReadsBack) {
    struct Case {
        JSONValue value;
        const char* expected;
    };
    // Three numbers take the short comma form even when one is the text "3". Other lists are
    // written in brackets, with every plain element in its own pair: "a" and true give [[a],
    // [true]]. Null and the empty list both give an empty text, so they cannot be told apart
    // afterwards.
    const Case cases[] = {
        {JSONValue(2.0), "2"},
        {JSONValue(-0.0), "0"},
        {JSONValue(0.25), "0.25"},
        {JSONValue(7), "7"},
        {JSONValue(false), "false"},
        {JSONValue(std::numeric_limits<double>::infinity()), "inf"},
        {JSONValue(" as typed "), " as typed "},
        {JSONValue(JSONArray{0, 0.5, "3"}), "0, 0.5, 3"},
        {JSONValue(JSONArray{"a", true}), "[[a], [true]]"},
        {JSONValue(JSONArray{JSONArray{1, 2, 3}, JSONArray{4, 5, 6}}), "[[1, 2, 3], [4, 5, 6]]"},
        {JSONValue(JSONArray{}), ""},
        {JSONValue(), ""},
        {JSONValue(JSONObject{{"b", 1}, {"a", "x"}}), R"({"a":"x","b":1})"},
    };
    for (const Case& c : cases) EXPECT_EQ(BehaviorJSON::text(c.value), c.expected);

    // Whole doubles are written as plain digits below 1e15. From there the form changes, and the
    // test requires just that numberText() reads it back exactly.
    std::string big = BehaviorJSON::text(JSONValue(1e15));
    EXPECT_NE(big, "1000000000000000");
    EXPECT_EQ(BehaviorJSON::numberText(big), 1e15);
    EXPECT_EQ(BehaviorJSON::text(JSONValue(999999999999999.0)), "999999999999999");

    for (const JSONValue& value : {JSONValue(0.1), JSONValue(-3.75), JSONValue(true), JSONValue(12)})
        EXPECT_EQ(BehaviorJSON::parse(BehaviorJSON::text(value)), value);
    // The comma form does not record integers, so 1 and 3 are expected back as doubles.
    EXPECT_EQ(BehaviorJSON::parse(BehaviorJSON::text(JSONArray{1, 2.5, 3})), (JSONArray{1.0, 2.5, 3.0}));
    JSONValue points = JSONArray{JSONArray{1, 2, 3}, JSONArray{4, 5.5, 6}};
    EXPECT_EQ(BehaviorJSON::parse(BehaviorJSON::text(points)), points);
}

TEST(BehaviorJSON, TextOfDeeplyNestedArraysNeedsNoCallPerLevel) {
    constexpr int levels = 100000;
    JSONValue value = JSONArray{"x"};
    // Moving the value into its new parent avoids copying the nest built so far on every turn. The
    // moved-from value is assigned again before its next use.
    for (int i = 0; i < levels; ++i) {
        JSONArray outer;
        outer.push_back(std::move(value));
        value = JSONValue(std::move(outer));
    }
    std::string text = BehaviorJSON::text(value);
    // The innermost ["x"] is written as [[x]], five characters, and each of the 100000 levels
    // around it adds two brackets on both sides: 400005 in all, with x exactly in the middle.
    EXPECT_EQ(text.size(), std::size_t(levels) * 4 + 3 + 2);
    EXPECT_EQ(text.substr(text.size() / 2 - 2, 5), "[[x]]");
}
