/*
 * Checks JSON text in both directions: what the parser accepts, the message and byte offset when
 * it refuses, how values compare, hash, merge and are edited by path, and what the writer prints.
 * Expected trees are mostly built in code and compared with JSONValue equality, so the tests of
 * that equality support the others. Error tests mostly go through parseError, which turns the
 * exception into comparable text. Some tests build trees of a hundred thousand levels or more to
 * catch recursion, and the last ones copy, move, edit and drop parts of parsed documents to
 * exercise storage ownership.
 */
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>

using namespace quarn;

namespace {
// A successful parse comes back as "parsed: " plus the compact text, so a test that expects an
// error fails showing the tree that was read.
std::string parseError(std::string_view text, const JSONValueParser::Options& options = {}) {
    try {
        JSONValue value = JSONValueParser::parse(text, options);
        return "parsed: " + JSONWriter::compact(value);
    } catch (const JSONValueParser::ParseError& error) {
        return error.description();
    }
}
} // namespace

TEST(JSONValueParser, AcceptedInputsTable) {
    // Whole numbers come back as integers however they are spelled: -2.50E+1 is -25, and 1e-400
    // underflows to 0. 1e20 is whole too but exceeds int64, so it stays a double.
    // 123456789012345678.0 must not pass through a double, since doubles of that size are 16
    // apart. An object becomes an Entity only if $entity is its sole key once repeats are dropped.
    // Broken UTF-8 turns into U+FFFD, and an escape right after a cut-off sequence is still
    // decoded. The literal before abcdefgh is split because a hex escape would otherwise swallow
    // the letters a to f.
    struct Case {
        std::string text;
        JSONValue expected;
    } cases[] = {
        {"[]", JSONArray{}},
        {"{}", JSONObject{}},
        {" [1,] ", JSONArray{1}},
        {"{\"a\":1,}", JSONObject{{"a", 1}}},
        {"{\"a\":1,\"a\":2}", JSONObject{{"a", 1}}},
        {"{\"b\":[true,false,null],\"a\":\"x\"}", JSONObject{{"a", "x"}, {"b", JSONArray{true, false, nullptr}}}},
        {"{\"$entity\":[3,7]}", Entity(3, 7)},
        {"{\"$entity\":[4294967295,0]}", Entity(4294967295u, 0)},
        {"{\"$entity\":[3,7],\"a\":1}", JSONObject{{"$entity", JSONArray{3, 7}}, {"a", 1}}},
        {"{\"$entity\":[3,7],\"$entity\":5}", Entity(3, 7)},
        {"\"Nan\"", "Nan"},
        {"\"inf\"", "inf"},
        {"\"-inf\"", "-inf"},
        {"{\"inf\":1}", JSONObject{{"inf", 1}}},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-0", 0},
        {"1.0", 1},
        {"2e3", 2000},
        {"1e-400", 0},
        {"-2.50E+1", -25},
        {"0.5", 0.5},
        {"1e20", 1e20},
        {"123456789012345678.0", int64_t(123456789012345678)},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\"", "a\"b\\c/d\b\f\n\r\t\xC3\xA9"},
        {"\"\xFF" "ok\xC3\"", "\xEF\xBF\xBD" "ok\xEF\xBF\xBD"},
        {"\"\xE2\x82\\n\"", "\xEF\xBF\xBD\n"},
        {"[\"caf\xC3\xA9 au lait\",\"abcdefgh\xFF" "abcdefgh\",\"\\u0069nf\"]",
         JSONArray{"caf\xC3\xA9 au lait", "abcdefgh\xEF\xBF\xBD" "abcdefgh", "inf"}},
    };
    for (const auto& c : cases) {
        JSONValue value = JSONValue::parse(c.text);
        EXPECT_EQ(value, c.expected) << c.text << " gave " << JSONWriter::compact(value);
    }
}

