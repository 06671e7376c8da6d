/*
 * Checks how differences between a prefab template and an edited instance in a scene are found,
 * and that applying them again reproduces the edit. The lowest layer compares two JSON values and
 * yields path changes; above it, an instance's entities are matched to the template through the
 * local IDs in its PrefabInstance link and their differences become overrides. The tests share one
 * small crate template and a helper that loads and links an instance of it. Results are mostly
 * compared as short text lines, which makes their order part of the expectation.
 */
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabDiff.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineAssets/Prefabs/World+PrefabOverrides.h"
#include "EnginePhysics/Scene/PhysicsComponents.h"
#include "EngineSceneTests/SceneTestComponents.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

using DiffKind = PrefabOverride::Kind;

JSONValue diffJSON(std::string_view text) { return JSONValueParser::parse(text, {.entityReferences = false}); }

// Changes as "path=value" and "-path" lines.
std::vector<std::string> changeTexts(const std::vector<PrefabChange>& changes) {
    // Any kind other than set prints as a removal with its path alone, so a value carried by such
    // a change would not be seen here.
    std::vector<std::string> out;
    for (const PrefabChange& c : changes)
        out.push_back(c.kind == PrefabChange::Kind::set ? c.path + "=" + JSONWriter::compact(c.value) : "-" + c.path);
    return out;
}

std::vector<std::string> overrideTexts(const std::vector<PrefabOverride>& overrides, const PrefabTemplate& prefab) {
    std::vector<std::string> out;
    for (const PrefabOverride& o : overrides) {
        // Shows the template entity's name in place of its local ID, and the raw ID if the
        // template does not know it. The name is read without a check, so every template entity
        // needs a Name.
        std::optional<Entity> e = prefab.entity(o.entity);
        std::string who = e ? prefab.world().get<Name>(*e)->value : o.entity;
        std::string text = std::string(EnumText<DiffKind>::name(o.kind)) + " " + who;
        if (o.component) text += " " + *o.component;
        // The path and value of an added entity are left out because the path holds its scene ID,
        // which is not known in advance. Tests check those two directly.
        if (o.path && o.kind != DiffKind::addedEntity) text += " " + *o.path;
        if (o.value && o.kind != DiffKind::addedEntity) text += " " + JSONWriter::compact(*o.value);
        out.push_back(text);
    }
    return out;
}

// A crate: root (mesh renderer, box collider) with a lid pointing at a board,
// and the board with a nail; names give the stable IDs.
std::shared_ptr<const PrefabTemplate> crateTemplate() {
    ComponentRegistry::registerTypes<test::SceneLink, test::SceneWeights, MeshRenderer, Collider, Name, Transform>();
    auto world = std::make_shared<World>();
    Entity root = world->spawn(Name("Crate"), Transform(),
                               MeshRenderer(MeshHandle("box"), MaterialHandle("wood"), vec3(1, 0.5f, 0.25f)),
                               Collider(ColliderShape::box(vec3(1, 2, 3))));
    Entity lid = world->spawn(Name("Lid"), Transform(vec3(0, 1, 0)));
    Entity board = world->spawn(Name("Board"), Transform(vec3(1, 0, 0)));
    Entity nail = world->spawn(Name("Nail"), Transform());
    // The order of these calls fixes the pre-order as Crate, Lid, Board, Nail. Tests pick the lid
    // by index 1 and the nail by index 3, so a new entity in between would shift them.
    world->setParent(lid, root);
    world->setParent(board, root);
    world->setParent(nail, board);
    // Runs before the link is added, so the reference to the board is taken when the board already
    // has its stable ID.
    assignStableIDs(*world, root);
    // Holds the board twice, as a handle and as an identity reference, so that both ways of
    // pointing at an entity are compared.
    world->add(test::SceneLink{board, world->ref(board)}, lid);
    return PrefabTemplate::make(world, root);
}

// A linked instance of the template in `scene`: fresh IDs, paired in pre-order.
Entity spawnLinked(World& scene, const PrefabTemplate& prefab) {
    std::vector<Entity> roots = scene.load(prefab.data(), std::nullopt, EntityIDPolicy::regenerate());
    std::vector<Entity> order = subtreeOrder(scene, roots[0]);
    PrefabInstance link(AssetReference(AssetID(0xc, 0xa)), {});
    // Position is the only pairing available, since the loaded entities have new IDs: the first
    // loaded entity gets the first template entity's local ID, and so on. This holds only while
    // the instance is still unedited.
    for (std::size_t i = 0; i < order.size() && i < prefab.order().size(); ++i)
        if (std::optional<std::string> local = prefab.localID(prefab.order()[i]))
            link.entities[*local] = EntityRef(scene.ensureID(order[i]));
    // Added once its entity map is complete; the link is what later ties the scene entities to the
    // template.
    scene.add(link, roots[0]);
    return roots[0];
}

