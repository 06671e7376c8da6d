/*
 * Checks that scenes survive a trip through JSON text, by saving and loading worlds and comparing
 * the resulting text, entity handles, identities and error messages. Input comes from a fixture
 * file, from record lists wrapped by document(), or from a world saved within the test. Loads
 * mostly go through loadQuietly, which hands back the printed notice and, on request, the
 * top-level entities. Tests of refused loads also compare a snapshot of the world from before with
 * one from after. The SceneTest fixture registers the test components first, so that loads can
 * decode them by name.
 */
#include "EngineSceneTests/SceneTestComponents.h"

#include "EngineScene/Files/SceneError.h"
#include "EngineScene/Files/SceneFile.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/UnresolvedComponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

using namespace quarn;
using namespace quarn::test;

namespace {

// Reads in binary mode because the caller compares a save with these bytes exactly. A file that
// can't be opened gives an empty string rather than an error, so callers must check for that
// before relying on the text.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(QUARN_FIXTURES_DIR) + "/Scenes/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

const EntityID rootID = *EntityID::parse("000000000000000000000000000000a1");
const EntityID leafID = *EntityID::parse("000000000000000000000000000000c3");
// No record in the documents built here carries this identity, so a reference to it has to survive
// without an entity to match.
const EntityID outsideID = *EntityID::parse("00000000000000000000000000000fff");

// Takes the records as comma-separated JSON objects and adds the header a load requires. An empty
// argument gives a valid document with an empty entity list.
std::string document(const std::string& entities) {
    return R"({"format": "Quarn.Scene", "version": 2, "entities": [)" + entities + "]}";
}

// Loads with standard output captured; answers what was printed.
std::string loadQuietly(World& world, std::string_view bytes, std::optional<Entity> under = std::nullopt,
                        const EntityIDPolicy& ids = EntityIDPolicy::keepUnique(),
                        std::vector<Entity>* top = nullptr) {
    testing::internal::CaptureStdout();
    std::vector<Entity> made;
    try {
        made = world.load(bytes, under, ids);
    } catch (...) {
        // Ends the capture before passing the error on. GoogleTest allows one stdout capture at a
        // time, so a capture left open would break the next call, and the tests of bad documents
        // call this many times in a row.
        testing::internal::GetCapturedStdout();
        throw;
    }
    // Reached only when the load succeeded; after a failure the caller's vector keeps its old
    // contents.
    if (top) *top = made;
    return testing::internal::GetCapturedStdout();
}

class SceneTest : public ::testing::Test {
protected:
    // Runs before each test, so the same types are registered repeatedly within one process. An
    // unregistered name in a document would be kept as raw JSON instead of becoming a component
    // the tests can get by type.
    void SetUp() override { ComponentRegistry::registerTypes<SceneLink, SceneWeights>(); }
};

} // namespace

TEST_F(SceneTest, SaveLoadSaveIsByteIdentical) {
    // A hierarchy with sibling order, identities, handle and identity
    // references, an unknown component holding a nested "$entity" and 16
    // floats that go on one line.
    std::string text = fixture("hierarchy.scene");
    ASSERT_FALSE(text.empty());
    World world;
    std::vector<Entity> top;
    EXPECT_EQ(loadQuietly(world, text, std::nullopt, EntityIDPolicy::keepUnique(), &top),
              "Scene: unknown components Mystery kept as UnresolvedComponents\n");
    ASSERT_EQ(top.size(), 2u);
    // Compares text rather than entities, so key order, spacing and number formatting count as
    // well as content.
    EXPECT_EQ(world.save(), text);

    std::vector<Entity> kids = world.children(top[0]);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(world.get<Name>(kids[0])->value, "first");
    EXPECT_EQ(world.get<Name>(kids[1])->value, "second");
    // The file names the target by record number; after the load the component holds a live handle
    // of this world.
    EXPECT_EQ(world.get<SceneLink>(top[0])->target, kids[1]);
    EXPECT_EQ(world.id(kids[1]), leafID);
    // The raw component's handle was resolved to the loaded entity.
    const JSONValue mystery = world.get<UnresolvedComponents>(kids[0])->components.at("Mystery");
    EXPECT_EQ(*mystery.member("owner")->asEntity(), top[0]);
    // Transforms are propagated by the time the load returns.
    ASSERT_TRUE(world.get<GlobalTransform>(kids[0]));
    EXPECT_FLOAT_EQ(world.get<GlobalTransform>(kids[0])->position().x, 11);

    World again;
    loadQuietly(again, world.save());
    EXPECT_EQ(again.save(), text);
}