TEST(JSONValueParser, ErrorsTable) {
    // Offsets count bytes from 0, and the reported place depends on the error. A missing token is
    // reported after spaces are skipped, so {"a":1 "b":2} gives 7, the quote of the second key. A
    // number out of range is reported past its last character, 1e400 at 5, and a bad entity
    // reference past the closing brace, {"$entity":5} at 13. The first entity number must fit 32
    // unsigned bits: 4294967296 fails here, while 4294967295 passes in the table of accepted
    // inputs.
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "JSON at byte 0: expected a value"},
        {"  ", "JSON at byte 2: expected a value"},
        {"[,]", "JSON at byte 1: expected a value"},
        {"{\"name\"   \"value\"}", "JSON at byte 10: expected ':'"},
        {"{\"a\":1 \"b\":2}", "JSON at byte 7: expected '}'"},
        {"[1 2]", "JSON at byte 3: expected ']'"},
        {"[1", "JSON at byte 2: expected ']'"},
        {"{1:2}", "JSON at byte 1: expected a key"},
        {"{\"a\":1,", "JSON at byte 7: expected a key"},
        {"truex", "JSON at byte 4: unexpected text after the value"},
        {"nul", "JSON at byte 0: expected null"},
        {"[fals]", "JSON at byte 1: expected false"},
        {"01", "JSON at byte 1: unexpected text after the value"},
        {"-", "JSON at byte 1: expected a value"},
        {"+1", "JSON at byte 0: expected a value"},
        {"1.", "JSON at byte 2: expected digits after '.'"},
        {"1.e5", "JSON at byte 2: expected digits after '.'"},
        {"1e", "JSON at byte 2: expected an exponent"},
        {"1e+x", "JSON at byte 3: expected an exponent"},
        {"1e400", "JSON at byte 5: number 1e400 out of range"},
        {"[-1e400]", "JSON at byte 7: number -1e400 out of range"},
        {"\"abc", "JSON at byte 4: unterminated string"},
        {"\"abc\\", "JSON at byte 5: unterminated string"},
        {"\"a\tb\"", "JSON at byte 2: control character in a string"},
        {"\"\\n\tb\"", "JSON at byte 4: control character in a string"},
        {"\"\\x\"", "JSON at byte 3: bad escape"},
        {"\"\\u12zz\"", "JSON at byte 5: bad \\u escape"},
        {"\"\\u12\"", "JSON at byte 3: short \\u escape"},
        {"\"\\u12", "JSON at byte 3: short \\u escape"},
        {"\"\\ud83d\"", "JSON at byte 7: lone surrogate"},
        {"\"\\ud83dx\"", "JSON at byte 7: lone surrogate"},
        {"\"\\ud83d\\u0041\"", "JSON at byte 13: bad surrogate pair"},
        {"\"\\ude00\"", "JSON at byte 7: bad \\u escape"},
        {"{\"$entity\":[3]}", "JSON at byte 15: bad entity reference"},
        {"{\"$entity\":[-1,0]}", "JSON at byte 18: bad entity reference"},
        {"{\"$entity\":[1.5,0]}", "JSON at byte 19: bad entity reference"},
        {"{\"$entity\":[4294967296,0]}", "JSON at byte 26: bad entity reference"},
        {"{\"$entity\":5}", "JSON at byte 13: bad entity reference"},
        {"[1]x", "JSON at byte 3: unexpected text after the value"},
        {"\xEF\xBB\xBF[]", "JSON at byte 0: expected a value"},
        {"[1] // note", "JSON at byte 4: unexpected text after the value"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.error) << c.text;
}

// A string is text: "nan" and "inf" become numbers only for a reader that
// asks (and for typed readers of a float, which take them by themselves).
TEST(JSONValueParser, NonFiniteWordsStayTextUnlessAsked) {
    // The extra parentheses around the expected value are needed: the preprocessor does not treat
    // braces as grouping, so the commas inside would split it into several macro arguments.
    EXPECT_EQ(JSONValue::parse(R"(["nan", "inf", "-inf", {"nan": "inf"}])"),
              (JSONArray{"nan", "inf", "-inf", JSONObject{{"nan", "inf"}}}));
    JSONValue nan = JSONValueParser::parse("\"nan\"", {.nonFiniteStrings = true});
    ASSERT_TRUE(nan.isDouble());
    // A NaN never compares equal, so its bits are checked instead: the quiet NaN with a clear sign
    // and no payload. The same rule carries over to JSONValue, where a NaN value differs even from
    // itself.
    EXPECT_EQ(std::bit_cast<uint64_t>(nan.asDouble()->value), 0x7FF8000000000000ULL);
    EXPECT_NE(nan, nan);
    EXPECT_EQ(JSONValueParser::parse("\"-inf\"", {.nonFiniteStrings = true}),
              JSONValue(-std::numeric_limits<double>::infinity()));
}

