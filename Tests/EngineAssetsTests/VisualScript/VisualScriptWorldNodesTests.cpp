/*
 * Drives the nodes that spawn, destroy, find, tag and reparent entities through small graphs, then
 * checks script variables, the world or the error log. Graph texts come from oneNode, or from fed
 * when a value must arrive over a wire. start gives back an entity whose graph has already run,
 * while prepare leaves it waiting, so a test can add components, tags or a parent before
 * runtime->update() fires the start event. Prefab references resolve through the asset database of
 * a temporary project that belongs to the fixture.
 */
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssetsTests/VisualScript/VisualScriptWorldSupport.h"
#include "EngineScene/World/Tags.h"

#include <gtest/gtest.h>

#include <functional>

namespace quarn::scripttest {

namespace {

class WorldNodes : public WorldScript {
protected:
    void SetUp() override {
        WorldScript::SetUp();
        // Reads project.db at each call and hands out a raw pointer; the shared pointer in project
        // keeps ownership. A test may replace this function to change what the nodes see.
        host->assets = [this] { return project.db.get(); };
    }

    /// The names of the entity's children, in order.
    std::vector<std::string> childNames(Entity entity) {
        std::vector<std::string> names;
        // A child without a Name shows up as "?", so it still takes its place in the list instead
        // of shifting the others.
        for (Entity child : world.children(entity)) names.push_back(world.get<Name>(child).value_or(Name("?")).value);
        return names;
    }
    // Works only for graphs that list "entity" among their outputs, since that is what creates the
    // variable read here.
    Entity spawned(Entity self) { return variable(self, "entity").asEntity(); }