TEST_F(SceneTest, HandlesOutsideTheSavedSetAreWrittenAsNull) {
    World world;
    Entity other = world.spawn();
    world.setEntityID(outsideID, other);
    Entity root = world.spawn(Transform());
    // Points at the same outside entity in two ways, by handle and by identity, so that the save
    // can be seen to treat them differently.
    Entity child = world.spawn(SceneLink{other, EntityRef(outsideID)});
    world.setParent(child, root);
    Entity grandchild = world.spawn(SceneLink{Entity::invalid, {}});
    world.setParent(grandchild, child);

    // The child's own parent is outside a save of its subtree.
    std::string text = world.save(std::vector<Entity>{child});
    JSONValue tree = SceneFile::parse(text);
    const JSONArray& records = *tree.member("entities")->asArray();
    ASSERT_EQ(records.size(), 2u);
    // The member is absent, not null: member() answers nullptr for a key that isn't there. The
    // saved child therefore counts as a top-level record.
    EXPECT_EQ(records[0].member("parent"), nullptr);
    // Parents are written as positions within the saved file. The child is record 0 here, although
    // it isn't the first entity in the world.
    EXPECT_EQ(*records[1].member("parent"), JSONValue(0));
    const JSONValue& link = *records[0].member("components")->member("SceneLink");
    EXPECT_TRUE(link.member("target")->isNull());
    // An identity means the same thing outside the file, so it is written even though its entity
    // isn't saved. A handle can only be written as a record number, and this one has none.
    EXPECT_EQ(*link.member("ref")->member("$ref"), JSONValue(outsideID.description()));
    EXPECT_TRUE(records[1].member("components")->member("SceneLink")->member("target")->isNull());
    EXPECT_EQ(text.back(), '}');
}

TEST_F(SceneTest, SaveOrderWritesEachSubtreeOnceInPreOrder) {
    World world;
    Entity a = world.spawn(), b = world.spawn(), c = world.spawn(), d = world.spawn();
    // Builds a with children b and c, and d under b. Depth first with siblings in order, that
    // gives a, b, d, c.
    world.setParent(b, a);
    world.setParent(c, a);
    world.setParent(d, b);
    Entity stale = world.spawn();
    world.despawn(stale);

    EXPECT_EQ(world.saveOrder(), (std::vector<Entity>{a, b, d, c}));
    // Asking for b adds nothing because a's subtree already covers it, the repeated b is dropped,
    // and so is the dead handle.
    EXPECT_EQ(world.saveOrder(std::vector<Entity>{b, a, b, stale}), (std::vector<Entity>{a, b, d, c}));
    EXPECT_EQ(world.save(std::vector<Entity>{a, b}), world.save(std::vector<Entity>{b, a}));
    // Neither entity is above the other, so both start a subtree and keep the order they were
    // asked for, although d comes before c in the order of the whole world.
    EXPECT_EQ(world.saveOrder(std::vector<Entity>{c, d}), (std::vector<Entity>{c, d}));
    // Goes through a pointer to const, which also proves that saving compiles on a world that
    // can't be modified.
    for (const World* w : {&world}) {
        JSONValue onlyStale = SceneFile::parse(w->save(std::vector<Entity>{stale}));
        EXPECT_TRUE(onlyStale.member("entities")->asArray()->empty());
    }
    World empty;
    // Pins the exact layout: keys in alphabetical order, an empty list on one line and no newline
    // at the end.
    EXPECT_EQ(empty.save(), "{\n  \"entities\" : [],\n  \"format\" : \"Quarn.Scene\",\n  \"version\" : 2\n}");
}

