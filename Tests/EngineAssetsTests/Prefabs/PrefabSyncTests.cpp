/*
 * Checks syncPrefabInstance, which brings one instance in line with a template, in place. Small
 * crate prefabs are built from SyncNode trees, instantiated, altered and then synced against the
 * same or a newer template. Entities are matched through the link's map from local IDs to scene
 * entities, so surviving ones keep their handles while others are added, removed or reordered. The
 * tests pin down which edits and hand-added entities survive, and that a sync leaves alone
 * everything outside its own subtree. The last one builds a template containing a nested instance.
 */
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Prefabs/PrefabTemplate.h"
#include "EngineAssets/Prefabs/World+PrefabInstances.h"
#include "EngineAssets/Prefabs/World+PrefabSync.h"
#include "EngineSceneTests/SceneTestComponents.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

const AssetReference syncedCrate(AssetID(0x5c, 1));

// A short notation for a prefab tree. Setting mesh gives the node a mesh and a material, which
// shows up as a MeshRenderer on the spawned entity.
struct SyncNode {
    const char* name;
    std::vector<SyncNode> children;
    bool mesh = false;
};

PrefabNode syncNode(const SyncNode& n) {
    PrefabNode node(n.name, Transform(vec3(1, 0, 0)));
    if (n.mesh) node = PrefabNode(n.name, Transform(vec3(1, 0, 0)), AssetReference(AssetID(1, 1)), AssetReference(AssetID(2, 2)));
    for (const SyncNode& c : n.children) node.children.push_back(syncNode(c));
    return node;
}

std::shared_ptr<const PrefabTemplate> syncTemplate(const SyncNode& root) {
    ComponentRegistry::registerTypes<Name, Transform, MeshRenderer, PrefabInstance>();
    // The crates contain no nested prefabs, so the lookup for them has nothing to return.
    return prefabTemplate(PrefabAsset({syncNode(root)}), [](const AssetReference&) { return std::nullopt; });
}

// Tests address nodes by their depth-first position. In crateV1 crate is 0, lid 1, board 2 and
// nail 3; in crateV2 crate is 0, board 1, lid 2 and hinge 3. The second version thus drops the
// nail, swaps lid and board, gives the board a mesh and adds the hinge.
const SyncNode crateV1{"crate", {{"lid", {}}, {"board", {{"nail", {}}}}}};
const SyncNode crateV2{"crate", {{"board", {}, true}, {"lid", {}}, {"hinge", {}}}};

// Returns the first child with that name and skips children without a Name. Entity::invalid means
// there is none, so callers that can't be sure check isAlive.
Entity syncChild(const World& world, Entity parent, std::string_view name) {
    for (Entity child : world.children(parent))
        if (const Name* n = world.find<Name>(child); n && n->value == name) return child;
    return Entity::invalid;
}

std::vector<std::string> childNames(const World& world, Entity parent) {
    std::vector<std::string> names;
    for (Entity child : world.children(parent)) names.push_back(world.get<Name>(child)->value);
    return names;
}

Entity topAncestorOf(const World& world, Entity entity) {
    while (std::optional<Entity> parent = world.parent(entity)) entity = *parent;
    return entity;
}

Entity handAdded(World& world, const char* name, Entity parent, vec3 at = {}) {
    Entity e = world.spawn(Name(name), Transform(at));
    world.setParent(e, parent);
    return e;
}

// The index must lie within the template's order and its entity must have an identifier, because
// the optional is dereferenced unchecked.
std::string localAt(const PrefabTemplate& prefab, std::size_t i) { return *prefab.localID(prefab.order()[i]); }

