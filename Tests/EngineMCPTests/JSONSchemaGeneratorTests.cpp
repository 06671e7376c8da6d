#include "EngineMCP/JSONSchemaGenerator.h"

#include <gtest/gtest.h>

#include <array>

using namespace quarn;

namespace {

struct Named {
    std::string name;
    std::optional<int32_t> count;
    // Sequences of a type need its encoding too; the probe never calls it.
    void encode(Encoder&) const {}
    static Named decode(Decoder& d) {
        auto c = d.container();
        Named n;
        n.name = c.decode<std::string>("name");
        n.count = c.decodeIfPresent<int32_t>("count");
        return n;
    }
};

struct AllOptional {
    static AllOptional decode(Decoder& d) {
        auto c = d.container();
        c.decodeIfPresent<bool>("a");
        c.decodeIfPresent<double>("b");
        return {};
    }
};

struct ReadsNothing {
    static ReadsNothing decode(Decoder& d) {
        d.container();
        return {};
    }
};

struct Triple {
    float x, y, z;
    static Triple decode(Decoder& d) {
        auto c = d.unkeyedContainer();
        return {c.decode<float>(), c.decode<float>(), c.decode<float>()};
    }
};

struct EmptySequence {
    static EmptySequence decode(Decoder& d) {
        d.unkeyedContainer();
        return {};
    }
};

struct Pair2 {
    float a = 0, b = 0;
    static Pair2 decode(Decoder& d) {
        auto c = d.unkeyedContainer();
        return {c.decode<float>(), c.decode<float>()};
    }
};

struct Failing {
    static Failing decode(Decoder& d) { throw DecodingError::dataCorrupted(d.codingPath(), "no"); }
};

enum class Colour { red, green };
enum class Mood { calm, angry };

struct Twice {
    static Twice decode(Decoder& d) {
        auto c = d.container();
        c.decodeIfPresent<int32_t>("x");
        c.decode<std::string>("x"); // a second reading keeps the first node
        return {};
    }
};

struct Tree {
    std::string label;
    std::vector<Tree> children;
    int32_t after = 0;
    // Sequences of a type need its encoding too; the probe never calls it.
    void encode(Encoder&) const {}
    static Tree decode(Decoder& d) {
        auto c = d.container();
        Tree t;
        t.label = c.decode<std::string>("label");
        t.children = c.decode<std::vector<Tree>>("children");
        t.after = c.decode<int32_t>("after");
        return t;
    }
};

struct Chain {
    std::string label;
    std::vector<Chain> next; // held through an optional read below
    int32_t after = 0;
    // Sequences of a type need its encoding too; the probe never calls it.
    void encode(Encoder&) const {}
    static Chain decode(Decoder& d) {
        auto c = d.container();
        Chain t;
        t.label = c.decode<std::string>("label");
        if (auto n = c.decodeIfPresent<std::vector<Chain>>("next")) t.next = *n;
        t.after = c.decode<int32_t>("after");
        return t;
    }
};

struct WithMood {
    static WithMood decode(Decoder& d) {
        auto c = d.container();
        c.decode<std::string>("before");
        c.decode<Mood>("mood");
        c.decode<std::string>("after");
        return {};
    }
};

struct OptionalMood {
    static OptionalMood decode(Decoder& d) {
        auto c = d.container();
        c.decodeIfPresent<Mood>("mood");
        c.decode<std::string>("after");
        return {};
    }
};

struct UsesColour {
    static UsesColour decode(Decoder& d) {
        auto c = d.container();
        EXPECT_EQ(c.decode<Colour>("colour"), Colour::red); // the first case is the sample
        return {};
    }
};

struct UsesPair {
    static inline Pair2 seen;
    static UsesPair decode(Decoder& d) {
        auto c = d.container();
        seen = c.decode<Pair2>("p");
        c.decode<std::string>("after");
        return {};
    }
};

struct UsesFailing {
    static UsesFailing decode(Decoder& d) {
        auto c = d.container();
        c.decode<Failing>("f");
        c.decode<std::string>("after");
        return {};
    }
};

struct Provided {
    static JSON jsonSchema() { return JSON::object({{"type", "string"}, {"format", "uri"}}); }
    static Provided decode(Decoder& d) {
        d.singleValueContainer().decode<std::string>();
        return {};
    }
};

struct HasMap {
    static inline size_t entries = 99;
    static HasMap decode(Decoder& d) {
        auto c = d.container();
        entries = c.decode<std::map<std::string, int32_t>>("counts").size();
        return {};
    }
};

struct TwoFields {
    static TwoFields decode(Decoder& d) {
        auto c = d.container();
        c.decode<std::string>("first");
        c.decode<std::string>("second");
        return {};
    }
};

} // namespace

template <>
struct quarn::EnumText<Colour> {
    static constexpr std::array<Colour, 2> allCases{Colour::red, Colour::green};
    static std::string_view name(Colour c) { return c == Colour::red ? "red" : "green"; }
    static std::optional<Colour> fromName(std::string_view t) {
        if (t == "red") return Colour::red;
        if (t == "green") return Colour::green;
        return std::nullopt;
    }
};

template <>
struct quarn::EnumText<Mood> {
    static std::string_view name(Mood m) { return m == Mood::calm ? "calm" : "angry"; }
    static std::optional<Mood> fromName(std::string_view t) {
        if (t == "calm") return Mood::calm;
        if (t == "angry") return Mood::angry;
        return std::nullopt;
    }
};