TEST_F(SceneTest, SaveWritesTypedOverRawAndLeavesOutUnserialisedTypes) {
    World world;
    Entity e = world.spawn(Transform(vec3(1, 2, 3)));
    // Gives the entity a raw entry under the name of a component it also has as a real type, next
    // to a raw entry without such a rival.
    world.add(UnresolvedComponents{{{"Transform", JSONValue("stale")}, {"Extra", JSONValue(7)}}}, e);
    // Creates the GlobalTransform. Without this step the check that it is left out of the save
    // would have nothing to leave out.
    world.propagateTransforms(JobSystem::shared());
    ASSERT_TRUE(world.has<GlobalTransform>(e));
    JSONValue tree = SceneFile::parse(world.save());
    const JSONObject& components = *tree.member("entities")->element(0)->member("components")->asObject();
    EXPECT_EQ(components.size(), 2u); // Extra and Transform; no GlobalTransform, no UnresolvedComponents
    EXPECT_EQ(*components.find("Extra"), JSONValue(7));
    // The raw entry was a string, so finding an object shows that the typed component was written
    // in its place.
    EXPECT_TRUE(components.find("Transform")->isObject());
}

namespace {
// Claims the component name the engine's Transform already uses. It can encode and decode itself,
// so the name is the only obstacle to saving it.
struct ImpostorTransform {
    static constexpr std::string_view componentName = "Transform";
    int value = 0;
    void encode(Encoder& encoder) const { encoder.container().encode(value, "value"); }
    static ImpostorTransform decode(Decoder& decoder) { return {decoder.container().decode<int>("value")}; }
};
} // namespace

TEST_F(SceneTest, SavingATypeWhoseNameIsTakenFails) {
    World world;
    // The entity has no engine Transform, so the conflict lies between two types sharing a name,
    // not between two components on one entity.
    world.spawn(ImpostorTransform{1});
    try {
        world.save();
        FAIL() << "saved";
    } catch (const SceneError& error) {
        EXPECT_EQ(error, SceneError::componentNameConflict("Transform"));
        EXPECT_STREQ(error.what(), "Several component types are named 'Transform'; set componentName on one of them");
    }
}

TEST_F(SceneTest, LoadingIntoFreeSlotsUsesThePredictedHandles) {
    World world;
    Entity a = world.spawn(), b = world.spawn(), keep = world.spawn();
    // The order matters: a is freed first and b second, which makes b's slot the first to be
    // reused.
    world.despawn(a);
    world.despawn(b);
    std::vector<Entity> top;
    // Record 0 refers to record 2, which comes later, so its handle must be known before that
    // entity exists. Record 1 refers backwards.
    loadQuietly(world, document(R"({"id": 0, "components": {"SceneLink": {"target": {"$entity": 2}, "ref": null}}},
                                   {"id": 1, "components": {"SceneLink": {"target": {"$entity": 0}, "ref": null}}},
                                   {"id": 2, "components": {}})"),
                std::nullopt, EntityIDPolicy::keepUnique(), &top);
    // The last freed slot comes back first, then a new slot.
    Entity first(b.index, b.generation + 1), second(a.index, a.generation + 1), third(3, 0);
    // Reused slots come back with their generation raised by one, which keeps old handles to a and
    // b dead. The three earlier spawns took slots 0 to 2, so the new slot is 3 with generation 0.
    ASSERT_EQ(top, (std::vector<Entity>{first, second, third}));
    EXPECT_EQ(world.get<SceneLink>(first)->target, third);
    EXPECT_EQ(world.get<SceneLink>(second)->target, first);
    EXPECT_TRUE(world.isAlive(keep));
}

TEST_F(SceneTest, LoadingUnderAParentAppendsTheTopLevelRecords) {
    World world;
    Entity parent = world.spawn(), existing = world.spawn();
    world.setParent(existing, parent);
    std::vector<Entity> top;
    loadQuietly(world, document(R"({"id": 0, "components": {}}, {"id": 1, "parent": 0, "components": {}},
                                   {"id": 2, "components": {}})"),
                parent, EntityIDPolicy::keepUnique(), &top);
    // Records 0 and 2 name no parent and so count as top level; record 1 hangs below record 0 and
    // isn't reported.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(world.children(parent), (std::vector<Entity>{existing, top[0], top[1]}));
    EXPECT_EQ(world.children(top[0]).size(), 1u);
    // Nothing loaded may stay a root, since the top-level records were attached to the given
    // parent.
    EXPECT_EQ(world.roots(), (std::vector<Entity>{parent}));
}

