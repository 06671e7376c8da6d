/*
 * Pins the exact text that asset files are written with, along with the canonical one-line form
 * and the merging of trees. The file layout is compared with a stored fixture, and the pass that
 * puts number arrays on one line is also run alone on small texts. A last test shows the plain
 * layout, where that pass is not applied.
 */
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

using namespace quarn;

namespace {
std::string assetFixture(const std::string& name) {
    // Binary mode keeps line endings as stored, since the comparison is byte for byte. A file that
    // cannot be opened yields an empty string, which then fails the comparison.
    std::ifstream file(std::string(QUARN_FIXTURES_DIR) + "/AssetJSON/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

JSONArray numbers(int count) {
    JSONArray list;
    for (int i = 1; i <= count; ++i) list.push_back(i);
    return list;
}
} // namespace

TEST(AssetJSON, FileLayoutMatchesGoldenText) {
    JSONValue tree = JSONObject{
        {"sixteen", numbers(16)},
        {"seventeen", numbers(17)},
        {"position", JSONArray{1.5, -2, 3e-5}},
        {"withInfinity", JSONArray{1, std::numeric_limits<double>::infinity()}},
        {"pairs", JSONArray{JSONArray{1, 2}, JSONArray{3, 4}}},
        {"empty", JSONArray{}},
        {"text", "[1, 2] {\"$entity\" : 5} \\\" ["},
        {"record", JSONObject{{"$entity", 12}}},
        {"negative", JSONObject{{"$entity", -1}}},
        {"handle", Entity(3, 7)},
        {"path", "a/b"},
        {"nested", JSONObject{{"empty", JSONObject{}}, {"flag", true}, {"none", nullptr}}},
    };
    std::string text = AssetJSON::text(tree);
    EXPECT_EQ(text, assetFixture("layout.json"));
    EXPECT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n"));
    // Entity references are off on both sides, so the "$entity" objects are compared as the plain
    // objects the text holds.
    EXPECT_EQ(JSONValueParser::parse(text, {.entityReferences = false}),
              JSONValueParser::parse(JSONWriter::compact(tree), {.entityReferences = false}));
}

TEST(AssetJSON, CompactionPassTable) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"[\n  1,\n  2.5,\n  -3e+2\n]", "[1, 2.5, -3e+2]"},
        {"[\n\n]", "[]"},
        {"[\n  \"a\"\n]", "[\n  \"a\"\n]"},
        {"[\n  true\n]", "[\n  true\n]"},
        {"\"[\\n  1\\n]\"", "\"[\\n  1\\n]\""},
        {"\"\\\"[\" : [\n  1\n]", "\"\\\"[\" : [1]"},
        {"{\n  \"$entity\" : 42\n}", "{ \"$entity\" : 42 }"},
        {"{\n  \"$entity\" : -1\n}", "{\n  \"$entity\" : -1\n}"},
        {"{\n  \"$entity\" : 4,\n  \"a\" : 1\n}", "{\n  \"$entity\" : 4,\n  \"a\" : 1\n}"},
        {"{\"$entity\":4}", "{\"$entity\":4}"},
        {"[\n  1", "[\n  1"},
    };
    // The pass works on text, not on a tree, so it must skip brackets inside strings, even after
    // an escaped quote. Arrays holding text or booleans keep their lines, and an array that never
    // closes comes back unchanged.
    for (const auto& c : cases) EXPECT_EQ(AssetJSON::collapsingNumericArrays(c.in), c.out) << c.in;
}

TEST(AssetJSON, CanonicalTextAndMerge) {
    EXPECT_EQ(AssetJSON::canonical(JSONObject{{"b", 1}, {"a", JSONArray{"x/y", 2.5}}}), R"({"a":["x/y",2.5],"b":1})");
    // A tree with no valid JSON text, here for a NaN and then for a byte that is not UTF-8, gives
    // an empty string instead of an exception.
    EXPECT_EQ(AssetJSON::canonical(JSONArray{1, std::nan("")}), "");
    EXPECT_EQ(AssetJSON::canonical(JSONValue("bad \xFF text")), "");
    // The left tree wins where both have a key: "a" stays 1, and only "b" is taken from the right.
    EXPECT_EQ(AssetJSON::merge(JSONObject{{"a", 1}}, JSONObject{{"a", 2}, {"b", 3}}),
              JSONValue(JSONObject{{"a", 1}, {"b", 3}}));
}

TEST(AssetJSON, PlainLayoutHasNoCompactionAndNoTrailingLineFeed) {
    EXPECT_EQ(PlainJSON::text(JSONObject{{"v", JSONArray{1, 2}}}), "{\n  \"v\" : [\n    1,\n    2\n  ]\n}");
}