    // GoogleTest builds a new fixture for each test, so each one starts with its own project
    // folder and database.
    ScriptProject project;
};

} // namespace

// A prefab can be named by path with or without the Assets folder, or by "asset:" plus its
// identifier and a "#prefab" suffix. The spawned root takes its name from the file, and the
// prefab's own top entity, Lid, hangs below it with Hinge as its child.
TEST_F(WorldNodes, SpawnsEntitiesAndPrefabsByEveryKindOfReference) {
    const std::string crate = "asset:" + project.id("Props/crate.prefab").description();
    struct Case {
        std::string inputs;
        std::string name;
        vec3 position;
        std::vector<std::string> children;
    };
    const std::vector<Case> cases = {
        {R"({"prefab": "Assets/Props/crate.prefab", "position": [0, 0, 5]})", "crate", {0, 0, 5}, {"Lid"}},
        {R"({"prefab": "Props/crate.prefab"})", "crate", {}, {"Lid"}},
        {R"({"prefab": ")" + crate + R"(#prefab", "rotation": [0, 90, 0]})", "crate", {}, {"Lid"}},
        {R"({"prefab": "Props/crate_red.prefab"})", "crate_red", {}, {"Lid"}},
    };
    for (const Case& c : cases) {
        Entity self = start(oneNode("world.spawnPrefab", c.inputs, {"entity"}));
        const Entity root = spawned(self);
        // Must be an ASSERT: the lines below dereference the root's Name and Transform, which a
        // failed spawn wouldn't have.
        ASSERT_TRUE(world.isAlive(root)) << c.inputs << " " << lastError();
        EXPECT_EQ(world.get<Name>(root)->value, c.name) << c.inputs;
        EXPECT_EQ(world.get<Transform>(root)->position, c.position) << c.inputs;
        EXPECT_EQ(world.parent(root), std::nullopt);
        EXPECT_EQ(childNames(root), c.children) << c.inputs;
        // Guards the [0] on the next line against an empty list.
        ASSERT_EQ(world.children(root).size(), 1u);
        EXPECT_EQ(childNames(world.children(root)[0]), std::vector<std::string>{"Hinge"}) << c.inputs;
    }

    // The variant's entities are loaded with identifiers of their own, not
    // the template's.
    std::shared_ptr<const ImportedAsset> held;
    // The lookup returns a raw pointer and takes held alongside it, so held is kept in scope for
    // as long as variant is used.
    const PrefabAsset* variant = assetPrefab(*project.db, project.id("Props/crate_red.prefab"), held);
    ASSERT_NE(variant, nullptr);
    std::shared_ptr<const PrefabTemplate> built = prefabTemplate(*variant, prefabLookup(*project.db));
    // The template's root is the Lid entity, not the extra root named after the file. That is why
    // its identifier is compared below with the first child of the spawned root.
    const std::optional<std::string> templateID = built->localID(built->root());
    ASSERT_TRUE(templateID);
    Entity self = start(oneNode("world.spawnPrefab", R"({"prefab": "Props/crate_red.prefab"})", {"entity"}));
    const Entity lid = world.children(spawned(self)).at(0);
    ASSERT_TRUE(world.id(lid));
    EXPECT_NE(world.id(lid)->description(), *templateID);

    // With no inputs the new entity is called "Entity" and has a default Transform. An explicit
    // empty name, as in the next graph, is kept and not replaced by that default.
    Entity plain = start(oneNode("world.spawn", "{}", {"entity"}));
    EXPECT_EQ(world.get<Name>(spawned(plain))->value, "Entity");
    EXPECT_EQ(world.get<Transform>(spawned(plain)), Transform());
    Entity named = start(oneNode("world.spawn", R"({"name": "", "position": [1, 2, 3]})", {"entity"}));
    EXPECT_EQ(world.get<Name>(spawned(named))->value, "");
    EXPECT_EQ(world.get<Transform>(spawned(named))->position, vec3(1, 2, 3));
}

// An existing asset of another kind, a missing file, an empty text and a path that climbs out of
// the project all give the same message, quoting the reference as written.
TEST_F(WorldNodes, PrefabReferencesThatNameNoPrefabFailAndSpawnNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Textures/wood.png", "'Textures/wood.png' isn't a prefab, model or effect"},
        {"Props/missing.prefab", "'Props/missing.prefab' isn't a prefab, model or effect"},
        {"", "'' isn't a prefab, model or effect"},
        {"../../etc/passwd", "'../../etc/passwd' isn't a prefab, model or effect"},
    };
    for (const auto& [reference, message] : cases) {
        // The script's own entity carries no Name, so starting the graph leaves this count alone,
        // while a spawned prefab would raise it.
        const int64_t before = world.count<Name>();
        start(oneNode("world.spawnPrefab", R"({"prefab": ")" + reference + R"("})", {"entity"}));
        EXPECT_EQ(world.count<Name>(), before) << reference;
        // "node n" is the id oneNode gives to the node under test, so this also checks that the
        // error points at the right node.
        EXPECT_NE(lastError().find("node n: " + message), std::string::npos) << lastError();
    }
    // With a null database the node has to report the lack of one, a different message from that
    // of a reference which names no prefab.
    host->assets = [] { return static_cast<AssetDatabase*>(nullptr); };
    start(oneNode("world.spawnPrefab", R"({"prefab": "Props/crate.prefab"})", {"entity"}));
    EXPECT_NE(lastError().find("no asset database to load 'Props/crate.prefab' from"), std::string::npos);
}

TEST_F(WorldNodes, DestroyNowLaterAndOfSelf) {
    // Now, wired, with its children.
    Entity parent = world.spawn(Name("Crate"));
    Entity child = world.spawn(Name("Lid"));
    world.setParent(child, parent);
    // A negative delay destroys at once. The find node feeds the entity pin by a value link only
    // and has no execution link of its own.
    start(oneNode("world.destroy", R"({"delay": -1})", {}, false, "{}", "event.start",
                  R"(, {"id": "f", "type": "world.findByName", "inputs": {"name": "Crate"}})",
                  R"(, {"from": "f.entity", "to": "n.entity"})"));
    EXPECT_FALSE(world.isAlive(parent));
    EXPECT_FALSE(world.isAlive(child));

    // Later, of self: the countdown is added, then the runtime's pass ends it.
    Entity self = start(oneNode("world.destroy", R"({"delay": 0.5})", {}));
    ASSERT_TRUE(world.isAlive(self));
    // The countdown has already run for the frame that made it.
    EXPECT_EQ(world.get<VisualScriptTimedDestroy>(self), (VisualScriptTimedDestroy{0.5f - 0.1f, false}));
    // 0.4 seconds remain at 0.1 per update, so about four updates are needed. Seven is a cap that
    // leaves room for float rounding and stops the loop if the entity never dies.
    for (int i = 0; i < 7 && world.isAlive(self); ++i) runtime->update();
    EXPECT_FALSE(world.isAlive(self));

    // NaN and infinite delays go at once; a dead target is no failure.
    for (const std::string delay : {R"("nan")", "0", R"("inf")"}) {
        Entity now = start(fed("world.destroy", "{}", {}, "delay", delay));
        EXPECT_FALSE(world.isAlive(now)) << delay;
    }
    // The wired text isn't an entity, and the node must not fall back to the script's own entity
    // as it does for an unwired pin: the script survives and nothing is logged.
    const std::size_t errors = logged.size();
    Entity survivor = start(fed("world.destroy", "{}", {}, "entity", R"("not an entity")"));
    EXPECT_TRUE(world.isAlive(survivor));
    EXPECT_EQ(logged.size(), errors);
}

// Names and tags match by exact case. The tag is given to second before first, so the wanted tag
// order is the reverse of the spawn order and shows that results follow the order of tagging.
TEST_F(WorldNodes, FindsByNameAndTagInStoreOrder) {
    Entity first = world.spawn(Name("Door"));
    Entity second = world.spawn(Name("Door"));
    world.addTag("enemy", second);
    world.addTag("enemy", first);
    world.addTag("boss", first);
    struct Case {
        std::string type, inputs;
        std::vector<std::string> outputs;
        std::vector<VisualScriptValue> want;
    };
    const std::vector<Case> cases = {
        {"world.findByName", R"({"name": "Door"})", {"entity", "found"}, {first, true}},
        {"world.findByName", R"({"name": "door"})", {"entity", "found"}, {Entity::invalid, false}},
        {"world.findAllByName", R"({"name": "Door"})", {"entities"}, {VisualScriptArray{first, second}}},
        {"world.findAllByName", R"({"name": "Nobody"})", {"entities"}, {VisualScriptArray{}}},
        {"world.findByTag", R"({"tag": "enemy"})", {"entity", "found"}, {second, true}},
        {"world.findByTag", R"({"tag": "none"})", {"entity", "found"}, {Entity::invalid, false}},
        {"world.findAllByTag", R"({"tag": "enemy"})", {"entities"}, {VisualScriptArray{second, first}}},
    };
    for (const Case& c : cases) {
        // Passing true marks the node as pure: no execution link reaches it, and it is evaluated
        // when the variable setters read its outputs.
        Entity self = start(oneNode(c.type, c.inputs, c.outputs, true));
        // outputs and want run in parallel, so a row needs one wanted value for each output name.
        for (std::size_t i = 0; i < c.outputs.size(); ++i)
            EXPECT_TRUE(variable(self, c.outputs[i]) == c.want[i])
                << c.type << " " << c.inputs << " " << c.outputs[i] << ": " << shown(variable(self, c.outputs[i]));
    }
}

TEST_F(WorldNodes, TagsNamesAndValidityOfLiveAndDeadEntities) {
    // Two changers run in a chain: " Boss " is added with its outer spaces trimmed, then "gone" is
    // removed. That tag has to be put on before the update, or there would be nothing to remove.
    Entity self = prepare(oneNode("world.addTag", R"({"tag": " Boss "})", {}, false, "{}", "event.start",
                                  R"(, {"id": "r", "type": "world.removeTag", "inputs": {"tag": "gone"}})",
                                  R"(, {"from": "n.out", "to": "r.in"})"));
    world.addTag("gone", self);
    runtime->update();
    // The empty fallback turns an entity without a Tags component into a plain mismatch instead of
    // reading an empty optional.
    EXPECT_EQ(world.get<Tags>(self).value_or(Tags()).tags, std::vector<std::string>{"Boss"}) << lastError();

    struct Case {
        std::string type, inputs, output;
        VisualScriptValue want;
    };
    const std::vector<Case> cases = {
        {"world.getTags", "{}", "tags", VisualScriptArray{"Boss", "x"}},
        {"world.hasTag", R"({"tag": "Boss"})", "result", true},
        {"world.hasTag", R"({"tag": "boss"})", "result", false},
        {"world.getName", "{}", "name", ""},
        {"world.isValid", "{}", "valid", true},
        {"world.parent", "{}", "parent", Entity::invalid},
    };
    for (const Case& c : cases) {
        // The tags must be in place before the update, because the graph reads them during it. The
        // entity has no Name and no parent, so those rows expect an empty text and the invalid
        // entity.
        Entity reader = prepare(oneNode(c.type, c.inputs, {c.output}, true));
        world.addTag("Boss", reader);
        world.addTag("x", reader);
        runtime->update();
        EXPECT_TRUE(variable(reader, c.output) == c.want) << c.type << ": " << shown(variable(reader, c.output));
    }

    // Readers of a dead or non-entity value answer empty; changers fail.
    Entity dead = world.spawn(Name("Ghost"));
    world.addTag("x", dead);
    world.despawn(dead);
    // Neither a text nor a number converts to an entity, so both stand for a wired value that
    // refers to nothing.
    for (const std::string entity : {R"("text")", "5"}) {
        Entity reader = start(fed("world.getTags", "{}", {"tags"}, "entity", entity, true));
        EXPECT_TRUE(variable(reader, "tags") == VisualScriptValue(VisualScriptArray{}));
        reader = start(fed("world.parent", "{}", {"parent"}, "entity", entity, true));
        EXPECT_TRUE(variable(reader, "parent") == VisualScriptValue(Entity::invalid));
        reader = start(fed("world.isValid", "{}", {"valid"}, "entity", entity, true));
        EXPECT_TRUE(variable(reader, "valid") == VisualScriptValue(false));
        reader = start(fed("world.getName", "{}", {"name"}, "entity", entity, true));
        EXPECT_TRUE(variable(reader, "name") == VisualScriptValue(""));
        for (const std::string type : {"world.addTag", "world.setParent"}) {
            start(fed(type, R"({"tag": "a"})", {}, "entity", entity));
            // The message names the node and then the pin, "entity", that held no entity.
            EXPECT_NE(lastError().find("node n: entity: no entity"), std::string::npos) << type << lastError();
        }
    }
}

TEST_F(WorldNodes, SetParentKeepsTheWorldPoseAndAnUnwiredParentMeansTheRoot) {
    Entity holder = world.spawn(Name("Holder"), Transform(vec3(10, 0, 0)));
    // The links wire Holder into the parent pin, while the entity pin stays open and so means the
    // script's own entity.
    Entity self = prepare(oneNode("world.setParent", "{}", {}, false, "{}", "event.start",
                                  R"(, {"id": "f", "type": "world.findByName", "inputs": {"name": "Holder"}})",
                                  R"(, {"from": "f.entity", "to": "n.parent"})"));
    world.add(Transform(vec3(1, 2, 3)), self);
    runtime->update();
    EXPECT_EQ(world.parent(self), holder);
    // The local position makes up for the new parent: 1 - 10 = -9 on x, with y and z unchanged.
    // The translation column of the world matrix then still reads (1, 2, 3).
    EXPECT_EQ(world.get<Transform>(self)->position, vec3(-9, 2, 3));
    EXPECT_EQ(world.worldMatrix(self).c3.xyz(), vec3(1, 2, 3));

    // Unwired: to the root, though an unwired entity pin reads the script's.
    Entity child = prepare(oneNode("world.setParent", "{}", {}));
    world.add(Transform(vec3(1, 0, 0)), child);
    // This direct call leaves the local Transform as it is, so the child now sits at 10 + 1 = 11
    // on x in the world. The node must keep that pose, so the local position becomes 11 once the
    // child is a root.
    world.setParent(child, holder);
    runtime->update();
    EXPECT_EQ(world.parent(child), std::nullopt);
    EXPECT_EQ(world.get<Transform>(child)->position, vec3(11, 0, 0));

    // A wired parent that is dead also means the root.
    world.setParent(child, holder);
    Entity gone = world.spawn(Name("Gone"));
    world.despawn(gone);
    // Gone is despawned before the graph runs, so the find node has no match and passes the
    // invalid entity into the wired parent pin.
    Entity mover = prepare(oneNode("world.setParent", "{}", {}, false, "{}", "event.start",
                                   R"(, {"id": "f", "type": "world.findByName", "inputs": {"name": "Gone"}})",
                                   R"(, {"from": "f.entity", "to": "n.parent"})"));
    // Starting under Holder makes the check meaningful: a node that did nothing would leave this
    // parent in place.
    world.setParent(mover, holder);
    runtime->update();
    EXPECT_EQ(world.parent(mover), std::nullopt);
}

} // namespace quarn::scripttest