TEST_F(SceneTest, UnknownAndUnserialisedComponentsAreKeptAndNamedOnce) {
    World world;
    std::vector<Entity> top;
    // Zeta appears in both records to test that it is named once. GlobalTransform is a type the
    // engine knows but doesn't serialise, so it is kept raw like an unknown name.
    std::string printed = loadQuietly(world, document(R"(
        {"id": 0, "components": {"Zeta": 1, "Alpha": {"x": 1}, "GlobalTransform": {"matrix": []}}},
        {"id": 1, "components": {"Zeta": 2, "Esc\u001b[2J": true}})"),
                                      std::nullopt, EntityIDPolicy::keepUnique(), &top);
    // Names are sorted, and the escape byte is printed as the four characters \x1b so that a name
    // from a file can't send control sequences to the terminal.
    EXPECT_EQ(printed, "Scene: unknown components Alpha, Esc\\x1b[2J, GlobalTransform, Zeta kept as "
                       "UnresolvedComponents\n");
    EXPECT_EQ(world.get<UnresolvedComponents>(top[0])->components.size(), 3u);
    EXPECT_EQ(world.get<UnresolvedComponents>(top[1])->components.at("Zeta"), JSONValue(2));
    // The propagation pass makes a GlobalTransform only for entities with a Transform.
    EXPECT_FALSE(world.has<GlobalTransform>(top[0]));
    // Counts entities per name, hence 2 for Zeta. The names here hold the original bytes; escaping
    // applies only to the printed notice.
    EXPECT_EQ(world.unresolvedComponentCounts(), (std::map<std::string, int64_t>{
                                                     {"Alpha", 1}, {"Esc\x1b[2J", 1}, {"GlobalTransform", 1}, {"Zeta", 2}}));
}

TEST_F(SceneTest, IdentityPolicies) {
    // Record 0 carries rootID and points at record 1 and at an outside entity
    // by identity; record 1 carries leafID; record 2 has none.
    std::string text = document(R"(
        {"id": 0, "uid": "000000000000000000000000000000a1", "components": {"SceneLink":
            {"target": null, "ref": {"$ref": "000000000000000000000000000000c3"}}}},
        {"id": 1, "uid": "000000000000000000000000000000c3", "components": {"SceneLink":
            {"target": null, "ref": {"$ref": "00000000000000000000000000000fff"}}}},
        {"id": 2, "components": {}})");
    // Dereferences the component and then its identity, so the entity must have a SceneLink whose
    // reference isn't null.
    auto linkRef = [](World& w, Entity e) { return *w.get<SceneLink>(e)->ref.id; };

    {
        SCOPED_TRACE("keepUnique, twice");
        World world;
        world.setAssignsEntityIDs(true);
        std::vector<Entity> first, second;
        loadQuietly(world, text, std::nullopt, EntityIDPolicy::keepUnique(), &first);
        EXPECT_EQ(world.id(first[0]), rootID);
        EXPECT_EQ(world.id(first[1]), leafID);
        EXPECT_TRUE(world.id(first[2])); // assigned: the world gives every entity one
        EXPECT_EQ(linkRef(world, first[0]), leafID);
        // Both identities are now taken by the first load, so this one has to give its entities
        // new ones.
        loadQuietly(world, text, std::nullopt, EntityIDPolicy::keepUnique(), &second);
        EXPECT_NE(world.id(second[0]), rootID);
        EXPECT_NE(world.id(second[1]), leafID);
        // References inside the document follow the renaming: the second copy's record 0 points at
        // its own record 1, not at the first copy's.
        EXPECT_EQ(linkRef(world, second[0]), *world.id(second[1]));
        EXPECT_EQ(linkRef(world, second[1]), outsideID);
        EXPECT_EQ(world.id(first[0]), rootID);
    }
    {
        SCOPED_TRACE("regenerate without assigned identities");
        World world;
        std::vector<Entity> top;
        // The world is empty and nothing clashes, yet the identities from the file are still
        // replaced.
        loadQuietly(world, text, std::nullopt, EntityIDPolicy::regenerate(), &top);
        ASSERT_TRUE(world.id(top[0]) && world.id(top[1]));
        EXPECT_NE(*world.id(top[0]), rootID);
        EXPECT_NE(*world.id(top[1]), leafID);
        // Record 2 had no identity to replace, and this world doesn't assign them by itself.
        EXPECT_FALSE(world.id(top[2]));
        EXPECT_EQ(linkRef(world, top[0]), *world.id(top[1]));
    }
    {
        SCOPED_TRACE("mapping with a miss");
        World world;
        const EntityID mapped = *EntityID::parse("0000000000000000000000000000beef");
        std::vector<Entity> top;
        loadQuietly(world, text, std::nullopt, EntityIDPolicy::mapping({{leafID, mapped}}), &top);
        EXPECT_EQ(world.id(top[1]), mapped);
        ASSERT_TRUE(world.id(top[0]));
        EXPECT_NE(*world.id(top[0]), rootID); // not in the map: a fresh identity
        // The reference goes through the same map as the record it names, so the link between
        // records 0 and 1 holds.
        EXPECT_EQ(linkRef(world, top[0]), mapped);
        EXPECT_FALSE(world.id(top[2]));
    }
}

