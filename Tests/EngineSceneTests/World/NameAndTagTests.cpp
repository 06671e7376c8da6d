/*
 * Checks the text rules for tags, the JSON forms of Tags and Name, and the tag helpers on World.
 * Cleaning underlies the rest: text is normalised on its way into a Tags value and again when it
 * is looked up or removed, so differently typed spellings meet in one stored form. World builds on
 * this by creating the Tags component with the first real tag and dropping it with the last.
 * Entities without tags therefore never show up in a Tags query in these tests.
 */
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Tags.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using Texts = std::vector<std::string>;

// Commas turn into spaces because the encoded form separates tags with commas; a tag containing
// one would come back as two. Outer commas vanish with the trimming, so " , ,\t" ends up empty.
// Inner spacing and letter case are left alone.
TEST(Tags, CleaningAndParsing) {
    struct Case {
        const char* in;
        const char* cleaned;
    } cases[] = {
        {"  boss \n", "boss"},
        {"red,blue", "red blue"},
        {"Boss", "Boss"},
        {"two  words", "two  words"},
        {"\u3000\u00a0elite\u2029", "elite"}, // Unicode spaces trimmed too
        {"e\u0301", "\u00e9"},                // canonical composition
        {" , ,\t", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Tags::clean(c.in), c.cleaned) << c.in;

    // parse splits at commas, cleans each piece and drops empty ones, but keeps the second
    // "enemy". Removing duplicates is left to the Tags constructor, which keeps the first
    // occurrence.
    EXPECT_EQ(Tags::parse(" enemy, boss,, elite ,enemy"), (Texts{"enemy", "boss", "elite", "enemy"}));
    EXPECT_EQ(Tags::parse(""), Texts{});
    EXPECT_EQ(Tags(Tags::parse(" enemy, boss,, elite ,enemy")).tags, (Texts{"enemy", "boss", "elite"}));
}

TEST(Tags, InsertContainsRemove) {
    Tags t(Texts{"boss"});
    // "Boss" is a new tag because case counts, "  boss  " cleans to one already present, and ","
    // cleans to nothing and is ignored.
    t.insert("Boss");
    t.insert("  boss  ");
    t.insert(",");
    EXPECT_EQ(t.tags, (Texts{"boss", "Boss"}));
    t.insert("caf\u00e9");
    // The argument is cleaned too: the e followed by a combining accent is composed into the
    // single character that was stored.
    EXPECT_TRUE(t.contains(" cafe\u0301"));
    EXPECT_FALSE(t.contains("BOSS"));
    t.remove(" boss");
    EXPECT_EQ(t.tags, (Texts{"Boss", "caf\u00e9"}));
    EXPECT_EQ(Tags(Texts{"a", "b"}), Tags(Texts{"a", " b"}));
    // Equality compares the lists in order, so the same tags in another order are unequal.
    EXPECT_NE(Tags(Texts{"a", "b"}), Tags(Texts{"b", "a"}));
}

TEST(Tags, JSONForms) {
    // Encoding writes a single joined string, while decoding also takes an array, null or a
    // missing key. Array items go through the same cleaning: " " is dropped and "enemy " merges
    // with "enemy".
    EXPECT_EQ(JSONValue::encoding(Tags(Texts{"enemy", "boss"})), JSONValue::parse(R"({"tags":"enemy, boss"})"));
    JSONValue empty = JSONValue::encoding(Tags());
    EXPECT_EQ(empty, JSONValue::parse(R"({"tags":""})"));
    EXPECT_TRUE(empty.decode<Tags>().tags.empty());

    struct Case {
        const char* json;
        Texts tags;
    } cases[] = {
        {R"({})", {}},
        {R"({"tags":null})", {}},
        {R"({"tags":"enemy, boss"})", {"enemy", "boss"}},
        {R"({"tags":["enemy", " ", "boss", "enemy "]})", {"enemy", "boss"}},
    };
    for (const Case& c : cases) EXPECT_EQ(JSONValue::parse(c.json).decode<Tags>().tags, c.tags) << c.json;
    // One item of the wrong type rejects the whole array instead of being skipped.
    for (const char* bad : {R"({"tags":3})", R"({"tags":["a", 1]})", R"([])"})
        EXPECT_THROW(JSONValue::parse(bad).decode<Tags>(), DecodingError) << bad;

    const ComponentType& type = componentType<Tags>();
    // The registered name is the singular "Tag", unlike the C++ type, and lookups by name must use
    // it.
    EXPECT_EQ(type.name, "Tag");
    EXPECT_TRUE(type.isSerialized);
    EXPECT_EQ(type.fieldHints, (FieldHintTable{{"tags", FieldHints{.tooltip = "Comma-separated, e.g. enemy, boss"}}}));
    EXPECT_EQ(ComponentRegistry::type("Tag"), &type);
}

TEST(Name, JSONFormAndMissingValue) {
    Name n = "Gate keeper";
    EXPECT_EQ(JSONValue::encoding(n), JSONValue::parse(R"({"value":"Gate keeper"})"));
    EXPECT_EQ(JSONValue::parse(R"({"value":"Gate keeper"})").decode<Name>(), n);
    // The explicit catch lets the test inspect the error's kind and message, which EXPECT_THROW
    // would not.
    try {
        JSONValue::parse(R"({"name":"x"})").decode<Name>();
        FAIL() << "decoded a Name without a value";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::keyNotFound);
        EXPECT_STREQ(error.what(), "missing field 'value'");
    }
    EXPECT_EQ(ComponentRegistry::type("Name"), &componentType<Name>());
    EXPECT_TRUE(componentType<Name>().fieldHints.empty());
}

