/*
 * Covers the data that ties scene entities to prefabs: stable identifiers derived from name paths,
 * the instance component that maps prefab identifiers to scene entities, and the overrides and
 * variants stored as JSON. Small hand-built worlds show who owns an entity when instances nest,
 * and which instances stand on their own. The remaining tests pin exact texts, such as escaped
 * path segments, error messages and warnings. Identifiers have to be assigned before an instance
 * map is built, because the map refers to entities through them.
 */
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineAssetsTests/RenderComponentTestSupport.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;
using test::fromJSON;
using test::roundTrip;
using test::writtenKeys;

namespace {

using OverrideKind = PrefabOverride::Kind;

const AssetReference cratePrefab(AssetID(5, 6), "crate");

// A missing identifier becomes a readable text, so a failed comparison prints it and no empty
// optional is dereferenced.
std::string idText(const std::optional<EntityID>& id) { return id ? id->description() : "(none)"; }

// Siblings keep their spawn order, which the tests on repeated names and on visiting order rely
// on.
Entity spawnNamed(World& world, const char* name, std::optional<Entity> parent = std::nullopt) {
    Entity e = world.spawn(Name(name));
    if (parent) world.setParent(e, *parent);
    return e;
}

} // namespace

TEST(PrefabInstance, StableIDsMatchIndependentlyComputedValues) {
    // Computed outside the engine from the published steps.
    EXPECT_EQ(stableID("").description(), "f37e646f9c3f33dbac86bc928bc9527b");
    // The expected values are literals, so a change to the derivation fails even if the engine
    // still agrees with itself.
    EXPECT_EQ(stableID("abc").description(), "e6484005ecf48a252f1404a12b8f3c99");
    EXPECT_EQ(stableID("Crate/Board#2").description(), "07a12b4a552f42369d11241b37547446");
}

TEST(PrefabInstance, StableIDsFollowNamePathsAndCountRepeatedNames) {
    World world;
    Entity crate = spawnNamed(world, "Crate");
    Entity lid = spawnNamed(world, "Lid", crate);
    // The first of several equal names keeps the plain path; the count starts at "#2" with the
    // next sibling.
    Entity board = spawnNamed(world, "Board", crate);
    Entity board2 = spawnNamed(world, "Board", crate);
    Entity board3 = spawnNamed(world, "Board", crate);
    // An entity without a name adds an empty segment, so its path ends in the slash: "Crate/Lid/".
    Entity unnamed = world.spawn();
    world.setParent(unnamed, lid);
    // Canonically equivalent names count as one: e with a combining acute and é.
    Entity cafe1 = spawnNamed(world, "caf\xc3\xa9", crate);
    Entity cafe2 = spawnNamed(world, "cafe\xcc\x81", crate);
    // Already identified entities keep their IDs; their children still
    // take paths through them.
    Entity kept = spawnNamed(world, "Kept", crate);
    EntityID own(1, 2);
    // This must come before assignStableIDs, which fills in only what is missing.
    ASSERT_TRUE(world.setEntityID(own, kept));
    Entity keptChild = spawnNamed(world, "Child", kept);

    assignStableIDs(world, crate);
    struct Case {
        Entity entity;
        std::string path;
    };
    const Case cases[] = {{crate, "Crate"},
                          {lid, "Crate/Lid"},
                          {board, "Crate/Board"},
                          {board2, "Crate/Board#2"},
                          {board3, "Crate/Board#3"},
                          {unnamed, "Crate/Lid/"},
                          {cafe1, "Crate/caf\xc3\xa9"},
                          {cafe2, "Crate/cafe\xcc\x81#2"},
                          {keptChild, "Crate/Kept/Child"}};
    // Comparing against stableID of a spelled-out path shows the exact text that was hashed, and a
    // failure prints that path.
    for (const Case& c : cases) EXPECT_EQ(idText(world.id(c.entity)), stableID(c.path).description()) << c.path;
    EXPECT_EQ(world.id(kept), own);
    EXPECT_EQ(stableID("Crate/Lid").description(), "7e721b728f47a79b55c5100d77c107e3");

    // Two paths that spell the same text: the entity visited second gets a
    // random identifier.
    World other;
    Entity root = spawnNamed(other, "R");
    // The slash inside this name isn't escaped, so its path "R/A/B" equals that of B under A.
    // Being the first child of R, it is visited first and keeps the derived identifier.
    Entity slash = spawnNamed(other, "A/B", root);
    Entity a = spawnNamed(other, "A", root);
    Entity b = spawnNamed(other, "B", a);
    assignStableIDs(other, root);
    EXPECT_EQ(other.id(slash), stableID("R/A/B"));
    EXPECT_EQ(other.id(a), stableID("R/A"));
    // The exact value is random, so the test can only require that one exists and that it differs
    // from the derived one.
    ASSERT_TRUE(other.id(b));
    EXPECT_NE(other.id(b), stableID("R/A/B"));
}