// Looks at direct children only and returns the first match, so the nail is found through the
// board and not through the root. Every child must have a Name, as the result is read without a
// check.
Entity childNamed(const World& world, Entity parent, std::string_view name) {
    for (Entity child : world.children(parent))
        if (world.get<Name>(child)->value == name) return child;
    return Entity::invalid;
}

} // namespace

TEST(PrefabDiff, JSONDiffByKeyByPositionAndWhole) {
    struct Case {
        const char* a;
        const char* b;
        std::vector<std::string> changes;
    };
    // A key that disappears is set to null. Array elements pair up by id, or by name, and are
    // written as "@x"; if the ids are missing, repeated or reordered, positions are used instead.
    // Dots and percent signs in an id are escaped, so "a.b%" becomes "@a%2Eb%25" and the path
    // still splits correctly. Reference objects, and values whose type changes, are replaced
    // whole.
    const Case cases[] = {
        {R"({"v": [1, 2, 3]})", R"({"v": [1, 5, 3]})", {"v.1=5"}},
        {R"({"a": 1, "b": 2})", R"({"a": 1})", {"b=null"}},
        {R"({"b": 1, "a": 1})", R"({"c": 1})", {"a=null", "b=null", "c=1"}},
        {R"([{"id": "x", "v": 1}, {"id": "y", "v": 2}])", R"([{"id": "x", "v": 1}])", {"-@y"}},
        {R"([{"id": "x", "v": 1}])", R"([{"id": "x", "v": 1}, {"name": "z", "v": 3}])", {R"(@z={"name":"z","v":3})"}},
        {R"([{"id": "x", "v": 1}, {"id": "y", "v": 2}])", R"([{"id": "y", "v": 2}, {"id": "x", "v": 1}])",
         {R"(0.id="y")", "0.v=2", R"(1.id="x")", "1.v=1"}},
        {R"([{"id": "a.b%", "v": 0}])", R"([{"id": "a.b%", "v": 1}])", {"@a%2Eb%25.v=1"}},
        {R"([{"id": "x"}, {"id": "x"}])", R"([{"id": "x"}, {"id": "y"}])", {R"(1.id="y")"}},
        {R"([{"id": "x"}, 3])", R"([{"id": "y"}, 3])", {R"(0.id="y")"}},
        {"[1, 2, 3, 4]", "[1, 2]", {"-2", "-3"}},
        {"[1]", "[1, 2, 3]", {"1=2", "2=3"}},
        {R"({"r": {"$ref": "a"}})", R"({"r": {"$ref": "b"}})", {R"(r={"$ref":"b"})"}},
        {R"({"r": {"$prefabRef": "a"}})", R"({"r": {"x": 1}})", {R"(r={"x":1})"}},
        {R"({"n": [1]})", R"({"n": {"0": 1}})", {R"(n={"0":1})"}},
        {R"({"same": [{"id": "q"}]})", R"({"same": [{"id": "q"}]})", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> path;
        std::vector<PrefabChange> changes;
        prefabDiff(diffJSON(c.a), diffJSON(c.b), path, changes);
        EXPECT_EQ(changeTexts(changes), c.changes) << c.a << " -> " << c.b;
        // The path is a working stack lent to the diff, which must remove whatever it pushed, or
        // the next comparison would start from a wrong prefix.
        EXPECT_TRUE(path.empty());
    }
}

TEST(PrefabDiff, DeepValuesAreDiffedLevelByLevelUpToTheNestingLimit) {
    // Objects a hundred thousand deep: the walk takes no call per level, and
    // past the limit a differing value is set whole, so no change's path
    // grows with the depth.
    constexpr std::size_t depth = 100'000;
    // Wraps the leaf from the inside out, moving it at each step, so chain(2, 1) is {"k": {"k":
    // 1}} and no level is copied.
    auto chain = [](std::size_t levels, JSONValue leaf) {
        for (std::size_t i = 0; i < levels; ++i) {
            JSONObject level;
            level.set("k", std::move(leaf));
            leaf = JSONValue(std::move(level));
        }
        return leaf;
    };
    std::vector<std::string> path;
    std::vector<PrefabChange> changes;
    prefabDiff(chain(depth, 1), chain(depth, 2), path, changes);
    ASSERT_EQ(changes.size(), 1u);
    // Builds a path of exactly maxCodedNesting keys: the first is written here and the loop adds
    // the rest from 1.
    std::string limitPath = "k";
    for (std::size_t i = 1; i < maxCodedNesting; ++i) limitPath += ".k";
    EXPECT_EQ(changes[0].path, limitPath);
    // The path has used up maxCodedNesting levels, so the value holds the remaining ones, down to
    // the changed leaf.
    EXPECT_EQ(changes[0].value, chain(depth - maxCodedNesting, 2));
    EXPECT_TRUE(path.empty());

    // A change near the top of a deep value is found where it is.
    changes.clear();
    JSONValue before = JSONObject{{"n", 1}}, after = JSONObject{{"n", 2}};
    // Both sides get an equal deep chain beside the differing n. The chain must yield no change of
    // its own, not even a whole set at the nesting limit.
    before.asObject()->set("k", chain(depth, 1));
    after.asObject()->set("k", chain(depth, 1));
    prefabDiff(before, after, path, changes);
    EXPECT_EQ(changeTexts(changes), std::vector<std::string>{"n=2"});
}

TEST(PrefabDiff, InstanceEditsBecomeOverridesInTemplateOrder) {
    std::shared_ptr<const PrefabTemplate> prefab = crateTemplate();
    World scene;
    Entity root = spawnLinked(scene, *prefab);
    // The instance has other entity IDs than the template and carries a link component, yet
    // neither counts as an edit.
    EXPECT_EQ(prefabOverrides(scene, root, *prefab), std::vector<PrefabOverride>{});
    // An entity without a prefab link has nothing to compare and gives an empty list.
    EXPECT_EQ(prefabOverrides(scene, scene.spawn(), *prefab), std::vector<PrefabOverride>{});

    Entity lid = childNamed(scene, root, "Lid");
    Entity board = childNamed(scene, root, "Board");
    // Moving the root yields no override in the list expected below, unlike the tint edit on the
    // same entity.
    scene.modifyInPlace<Transform>(root, [](Transform& t) { t.position = vec3(5, 5, 5); });
    scene.modifyInPlace<MeshRenderer>(root, [](MeshRenderer& m) { m.tint.y = 0.75f; });
    scene.remove<Collider>(root);
    scene.add(test::SceneWeights{{1, 2}}, lid);
    scene.despawn(board); // the nail goes with it
    Entity extra = scene.spawn(Name("Extra"));
    scene.setParent(extra, lid);
    Entity inner = scene.spawn(Name("Inner"));
    // Inner sits under an entity that is itself new, so only Extra is reported as added.
    scene.setParent(inner, extra);

    std::vector<PrefabOverride> overrides = prefabOverrides(scene, root, *prefab);
    // Changes follow the template's pre-order, with the added entity last. The nail gets no line
    // of its own because the board's removal covers it, and tint.y appears as tint.1 because
    // vectors are stored as arrays.
    EXPECT_EQ(overrideTexts(overrides, *prefab), (std::vector<std::string>{
                                                     "removedComponent Crate Collider",
                                                     "field Crate MeshRenderer tint.1 0.75",
                                                     // the lid's handle to the removed board
                                                     "field Lid SceneLink target null",
                                                     R"(addedComponent Lid SceneWeights {"values":[1,2]})",
                                                     "removedEntity Board",
                                                     "addedEntity Lid",
                                                 }));
    const PrefabOverride& added = overrides.back();
    EXPECT_EQ(added.path, scene.id(extra)->description());
    EXPECT_EQ(added.index, 0);
    EXPECT_EQ(added.value, std::nullopt);
    // Asking without data leaves entities deeper in the added subtree without an ID; the call with
    // data below does assign them one.
    EXPECT_EQ(scene.id(inner), std::nullopt);

    // With the data, the saved subtree of the added entity, identified throughout.
    std::vector<PrefabOverride> withData = prefabOverrides(scene, root, *prefab, std::nullopt, true);
    ASSERT_TRUE(scene.id(inner));
    EXPECT_EQ(withData.back().value, PrefabRawJSON::read(scene.save(std::vector<Entity>{extra})).value);

    // Only the lid's: its component and the entity added under it.
    std::string lidLocal = *prefab->localID(subtreeOrder(prefab->world(), prefab->root())[1]);
    std::vector<PrefabOverride> lidOnly = prefabOverrides(scene, root, *prefab, lidLocal);
    EXPECT_EQ(overrideTexts(lidOnly, *prefab),
              (std::vector<std::string>{"field Lid SceneLink target null",
                                        R"(addedComponent Lid SceneWeights {"values":[1,2]})", "addedEntity Lid"}));
}

TEST(PrefabDiff, ReferencesBetweenMembersCompareByLocalID) {
    std::shared_ptr<const PrefabTemplate> prefab = crateTemplate();
    World scene;
    Entity root = spawnLinked(scene, *prefab);
    Entity lid = childNamed(scene, root, "Lid");
    Entity board = childNamed(scene, root, "Board");
    // The loaded link points at the instance's own board, under another ID.
    ASSERT_EQ(scene.get<test::SceneLink>(lid)->target, board);
    EXPECT_EQ(prefabOverrides(scene, root, *prefab), std::vector<PrefabOverride>{});

    Entity nail = childNamed(scene, board, "Nail");
    scene.add(test::SceneLink{nail, scene.ref(root)}, lid);
    const std::string rootLocal = *prefab->localID(prefab->root());
    const std::string nailLocal = *prefab->localID(prefab->order()[3]);
    // Both pointers are written with the template's local IDs, not the scene's. An identity
    // reference becomes $prefabRef and a handle $prefabEntity, which keeps the two apart when they
    // are read back.
    EXPECT_EQ(overrideTexts(prefabOverrides(scene, root, *prefab), *prefab),
              (std::vector<std::string>{R"(field Lid SceneLink ref {"$prefabRef":")" + rootLocal + R"("})",
                                        R"(field Lid SceneLink target {"$prefabEntity":")" + nailLocal + R"("})"}));
}

TEST(PrefabDiff, OverridesOfAnEditedInstanceRebuildItByteForByte) {
    std::shared_ptr<const PrefabTemplate> prefab = crateTemplate();
    World scene;
    Entity root = spawnLinked(scene, *prefab);
    // Taken before any edit, so that an identical unedited instance, IDs included, can be loaded
    // into a second world.
    const std::string fresh = scene.save();

    Entity lid = childNamed(scene, root, "Lid");
    Entity board = childNamed(scene, root, "Board");
    scene.modifyInPlace<MeshRenderer>(root, [](MeshRenderer& m) { m.tint.y = 0.75f; m.castsShadows = false; });
    scene.add(test::SceneWeights{{1, 2.5f}}, lid);
    scene.despawn(childNamed(scene, board, "Nail"));
    Entity extra = scene.spawn(Name("Extra"), Transform(vec3(0, 2, 0)));
    scene.setParent(extra, board, 0);
    // Scene data keeps handles only within the saved subtree; an identity
    // reference out of the added entity survives.
    scene.add(test::SceneLink{Entity::invalid, scene.ref(board)}, extra);
    // The data is requested because the overrides must carry Extra's own components to create it
    // in another world.
    std::vector<PrefabOverride> overrides = prefabOverrides(scene, root, *prefab, std::nullopt, true);
    // Saved after the overrides are collected, as collecting them with data can give entities new
    // IDs that the saved text then contains.
    const std::string edited = scene.save();
    ASSERT_NE(edited, fresh);

    // The unedited instance, the overrides applied to it.
    World copy;
    Entity copyRoot = copy.load(fresh)[0];
    // A copy of the link, not a reference into the world, because applying the overrides changes
    // that world.
    PrefabInstance link = *copy.get<PrefabInstance>(copyRoot);
    std::map<std::string, Entity> entities;
    for (const auto& [local, ref] : link.entities)
        if (std::optional<Entity> e = copy.resolve(ref)) entities[local] = *e;
    std::vector<PrefabOverride> applied =
        applyOverrides(copy, overrides, PrefabSpace::instanceSpace(copy, link), entities);
    // The call returns the overrides that took effect, so equality means none was skipped.
    EXPECT_EQ(applied, overrides);
    EXPECT_EQ(copy.save(), edited);

    // An override that no longer fits changes nothing.
    std::string before = test::worldState(copy);
    // Tint has three components, at 0 to 2, so tint.7 names nothing. The override is dropped from
    // the result, and the world's state must stay as it was.
    PrefabOverride stale(DiffKind::field, link.entities.begin()->first, "MeshRenderer", "tint.7", JSONValue(1));
    EXPECT_EQ(applyOverrides(copy, std::vector<PrefabOverride>{stale}, PrefabSpace::instanceSpace(copy, link), entities),
              std::vector<PrefabOverride>{});
    EXPECT_EQ(test::worldState(copy), before);
}