TEST(WorldTags, AddAndRemoveKeepOneComponentWithTags) {
    World world;
    Entity e = world.spawn();
    Entity gone = world.spawn();
    world.despawn(gone);
    world.addTag("enemy", gone);
    world.addTag(" , ", e);
    // Neither a dead entity nor a tag that cleans to nothing may create the component, or even its
    // store.
    EXPECT_EQ(world.existingStore<Tags>(), nullptr);

    world.addTag(" enemy ", e);
    world.addTag("boss", e);
    world.addTag("enemy", e);
    EXPECT_EQ(world.get<Tags>(e)->tags, (Texts{"enemy", "boss"}));
    EXPECT_TRUE(world.hasTag("boss ", e));
    EXPECT_FALSE(world.hasTag("Boss", e));
    EXPECT_FALSE(world.hasTag("boss", gone));

    world.removeTag("enemy", e);
    EXPECT_EQ(world.get<Tags>(e)->tags, Texts{"boss"});
    // Taking away the last tag removes the component itself, so no empty Tags stays behind for the
    // query below to visit.
    world.removeTag("boss", e);
    EXPECT_FALSE(world.has<Tags>(e));
    EXPECT_FALSE(world.hasTag("boss", e));
    int found = 0;
    world.query<Tags>([&](Entity, const Tags&) { ++found; });
    EXPECT_EQ(found, 0);
}

TEST(WorldTags, FindingTaggedEntities) {
    World world;
    EXPECT_TRUE(world.entities(std::string_view("enemy")).empty());
    EXPECT_EQ(world.firstEntity("enemy"), std::nullopt);

    Entity a = world.spawn(), b = world.spawn(), c = world.spawn();
    world.addTag("enemy", b);
    world.addTag("enemy", a);
    world.addTag("boss", c);
    // b was tagged before a, so it comes first although a was spawned first.
    EXPECT_EQ(world.entities(std::string_view(" enemy")), (std::vector<Entity>{b, a})); // store order
    EXPECT_EQ(world.firstEntity("enemy"), b);
    EXPECT_EQ(world.firstEntity("elite"), std::nullopt);
    // Stored tags are never empty, so a search text that cleans to nothing matches no entity
    // rather than all of them.
    EXPECT_TRUE(world.entities(std::string_view("")).empty());
    EXPECT_TRUE(world.entities(std::string_view(" ,\n")).empty());

    // Removing the last tag inside a walk waits for the walk to end.
    world.query<Tags>([&](Entity e, const Tags&) {
        // c carries only "boss", so this call leaves it alone. a and b lose their only tag, but
        // their component stays until the walk closes.
        world.removeTag("enemy", e);
        EXPECT_TRUE(world.has<Tags>(e));
    });
    EXPECT_EQ(world.entities(std::string_view("enemy")), std::vector<Entity>{});
    EXPECT_FALSE(world.has<Tags>(a));
    EXPECT_TRUE(world.hasTag("boss", c));
}

} // namespace
} // namespace quarn