TEST_F(SceneTest, BadDocumentsFailWithTheWorldUnchanged) {
    const std::string fine = R"({"id": 0, "components": {}})";
    struct Case {
        std::string bytes;
        std::string message;
    };
    // Pairs each document with its full message, including the path to the faulty value. The large
    // numbers mark a boundary: 2147483647 is refused as an id in itself, while 2147483646 is a
    // valid id that merely has no record in the file.
    const Case cases[] = {
        {"{}", "Not a scene file"},
        {R"({"format": 5, "version": 2, "entities": []})", "Not a scene file"},
        {R"({"format": "Quarn.Prefab", "version": 2, "entities": []})", "Not a scene file"},
        {R"({"format": "Quarn.Scene", "version": 3, "entities": []})",
         "Scene file version 3 is newer than this engine supports (2)"},
        {R"({"format": "Quarn.Scene", "entities": []})", "missing field 'version'"},
        {R"({"format": "Quarn.Scene", "version": 2})", "missing field 'entities'"},
        {R"({"x": {"$ref": "00000000000000000000000000000001"}})", "missing field 'entities'"},
        {document(fine + R"(, {"id": 2, "components": {}})"),
         "Entity 1: ids must count up from 0 and parents must come before their children at 'entities'"},
        {document(R"({"id": 0, "parent": 0, "components": {}})"),
         "Entity 0: ids must count up from 0 and parents must come before their children at 'entities'"},
        {document(fine + R"(, {"id": 1, "parent": -1, "components": {}})"),
         "Entity 1: ids must count up from 0 and parents must come before their children at 'entities'"},
        {document(R"({"id": 0})"), "missing field 'components' at 'entities.0'"},
        {document(R"({"id": 0, "uid": "xyz", "components": {}})"), "Bad entity id 'xyz' at 'entities.0.uid'"},
        {document(R"({"id": 0, "components": {"SceneLink": {"target": {"$entity": -1}, "ref": null}}})"),
         "Bad entity id -1 at 'entities.0.components.SceneLink.target.$entity'"},
        {document(R"({"id": 0, "components": {"Raw": [{"$entity": 2147483647}]}})"),
         "Bad entity id 2147483647 at 'entities.0.components.Raw.0.$entity'"},
        {document(R"({"id": 0, "components": {"Raw": {"$entity": 2147483646}}})"),
         "Reference to entity 2147483646, which isn't in the file"},
        {document(fine + R"(, {"id": 1, "components": {"SceneLink": {"target": {"$entity": 2}, "ref": null}}})"),
         "Reference to entity 2, which isn't in the file"},
        {document(R"({"id": 0, "components": {"Transform": {"position": "up"}}})"),
         "expected a JSON array at 'entities.0.components.Transform.position'"},
        {"[]", "expected a JSON object"},
        {"scene", "JSON at byte 0: expected a value"},
    };
    World world;
    Entity kept = world.spawn(Transform(vec3(1)));
    // Leaves a freed slot behind, so that the failing loads run against a world with a slot to
    // reuse and not only a fresh one.
    world.despawn(world.spawn());
    const std::string before = worldState(world);
    // The same world serves all the cases, so a trace left by one failed load would also show up
    // in the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        try {
            loadQuietly(world, c.bytes);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& error) {
            // The failures come from parsing, decoding and scene checks; describe() turns each
            // into text, so one comparison serves them all.
            EXPECT_EQ(World::describe(error), c.message);
        }
        EXPECT_EQ(worldState(world), before);
    }

    Entity gone = world.spawn();
    world.despawn(gone);
    // Takes a new snapshot because the spawn and despawn just above may have changed the state
    // since the earlier one.
    const std::string withParent = worldState(world);
    // The inner catch inspects the error and throws it again, so that the outer macro can confirm
    // that a SceneError left the load.
    EXPECT_THROW(
        {
            try {
                world.load(document(fine), gone);
            } catch (const SceneError& error) {
                EXPECT_EQ(error, SceneError::staleParent());
                EXPECT_STREQ(error.what(), "The parent entity is not alive");
                throw;
            }
        },
        SceneError);
    EXPECT_EQ(worldState(world), withParent);
    EXPECT_TRUE(world.isAlive(kept));
}

