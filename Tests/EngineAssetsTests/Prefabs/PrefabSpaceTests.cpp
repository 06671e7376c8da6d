/*
 * Checks how component JSON is carried between worlds by way of prefab-local IDs. Normalizing
 * rewrites entity handles and $ref objects that point at members as $prefabEntity and $prefabRef;
 * denormalizing turns those back into handles and references of the target world. A template space
 * uses an entity's own identifier as its local ID, while an instance space goes through the entity
 * map of a PrefabInstance or a map handed in. Further tests cover the order and lookups of
 * PrefabTemplate and values nested too deeply for recursion.
 */
#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineSceneTests/SceneTestComponents.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

// With entity references off, an object such as {"$entity": [1, 0]} stays a plain object instead
// of becoming an entity value, which the raw JSON test relies on.
JSONValue spaceJSON(std::string_view text) { return JSONValueParser::parse(text, {.entityReferences = false}); }

JSONValue oneKey(std::string_view key, JSONValue value) {
    JSONObject object;
    object.set(key, std::move(value));
    return JSONValue(std::move(object));
}

Entity spaceChild(World& world, const char* name, Entity parent) {
    Entity e = world.spawn(Name(name));
    world.setParent(e, parent);
    return e;
}

} // namespace

TEST(PrefabSpace, NormalizingTurnsMemberReferencesIntoLocalIDsAndKeepsTheRest) {
    World world;
    Entity member = world.spawn();
    ASSERT_TRUE(world.setEntityID(EntityID(1, 1), member));
    Entity stranger = world.spawnEntity(); // no identifier
    Entity dead = world.spawn();
    world.despawn(dead);
    // The slot index is equal and only the generation differs, so a lookup by index alone would
    // take the dead handle for this live entity. The dead handle has to normalize to null instead.
    Entity reused = world.spawn(); // the dead handle's slot, a newer generation
    ASSERT_EQ(reused.index, dead.index);
    const std::string memberID = EntityID(1, 1).description();
    const std::string foreignID = EntityID(9, 9).description();

    PrefabSpace space = PrefabSpace::templateSpace(world);
    // A $ref object counts as a reference only when $ref is its sole key. With a second key it is
    // ordinary data: its $ref text stays, but the walk still goes into the values, so the handle
    // under "other" is translated.
    JSONObject twoKeys;
    twoKeys.set("$ref", JSONValue(memberID));
    twoKeys.set("other", JSONValue(member));
    JSONObject twoKeysNormalized;
    twoKeysNormalized.set("$ref", JSONValue(memberID));
    twoKeysNormalized.set("other", oneKey("$prefabEntity", JSONValue(memberID)));
    struct Case {
        const char* what;
        JSONValue in;
        JSONValue out;
    };
    const Case cases[] = {
        {"member handle", JSONValue(member), oneKey("$prefabEntity", JSONValue(memberID))},
        {"dead handle whose slot was reused", JSONValue(dead), JSONValue()},
        {"handle without an identifier", JSONValue(stranger), JSONValue(stranger)},
        {"member $ref", oneKey("$ref", JSONValue(memberID)), oneKey("$prefabRef", JSONValue(memberID))},
        {"foreign $ref", oneKey("$ref", JSONValue(foreignID)), oneKey("$ref", JSONValue(foreignID))},
        {"$ref that is no identifier", oneKey("$ref", JSONValue("12")), oneKey("$ref", JSONValue("12"))},
        {"$ref with a second key", JSONValue(twoKeys), JSONValue(twoKeysNormalized)},
        {"arrays element by element", JSONValue(JSONArray{JSONValue(member), JSONValue(3)}),
         JSONValue(JSONArray{oneKey("$prefabEntity", JSONValue(memberID)), JSONValue(3)})},
    };
    // A handle without an identifier has no local ID to be written as, so it is kept rather than
    // dropped. Only a handle whose entity is dead becomes null.
    for (const Case& c : cases) EXPECT_EQ(space.normalized(c.in), c.out) << c.what;

    // In an instance space the handle of an entity outside the component's map stays.
    PrefabInstance link(AssetReference(AssetID(1, 2)), {{"m", EntityRef(EntityID(1, 1))}});
    // The link maps local ID "m" to identifier (1, 1), so the member is written as "m" here, where
    // the template space wrote the identifier itself.
    PrefabSpace instance = PrefabSpace::instanceSpace(world, link);
    EXPECT_EQ(instance.normalized(JSONValue(member)), oneKey("$prefabEntity", JSONValue("m")));
    // This entity is alive and has an identifier, but no entry of the link names it, so it counts
    // as outside the instance.
    EXPECT_EQ(instance.normalized(JSONValue(reused)), JSONValue(reused));
}