// Short decimals in every shape (leading and trailing zeros on both sides
// of the point, exponents, signs): an integral value reads as an integer,
// any other as the correctly rounded double.
TEST(JSONValueParser, ShortDecimalsReadAsIntegersOrRoundedDoubles) {
    // A fixed seed instead of a random one, so a failing text turns up again on the next run.
    uint64_t seed = 7;
    auto next = [&seed](uint64_t n) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of a generator that wraps at a power of two repeat after short periods, so
        // only the upper 31 bits are used.
        return (seed >> 33) % n;
    };
    auto digitsText = [&](std::size_t count) {
        // A digit is forced to 0 one time in three and otherwise drawn from ten, so about 40% are
        // zeros. That makes runs of leading and trailing zeros common, which is where the integer
        // decision is delicate.
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += char('0' + (next(3) == 0 ? 0 : next(10)));
        return out;
    };
    for (int round = 0; round < 20000; ++round) {
        // The whole part is a lone 0 or starts with 1 to 9, because JSON refuses leading zeros.
        // With at most six digits here and nine in the fraction, a number has no more than 15
        // digits.
        std::string whole = next(3) == 0 ? "0" : std::to_string(1 + next(9)) + digitsText(next(6));
        std::string fraction = next(4) == 0 ? "" : digitsText(1 + next(9));
        int e = next(3) == 0 ? int(next(13)) - 6 : 0;
        std::string text = (next(2) ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
        // An exponent of zero is still written one time in eight, so forms such as 12.5e0 are
        // covered as well.
        if (e != 0 || next(8) == 0) text += (next(2) ? "e" : "E") + std::to_string(e);
        SCOPED_TRACE(text);

        // The reference: significant digits and their power of ten, from the text alone.
        std::string digits = whole + fraction;
        // For all zeros the search returns npos, and the min turns that into the full length,
        // leaving digits empty.
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        int power = e - int(fraction.size());
        // Trailing zeros are counted only when a digit is left; on an empty string size() - 1
        // would wrap around.
        std::size_t zeros = digits.empty() ? 0 : digits.size() - 1 - digits.find_last_not_of('0');
        // The value is digits times ten to the power, so a negative power is harmless if enough
        // trailing zeros absorb it. 12.50e1 gives digits 1250, power -1 and one zero, hence the
        // integer 125. 1.25e1 gives 125, power -1 and no zero, hence the double 12.5.
        bool integral = digits.empty() || power >= 0 || int(zeros) >= -power;
        JSONValue value = JSONValue::parse(text);
        double rounded = std::strtod(text.c_str(), nullptr);
        if (integral) {
            ASSERT_TRUE(value.isInt());
            // The largest integer here is below 10^12, which a double holds exactly, so the
            // conversion loses nothing. A text such as -0.0 reads as integer 0 and still matches,
            // because 0.0 equals -0.0.
            EXPECT_EQ(double(*value.asInt()), rounded);
        } else {
            ASSERT_TRUE(value.isDouble());
            // Comparing bits demands the correctly rounded result down to the last place, with no
            // tolerance.
            EXPECT_EQ(std::bit_cast<uint64_t>(value.asDouble()->value), std::bit_cast<uint64_t>(rounded));
        }
    }
}