TEST_F(SceneTest, ScenesNestedDeeperThan256LevelsAreRefused) {
    // The document, its entity list, the entity and its components are four
    // levels; an unknown component nests objects for the rest.
    auto nestedTo = [](size_t levels) {
        // Needs levels to be at least 4. For 256 the loop adds 252 objects, which with the four
        // outer levels makes exactly 256; the same number of closing braces follows the innermost
        // value.
        std::string raw;
        for (size_t i = 4; i < levels; ++i) raw += R"({"k":)";
        raw += "1" + std::string(levels - 4, '}');
        return document(R"({"id": 0, "components": {"Raw": )" + raw + "}}");
    };
    World world;
    std::vector<Entity> top;
    loadQuietly(world, nestedTo(256), std::nullopt, EntityIDPolicy::keepUnique(), &top);
    EXPECT_EQ(top.size(), 1u);
    const std::string tooDeep = nestedTo(257);
    const std::string before = worldState(world);
    try {
        loadQuietly(world, tooDeep);
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& error) {
        // The last match is the innermost object, the one at level 257. The parser is expected to
        // stop at its opening brace, so the position is computed from the text instead of being
        // written out.
        EXPECT_EQ(World::describe(error),
                  "JSON at byte " + std::to_string(tooDeep.rfind(R"({"k":1)")) + ": nesting too deep");
    }
    EXPECT_EQ(worldState(world), before);
}

TEST_F(SceneTest, FormerTagAndOlderVersionsRead) {
    // Only versions above 2 are refused, so 1 and even -4 load. The additional top-level member in
    // the document is ignored.
    for (const char* header : {R"("format": "Velkor.Scene", "version": 2)", R"("format": "Quarn.Scene", "version": 1)",
                               R"("format": "Quarn.Scene", "version": -4)"}) {
        SCOPED_TRACE(header);
        World world;
        std::vector<Entity> top;
        loadQuietly(world, std::string("{") + header + R"(, "entities": [{"id": 0, "components": {}}], "extra": 1})",
                    std::nullopt, EntityIDPolicy::keepUnique(), &top);
        EXPECT_EQ(top.size(), 1u);
    }
}

TEST_F(SceneTest, EmptyDocumentAddsNothing) {
    World world;
    world.spawn(Transform());
    // Starts with an entry so that the check for an empty list proves the result was replaced.
    std::vector<Entity> top{Entity::invalid};
    EXPECT_EQ(loadQuietly(world, document(""), std::nullopt, EntityIDPolicy::keepUnique(), &top), "");
    EXPECT_TRUE(top.empty());
    EXPECT_EQ(world.entityCount(), 1);
}

