#include "EngineMCP/JSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using quarn::JSON;
using quarn::JSONParseError;

TEST(JSON, CompactTextSortsKeysAtEveryLevelAndLeavesSlashesAlone) {
    JSON v = JSON::object({{"b", 1}, {"a", "x/y"}, {"c", JSON::object({{"z", true}, {"m", nullptr}})}});
    EXPECT_EQ(v.text(), R"({"a":"x/y","b":1,"c":{"m":null,"z":true}})");
    std::string pretty = v.prettyText();
    EXPECT_LT(pretty.find("\"a\""), pretty.find("\"b\""));
    EXPECT_LT(pretty.find("\"m\""), pretty.find("\"z\""));
    EXPECT_NE(pretty.find('\n'), std::string::npos);
    EXPECT_EQ(JSON::parse(pretty), v);
}

TEST(JSON, NumbersAndStringsWriteInTheirCanonicalForms) {
    struct Case {
        JSON value;
        const char* text;
    } cases[] = {
        {JSON(2.0), "2"},
        {JSON(0.1), "0.1"},
        {JSON(-1.5e300), "-1.5e+300"},
        {JSON(int64_t(-9223372036854775807 - 1)), "-9223372036854775808"},
        {JSON("quote\" back\\ nl\n tab\t \x01"), R"("quote\" back\\ nl\n tab\t \u0001")"},
        {JSON("\xC3\xA9"), "\"\xC3\xA9\""},
        {JSON::array(), "[]"},
        {JSON::object(), "{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.text(), c.text);
}

TEST(JSON, NonFiniteNumbersBecomeNullOnlyInText) {
    JSON v = JSON::array({1, std::nan("")});
    EXPECT_EQ(v.text(), "[1,null]");
    EXPECT_EQ(v.finite().text(), "[1,null]");
    EXPECT_TRUE((*v.finite().arrayValue())[1].isNull());
    EXPECT_EQ((*v.arrayValue())[1].kind(), JSON::Kind::real);
    EXPECT_EQ(JSON(std::numeric_limits<double>::infinity()).prettyText(), "null");
}

TEST(JSON, EqualityAndHashingJoinIntegersAndDoubles) {
    EXPECT_EQ(JSON(1), JSON(1.0));
    EXPECT_EQ(JSON(1).hash(), JSON(1.0).hash());
    EXPECT_NE(JSON(true), JSON(1));
    EXPECT_EQ(JSON(0.0), JSON(-0.0));
    EXPECT_EQ(JSON(0.0).hash(), JSON(-0.0).hash());
    JSON nan(std::nan(""));
    EXPECT_FALSE(nan == nan);
    EXPECT_NE(JSON(nullptr), JSON(0));
    JSON a = JSON::object({{"x", 1}, {"y", JSON::array({1, 2})}});
    JSON b = JSON::object({{"y", JSON::array({1.0, 2.0})}, {"x", 1.0}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, JSON::object({{"x", 1}}));
    EXPECT_NE(JSON::array({1, 2}), JSON::array({2, 1}));
}

TEST(JSON, AccessorsAnswerOnlyForTheirKinds) {
    EXPECT_EQ(JSON(3.0).intValue(), 3);
    EXPECT_EQ(JSON(-9223372036854775808.0).intValue(), std::numeric_limits<int64_t>::min());
    for (double d : {3.5, std::nan(""), HUGE_VAL, 9223372036854775808.0}) EXPECT_FALSE(JSON(d).intValue()) << d;
    EXPECT_EQ(JSON(2).doubleValue(), 2.0);
    EXPECT_FALSE(JSON(1).boolValue());
    EXPECT_FALSE(JSON("1").intValue());
    EXPECT_EQ(JSON("s").stringValue(), "s");
    EXPECT_TRUE(JSON().isNull());
    EXPECT_FALSE(JSON(false).isNull());
}

TEST(JSON, KeyWritesChangeOnlyObjectsAndNeverSharedCopies) {
    JSON o = JSON::object({{"a", 1}, {"b", 2}});
    JSON copy = o;
    o.set("a", std::nullopt);
    o.set("c", "new");
    EXPECT_EQ(o.text(), R"({"b":2,"c":"new"})");
    EXPECT_EQ(copy.text(), R"({"a":1,"b":2})");
    for (JSON other : {JSON::array({1}), JSON("text")}) {
        JSON before = other;
        other.set("k", 1);
        EXPECT_EQ(other, before);
    }
    EXPECT_EQ(JSON::object({{"a", 1}, {"a", 2}}).text(), R"({"a":2})");
    EXPECT_EQ(o.find("missing"), nullptr);
    EXPECT_EQ(JSON(5).find("a"), nullptr);
}

TEST(JSON, ReaderAcceptsEveryTopLevelValueAndKeepsIntegersApart) {
    EXPECT_EQ(JSON::parse("7").kind(), JSON::Kind::integer);
    EXPECT_EQ(JSON::parse("1.5").kind(), JSON::Kind::real);
    EXPECT_EQ(JSON::parse("true").kind(), JSON::Kind::boolean);
    EXPECT_TRUE(JSON::parse(" null ").isNull());
    EXPECT_EQ(JSON::parse("9223372036854775808").kind(), JSON::Kind::real);
    EXPECT_EQ(JSON::parse("-0").intValue(), 0);
    EXPECT_EQ(JSON::parse("1e-400"), JSON(0.0));
    EXPECT_EQ(JSON::parse(R"("\u00e9\ud83d\ude00\/")").stringValue(), "\xC3\xA9\xF0\x9F\x98\x80/");
    EXPECT_EQ(JSON::parse(R"({"a":[1,{"b":null}],"a":2})").text(), R"({"a":2})");
    EXPECT_EQ(JSON::parse("\xEF\xBB\xBF[1]").text(), "[1]");
}

TEST(JSON, ReaderRefusesMalformedText) {
    const char* bad[] = {
        "",         "   ",        "[1,]",      "{\"a\":1,}",   "{a:1}",          "[1 2]",        "01",
        "1.",       ".5",         "-",         "1e",           "+1",             "NaN",          "Infinity",
        "tru",      "nul",        "\"abc",     "\"\\x\"",      "\"\\u12G4\"",    "\"\\ud800\"",  "\"\\udc00x\"",
        "\"a\nb\"", "[1] [2]",    "{\"a\"}",   "\"\xC3\x28\"", "\"\xED\xA0\x80\"", "1e400",      "[",
    };
    for (const char* text : bad) EXPECT_THROW(JSON::parse(std::string_view(text)), JSONParseError) << text;
}

TEST(JSON, DeepNestingIsAParseErrorNotACrash) {
    std::string deep(1'000'000, '[');
    EXPECT_THROW(JSON::parse(deep), JSONParseError);
    std::string deepObjects;
    for (int i = 0; i < 100000; ++i) deepObjects += "{\"a\":";
    EXPECT_THROW(JSON::parse(deepObjects), JSONParseError);
    std::string fits = std::string(JSON::maxNesting, '[') + std::string(JSON::maxNesting, ']');
    EXPECT_NO_THROW(JSON::parse(fits));
    std::string tooDeep = "[" + fits + "]";
    EXPECT_THROW(JSON::parse(tooDeep), JSONParseError);
}

TEST(JSON, TextRoundTripsThroughTheReader) {
    JSON v = JSON::object({{"n", JSON::array({0.1, 1e-7, 123456789012345678, -2.5, 1e22})},
                           {"s", "line\nbreak \"quoted\" \xE2\x82\xAC"},
                           {"o", JSON::object({{"", JSON::array()}})}});
    EXPECT_EQ(JSON::parse(v.text()), v);
    EXPECT_EQ(JSON::parse(v.text()).text(), v.text());
}
