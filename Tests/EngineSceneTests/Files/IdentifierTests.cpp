/*
 * Checks how identifiers turn into text and back, and which spellings are refused. Asset and
 * entity ids print as 32 lower-case hex digits with the high half first, but their parsers differ:
 * the asset one skips dashes, while the entity one reads each half as a number that may carry a
 * sign. JSON decoding uses the same texts, and decodeError turns what it throws into a string for
 * comparison.
 */
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Files/SubAssetNamer.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/EntityID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace quarn;

namespace {
// Exactly 32 valid digits in both cases of letters. The refused ids below are made from it by
// small changes.
const std::string digits = "0123456789abcdef0123456789ABCDEF";

// Returns the error's message, or "decoded" if nothing was thrown, which matches no expected
// message and so fails the caller. Other exception types pass through.
template <class T>
std::string decodeError(const JSONValue& value) {
    try {
        value.decode<T>();
        return "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted);
        return error.what();
    }
}
} // namespace

TEST(AssetID, TextFormTable) {
    EXPECT_EQ(AssetID(1, 255).description(), "000000000000000100000000000000ff");
    EXPECT_EQ(AssetID::parse("000000000000000100000000000000ff"), AssetID(1, 255));
    EXPECT_EQ(AssetID::parse("0123456789ABCDEF0123456789ABCDEF"), AssetID::parse("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(AssetID::parse("0123456789ABCDEF0123456789ABCDEF")->description(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(AssetID::parse("01234567-89ab-cdef-0123-456789abcdef"), AssetID(0x0123456789abcdefULL, 0x0123456789abcdefULL));
    // Dashes are dropped wherever they stand, also doubled or at the ends; what counts is that 32
    // digits remain.
    EXPECT_EQ(AssetID::parse("-0123456789abcdef--0123456789abcdef-"), AssetID(0x0123456789abcdefULL, 0x0123456789abcdefULL));
    // The cases with "0x", a space and "g" are still 32 characters long, so they fail for the
    // character and not for the length.
    for (std::string bad : {digits.substr(1), digits + "0", "0x" + digits.substr(2), " " + digits.substr(1),
                            digits.substr(1) + "g", std::string()})
        EXPECT_FALSE(AssetID::parse(bad)) << bad;
    EXPECT_NE(AssetID::random(), AssetID::random());
}

TEST(AssetReference, TextFormTable) {
    std::string id = "0000000000000001000000000000000f";
    struct Case {
        std::string text;
        // An empty inner value means a plain asset. A bare "#" at the end reads the same way, and
        // just the first "#" splits, so "#a#b" gives "a#b".
        std::optional<std::optional<std::string>> sub; // outer none: does not parse
    } cases[] = {
        {"asset:" + id, std::optional<std::string>()},
        {"asset:" + id + "#mesh/Body", std::optional<std::string>("mesh/Body")},
        {"asset:" + id + "#", std::optional<std::string>()},
        {"asset:" + id + "#a#b", std::optional<std::string>("a#b")},
        {"Asset:" + id, std::nullopt},
        {id, std::nullopt},
        {"asset:" + id.substr(1) + "#x", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<AssetReference> ref = AssetReference::parse(c.text);
        // Has to stop the test on a mismatch, since *c.sub below is valid only when both sides
        // hold a value.
        ASSERT_EQ(ref.has_value(), c.sub.has_value()) << c.text;
        if (!ref) continue;
        EXPECT_EQ(ref->asset, AssetID(1, 15));
        EXPECT_EQ(ref->subAsset, *c.sub) << c.text;
    }
    // An empty sub-asset name is written as a trailing "#" but reads back as none, so this one
    // value does not survive the round trip.
    AssetReference empty(AssetID(1, 15), std::string());
    EXPECT_EQ(empty.description(), "asset:" + id + "#");
    EXPECT_EQ(AssetReference::parse(empty.description())->subAsset, std::nullopt);
}

TEST(AssetReference, OrderingPutsSubAssetsAfterTheirAsset) {
    std::vector<AssetReference> refs = {
        AssetReference(AssetID(1, 0), "mesh/B"), AssetReference(AssetID(0, UINT64_MAX)),
        AssetReference(AssetID(1, 0), "mesh/A"), AssetReference(AssetID(1, 0)),
        AssetReference(AssetID(UINT64_MAX, 0))};
    std::sort(refs.begin(), refs.end());
    std::vector<std::string> texts;
    // Characters 15 and 16 are the last digit of the high half and the first of the low half,
    // enough to tell these ids apart: AssetID(1, 0) gives "10" and AssetID(0, UINT64_MAX) gives
    // "0f".
    for (const auto& r : refs) texts.push_back(r.asset.description().substr(15, 2) + (r.subAsset ? *r.subAsset : ""));
    EXPECT_EQ(texts, (std::vector<std::string>{"0f", "10", "10mesh/A", "10mesh/B", "f0"}));
    AssetReference absent(AssetID(1, 0)), blank(AssetID(1, 0), std::string());
    EXPECT_NE(absent, blank);
    // The order ties the two although they are unequal, so an ordered set would keep just one of
    // them.
    EXPECT_TRUE(is_eq(absent <=> blank));
}

TEST(AssetIdentifiers, DecodingAcceptsBothSpellingsOfAPlainAsset) {
    std::string id = "0000000000000001000000000000000f";
    // Decoding is more lenient than AssetReference::parse, which refuses an id without the
    // "asset:" prefix.
    EXPECT_EQ(JSONValue("asset:" + id).decode<AssetID>(), AssetID(1, 15));
    EXPECT_EQ(JSONValue(id).decode<AssetReference>(), AssetReference(AssetID(1, 15)));
    // An id has no room for a sub-asset, so the text is refused rather than cut short.
    EXPECT_EQ(decodeError<AssetID>(JSONValue("asset:" + id + "#mesh/Body")),
              "Bad asset id 'asset:" + id + "#mesh/Body'");
    EXPECT_EQ(decodeError<AssetReference>(JSONValue("nope")), "Bad asset reference 'nope'");
    struct Holder {
        AssetReference ref;
        void encode(Encoder& e) const { e.container().encode(ref, "ref"); }
        static Holder decode(Decoder& d) { return {d.container().decode<AssetReference>("ref")}; }
    };
    Holder h{AssetReference(AssetID(1, 15), "clip/Run")};
    JSONValue tree = JSONValue::encoding(h);
    EXPECT_EQ(tree, JSONValue(JSONObject{{"ref", "asset:" + id + "#clip/Run"}}));
    EXPECT_EQ(tree.decode<Holder>().ref, h.ref);
    // Inside an object the message also gives the path to the bad field.
    EXPECT_EQ(decodeError<Holder>(JSONObject{{"ref", "nope"}}), "Bad asset reference 'nope' at 'ref'");
}

TEST(SubAssetNamer, RepeatsGetCountersAndBlankNamesTheIndex) {
    SubAssetNamer namer;
    EXPECT_EQ(namer.id("mesh", "Body", 0), "mesh/Body");
    // The name is trimmed before counting, so this is the second "Body" and gets "~2".
    EXPECT_EQ(namer.id("mesh", " Body\n", 1), "mesh/Body~2");
    EXPECT_EQ(namer.id("mesh", "Body", 2), "mesh/Body~3");
    // No-break and ideographic spaces count as blank too, so the index 4 stands in for the name.
    EXPECT_EQ(namer.id("mesh", " \t\u00A0\u3000", 4), "mesh/4");
    EXPECT_EQ(namer.id("mesh", std::nullopt, 5), "mesh/5");
    EXPECT_EQ(namer.id("clip", "Body", 0), "clip/Body");
    // "mesh/Body~2" was already given to the second "Body", so a name that really reads "Body~2"
    // gets a counter of its own and the ids stay unique.
    EXPECT_EQ(namer.id("mesh", "Body~2", 9), "mesh/Body~2~2");
}

TEST(EntityID, TextFormTable) {
    EXPECT_EQ(EntityID(1, 255).description(), "000000000000000100000000000000ff");
    EXPECT_EQ(EntityID::parse("000000000000000100000000000000ff"), EntityID(1, 255));
    // Each half is 16 characters, and a sign uses up one of them. "-" with 15 zeros is 0 and
    // passes, while a half worth -1 is refused. The accented letter is two bytes, so that text has
    // the right length and fails for its content.
    struct Case {
        std::string text;
        std::optional<EntityID> id;
    } cases[] = {
        {"FFFFFFFFFFFFFFFF0000000000000000", EntityID(UINT64_MAX, 0)},
        {"+" + std::string(15, 'f') + std::string(15, '0') + "1", EntityID(0xfffffffffffffffULL, 1)},
        {"-" + std::string(15, '0') + std::string(15, '0') + "1", EntityID(0, 1)},
        {"-" + std::string(14, '0') + "1" + std::string(16, '0'), std::nullopt},
        {std::string(16, '0') + "-" + std::string(15, '0'), EntityID(0, 0)},
        {std::string(33, '0'), std::nullopt},
        {std::string(31, '0'), std::nullopt},
        {std::string(31, '0') + "g", std::nullopt},
        {std::string(30, '0') + "\xC3\xA9", std::nullopt},
        {"++" + std::string(30, '0'), std::nullopt},
        {std::string(15, '0') + " " + std::string(16, '0'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(EntityID::parse(c.text), c.id) << c.text;
    EXPECT_EQ(EntityID::parse("FFFFFFFFFFFFFFFF0000000000000000")->description(), "ffffffffffffffff0000000000000000");
    EXPECT_GT(EntityID(1, 0), EntityID(0, UINT64_MAX));
}

TEST(EntityID, RandomDrawsHighFirstAndCodesAsText) {
    std::mt19937_64 a(42), b(42);
    EntityID id = EntityID::random(a);
    // Drawn in its own statement because C++ does not fix the order in which arguments are
    // evaluated; two calls inside EntityID(...) could swap the halves.
    uint64_t high = b();
    EXPECT_EQ(id, EntityID(high, b()));
    EXPECT_NE(EntityID::random(), EntityID::random());
    EXPECT_EQ(JSONValue::encoding(id), JSONValue(id.description()));
    EXPECT_EQ(JSONValue(id.description()).decode<EntityID>(), id);
    EXPECT_EQ(decodeError<EntityID>(JSONValue("xyz")), "Bad entity id 'xyz'");
}

TEST(Entity, TextForm) {
    EXPECT_EQ(Entity(3, 1).description(), "Entity(3v1)");
    // Both parts of the invalid entity are 4294967295, the largest 32-bit value.
    EXPECT_EQ(Entity::invalid.description(), "Entity(4294967295v4294967295)");
}