TEST(JSONValueParser, IntegersBeyondTheSignedRangeKeepTheirExactValue) {
    JSONValue big = JSONValue::parse("9223372036854775808");
    ASSERT_TRUE(big.isDouble());
    // 2^63 is one past INT64_MAX. The double happens to hold it exactly, and the unsigned integer
    // is kept beside it in exact.
    EXPECT_EQ(big.asDouble()->value, 9223372036854775808.0);
    EXPECT_EQ(big.asDouble()->exact, 9223372036854775808ULL);

    // Neither number fits a double: the first would round to 2^63 and the second to 2^64. Getting
    // the same text back shows that the writer uses the exact integer.
    for (const char* text : {"9223372036854775809", "18446744073709551615"}) {
        JSONValue value = JSONValue::parse(text);
        EXPECT_EQ(JSONWriter::compact(value), text);
        EXPECT_EQ(value, JSONValue::fromUnsigned(std::stoull(text)));
    }
    // Two integers that round to one double stay different values.
    EXPECT_NE(JSONValue::parse("18446744073709551615"), JSONValue::parse("18446744073709551614"));
    // Past the unsigned range a number is an ordinary double.
    JSONValue huge = JSONValue::parse("18446744073709551616");
    EXPECT_FALSE(huge.asDouble()->exact);
    // One below INT64_MIN: the exact integer is not kept for negative numbers under the signed
    // range.
    EXPECT_FALSE(JSONValue::parse("-9223372036854775809").asDouble()->exact);
}

TEST(JSONValueParser, NestingIsLimited) {
    JSONValueParser::Options options{.maxDepth = 512};
    // Exactly 512 levels pass. One more bracket in front puts the 513th at byte 512, and the error
    // names that opening bracket.
    std::string deep(512, '[');
    deep += std::string(512, ']');
    EXPECT_NO_THROW(JSONValueParser::parse(deep, options));
    std::string tooDeep = "[" + deep + "]";
    EXPECT_EQ(parseError(tooDeep, options), "JSON at byte 512: nesting too deep");
    // The limit has to stop the parse at once: reading on to the end of these unclosed brackets
    // would give a different error and offset.
    EXPECT_EQ(parseError(std::string(100000, '['), options), "JSON at byte 512: nesting too deep");
    EXPECT_EQ(parseError("[[[1]]]", {.maxDepth = 2}), "JSON at byte 2: nesting too deep");
}

TEST(JSONValueParser, DeepTreesNeedNoCallStack) {
    // The default limit admits a million levels: parsing, writing, copying,
    // comparing and destroying such a tree must not recurse.
    const std::size_t limit = JSONValueParser::defaultMaxDepth;
    // An assertion that ends the test, since the sizes below subtract from the limit and their
    // expected results assume a deep tree.
    ASSERT_GE(limit, 1'000'000u);
    // Arrays down to an object holding an array: `limit` levels.
    const std::string deep = std::string(limit - 2, '[') + R"({"k":[1,"x"]})" + std::string(limit - 2, ']');
    {
        JSONValue tree = JSONValue::parse(deep);
        EXPECT_EQ(JSONWriter::compact(tree), deep);
        JSONValue copy = tree; // heap storage, destroyed value by value
        EXPECT_EQ(copy, tree);
        EXPECT_EQ(copy.hash(), tree.hash());
        // Walks the limit - 2 arrays down to the object and changes its value in the copy. The two
        // trees must then differ, which shows that the copy shares nothing with its source at the
        // bottom.
        JSONValue* leaf = &copy;
        for (std::size_t i = 0; i + 2 < limit; ++i) leaf = &(*leaf->asArray())[0];
        *leaf->asObject()->find("k") = 2;
        EXPECT_NE(copy, tree);
        // Pretty text indents each level, so it is checked on a shallower tree.
        const std::string pretty = JSONWriter::pretty(JSONValue::parse(deep.substr(limit - 2 - 3000, 6013)));
        // The slice holds 3000 opening brackets, the 13 characters of the inner object and 3000
        // closing brackets, so it is balanced. Parsing the pretty text and printing it again must
        // reproduce it.
        EXPECT_EQ(JSONWriter::pretty(JSONValue::parse(pretty)), pretty);
    }
    // One level more: the innermost array fails, past the outer brackets and the key.
    EXPECT_EQ(parseError("[" + deep + "]"), "JSON at byte " + std::to_string(limit + 4) + ": nesting too deep");
    // In the previous check limit - 1 brackets and the five bytes of {"k": precede the innermost
    // array, which gives limit + 4. With bare brackets the first one too many is at index limit.
    EXPECT_EQ(parseError(std::string(limit + 10, '[')), "JSON at byte " + std::to_string(limit) + ": nesting too deep");
}