TEST(PrefabSpace, DenormalizingResolvesLocalIDsInEachKindOfSpace) {
    World world;
    Entity live = world.spawn();
    ASSERT_TRUE(world.setEntityID(EntityID(2, 2), live));
    Entity gone = world.spawn();
    ASSERT_TRUE(world.setEntityID(EntityID(3, 3), gone));
    world.despawn(gone);
    const std::string liveID = EntityID(2, 2).description();
    const std::string goneID = EntityID(3, 3).description();
    const std::string danglingID = EntityID(4, 4).description();

    PrefabInstance link(AssetReference(AssetID(1, 2)), {{"live", EntityRef(EntityID(2, 2))},
                                                        {"gone", EntityRef(EntityID(3, 3))},
                                                        {"dangling", EntityRef(EntityID(4, 4))},
                                                        {"empty", EntityRef::none}});
    // The four entries of the link cover a live entity, a despawned one, an identifier no entity
    // ever had, and an empty reference.
    PrefabSpace instance = PrefabSpace::instanceSpace(world, link);
    PrefabSpace templated = PrefabSpace::templateSpace(world);
    struct Case {
        const char* what;
        const PrefabSpace* space;
        JSONValue in;
        JSONValue out;
    };
    // The two kinds of local reference differ in what they need. $prefabEntity becomes a handle,
    // so its entity must be alive, and "gone" gives null. $prefabRef becomes an identifier, so in
    // an instance space it needs only a non-empty map entry, and "gone" and "dangling" still give
    // a $ref. A template space has no map to consult, so there both kinds give null when the world
    // has no entity with that identifier.
    const Case cases[] = {
        {"entity of a live member", &instance, oneKey("$prefabEntity", JSONValue("live")), JSONValue(live)},
        {"entity of a despawned member", &instance, oneKey("$prefabEntity", JSONValue("gone")), JSONValue()},
        {"a dangling reference is allowed", &instance, oneKey("$prefabRef", JSONValue("dangling")),
         oneKey("$ref", JSONValue(danglingID))},
        {"reference of a despawned member", &instance, oneKey("$prefabRef", JSONValue("gone")),
         oneKey("$ref", JSONValue(goneID))},
        {"missing entry", &instance, oneKey("$prefabRef", JSONValue("nope")), JSONValue()},
        {"empty reference", &instance, oneKey("$prefabRef", JSONValue("empty")), JSONValue()},
        {"not a string", &instance, oneKey("$prefabEntity", JSONValue(5)), oneKey("$prefabEntity", JSONValue(5))},
        {"handles stay", &instance, JSONValue(live), JSONValue(live)},
        {"template: member", &templated, oneKey("$prefabRef", JSONValue(liveID)), oneKey("$ref", JSONValue(liveID))},
        {"template: no such entity", &templated, oneKey("$prefabRef", JSONValue(danglingID)), JSONValue()},
        {"template: no such entity for a handle", &templated, oneKey("$prefabEntity", JSONValue(goneID)),
         JSONValue()},
    };
    for (const Case& c : cases) EXPECT_EQ(c.space->denormalized(c.in), c.out) << c.what;
}

