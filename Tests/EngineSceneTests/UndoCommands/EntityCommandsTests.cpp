/*
 * These tests drive the entity commands against real worlds, mostly through an UndoStack, and
 * compare names, order, IDs and transforms after perform, undo and redo. A command is built first,
 * reading what it needs from the world or a saved document, and the stack then performs it. Entity
 * handles may go stale when a subtree is removed and put back, so the tests find such entities
 * again by EntityID or by child position. Small helpers at the top turn a scene into lists of
 * names, which check content and order in one comparison.
 */
#include "EngineScene/UndoCommands/EntityCommands.h"
#include "EngineScene/UndoStack/UndoStack.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <functional>

namespace quarn {
namespace {

std::string nameOf(const World& world, Entity e) {
    std::optional<Name> name = world.get<Name>(e);
    return name ? name->value : "<none>";
}

// The names come in the order of children(), so comparing the vector also checks sibling
// positions.
std::vector<std::string> childNames(const World& world, Entity parent) {
    std::vector<std::string> names;
    for (Entity child : world.children(parent)) names.push_back(nameOf(world, child));
    return names;
}

std::vector<std::string> rootNames(const World& world) {
    std::vector<std::string> names;
    for (Entity root : world.roots()) names.push_back(nameOf(world, root));
    return names;
}

// Without a parent the entity stays a root. Children are appended, so the order of the calls is
// the sibling order that the tests expect.
Entity named(World& world, const char* name, std::optional<Entity> parent = std::nullopt) {
    Entity e = world.spawn(Name(name));
    if (parent) world.setParent(e, parent);
    return e;
}

// Two roots "A" (with child "A1") and "B", every entity with an ID.
std::string twoRootDocument() {
    World source;
    // IDs are switched on ahead of the spawns so that A, A1 and B carry one by the time save()
    // writes them. A world does not hand them out by default.
    source.setAssignsEntityIDs(true);
    Entity a = named(source, "A");
    named(source, "A1", a);
    named(source, "B");
    return source.save();
}

// Passes when `body` throws an UndoError equal to entityNotFound for exactly this ID. A normal
// return is recorded as a failure, and an exception of another type is not caught here, so it
// fails the calling test.
void expectEntityNotFound(const std::function<void()>& body, const EntityID& id) {
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const UndoError& error) {
        EXPECT_EQ(error, UndoError::entityNotFound(id));
    }
}

// The target world assigns no IDs of its own, so the ones found after perform and redo come from
// the command.
TEST(SpawnCommand, SpawnsAtAnIndexAndComesBackWithTheSameIDs) {
    World world;
    Entity p = named(world, "P");
    named(world, "c0", p);
    named(world, "c1", p);
    named(world, "c2", p);
    UndoStack stack(world, 10);
    // Index 2 puts the pasted roots between c1 and c2. They stay together in document order, so A
    // becomes child 2 and B child 3. The root IDs can be read before anything is performed.
    SpawnCommand spawn = SpawnCommand::subtree(twoRootDocument(), p, 2, false, world, "Paste");
    ASSERT_EQ(spawn.rootIDs().size(), 2u);
    stack.perform(spawn);
    EXPECT_EQ(childNames(world, p), (std::vector<std::string>{"c0", "c1", "A", "B", "c2"}));
    EXPECT_EQ(world.entity(spawn.rootIDs()[0]), world.children(p)[2]);

    stack.undo();
    EXPECT_EQ(childNames(world, p), (std::vector<std::string>{"c0", "c1", "c2"}));
    // Performing made seven entities out of four, as A1 came along under A. Counting four again
    // shows that undo removed the child as well as the two roots.
    EXPECT_EQ(world.entityCount(), 4);
    stack.redo();
    EXPECT_EQ(childNames(world, p), (std::vector<std::string>{"c0", "c1", "A", "B", "c2"}));
    // Redo has to bring back the same IDs, since later steps in a history can find these entities
    // only through them.
    EXPECT_EQ(world.entity(spawn.rootIDs()[1]), world.children(p)[3]);
    EXPECT_EQ(childNames(world, world.children(p)[2]), std::vector<std::string>{"A1"});
}

TEST(SpawnCommand, UndoThrowsForAMissingRootAndDespawnsNothing) {
    const std::string document = twoRootDocument();
    // A root despawned by other means.
    {
        World world;
        UndoStack stack(world, 10);
        SpawnCommand spawn = SpawnCommand::subtree(document, std::nullopt, std::nullopt, false, world, "Paste");
        stack.perform(spawn);
        // B is gone but A, the root before it, is still there. Undo has to look for both roots
        // before it despawns one, or A would be lost although the undo failed.
        world.despawn(*world.entity(spawn.rootIDs()[1]));
        expectEntityNotFound([&] { stack.undo(); }, spawn.rootIDs()[1]);
        EXPECT_EQ(rootNames(world), std::vector<std::string>{"A"});
    }
    // A stored root ID that another entity already carries.
    {
        World world;
        UndoStack stack(world, 10);
        SpawnCommand spawn = SpawnCommand::subtree(document, std::nullopt, std::nullopt, false, world, "Paste");
        Entity holder = named(world, "holder");
        // The ID is taken between creating the command and performing it. The pasted A therefore
        // gets another ID, and undo must not mistake "holder" for the root it spawned.
        world.setEntityID(spawn.rootIDs()[0], holder);
        stack.perform(spawn);
        EXPECT_EQ(rootNames(world), (std::vector<std::string>{"holder", "A", "B"}));
        EXPECT_NE(world.id(world.roots()[1]), spawn.rootIDs()[0]);
        expectEntityNotFound([&] { stack.undo(); }, spawn.rootIDs()[0]);
        EXPECT_EQ(rootNames(world), (std::vector<std::string>{"holder", "A", "B"}));
    }
}

TEST(SpawnCommand, IDsOfTheThreeSources) {
    const std::string document = twoRootDocument();
    World stored;
    // Loading the document into a separate world is how the test learns which IDs are stored in
    // it.
    std::vector<Entity> storedRoots = stored.load(document);
    World world;
    SpawnCommand kept = SpawnCommand::subtree(document, std::nullopt, std::nullopt, false, world, "Paste");
    // The two commands differ in the fourth argument alone: false keeps the IDs of the document,
    // true draws new ones.
    SpawnCommand fresh = SpawnCommand::subtree(document, std::nullopt, std::nullopt, true, world, "Paste");
    EXPECT_EQ(kept.rootIDs(), (std::vector<EntityID>{*stored.id(storedRoots[0]), *stored.id(storedRoots[1])}));
    EXPECT_NE(fresh.rootIDs()[0], kept.rootIDs()[0]);

    // Duplicates get fresh IDs throughout.
    UndoStack stack(world, 10);
    stack.perform(kept);
    Entity a = *world.entity(kept.rootIDs()[0]);
    Entity a1 = world.children(a)[0];
    // The original is still in the world at this point, so a copy that kept its IDs would clash
    // with it. The checks below cover the root and its child, since renewing the root alone would
    // not be enough.
    SpawnCommand copy = SpawnCommand::duplicating({a}, std::nullopt, std::nullopt, world, "Duplicate");
    stack.perform(copy);
    Entity copiedA = *world.entity(copy.rootIDs()[0]);
    EXPECT_NE(copy.rootIDs()[0], kept.rootIDs()[0]);
    EXPECT_EQ(nameOf(world, copiedA), "A");
    EXPECT_NE(world.id(world.children(copiedA)[0]), world.id(a1));

    // Index 0 places the lamp ahead of A1, which is why children(a)[0] means the lamp from here
    // on. The name is passed separately from the component list.
    SpawnCommand made = SpawnCommand::components({AnyComponent(Transform(vec3(1, 2, 3)))}, "Lamp", a, 0, world, "New");
    stack.perform(made);
    Entity lamp = world.children(a)[0];
    EXPECT_EQ(world.id(lamp), made.rootIDs()[0]);
    EXPECT_EQ(nameOf(world, lamp), "Lamp");
    EXPECT_EQ(world.get<Transform>(lamp)->position.y, 2);
}

TEST(DespawnCommand, UndoPutsTheSubtreeBackWhereItWas) {
    World world;
    world.setAssignsEntityIDs(true);
    Entity p = named(world, "P");
    named(world, "c0", p);
    Entity c1 = named(world, "c1", p);
    Entity leaf = named(world, "leaf", c1);
    named(world, "c2", p);
    // The IDs are noted before the despawn, because the handles c1 and leaf cannot be relied on
    // after it.
    const EntityID c1ID = *world.id(c1), leafID = *world.id(leaf);
    UndoStack stack(world, 10);
    stack.perform(DespawnCommand(c1, world, "Delete"));
    EXPECT_EQ(childNames(world, p), (std::vector<std::string>{"c0", "c2"}));
    // Five entities less c1 and its leaf leaves three.
    EXPECT_EQ(world.entityCount(), 3);
    stack.undo();
    EXPECT_EQ(childNames(world, p), (std::vector<std::string>{"c0", "c1", "c2"}));
    // Undo must restore the position as well as the identity: c1 is child 1 again, not appended
    // after c2.
    EXPECT_EQ(world.id(world.children(p)[1]), c1ID);
    EXPECT_EQ(world.id(world.children(world.children(p)[1])[0]), leafID);
    stack.redo();
    EXPECT_FALSE(world.entity(leafID));

    // A parent without an ID is not recorded: the subtree comes back as a root.
    World plain;
    named(plain, "r0");
    Entity q = named(plain, "Q");
    named(plain, "r2");
    Entity child = named(plain, "child", q);
    UndoStack other(plain, 10);
    other.perform(DespawnCommand(child, plain, "Delete"));
    // Making the command must not give Q an ID as a side effect.
    EXPECT_FALSE(plain.id(q));
    other.undo();
    // The child had index 0 under Q and turns up at index 0 among the roots, ahead of r0.
    EXPECT_EQ(rootNames(plain), (std::vector<std::string>{"child", "r0", "Q", "r2"}));

    // Never performed: undo does nothing and needs no entity.
    DespawnCommand unperformed(EntityID(1, 2), "Delete");
    unperformed.revert(plain);
}

TEST(ReplaceSubtreeCommand, ReplacesAndRefusesWhatItCouldNotUndo) {
    World world;
    world.setAssignsEntityIDs(true);
    Entity p = named(world, "P");
    named(world, "before", p);
    Entity target = named(world, "old", p);
    named(world, "after", p);
    const EntityID id = *world.id(target);
    // The replacement: the same root ID, another name and a child.
    World source;
    Entity root = named(source, "new");
    // The root takes over the target's ID before ensureIDs fills in the rest, so the replacement
    // can later be found under `id` while "part" gets an ID of its own.
    source.setEntityID(id, root);
    named(source, "part", root);
    source.ensureIDs(root);
    const std::string replacement = source.save();

    UndoStack stack(world, 10);
    stack.perform(ReplaceSubtreeCommand(target, replacement, world, "Replace"));
    EXPECT_EQ(childNames(world, p), (std::vector<std::string>{"before", "new", "after"}));
    EXPECT_EQ(childNames(world, *world.entity(id)), std::vector<std::string>{"part"});
    stack.undo();
    EXPECT_EQ(childNames(world, p), (std::vector<std::string>{"before", "old", "after"}));
    EXPECT_TRUE(childNames(world, *world.entity(id)).empty());

    // Data whose roots lack the ID, and data that does not load, change nothing.
    Entity current = *world.entity(id);
    // The constructor itself throws here, so nothing reaches the stack. A replacement without the
    // target's ID could not be found again by undo.
    expectEntityNotFound([&] { ReplaceSubtreeCommand(current, twoRootDocument(), world, "Replace"); }, id);
    EXPECT_ANY_THROW(ReplaceSubtreeCommand(current, "{not a scene", world, "Replace"));
    EXPECT_EQ(childNames(world, p), (std::vector<std::string>{"before", "old", "after"}));
}

// The new parent is both moved and scaled, so keeping the world position needs a real change of
// the local transform. In world space e is at (1, 0, 3). Under a parent at (0, 5, 0) with scale 2
// that is local (0.5, -2.5, 1.5).
TEST(ReparentCommand, KeepsTheWorldTransformAndRedoesExactly) {
    World world;
    world.setAssignsEntityIDs(true);
    Entity oldParent = world.spawn(Name("old"), Transform(vec3(1, 0, 0)));
    Entity newParent = world.spawn(Name("new"), Transform(vec3(0, 5, 0), Quat::identity, vec3(2)));
    Entity e = world.spawn(Name("e"), Transform(vec3(0, 0, 3)));
    world.setParent(e, oldParent);
    named(world, "sibling", oldParent);
    UndoStack stack(world, 10);
    stack.perform(ReparentCommand(e, newParent, std::nullopt, true, world, "Move"));
    Transform placed = Transform(world.worldMatrix(e));
    EXPECT_NEAR(placed.position.x, 1, 1e-5);
    EXPECT_NEAR(placed.position.z, 3, 1e-5);
    const Transform moved = *world.get<Transform>(e);

    stack.undo();
    // e was the first child, so it has to return ahead of "sibling" and not behind it.
    EXPECT_EQ(childNames(world, oldParent), (std::vector<std::string>{"e", "sibling"}));
    EXPECT_EQ(world.get<Transform>(e), Transform(vec3(0, 0, 3)));
    // Redo writes the recorded local transform, not one computed afresh.
    world.add(Transform(vec3(9, 9, 9)), newParent);
    stack.redo();
    EXPECT_EQ(world.parent(e), newParent);
    // With the parent now at (9, 9, 9) and scale 1, a fresh computation would give (-8, -9, -6)
    // instead of the recorded (0.5, -2.5, 1.5).
    EXPECT_EQ(world.get<Transform>(e), moved);
}

TEST(ReparentCommand, RefusesACycleAndLeavesTheStackAlone) {
    World world;
    Entity a = named(world, "a");
    Entity b = named(world, "b", a);
    UndoStack stack(world, 10);
    try {
        // b is already a child of a, so putting a under b would close a loop.
        stack.perform(ReparentCommand(a, b, std::nullopt, false, world, "Move"));
        ADD_FAILURE() << "no error";
    } catch (const UndoError& error) {
        EXPECT_EQ(error, UndoError::invalidReparent());
    }
    EXPECT_EQ(stack.undoDepth(), 0);
    EXPECT_EQ(stack.changeCount(), 0);
    EXPECT_EQ(world.parent(b), a);
    // Never performed: undo does nothing.
    ReparentCommand(EntityID(3, 4), std::nullopt, 0, false, "Move").revert(world);
}

TEST(RenameCommand, UndoRemovesANewNameAndRenamesMergeInGroups) {
    World world;
    Entity bare = world.spawn();
    Entity other = named(world, "other");
    UndoStack stack(world, 10);
    stack.perform(RenameCommand(bare, "first", world));
    EXPECT_EQ(stack.undoTitle(), "Undo Rename");
    stack.undo();
    // The entity had no Name before, so undo has to take the component off again. Leaving an empty
    // name behind would not restore the old state.
    EXPECT_FALSE(world.has<Name>(bare));

    stack.group("Typing", [&] {
        stack.perform(RenameCommand(other, "o1", world));
        stack.perform(RenameCommand(other, "o2", world));
        stack.perform(RenameCommand(bare, "b1", world));
    });
    EXPECT_EQ(nameOf(world, other), "o2");
    // One undo covers the whole group. It has to go back past "o1" to "other", and it must also
    // take the name off `bare`.
    stack.undo();
    EXPECT_EQ(nameOf(world, other), "other");
    EXPECT_FALSE(world.has<Name>(bare));
    stack.redo();
    EXPECT_EQ(nameOf(world, other), "o2");
    EXPECT_EQ(nameOf(world, bare), "b1");
}

TEST(EntityCommands, StaleHandlesAndMissingIDs) {
    World world;
    Entity live = named(world, "live");
    Entity gone = world.spawn();
    world.despawn(gone);
    // A despawned entity has no ID left to report, so the errors below carry the default one.
    const EntityID zero;
    std::vector<std::function<void()>> creations = {
        [&] { SpawnCommand::subtree(twoRootDocument(), gone, std::nullopt, false, world, "s"); },
        [&] { DespawnCommand(gone, world, "d"); },
        [&] { ReplaceSubtreeCommand(gone, "", world, "r"); },
        [&] { ReparentCommand(gone, std::nullopt, std::nullopt, false, world, "m"); },
        [&] { ReparentCommand(live, gone, std::nullopt, false, world, "m"); },
        [&] { RenameCommand(gone, "n", world); },
    };
    for (size_t i = 0; i < creations.size(); ++i) {
        SCOPED_TRACE(i);
        expectEntityNotFound(creations[i], zero);
    }
    const EntityID missing(7, 7);
    UndoStack stack(world, 10);
    // The third entry reads the ID of `live`, which this world does not assign by itself. It comes
    // from the creation above that moves `live` under `gone`, so the first loop has to run before
    // this one.
    std::vector<std::function<void()>> performs = {
        [&] { stack.perform(DespawnCommand(missing, "d")); },
        [&] { stack.perform(ReparentCommand(missing, std::nullopt, std::nullopt, false, "m")); },
        [&] { stack.perform(ReparentCommand(*world.id(live), missing, std::nullopt, false, "m")); },
        [&] { stack.perform(RenameCommand(missing, std::nullopt, "n")); },
    };
    for (size_t i = 0; i < performs.size(); ++i) {
        SCOPED_TRACE(i);
        expectEntityNotFound(performs[i], missing);
    }
    EXPECT_EQ(nameOf(world, live), "live");
    EXPECT_EQ(stack.undoDepth(), 0);
}

} // namespace
} // namespace quarn