TEST(JSONValueParser, ObjectsCountTowardTheNestingLimit) {
    auto repeated = [](std::string_view piece, size_t times) {
        std::string out;
        for (size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::string open = R"({"k":)"; // five bytes
    JSONValueParser::Options options{.maxDepth = 512};
    EXPECT_NO_THROW(JSONValueParser::parse(repeated(open, 512) + "1" + repeated("}", 512), options));
    // The 513th object opens after 512 pieces of five bytes, at 512 * 5 = 2560.
    EXPECT_EQ(parseError(repeated(open, 513) + "1" + repeated("}", 513), options), "JSON at byte 2560: nesting too deep");
    EXPECT_EQ(parseError(repeated(open, 100000), options), "JSON at byte 2560: nesting too deep");
    // Arrays and objects count together: the 513th level is the array of the 257th pair.
    EXPECT_EQ(parseError(repeated(R"([{"k":)", 300), options), "JSON at byte 1536: nesting too deep");
    // An empty object uses up a level too: the third brace is at byte 10, and two levels are
    // allowed.
    EXPECT_EQ(parseError(R"({"a":{"b":{}}})", {.maxDepth = 2}), "JSON at byte 10: nesting too deep");
}

TEST(JSONValueParser, EntityFormsCanBeLeftToTheCaller) {
    // With the option off, $entity is an ordinary key. Even the value 5, which is an error by
    // default, comes through as a plain object.
    JSONValueParser::Options raw{.entityReferences = false};
    EXPECT_EQ(JSONValueParser::parse("{\"$entity\":5}", raw), (JSONObject{{"$entity", 5}}));
    EXPECT_EQ(JSONValueParser::parse("{\"$entity\":[3,7]}", raw), (JSONObject{{"$entity", JSONArray{3, 7}}}));
}

TEST(JSONValueParser, StrictFormatsRefuseRepeatedKeysAndKeepNonFiniteWordsAsText) {
    // By default a repeated key is no error and its first value wins: b stays 1, not 3.
    EXPECT_EQ(JSONValue::parse(R"({"b":1,"a":2,"b":3})"), (JSONObject{{"a", 2}, {"b", 1}}));
    JSONValueParser::Options strict{.nonFiniteStrings = false, .refuseDuplicateKeys = true};
    try {
        JSONValueParser::parse(R"([0, {"b":1,"a":2,"a":3,"b":4}])", strict);
        // Reached only if the parse returns, so a missing exception fails the test.
        FAIL();
    } catch (const JSONValueParser::ParseError& error) {
        // The key repeated first in the text, at the object's opening brace.
        EXPECT_EQ(std::string(error.what()), "JSON at byte 4: duplicate key \"a\"");
        EXPECT_EQ(error.offset, 4u);
        EXPECT_EQ(error.duplicateKey, "a");
    }
    // Forty different keys, k0 to k39, with a trailing comma. Adding k7 repeats one far back in a
    // wide object and must be refused, while k40 is new and must pass.
    std::string wide = "{";
    for (int i = 0; i < 40; ++i) wide += "\"k" + std::to_string(i) + "\":0,";
    EXPECT_THROW(JSONValueParser::parse(wide + "\"k7\":1}", strict), JSONValueParser::ParseError);
    EXPECT_NO_THROW(JSONValueParser::parse(wide + "\"k40\":1}", strict));
    EXPECT_EQ(JSONValueParser::parse(R"(["inf", "-inf", "nan"])", strict), (JSONArray{"inf", "-inf", "nan"}));
    EXPECT_TRUE(JSONValue::parse(R"("inf")").isString());
}

TEST(JSONValue, EqualityAndHashFollowCaseAndPayload) {
    // The integer 1 and the double 1.0 are different cases and so different values. The two zeros
    // are equal, which obliges their hashes to be equal, and the same goes for objects whose keys
    // were given in another order.
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_EQ(JSONValue(0.0).hash(), JSONValue(-0.0).hash());
    EXPECT_NE(JSONValue(JSONArray{1, 2}), JSONValue(JSONArray{2, 1}));
    EXPECT_EQ(JSONValue(JSONObject{{"a", 1}, {"b", 2}}), JSONValue(JSONObject{{"b", 2}, {"a", 1}}));
    EXPECT_EQ(JSONValue(JSONObject{{"a", 1}, {"b", 2}}).hash(), JSONValue(JSONObject{{"b", 2}, {"a", 1}}).hash());
    EXPECT_NE(JSONValue(Entity(1, 2)), JSONValue(Entity(2, 1)));
    EXPECT_NE(JSONValue(), JSONValue(false));
    // Widening 0.1f would give about 0.1000000015, which is not 0.1. Equality therefore needs the
    // float to be taken by its short decimal form.
    EXPECT_EQ(JSONValue(0.1f), JSONValue(0.1));
}

TEST(JSONValue, MergeRemoveAndReplaceByPath) {
    JSONValue over = JSONObject{{"a", 1}, {"n", JSONObject{{"x", nullptr}}}};
    JSONValue base = JSONObject{{"a", 2}, {"b", 3}, {"n", JSONObject{{"x", 5}, {"y", 6}}}};
    // The receiver wins and the argument only fills in missing keys, object by object. A null in
    // the receiver counts as present, so x stays null instead of becoming 5.
    EXPECT_EQ(over.merging(base),
              JSONValue(JSONObject{{"a", 1}, {"b", 3}, {"n", JSONObject{{"x", nullptr}, {"y", 6}}}}));
    // Only objects merge. A receiver that is an array, at the root or under a key, is kept whole
    // and takes no elements from the other side.
    EXPECT_EQ(JSONValue(JSONArray{1}).merging(base), JSONValue(JSONArray{1}));
    EXPECT_EQ(JSONValue(JSONObject{{"l", JSONArray{1}}}).merging(JSONObject{{"l", JSONArray{1, 2}}}),
              JSONValue(JSONObject{{"l", JSONArray{1}}}));

    using Path = std::vector<std::string>;
    // The result is a new tree and base is left as it was, which the following checks rely on. An
    // empty path, a missing key or a step into an array gives no result.
    EXPECT_EQ(base.removing(Path{"n", "x"}), JSONValue(JSONObject{{"a", 2}, {"b", 3}, {"n", JSONObject{{"y", 6}}}}));
    EXPECT_FALSE(base.removing(Path{}));
    EXPECT_FALSE(base.removing(Path{"n", "z"}));
    EXPECT_FALSE(JSONValue(JSONObject{{"l", JSONArray{1}}}).removing(Path{"l", "0"}));

    JSONValue doc = JSONObject{{"list", JSONArray{1, 2}}};
    EXPECT_TRUE(doc.replace(Path{"list", "1"}, 5));
    EXPECT_EQ(doc, JSONValue(JSONObject{{"list", JSONArray{1, 5}}}));
    // A failed replace must leave the document untouched. Index 2 is one past the end and does not
    // append, a number has no children, and missing parents are not created.
    for (const Path& bad : {Path{"list", "2"}, Path{"list", "-1"}, Path{"list", "x"}, Path{"list", "0", "a"},
                            Path{"missing", "deeper"}}) {
        EXPECT_FALSE(doc.replace(bad, 9)) << bad.back();
        EXPECT_EQ(doc, JSONValue(JSONObject{{"list", JSONArray{1, 5}}}));
    }
    JSONValue empty = JSONObject{};
    // Only the last key of a path may be absent, and it is then added. The empty path stands for
    // the root itself.
    EXPECT_TRUE(empty.replace(Path{"x"}, "new"));
    EXPECT_EQ(empty, JSONValue(JSONObject{{"x", "new"}}));
    EXPECT_TRUE(empty.replace(Path{}, 3));
    EXPECT_EQ(empty, JSONValue(3));
}

TEST(JSONValue, PathsMergesAndHashesWalkDeepTreesOnce) {
    // A hundred thousand levels built in code: nothing may take a call per
    // level, and merging or removing copies each value once (a copy per
    // level took gigabytes at a few thousand).
    constexpr std::size_t depth = 100'000;
    using Path = std::vector<std::string>;
    // The tree is built from the leaf outwards, moving the value into a new object at each step,
    // so building it makes no copies of the levels below.
    auto chain = [](JSONValue leaf) {
        for (std::size_t i = 0; i < depth; ++i) {
            JSONObject level;
            level.set("k", std::move(leaf));
            leaf = JSONValue(std::move(level));
        }
        return leaf;
    };
    auto down = [](std::initializer_list<std::string> last) {
        Path path(depth, "k");
        path.insert(path.end(), last);
        return path;
    };
    const JSONValue base = chain(JSONObject{{"x", 1}, {"y", 1}});
    EXPECT_EQ(base.hash(), chain(JSONObject{{"x", 1}, {"y", 1}}).hash());
    EXPECT_NE(base.hash(), chain(JSONObject{{"x", 2}, {"y", 1}}).hash());

    EXPECT_EQ(chain(JSONObject{{"x", 2}, {"z", 3}}).merging(base), chain(JSONObject{{"x", 2}, {"y", 1}, {"z", 3}}));
    EXPECT_EQ(base.removing(down({"x"})), chain(JSONObject{{"y", 1}}));
    EXPECT_FALSE(base.removing(down({"z"})));

    JSONValue doc = base;
    EXPECT_TRUE(doc.replace(down({"x"}), 7));
    EXPECT_TRUE(doc.replace(down({"w"}), 8));
    // x holds the number 7 by now, so a path that goes on below it has nowhere to lead.
    EXPECT_FALSE(doc.replace(down({"x", "deeper"}), 9));
    EXPECT_EQ(doc, chain(JSONObject{{"w", 8}, {"x", 7}, {"y", 1}}));
    // Exactly depth keys, with nothing after them, end on the innermost object itself, which is
    // replaced as a whole by 5.
    EXPECT_TRUE(doc.replace(Path(depth, "k"), 5));
    EXPECT_EQ(doc, chain(5));
}

TEST(JSONWriter, PrettyAndCompactForms) {
    JSONValue value = JSONObject{{"b", JSONArray{1, 2.5}}, {"a", "x/y\"\n\x01"}, {"e", JSONArray{}},
                                 {"o", JSONObject{}}, {"r", Entity(3, 7)}, {"n", -std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(JSONWriter::compact(value),
              R"({"a":"x/y\"\n\u0001","b":[1,2.5],"e":[],"n":"-inf","o":{},"r":{"$entity":[3,7]}})");
    EXPECT_EQ(JSONWriter::pretty(JSONObject{{"b", JSONArray{1}}, {"a", JSONObject{{"c", true}}}}),
              "{\n  \"a\" : {\n    \"c\" : true\n  },\n  \"b\" : [\n    1\n  ]\n}");
    // With the string form switched off there is no way to write a NaN, so the whole write yields
    // no result.
    EXPECT_FALSE(JSONWriter::write(JSONArray{std::nan("")}, {.nonFiniteAsStrings = false}));
    // Whatever is written reads back as the same tree (a non-finite double
    // as a number only for a reader that asks for one).
    EXPECT_EQ(JSONValueParser::parse(JSONWriter::pretty(value), {.nonFiniteStrings = true}), value);
    EXPECT_EQ(JSONWriter::compact(JSONArray{0.1, 1e-7, 1e300, 0.1f}), "[0.1,1e-07,1e+300,0.1]");
    // A large double keeps its exponent so it does not read back as an exact integer.
    JSONValue large = 9.3e18;
    // 9.3e18 lies above INT64_MAX but below 2^64. Written as plain digits it would read back with
    // an exact integer attached and no longer equal the original.
    EXPECT_EQ(JSONWriter::compact(large), "9.3e+18");
    EXPECT_EQ(JSONValue::parse(JSONWriter::compact(large)), large);
}

// A parsed document keeps its arrays and objects in storage that its root
// owns; these run under the address sanitizer in CI, which turns a value
// left pointing into a freed document, a double free or a leak into a failure.
namespace {
const std::string longText = "a text long enough to live outside the string itself";
std::string documentText() {
    // The long text serves as a key as well as a value, so both kinds of string own heap memory.
    return R"({"list":[1,[2,")" + longText + R"("],{"k":")" + longText + R"("}],)" + R"("obj":{")" + longText +
           R"(":[true,null],"n":2.5},"s":")" + longText + "\"}";
}
} // namespace

TEST(JSONDocument, CopiesAndMovesOutliveTheDocument) {
    const JSONValue expected = JSONValue::parse(documentText());
    JSONValue copied, moved, movedArray, movedRoot;
    JSONObject movedObject;
    {
        // Both documents end with this block. What was copied or moved out is compared only
        // afterwards, when nothing may refer to their storage any more.
        JSONValue document = JSONValue::parse(documentText());
        copied = *document.member("list");
        moved = std::move(*document.asObject()->find("obj"));
        movedArray = JSONValue(std::move(*document.asObject()->find("list")->asArray()));
        JSONValue second = JSONValue::parse(documentText());
        movedObject = std::move(*second.asObject());
        movedRoot = JSONValue::parse(documentText());
    }
    EXPECT_EQ(copied, *expected.member("list"));
    EXPECT_EQ(moved, *expected.member("obj"));
    EXPECT_EQ(movedArray, *expected.member("list"));
    EXPECT_EQ(JSONValue(movedObject), expected);
    JSONValue root = std::move(movedRoot);
    // Overwriting the moved-from variable must not touch the storage that root has taken over.
    movedRoot = JSONValue();
    EXPECT_EQ(root, expected);
    // A value moved over the document that holds it.
    root = std::move(*root.asObject()->find("list"));
    EXPECT_EQ(root, *expected.member("list"));
}

TEST(JSONDocument, EditedDocumentsAreFreedValueByValue) {
    JSONValue expected = JSONValue::parse(R"({"list":[1,[2,"x"],{"k":"y"},4],"obj":{"n":2.5},"s":"short"})");
    JSONValue document = JSONValue::parse(documentText());
    JSONArray& list = *document.asObject()->find("list")->asArray();
    list.push_back(JSONValue(4)); // grows out of the arena onto the heap
    *(*list[1].asArray())[1].asString() = "x";
    *list[2].asObject()->find("k") = JSONValue("y");
    JSONObject& obj = *document.asObject()->find("obj")->asObject();
    // Erases the entry with the long key, leaving only n in the object.
    EXPECT_TRUE(obj.erase(longText));
    document.asObject()->set("s", JSONValue("short"));
    EXPECT_EQ(document, expected);
    // A grown container still holds parts of its document: taking it out copies them.
    JSONValue taken = std::move(*document.asObject()->find("list"));
    // The document goes first, so the comparison reads taken after its former owner is gone.
    document = JSONValue();
    EXPECT_EQ(taken, *expected.member("list"));
}

TEST(JSONDocument, DroppedAndFailedPartsLeaveNothingBehind) {
    // The outer object is left open on purpose: users append the closing brace, or more text.
    const std::string nested = R"({"a":[")" + longText + R"("],"b":{")" + longText + R"(":")" + longText + "\"}";
    // The first of a repeated key wins; the dropped one held long strings.
    JSONValue repeated = JSONValue::parse("{\"k\":" + nested + "},\"k\":1}");
    EXPECT_EQ(*repeated.member("k"), JSONValue::parse(nested + "}"));
    // The repeated key is dropped along with its long string. One key remains, so the object still
    // becomes an Entity.
    JSONValue entity = JSONValue::parse(R"({"$entity":[3,7],"$entity":[")" + longText + "\"]}");
    EXPECT_EQ(entity, JSONValue(Entity(3, 7)));
    // Each text fails with parts already built: after two complete objects, inside an object that
    // is never closed, and under 300 open arrays with a key waiting for its value.
    for (const std::string& broken : {"[" + nested + "}," + nested + "}, x]", "{\"k\":" + nested + "}",
                                      std::string(300, '[') + "\"" + longText + "\",{\"" + longText + "\":"}) {
        SCOPED_TRACE(broken);
        EXPECT_THROW(JSONValue::parse(broken), JSONValueParser::ParseError);
    }
}