TEST(PrefabInstance, LinksAndIndependentInstancesFollowTheListedEntities) {
    World world;
    // An outer instance whose prefab nests an inner one that it lists, plus
    // an entity added by hand and an instance placed inside by hand.
    Entity outer = spawnNamed(world, "outer");
    Entity inner = spawnNamed(world, "inner", outer);
    Entity part = spawnNamed(world, "part", inner);
    Entity added = spawnNamed(world, "added", outer);
    Entity placed = spawnNamed(world, "placed", outer);
    Entity loose = spawnNamed(world, "loose");
    // The maps below refer to entities by identifier, so these must exist first. The loose entity
    // is left without one because no map mentions it.
    for (Entity e : {outer, inner, part, added, placed}) world.ensureID(e);
    auto ref = [&](Entity e) { return EntityRef(world.id(e)); };
    // An instance lists its own root as well as the entities below it; keys are prefab
    // identifiers, values the scene entities that play them.
    world.add(PrefabInstance(cratePrefab, {{"00", ref(outer)}, {"01", ref(inner)}, {"02", ref(part)}}), outer);
    // The inner root and its part now appear in two maps, here as "10" and "11" and in the outer
    // one as "01" and "02".
    world.add(PrefabInstance(AssetReference(AssetID(9, 9)), {{"10", ref(inner)}, {"11", ref(part)}}), inner);
    world.add(PrefabInstance(AssetReference(AssetID(7, 7)), {{"20", ref(placed)}}), placed);

    EXPECT_EQ(prefabLink(world, loose), std::nullopt);
    // The outer instance lists the inner one's entities, so it owns them.
    EXPECT_EQ(prefabLink(world, part), (PrefabLink{outer, cratePrefab, "02"}));
    // An unlisted entity still links to the instance above it, but has no identifier within the
    // prefab.
    EXPECT_EQ(prefabLink(world, added), (PrefabLink{outer, cratePrefab, std::nullopt}));
    // The outer map doesn't list this one, so its own instance owns it although it sits inside the
    // outer hierarchy.
    EXPECT_EQ(prefabLink(world, placed), (PrefabLink{placed, AssetReference(AssetID(7, 7)), "20"}));
    Entity gone = world.spawn();
    world.despawn(gone);
    EXPECT_EQ(prefabLink(world, gone), std::nullopt);

    // The inner instance is left out because the outer one lists it; the placed one is listed by
    // nobody else.
    EXPECT_EQ(independentPrefabInstances(world), (std::vector<Entity>{outer, placed}));
    // Starting at the inner entity leaves the outer instance out of the search, so the inner one
    // now counts as independent.
    EXPECT_EQ(independentPrefabInstances(world, inner), std::vector<Entity>{inner});
    EXPECT_TRUE(independentPrefabInstances(world, loose).empty());

    PrefabInstance instance = *world.get<PrefabInstance>(outer);
    // A reverse lookup through the map: from the scene entity's identifier to the key "01", and to
    // nothing for an identifier that isn't listed.
    EXPECT_EQ(instance.localID(*world.id(inner)), "01");
    EXPECT_EQ(instance.localID(EntityID(3, 3)), std::nullopt);
}