TEST(PrefabSpace, ReferencesBetweenMembersFollowFromTemplateToInstance) {
    ComponentRegistry::registerTypes<test::SceneLink>();
    World prefab;
    Entity root = prefab.spawn(Name("Root"));
    Entity target = spaceChild(prefab, "Target", root);
    ASSERT_TRUE(prefab.setEntityID(EntityID(1, 0), root));
    ASSERT_TRUE(prefab.setEntityID(EntityID(2, 0), target));
    Entity outsider = prefab.spawnEntity();
    // One field holds a handle to a member and the other a reference to an identifier outside the
    // prefab, so a single component exercises both paths.
    prefab.add(test::SceneLink{target, EntityRef(EntityID(7, 7))}, root);

    World scene;
    Entity a = scene.spawn(), b = scene.spawn();
    ASSERT_TRUE(scene.setEntityID(EntityID(10, 0), a));
    ASSERT_TRUE(scene.setEntityID(EntityID(20, 0), b));
    // The keys are the identifiers the members have in the prefab world, which are the local IDs
    // its template space writes. Prefab (1, 0) leads to a and (2, 0) to b.
    PrefabSpace instance = PrefabSpace::entitySpace(scene, {{EntityID(1, 0).description(), a},
                                                            {EntityID(2, 0).description(), b}});

    // Template JSON goes out through the prefab's space and comes in through the instance's. The
    // handle to target becomes $prefabEntity with the text of (2, 0), which the map turns into b.
    // The reference to (7, 7) matches no member and passes through both steps unchanged.
    JSONValue normal = PrefabSpace::templateSpace(prefab).normalized(World::encodeComponent(*prefab.component("SceneLink", root)));
    auto moved = World::decodeComponent(*ComponentRegistry::type("SceneLink"), instance.denormalized(normal));
    EXPECT_EQ(*moved.as<test::SceneLink>(), (test::SceneLink{b, EntityRef(EntityID(7, 7))}));

    // A reference to an instance member, and one leaving the prefab.
    prefab.add(test::SceneLink{target, EntityRef(EntityID(2, 0))}, root);
    normal = PrefabSpace::templateSpace(prefab).normalized(World::encodeComponent(*prefab.component("SceneLink", root)));
    moved = World::decodeComponent(*ComponentRegistry::type("SceneLink"), instance.denormalized(normal));
    // The reference (2, 0) was written as $prefabRef, looked up as b, and came out as b's
    // identifier in the scene, (20, 0).
    EXPECT_EQ(moved.as<test::SceneLink>()->ref, EntityRef(EntityID(20, 0)));
    EXPECT_EQ(PrefabSpace::templateSpace(prefab).normalized(JSONValue(outsider)), JSONValue(outsider));
}

TEST(PrefabSpace, ReferenceObjectsAndRawJSON) {
    struct Reference {
        const char* json;
        bool isReference;
    };
    const Reference references[] = {
        {R"({"$ref": null})", true},         {R"({"$prefabEntity": 5})", true}, {R"({"$prefabRef": "x"})", true},
        {"{}", false},                       {R"({"$ref": "a", "b": 1})", false}, {R"({"ref": "a"})", false},
        {R"(["$ref"])", false},
    };
    // The test is on the shape alone: an object whose only key is one of the three reference keys.
    // The value isn't looked at, so null and 5 pass, while a second key or a missing dollar sign
    // fails.
    for (const Reference& r : references) EXPECT_EQ(PrefabSpace::isReference(spaceJSON(r.json)), r.isReference) << r.json;

    struct Raw {
        const char* json;
        JSONValue::Kind kind;
    };
    const Raw raws[] = {{"null", JSONValue::Kind::null},  {"true", JSONValue::Kind::bool_},
                        {"3", JSONValue::Kind::int_},     {"3.5", JSONValue::Kind::double_},
                        {"\"s\"", JSONValue::Kind::string}, {"[]", JSONValue::Kind::array},
                        {"{}", JSONValue::Kind::object},  {R"({"$entity": [1, 0]})", JSONValue::Kind::object}};
    for (const Raw& r : raws) {
        JSONValue tree = spaceJSON(r.json);
        // Raw JSON can come from an already parsed tree or straight from text, and both routes
        // must keep the kind, including int apart from double and an $entity object as an object.
        EXPECT_EQ(tree.decode<PrefabRawJSON>().value.kind(), r.kind) << r.json;
        EXPECT_EQ(PrefabRawJSON::read(r.json).value.kind(), r.kind) << r.json;
    }
    EXPECT_EQ(spaceJSON(R"({"a": [1, {"$ref": "x"}]})").decode<PrefabRawJSON>().value,
              spaceJSON(R"({"a": [1, {"$ref": "x"}]})"));
}