TEST_F(SceneTest, LoadInsideAQueryStopsTheProgram) {
    World world;
    world.spawn(Transform());
    // GoogleTest runs the statement in a child process, so the crash doesn't end the test run.
    EXPECT_DEATH(world.query<Transform>([&](Entity, const Transform&) { world.load(document("")); }), "");
}

namespace {
// Knows a single pair, slot 4 generation 1 and leafID, in both directions. A miss is an empty
// optional one way and the invalid handle the other.
struct TableMapping : EntityIDMapping {
    std::optional<EntityID> id(Entity entity) const override {
        if (entity == Entity(4, 1)) return leafID;
        return std::nullopt;
    }
    Entity entity(const EntityID& id) const override { return id == leafID ? Entity(4, 1) : Entity::invalid; }
};
} // namespace

TEST(SceneEntityCodingTest, HandlesFollowTheContextTheyFind) {
    auto mapping = std::make_shared<const TableMapping>();
    CodingUserInfo net{{std::string(CodingUserInfoKey::netEntities), std::shared_ptr<const EntityIDMapping>(mapping)}};
    SceneLink link{Entity(4, 1), {}};
    JSONValue tree = JSONValue::encoding(link, net);
    // With the mapping present, the handle is written as an identity string instead of slot
    // numbers, which mean nothing in another world.
    EXPECT_EQ(*tree.member("target"), JSONValue(JSONObject{{"$entity", leafID.description()}}));
    EXPECT_EQ(tree.decode<SceneLink>(net).target, Entity(4, 1));
    // The mapping has no identity for this handle, so it is written as null rather than as a slot
    // number.
    EXPECT_TRUE(JSONValue::encoding(SceneLink{Entity(5, 0), {}}, net).member("target")->isNull());
    JSONValue bad = JSONObject{{"target", JSONObject{{"$entity", "zz"}}}, {"ref", nullptr}};
    try {
        bad.decode<SceneLink>(net);
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(World::describe(error), "Bad entity id 'zz' at 'target.$entity'");
    }

    // Without a context: the slot index and generation.
    JSONValue plain = JSONValue::encoding(link);
    EXPECT_EQ(AssetJSON::canonical(plain), R"({"ref":null,"target":{"$entity":[4,1]}})");
    EXPECT_EQ(plain.decode<SceneLink>(), link);
    JSONValue null = JSONObject{{"target", nullptr}, {"ref", nullptr}};
    // A null target must decode to the invalid handle whether or not a mapping is given.
    for (const CodingUserInfo& info : {CodingUserInfo{}, net})
        EXPECT_EQ(null.decode<SceneLink>(info).target, Entity::invalid);
}

TEST_F(SceneTest, NonFiniteFloatsAndLongArraysRoundTrip) {
    const float inf = std::numeric_limits<float>::infinity();
    World world;
    // One more than the 16 numbers that still go on one line, so the list has to be split. The
    // first three entries are then replaced by values JSON has no number for.
    std::vector<float> values(17, 0.5f);
    values[0] = inf;
    values[1] = -inf;
    values[2] = std::numeric_limits<float>::quiet_NaN();
    world.spawn(SceneWeights{values});
    std::string text = world.save();
    EXPECT_NE(text.find("\"values\" : [\n"), std::string::npos); // 17 numbers: one per line
    EXPECT_NE(text.find("\"inf\",\n"), std::string::npos);
    EXPECT_NE(text.find("\"-inf\",\n"), std::string::npos);
    EXPECT_NE(text.find("\"nan\",\n"), std::string::npos);

    World again;
    std::vector<Entity> top;
    loadQuietly(again, text, std::nullopt, EntityIDPolicy::keepUnique(), &top);
    std::vector<float> read = again.get<SceneWeights>(top[0])->values;
    ASSERT_EQ(read.size(), 17u);
    EXPECT_EQ(read[0], inf);
    EXPECT_EQ(read[1], -inf);
    // NaN is unequal to itself, so it can't be checked with EXPECT_EQ like the infinities.
    EXPECT_TRUE(std::isnan(read[2]));
    // Comparing the text also covers the NaN, which a comparison of the float vectors would report
    // as different.
    EXPECT_EQ(again.save(), text);
}