TEST(JSONSchemaGenerator, PrimitivesHaveTheirTableSchemas) {
    JSONSchemaGenerator g;
    EXPECT_EQ(g.schema<std::string>().text(), R"({"type":"string"})");
    EXPECT_EQ(g.schema<uint16_t>().text(), R"({"minimum":0,"type":"integer"})");
    EXPECT_EQ(g.schema<int64_t>().text(), R"({"type":"integer"})");
    EXPECT_EQ(g.schema<double>().text(), R"({"type":"number"})");
    EXPECT_EQ(g.schema<bool>().text(), R"({"type":"boolean"})");
    EXPECT_EQ(g.schema<JSON>().text(), "{}");
}

TEST(JSONSchemaGenerator, StructuresRecordFieldsAndWhichAreRequired) {
    JSONSchemaGenerator g;
    struct Case {
        JSON schema;
        const char* text;
    } cases[] = {
        {g.schema<Named>(),
         R"({"properties":{"count":{"type":"integer"},"name":{"type":"string"}},"required":["name"],"type":"object"})"},
        {g.schema<AllOptional>(), R"({"properties":{"a":{"type":"boolean"},"b":{"type":"number"}},"type":"object"})"},
        {g.schema<ReadsNothing>(), R"({"properties":{},"type":"object"})"},
        {g.schema<Twice>(), R"({"properties":{"x":{"type":"integer"}},"required":["x"],"type":"object"})"},
        {g.schema<std::vector<Named>>(),
         R"({"items":{"properties":{"count":{"type":"integer"},"name":{"type":"string"}},"required":["name"],"type":"object"},"type":"array"})"},
        {g.schema<Triple>(), R"({"items":{"type":"number"},"maxItems":3,"minItems":3,"type":"array"})"},
        {g.schema<EmptySequence>(), R"({"items":{},"maxItems":0,"minItems":0,"type":"array"})"},
        {g.schema<std::map<std::string, int32_t>>(), R"({"additionalProperties":{"type":"integer"},"type":"object"})"},
        {g.schema<Colour>(), R"({"enum":["red","green"],"type":"string"})"},
        {g.schema<Provided>(), R"({"format":"uri","type":"string"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.schema.text(), c.text);
    g.schema<HasMap>();
    EXPECT_EQ(HasMap::entries, 1u); // the one sample entry under ""
}

TEST(JSONSchemaGenerator, AFieldWithoutASampleStopsItsTypesRecordingThere) {
    JSONSchemaGenerator g;
    // An enumeration that lists no cases reads "" and fails: its node keeps
    // the string schema, and nothing after it is recorded, up to the top.
    EXPECT_EQ(g.schema<WithMood>().text(),
              R"({"properties":{"before":{"type":"string"},"mood":{"type":"string"}},"required":["before","mood"],"type":"object"})");
    // Read optionally, it reads as absent and the fields after it still count.
    EXPECT_EQ(g.schema<OptionalMood>().text(),
              R"({"properties":{"after":{"type":"string"},"mood":{"type":"string"}},"required":["after"],"type":"object"})");
    EXPECT_EQ(g.schema<UsesFailing>().text(),
              R"({"properties":{"f":{}},"required":["f"],"type":"object"})");
    g.describe<Colour>();
    g.schema<UsesColour>();
}

TEST(JSONSchemaGenerator, RecursionEndsAtTheDepthLimit) {
    JSONSchemaGenerator g;
    // Required recursion fails at the bottom and the failure climbs: every
    // level keeps only the fields up to the recursive one.
    JSON tree = g.schema<Tree>();
    EXPECT_FALSE(tree.find("properties")->find("after"));
    // A level's routine runs two depths below the one above (the list and
    // its element): at depths 1, 3 ... 25, where the first field gets {}.
    int levels = 1;
    const JSON* t = &tree;
    while (const JSON* children = t->find("properties")->find("children")) {
        t = children->find("items");
        ++levels;
    }
    EXPECT_EQ(levels, 13);
    EXPECT_EQ(t->text(), R"({"properties":{"label":{}},"required":["label"],"type":"object"})");

    // Through an optional read it goes down to the limit and every level
    // records all its fields.
    JSON chain = g.schema<Chain>();
    EXPECT_TRUE(chain.find("properties")->find("after"));
    const JSON* bottom = &chain;
    while (const JSON* next = bottom->find("properties")->find("next")) {
        EXPECT_TRUE(bottom->find("properties")->find("after"));
        EXPECT_EQ(bottom->find("required")->text(), R"(["label","after"])");
        bottom = next->find("items");
    }
    EXPECT_EQ(bottom->text(), R"({"properties":{"label":{}},"required":["label"],"type":"object"})");

    g.maxDepth = 0;
    EXPECT_EQ(g.schema<TwoFields>().text(), R"({"properties":{"first":{}},"required":["first"],"type":"object"})");
}

TEST(JSONSchemaGenerator, OverridesReplaceRulesAtEveryDepth) {
    JSONSchemaGenerator g;
    JSON vector2 = JSON::object({{"type", "array"}, {"description", "x and y"}});
    g.override<Pair2>(JSON::object({{"type", "null"}}));
    g.override<Pair2>(vector2, Pair2{1, 2}); // the later one holds
    EXPECT_EQ(g.schema<UsesPair>().find("properties")->find("p")->text(), vector2.text());
    EXPECT_EQ(UsesPair::seen.b, 2.f);
    EXPECT_TRUE(g.schema<UsesPair>().find("properties")->find("after"));

    JSONSchemaGenerator noSample;
    noSample.override<Pair2>(vector2);
    noSample.maxDepth = 0; // overrides apply beyond the limit too
    EXPECT_EQ(noSample.schema<UsesPair>().find("properties")->find("p")->text(), vector2.text());

    JSONSchemaGenerator failing;
    failing.override<Failing>(JSON::object({{"type", "string"}}));
    EXPECT_EQ(failing.schema<UsesFailing>().text(),
              R"({"properties":{"f":{"type":"string"}},"required":["f"],"type":"object"})");
}