// Every entity of the subtree with its place and components, depth first.
std::string subtreeState(const World& world, Entity root) {
    std::string out;
    std::vector<Entity> stack{root};
    while (!stack.empty()) {
        Entity e = stack.back();
        stack.pop_back();
        std::optional<Entity> parent = world.parent(e);
        out += world.id(e)->description() + " under " + (parent ? world.id(*parent)->description() : "-") + ":";
        for (const AnyComponent& component : world.components(e))
            out += " " + AssetJSON::canonical(World::encodeComponent(component));
        out += "\n";
        const std::vector<Entity>& children = world.children(e);
        // Pushed in reverse so that the first child is popped first. The text then lists siblings
        // in their real order, and a mere reordering also shows up as a difference.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

} // namespace

TEST(PrefabSync, AnUnchangedInstanceStaysAsItWas) {
    auto v1 = syncTemplate(crateV1);
    World scene;
    Entity root = instantiatePrefab(scene, *v1, syncedCrate);
    scene.propagateTransforms(JobSystem::shared());
    std::string before = test::worldState(scene);
    EXPECT_EQ(syncPrefabInstance(scene, root, *v1), root);
    EXPECT_EQ(test::worldState(scene), before);

    Entity stranger = scene.spawn();
    before = test::worldState(scene);
    // The error must come before anything is changed, which the comparison of the world's state
    // after the catch confirms.
    try {
        syncPrefabInstance(scene, stranger, *v1);
        ADD_FAILURE() << "synced an entity outside every instance";
    } catch (const PrefabError& error) {
        EXPECT_EQ(std::string(error.what()), "The entity isn't part of a prefab instance");
    }
    EXPECT_EQ(test::worldState(scene), before);
}

TEST(PrefabSyncDeathTest, ASyncInsideAQueryStopsTheProgram) {
    auto v1 = syncTemplate(crateV1);
    World scene;
    Entity root = instantiatePrefab(scene, *v1, syncedCrate);
    // The statement runs in a child process that is expected to abort, so the scene in this
    // process is untouched. The text is matched against what the child writes to standard error.
    EXPECT_DEATH(scene.query<PrefabInstance>([&](Entity, const PrefabInstance&) { syncPrefabInstance(scene, root, *v1); }),
                 "synced while a query iterates");
}

TEST(PrefabSync, ANewerTemplateKeepsOverridesAndHandAddedEntities) {
    auto v1 = syncTemplate(crateV1);
    auto v2 = syncTemplate(crateV2);
    for (bool keeps : {true, false}) {
        World scene;
        Entity root = instantiatePrefab(scene, *v1, syncedCrate);
        scene.modifyInPlace<Transform>(root, [](Transform& t) { t.position = vec3(5, 0, 0); });
        Entity lid = syncChild(scene, root, "lid");
        Entity board = syncChild(scene, root, "board");
        Entity nail = syncChild(scene, board, "nail");
        // The two hand-added entities differ in their parent's fate: the lid stays in crateV2,
        // while the nail goes.
        Entity sticker = handAdded(scene, "sticker", lid, vec3(0, 3, 0));
        Entity tag = handAdded(scene, "tag", nail);
        const std::string lidLocal = localAt(*v1, 1);
        // Two overrides are for the lid and one is for the nail, which crateV2 lacks, so the sync
        // should apply two and discard the third.
        scene.modifyInPlace<PrefabInstance>(root, [&](PrefabInstance& link) {
            link.overrides = {PrefabOverride(PrefabOverride::Kind::field, lidLocal, "Name", "value", JSONValue("LID")),
                              PrefabOverride(PrefabOverride::Kind::removedComponent, lidLocal, "Transform"),
                              PrefabOverride(PrefabOverride::Kind::field, localAt(*v1, 3), "Name", "value", JSONValue("x"))};
        });

        // No previous template is given, so what is kept comes from the overrides just stored, not
        // from a comparison. The last argument decides whether hand-added entities stay.
        syncPrefabInstance(scene, root, *v2, nullptr, std::nullopt, keeps);
        // The root's placement belongs to the scene: it keeps (5, 0, 0) without an override,
        // although the template says (1, 0, 0).
        EXPECT_EQ(scene.get<Transform>(root)->position, vec3(5, 0, 0));
        EXPECT_FALSE(scene.isAlive(nail));
        EXPECT_EQ(scene.get<Name>(lid)->value, "LID");
        EXPECT_FALSE(scene.has<Transform>(lid)); // restored from the template, removed again
        EXPECT_TRUE(scene.has<MeshRenderer>(board));
        Entity hinge = syncChild(scene, root, "hinge");
        ASSERT_TRUE(scene.isAlive(hinge));
        // A spawned member gets an identifier of its own; only the link's map ties it to its local
        // ID.
        EXPECT_EQ(scene.id(hinge)->description() == localAt(*v2, 3), false);
        const PrefabInstance& link = *scene.find<PrefabInstance>(root);
        EXPECT_EQ(link.overrides.size(), 2u); // the nail's is gone with it
        // One entry for each node of crateV2, the root included; the nail's entry is gone and the
        // hinge's is new.
        EXPECT_EQ(link.entities.size(), 4u);
        EXPECT_EQ(link.entities.at(localAt(*v2, 3)), EntityRef(scene.id(hinge)));
        if (keeps) {
            // The tag outlives its parent by moving directly under the instance root, not under
            // the board that held the nail. The template's children follow in crateV2's order.
            EXPECT_EQ(childNames(scene, root), (std::vector<std::string>{"tag", "board", "LID", "hinge"}));
            EXPECT_EQ(scene.children(lid), std::vector<Entity>{sticker});
            EXPECT_EQ(scene.get<Transform>(sticker)->position, vec3(0, 3, 0));
        } else {
            EXPECT_EQ(childNames(scene, root), (std::vector<std::string>{"board", "LID", "hinge"}));
            EXPECT_FALSE(scene.isAlive(sticker));
            EXPECT_FALSE(scene.isAlive(tag));
        }
    }
}

TEST(PrefabSync, TakenOverEntitiesAndTheirHandAddedAncestors) {
    auto v1 = syncTemplate(crateV1);
    auto v2 = syncTemplate(crateV2);
    World scene;
    Entity holder = scene.spawn(Name("holder"));
    Entity root = instantiatePrefab(scene, *v1, syncedCrate);
    Entity lid = syncChild(scene, root, "lid");
    // A hand-added group under the lid holds an entity carrying the hinge's
    // local ID: the prefab takes it over, and the group stays where it was.
    Entity group = handAdded(scene, "group", lid);
    Entity mine = handAdded(scene, "my hinge", group);
    // The hinge's local ID is also a valid identifier, so giving it to this entity makes the sync
    // find it as the hinge. It is then reused, renamed and moved under the root instead of a new
    // one being spawned.
    ASSERT_TRUE(scene.setEntityID(*EntityID::parse(localAt(*v2, 3)), mine));

    syncPrefabInstance(scene, root, *v2);
    EXPECT_EQ(scene.parent(mine), root);
    EXPECT_EQ(scene.get<Name>(mine)->value, "hinge");
    EXPECT_EQ(scene.parent(group), lid);
    // The instance is still the second root, and neither the group nor the taken-over entity has
    // ended up at the top level.
    EXPECT_EQ(scene.roots(), (std::vector<Entity>{holder, root}));
}

// Two instances whose entity maps name each other's lid and nail: each
// sync keeps to its own subtree, making its own entities, and leaves the
// other instance as it was, on the first sync and on every later one.
TEST(PrefabSync, AnInstanceNeverTakesAnotherInstancesEntities) {
    auto v1 = syncTemplate(crateV1);
    World scene;
    Entity first = instantiatePrefab(scene, *v1, syncedCrate);
    Entity second = instantiatePrefab(scene, *v1, syncedCrate);
    const std::string lid = localAt(*v1, 1), nail = localAt(*v1, 3);
    // Both maps are copied before either link is changed. Otherwise the second crossing would read
    // entries that the first had already replaced.
    const std::map<std::string, EntityRef> firsts = scene.get<PrefabInstance>(first)->entities;
    const std::map<std::string, EntityRef> seconds = scene.get<PrefabInstance>(second)->entities;
    auto cross = [&](Entity root, const std::map<std::string, EntityRef>& others) {
        scene.modifyInPlace<PrefabInstance>(root, [&](PrefabInstance& link) {
            for (const std::string& local : {lid, nail}) link.entities[local] = others.at(local);
        });
    };
    cross(first, seconds);
    cross(second, firsts);
    scene.propagateTransforms(JobSystem::shared());

    for (int round = 0; round < 3; ++round)
        for (Entity root : {first, second}) {
            Entity other = root == first ? second : first;
            std::string before = subtreeState(scene, other);
            syncPrefabInstance(scene, root, *v1);
            EXPECT_EQ(subtreeState(scene, other), before) << "round " << round;
            const PrefabInstance& link = *scene.find<PrefabInstance>(root);
            for (const std::string& local : {lid, nail}) {
                // Each entry now has to lead to an entity whose topmost ancestor is this root, so
                // the sync has replaced the crossed reference with a member of its own.
                std::optional<Entity> own = scene.resolve(link.entities.at(local));
                ASSERT_TRUE(own);
                EXPECT_EQ(topAncestorOf(scene, *own), root) << local;
            }
        }
}

TEST(PrefabSync, EditsAgainstThePreviousTemplateSurvive) {
    auto v1 = syncTemplate(crateV1);
    auto v2 = syncTemplate(crateV2);
    for (bool withPrevious : {true, false}) {
        World scene;
        Entity root = instantiatePrefab(scene, *v1, syncedCrate);
        Entity lid = syncChild(scene, root, "lid");
        // The name is changed without storing an override. Given crateV1, the sync sees "edited"
        // against "lid" and keeps the edit; without it nothing marks the name as an edit, and the
        // template's value wins.
        scene.add(Name("edited"), lid);
        syncPrefabInstance(scene, root, *v2, withPrevious ? v1.get() : nullptr);
        EXPECT_EQ(scene.get<Name>(lid)->value, withPrevious ? "edited" : "lid");
    }
}

TEST(PrefabSync, NestedInstancesInATemplateFollowTheirPrefab) {
    ComponentRegistry::registerTypes<Name, Transform, PrefabInstance>();
    const AssetReference inner(AssetID(0x5c, 2));
    World authored;
    Entity top = authored.spawn(Name("holder"));
    Entity slot = authored.spawn(Name("slot"));
    authored.setParent(slot, top);
    // The link starts with an empty entity map and the slot has no children. Building the outer
    // template has to fill in both.
    authored.add(PrefabInstance(inner, {}), slot);
    std::string text = authored.save();
    PrefabAsset outer(std::vector<uint8_t>(text.begin(), text.end()));
    PrefabAsset innerPrefab({syncNode(crateV1)});
    auto built = prefabTemplate(outer, [&](const AssetReference& r) -> std::optional<PrefabAsset> {
        if (r == inner) return innerPrefab;
        return std::nullopt;
    });
    // The holder is at position 0 and the slot at 1, followed by lid, board and nail, which makes
    // five entities.
    Entity builtSlot = built->order()[1];
    EXPECT_EQ(childNames(built->world(), builtSlot), (std::vector<std::string>{"lid", "board"}));
    // The slot itself serves as the inner crate's root, so the map has four entries: the slot,
    // lid, board and nail.
    EXPECT_EQ(built->world().get<PrefabInstance>(builtSlot)->entities.size(), 4u);
    EXPECT_EQ(built->order().size(), 5u);
}
