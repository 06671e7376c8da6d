/*
 * Covers references that name an entity by its identifier instead of its handle: their text, their
 * JSON forms, their rewriting during a scene load and their lookup in a world. Encoding writes a
 * single form for a set reference, while decoding accepts several. Remapping reaches the decoder
 * through its user info, so the stored data stays as it was. The final test fixes the wording of
 * the undo errors, one of which a failed lookup throws.
 */
#include "EngineScene/Files/SceneDecodingContext.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/UndoStack/UndoError.h"
#include "EngineScene/World/EntityRef.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Spells oneTwo as 32 hex digits, the high half first with 16 digits for each half, so the two
// constants must change together.
const std::string digits = "00000000000000010000000000000002";
const EntityID oneTwo(1, 2);

TEST(EntityRef, TextFormAndEquality) {
    EXPECT_EQ(EntityRef(oneTwo).description(), "EntityRef(" + digits + ")");
    EXPECT_EQ(EntityRef::none.description(), "EntityRef(none)");
    EXPECT_TRUE(EntityRef().isNone());
    EXPECT_EQ(EntityRef(std::nullopt), EntityRef::none);
    EXPECT_NE(EntityRef(oneTwo), EntityRef::none);
    // Equal references built separately must hash alike, or hashed containers would miss them.
    EXPECT_EQ(std::hash<EntityRef>()(EntityRef(oneTwo)), std::hash<EntityRef>()(EntityRef(EntityID(1, 2))));
}

TEST(EntityRef, StoredForms) {
    EXPECT_EQ(JSONValue::encoding(EntityRef::none), JSONValue());
    EXPECT_EQ(JSONValue::encoding(EntityRef(oneTwo)), JSONValue(JSONObject{{"$ref", digits}}));

    struct Case {
        JSONValue json;
        EntityRef expected;
    };
    // Capital digits are accepted when reading but not kept: written back, AB becomes ab.
    std::string upper = "00000000000000AB0000000000000002";
    // Null, an object without "$ref" and a null "$ref" all read as none, and a bare string of
    // digits reads like the object form.
    std::vector<Case> cases{
        {JSONValue(), EntityRef::none},
        {JSONObject{{"$ref", digits}}, EntityRef(oneTwo)},
        {JSONValue(digits), EntityRef(oneTwo)},
        {JSONObject{}, EntityRef::none},
        {JSONObject{{"$ref", JSONValue()}}, EntityRef::none},
        {JSONValue(""), EntityRef::none},
        {JSONValue(upper), EntityRef(EntityID(0xab, 2))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.json.decode<EntityRef>(), c.expected) << c.expected.description();
    EXPECT_EQ(JSONValue::encoding(JSONValue(upper).decode<EntityRef>()),
              JSONValue(JSONObject{{"$ref", "00000000000000ab0000000000000002"}}));

    try {
        // Leaves 31 digits. A short identifier is an error and isn't padded, and the message
        // quotes the text as it was stored.
        JSONValue(JSONObject{{"$ref", digits.substr(1)}}).decode<EntityRef>();
        FAIL();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind, DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(e.debugDescription, "Bad entity id '" + digits.substr(1) + "'");
    }
    // A value of the wrong JSON type throws, too, and doesn't pass for none.
    for (const JSONValue& bad : {JSONValue(3), JSONValue(true), JSONValue(JSONArray{}),
                                 JSONValue(JSONObject{{"$ref", 5}})})
        EXPECT_THROW(bad.decode<EntityRef>(), DecodingError);
}

TEST(EntityRef, FollowsTheRemappingOfASceneLoad) {
    EntityID a(0xa, 0xa), b(0xb, 0xb);
    auto context = std::make_shared<SceneDecodingContext>();
    context->uidRemap[a] = b;
    JSONValue stored = JSONValue::encoding(EntityRef(a));
    // The same stored value gives b with the load's context and a without it.
    EXPECT_EQ(stored.decode<EntityRef>(SceneDecodingContext::userInfo(context)), EntityRef(b));
    EXPECT_EQ(stored.decode<EntityRef>(), EntityRef(a));
    // Identifiers outside the remapping stay.
    EXPECT_EQ(JSONValue::encoding(EntityRef(oneTwo)).decode<EntityRef>(SceneDecodingContext::userInfo(context)),
              EntityRef(oneTwo));
}

TEST(EntityRef, WorldMakesAndResolvesReferences) {
    World world;
    Entity e = world.spawn();
    EXPECT_FALSE(world.id(e));
    // Making a reference writes to the world: the entity had no identifier and gets one here,
    // which later calls reuse.
    EntityRef ref = world.ref(e);
    ASSERT_TRUE(ref.id);
    EXPECT_EQ(world.id(e), ref.id);
    EXPECT_EQ(world.ref(e), ref);
    EXPECT_EQ(world.resolve(ref), e);
    EXPECT_EQ(world.resolve(*ref.id), e);
    EXPECT_FALSE(world.resolve(EntityRef::none));

    world.despawn(e);
    // A despawned entity gets no new identifier; its reference is none.
    EXPECT_TRUE(world.ref(e).isNone());
    EXPECT_FALSE(world.resolve(ref));
    try {
        // Resolving a bare identifier throws when nothing is found, while resolving an EntityRef,
        // as above, gives an empty result.
        world.resolve(*ref.id);
        FAIL();
    } catch (const UndoError& error) {
        EXPECT_EQ(error, UndoError::entityNotFound(*ref.id));
        EXPECT_EQ(std::string(error.what()), "No entity with id " + ref.id->description());
    }
}

TEST(UndoError, Messages) {
    EXPECT_STREQ(UndoError::entityNotFound(oneTwo).what(), ("No entity with id " + digits).c_str());
    EXPECT_STREQ(UndoError::componentNotFound("Light").what(), "The entity has no 'Light' component");
    EXPECT_STREQ(UndoError::invalidReparent().what(), "Can't reparent (stale entity or cycle)");
    // Errors of the same kind still differ when their identifiers do.
    EXPECT_NE(UndoError::entityNotFound(oneTwo), UndoError::entityNotFound(EntityID(1, 3)));
}

} // namespace
} // namespace quarn