TEST(PrefabInstance, OverridesVariantsAndInstancesCodeTheirJSON) {
    // Only "kind" and "entity" are required; absent fields stay absent.
    PrefabOverride bare = fromJSON<PrefabOverride>(R"({"kind": "removedEntity", "entity": "abc"})");
    EXPECT_EQ(bare, PrefabOverride(OverrideKind::removedEntity, "abc"));
    EXPECT_EQ(writtenKeys(bare), (std::vector<std::string>{"entity", "kind"}));
    // The component is left out between fields that are set, so the round trip also shows that a
    // gap doesn't shift its neighbours.
    PrefabOverride full(OverrideKind::addedEntity, "00ff", std::nullopt, "0123456789abcdef0123456789abcdef",
                        JSONValue(JSONObject({{"entities", JSONArray()}})), 2);
    EXPECT_EQ(roundTrip(full), full);
    // A null value is a value: an added component that failed to encode.
    PrefabOverride nullValue(OverrideKind::addedComponent, "e", "Light", std::nullopt, JSONValue(nullptr));
    EXPECT_EQ(roundTrip(nullValue), nullValue);
    // An empty optional would not equal a null value, so this tells an explicit null from a
    // missing key.
    EXPECT_EQ(fromJSON<PrefabOverride>(R"({"kind": "field", "entity": "e", "value": null})").value, JSONValue());
    // Going through allCases checks that each listed kind has a name that leads back to it.
    for (OverrideKind kind : EnumText<OverrideKind>::allCases) EXPECT_EQ(EnumText<OverrideKind>::fromName(EnumText<OverrideKind>::name(kind)), kind);

    using DKind = DecodingError::Kind;
    // Kind names are case-sensitive, and an unknown one is reported as bad data, unlike a missing
    // key.
    EXPECT_EQ(test::decodingFailure<PrefabOverride>(R"({"kind": "Field", "entity": "e"})").first,
              DKind::dataCorrupted);
    EXPECT_EQ(test::decodingFailure<PrefabOverride>(R"({"kind": "field"})").first, DKind::keyNotFound);
    // The second part of the failure names the missing key. Lists are required even when they
    // would be empty, unlike an override's optional fields.
    EXPECT_EQ(test::decodingFailure<PrefabVariant>(R"({"base": "asset:00000000000000050000000000000006"})").second,
              "overrides");
    EXPECT_EQ(test::decodingFailure<PrefabInstance>(
                  R"({"prefab": "asset:00000000000000050000000000000006", "overrides": []})")
                  .second,
              "entities");

    PrefabVariant variant(cratePrefab, {full, bare});
    EXPECT_EQ(roundTrip(variant), variant);
    // The two halves of the identifier are written as 16 hex digits each, followed by "#" and the
    // name of the object within the asset.
    EXPECT_EQ(*AssetJSON::value(variant).member("base")->asString(), "asset:00000000000000050000000000000006#crate");
    PrefabAsset variantPrefab(variant);
    EXPECT_EQ(roundTrip(variantPrefab), variantPrefab);
    // The absent scene is omitted, whereas the roots are written even when empty.
    EXPECT_EQ(writtenKeys(variantPrefab), (std::vector<std::string>{"roots", "variant"}));
    // Both have the same base, so only the override lists can make them differ.
    EXPECT_NE(variantPrefab, PrefabAsset(PrefabVariant(cratePrefab, {bare})));

    // An entry may refer to no entity; its key must survive the round trip all the same.
    PrefabInstance instance(cratePrefab, {{"00", EntityRef(EntityID(1, 2))}, {"01", EntityRef::none}}, {full});
    EXPECT_EQ(roundTrip(instance), instance);
    // A default instance writes its empty collections too, since decoding would reject it without
    // "entities".
    EXPECT_EQ(writtenKeys(PrefabInstance()), (std::vector<std::string>{"entities", "overrides", "prefab"}));
    FieldHintTable hints = PrefabInstance::fieldHints();
    for (const char* field : {"prefab", "entities", "overrides"})
        EXPECT_EQ(hints.at(field), FieldHints{.readOnly = true}) << field;
}