TEST(PrefabTemplate, SubtreeOrderLocalIDsAndData) {
    auto world = std::make_shared<World>();
    Entity root = world->spawn(Name("root"));
    Entity a = spaceChild(*world, "A", root);
    Entity a1 = spaceChild(*world, "A1", a);
    Entity b = spaceChild(*world, "B", root);
    // Parents come before their children, and a child's whole subtree comes before its next
    // sibling: A1 precedes B.
    EXPECT_EQ(subtreeOrder(*world, root), (std::vector<Entity>{root, a, a1, b}));
    // This entity has no identifier. It still takes a place in the template's order, but it has no
    // local ID.
    Entity bare = world->spawnEntity();
    world->setParent(bare, b);
    ASSERT_TRUE(world->setEntityID(EntityID(0xab, 0xcd), a1));

    // Saved ahead of make so that the template's data can be compared with what the world itself
    // writes for the same root.
    std::string saved = world->save(std::vector<Entity>{root});
    std::shared_ptr<const PrefabTemplate> made = PrefabTemplate::make(world, root, {AssetID(1, 1)});
    EXPECT_EQ(made->order(), (std::vector<Entity>{root, a, a1, b, bare}));
    EXPECT_EQ(made->data(), saved);
    EXPECT_EQ(made->nestedPrefabs(), (std::set<AssetID>{AssetID(1, 1)}));
    // A local ID is the identifier as two halves of sixteen hex digits, padded with zeros: 0xab
    // and 0xcd here.
    EXPECT_EQ(made->localID(a1), "00000000000000ab00000000000000cd");
    EXPECT_EQ(made->localID(bare), std::nullopt);
    EXPECT_EQ(made->entity("00000000000000ab00000000000000cd"), a1);
    EXPECT_EQ(made->entity("00000000000000ab00000000000000ce"), std::nullopt);
    // Text that doesn't parse as an identifier is answered like an unknown one, with no entity and
    // no error.
    EXPECT_EQ(made->entity("not an id"), std::nullopt);
    EXPECT_EQ(subtreeOrder(*world, Entity{999, 0}), std::vector<Entity>{});
}

TEST(PrefabSpace, DeepValuesAreTranslatedWithoutACallPerLevel) {
    World world;
    Entity member = world.spawn();
    ASSERT_TRUE(world.setEntityID(EntityID(1, 1), member));
    const std::string memberID = EntityID(1, 1).description();
    // A hundred thousand arrays around a reference, as a component's JSON
    // read from a file or built in code may hold.
    auto chain = [](JSONValue leaf) {
        // Each pass moves the value built so far into a new one-element array, so wrapping costs
        // the same at every depth; copying would repeat the whole chain each time.
        for (int i = 0; i < 100'000; ++i) {
            JSONArray level;
            level.push_back(std::move(leaf));
            leaf = JSONValue(std::move(level));
        }
        return leaf;
    };
    PrefabSpace space = PrefabSpace::templateSpace(world);
    JSONValue normal = space.normalized(chain(JSONValue(member)));
    // The expected value is just as deep, so comparing and destroying such values must also manage
    // without a call per level.
    EXPECT_EQ(normal, chain(oneKey("$prefabEntity", JSONValue(memberID))));
    EXPECT_EQ(space.denormalized(normal), chain(JSONValue(member)));
    EXPECT_EQ(space.normalized(chain(oneKey("$ref", JSONValue(memberID)))),
              chain(oneKey("$prefabRef", JSONValue(memberID))));
}