TEST(PrefabInstance, OverrideTextsAndPathSegments) {
    struct Case {
        PrefabOverride o;
        const char* text;
    };
    // A missing component is shown as "?" and a missing path as nothing, so a bare field override
    // reads "?.". Identifiers are cut to eight characters.
    const Case cases[] = {
        {PrefabOverride(OverrideKind::field, "e", "Light", "color.0"), "Light.color.0"},
        {PrefabOverride(OverrideKind::field, "e"), "?."},
        {PrefabOverride(OverrideKind::addedComponent, "e", "Light"), "+Light"},
        {PrefabOverride(OverrideKind::removedComponent, "e"), "-?"},
        {PrefabOverride(OverrideKind::removedEntity, "0123456789abcdef"), "-entity 01234567"},
        {PrefabOverride(OverrideKind::addedEntity, "e", std::nullopt, "fedcba9876543210"), "+child fedcba98"},
        {PrefabOverride(OverrideKind::addedEntity, "e"), "+child "},
        {PrefabOverride(OverrideKind::removedElement, "e", "Mesh", "parts.@a"), "-Mesh.parts.@a"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.o.description(), c.text);

    // The dot separates path segments, so one inside a key is written as "%2E", and "%" itself as
    // "%25" to keep the escape reversible. The leading "@" marks a key.
    EXPECT_EQ(PrefabOverride::keyedSegment("a.b%c"), "@a%2Eb%25c");
    EXPECT_EQ(PrefabOverride::segmentKey("@a%2Eb%25c"), "a.b%c");
    // "%252E" is an escaped "%" before "2E", not an escaped ".".
    EXPECT_EQ(PrefabOverride::segmentKey(PrefabOverride::keyedSegment("%2E")), "%2E");
    // Without the "@" a segment is not a key, so there is nothing to decode.
    EXPECT_EQ(PrefabOverride::segmentKey("0"), std::nullopt);
    EXPECT_EQ(PrefabOverride::pathSegments(""), std::vector<std::string>{});
    // Splitting keeps the "@" in place, so a caller can still tell keys from positions.
    EXPECT_EQ(PrefabOverride::pathSegments("lights.@key.0"), (std::vector<std::string>{"lights", "@key", "0"}));
    // A string "id" wins over "name". With the number 3 as its id the element falls back to "y",
    // and a value that is no object has no key.
    EXPECT_EQ(PrefabOverride::elementKey(JSONValue(JSONObject({{"id", "x"}, {"name", "y"}}))), "x");
    EXPECT_EQ(PrefabOverride::elementKey(JSONValue(JSONObject({{"id", 3}, {"name", "y"}}))), "y");
    EXPECT_EQ(PrefabOverride::elementKey(JSONValue(3)), std::nullopt);
}

TEST(PrefabInstance, EveryErrorSaysWhatWentWrong) {
    // The small halves show that identifiers are padded with zeros in the messages.
    const AssetReference ref(AssetID(0xab, 0xcd), "main");
    struct Case {
        PrefabError error;
        const char* text;
    };
    const Case cases[] = {
        {PrefabError::notOneRoot(3), "A linked prefab needs exactly one root entity (it has 3)"},
        {PrefabError::noSuchPrefabEntity("0123456789abcdef"), "The prefab has no entity 01234567"},
        {PrefabError::readOnly("crate.gltf"),
         "crate.gltf can't be edited: only .prefab files can (create a prefab from the instance)"},
        {PrefabError::unreadable("bad JSON"), "The prefab doesn't load: bad JSON"},
        {PrefabError::cycle(ref), "The prefab variants form a cycle through asset:00000000000000ab00000000000000cd#main"},
        {PrefabError::missingBase(ref),
         "The variant's base prefab asset:00000000000000ab00000000000000cd#main isn't available"},
        {PrefabError::notAnInstance(), "The entity isn't part of a prefab instance"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_EQ(c.error, c.error);
    }
    // Equality covers the payload as well as the kind: first the same kind with different counts,
    // then different kinds with the same reference.
    EXPECT_NE(PrefabError::notOneRoot(2), PrefabError::notOneRoot(3));
    EXPECT_NE(PrefabError::cycle(ref), PrefabError::missingBase(ref));
}

// A scene holds its instances' entities itself, so an instance that maps
// none places nothing: each such entity is named (by name, else ID, else
// slot) in root order, depth first; a mapped instance is not.
TEST(PrefabInstance, EveryInstanceWithAnEmptyEntityMapIsNamed) {
    World world;
    Entity mapped = spawnNamed(world, "mapped");
    world.ensureID(mapped);
    world.add(PrefabInstance(cratePrefab, {{"00", EntityRef(world.id(mapped))}}), mapped);
    Entity lantern = spawnNamed(world, "Lantern");
    world.add(PrefabInstance(cratePrefab, {}), lantern);
    // Spawned after the lantern but reported before it, because the walk finishes everything below
    // the first root before it moves on to the second.
    Entity inner = spawnNamed(world, "inner", mapped);
    world.add(PrefabInstance(AssetReference(AssetID(9, 9)), {}), inner);
    // With no name to show, the warning falls back to the identifier set on the next line.
    Entity anonymous = world.spawn();
    world.setEntityID(EntityID(1, 2), anonymous);
    world.add(PrefabInstance(cratePrefab, {}), anonymous);

    const std::vector<std::string> warnings = emptyPrefabInstanceWarnings(world);
    // Stops the test on a wrong count, since the checks below index into the list.
    ASSERT_EQ(warnings.size(), 3u) << ::testing::PrintToString(warnings);
    EXPECT_EQ(warnings[0], "PrefabInstance on 'inner': its entity map is empty, so nothing of "
                           "asset:00000000000000090000000000000009 is placed; the scene holds an instance's entities, and "
                           "\"entities\" maps each prefab entity's uid to the scene entity that plays it");
    EXPECT_TRUE(warnings[1].starts_with("PrefabInstance on 'Lantern': its entity map is empty")) << warnings[1];
    EXPECT_TRUE(warnings[2].starts_with("PrefabInstance on '" + EntityID(1, 2).description() + "'")) << warnings[2];
    World none;
    // A world whose entities carry no instance component gives no warnings.
    none.spawn(Name("plain"));
    EXPECT_TRUE(emptyPrefabInstanceWarnings(none).empty());
}
