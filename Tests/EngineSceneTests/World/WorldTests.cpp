/*
 * Checks the rules of a world's entities and components: slot reuse, stale handles, despawning of
 * subtrees, component stores, identifiers and bulk spawning. A handle is a slot index with a
 * generation, and much of what is tested follows from that pair, since a freed slot comes back
 * with a higher generation. Freed slots are reused last freed first, so the expected handles
 * depend on the exact order of the spawns and despawns before them. Changing that order in a test
 * changes its numbers.
 */
#include "EngineSceneTests/TestComponents.h"

#include <gtest/gtest.h>

#include <optional>

namespace quarn {
namespace {

using test::Health;
using test::Label;
using test::Velocity;

TEST(World, SlotReuseAndStaleHandles) {
    World world;
    Entity a = world.spawn();
    Entity b = world.spawn();
    EXPECT_EQ(a, Entity(0, 0));
    EXPECT_EQ(b, Entity(1, 0));
    world.add(Health{1}, a);
    world.despawn(a);
    Entity c = world.spawn();
    // Slot 0 again, now at generation 1; only the generation tells c from the stale a.
    EXPECT_EQ(c, Entity(0, 1));
    EXPECT_FALSE(world.isAlive(a));
    EXPECT_TRUE(world.isAlive(c));

    // The stale handle answers nothing and changes nothing.
    world.add(Health{2}, c);
    EXPECT_EQ(world.get<Health>(a), std::nullopt);
    EXPECT_FALSE(world.has<Health>(a));
    // The slot of a now holds the Health of c. A world that looked at the index alone would turn
    // c's 2 into 3 here, or remove it with the next call.
    world.add(Health{3}, a);
    world.remove<Health>(a);
    world.despawn(a);
    EXPECT_EQ(world.modify<Health>(a, [](Health& h) { h.value = 99; }), false);
    EXPECT_TRUE(world.components(a).empty());
    EXPECT_TRUE(world.componentTypes(a).empty());
    EXPECT_EQ(world.get<Health>(c), Health{2});
    EXPECT_EQ(world.entityCount(), 2);
    // Listed by slot, not by age: c in slot 0 comes before b in slot 1, though it was spawned
    // later.
    EXPECT_EQ(world.entities(), (std::vector<Entity>{c, b}));
}

// Every operation given a stale handle (its slot reused by a live entity)
// changes nothing and answers nothing.
TEST(World, StaleHandlesChangeNothing) {
    // Built anew for each operation, so that one operation's damage can't hide another's. The root
    // has slot 0; stale and live share slot 1 at generations 0 and 1.
    struct Fixture {
        World world;
        Entity stale, live, root;
        Fixture() {
            root = world.spawn(Health{1});
            stale = world.spawn(Health{2});
            world.despawn(stale);
            live = world.spawn(Health{3}, Label{"live"});
            world.setParent(live, root);
            world.setEntityID(EntityID(0, 7), live);
        }
        // Sums up what a stray write could disturb. For a new fixture it gives "2/2/1/1/1/2/3/id":
        // two entities, two Health, one Label, one root, one child, two registered types, the live
        // entity's health of 3, and its identifier found. The count of types catches a store made
        // for a refused component.
        std::string state() {
            std::string out = std::to_string(world.entityCount()) + "/" + std::to_string(world.count<Health>()) + "/" +
                              std::to_string(world.count<Label>()) + "/" + std::to_string(world.roots().size()) + "/" +
                              std::to_string(world.children(root).size()) + "/" +
                              std::to_string(world.registeredComponentTypes().size()) + "/" +
                              std::to_string(world.get<Health>(live)->value);
            return out + (world.entity(EntityID(0, 7)) == live ? "/id" : "/no id");
        }
    };
    // An operation with an answer returns true when that answer was a refusal. One without an
    // answer simply returns true and is judged by the comparison of states alone.
    const std::pair<const char*, std::function<bool(Fixture&)>> operations[] = {
        {"add", [](Fixture& f) { f.world.add(Health{9}, f.stale); return true; }},
        {"add new type", [](Fixture& f) { f.world.add(Velocity{}, f.stale); return true; }},
        {"add any", [](Fixture& f) { f.world.add(AnyComponent(Health{9}), f.stale); return true; }},
        {"remove", [](Fixture& f) { f.world.remove<Health>(f.stale); return true; }},
        {"despawn", [](Fixture& f) { f.world.despawn(f.stale); return true; }},
        {"modify", [](Fixture& f) { return !f.world.modify<Health>(f.stale, [](Health& h) { h.value = 9; }); }},
        {"get", [](Fixture& f) { return !f.world.get<Health>(f.stale) && !f.world.has<Health>(f.stale); }},
        {"components", [](Fixture& f) { return f.world.components(f.stale).empty() && f.world.componentTypes(f.stale).empty(); }},
        {"setParent", [](Fixture& f) { return !f.world.setParent(f.stale, f.root) && !f.world.setParent(f.live, f.stale); }},
        {"hierarchy", [](Fixture& f) { return !f.world.parent(f.stale) && f.world.children(f.stale).empty() && !f.world.siblingIndex(f.stale); }},
        {"identifiers", [](Fixture& f) { return !f.world.id(f.stale) && !f.world.ensureID(f.stale) && !f.world.setEntityID(EntityID(0, 8), f.stale); }},
        {"subtree identifiers", [](Fixture& f) { f.world.ensureIDs(f.stale); return !f.world.id(f.live) || *f.world.id(f.live) == EntityID(0, 7); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        Fixture f;
        // The case is only worth testing while a live entity sits in the stale handle's slot.
        ASSERT_EQ(f.live.index, f.stale.index);
        std::string before = f.state();
        EXPECT_TRUE(operation(f));
        EXPECT_EQ(f.state(), before);
    }
}

TEST(World, DespawnFreesTheSubtreeInStackOrder) {
    World world;
    Entity parent = world.spawn();
    Entity c1 = world.spawn();
    Entity c2 = world.spawn();
    Entity d = world.spawn();
    Entity other = world.spawn();
    ASSERT_TRUE(world.setParent(c1, parent));
    ASSERT_TRUE(world.setParent(c2, parent));
    ASSERT_TRUE(world.setParent(d, c2));
    world.add(Health{1}, d);
    // Entities that are already alive get their identifiers here, so d has one to look up.
    world.setAssignsEntityIDs(true);
    EntityID dID = *world.id(d);

    // The walk takes the newest entry from a stack: the parent goes first and pushes c1 and c2,
    // then c2 goes and pushes d, then d, and c1 last.
    world.despawn(parent);
    EXPECT_EQ(world.entityCount(), 1);
    EXPECT_FALSE(world.isAlive(d));
    EXPECT_EQ(world.count<Health>(), 0);
    EXPECT_EQ(world.entity(dID), std::nullopt);
    EXPECT_EQ(world.roots(), std::vector<Entity>{other});

    // Freed parent, c2, d, c1: spawns take c1's, d's, c2's and then the parent's slot.
    world.setAssignsEntityIDs(false);
    EXPECT_EQ(world.spawn().index, c1.index);
    EXPECT_EQ(world.spawn().index, d.index);
    EXPECT_EQ(world.spawn().index, c2.index);
    Entity reused = world.spawn();
    EXPECT_EQ(reused.index, parent.index);
    // Each freeing raises the generation by one, and this slot was freed once. No link to the old
    // children may survive in it.
    EXPECT_EQ(reused.generation, 1u);
    EXPECT_TRUE(world.children(reused).empty());
    EXPECT_EQ(world.parent(reused), std::nullopt);
}

TEST(World, DespawningAChildKeepsItsSiblingsInOrder) {
    World world;
    Entity p = world.spawn();
    Entity a = world.spawn(), b = world.spawn(), c = world.spawn();
    for (Entity e : {a, b, c}) world.setParent(e, p);
    world.despawn(b);
    EXPECT_EQ(world.children(p), (std::vector<Entity>{a, c}));
    EXPECT_TRUE(world.isAlive(p));
}

TEST(World, StoresAreMadeOnceAndOnlyForLiveEntities) {
    World world;
    EXPECT_EQ(world.existingStore<Health>(), nullptr);
    // This slot was never made, so the handle must be refused without reading past the slots there
    // are.
    world.add(Health{1}, Entity(5, 0)); // stale: no store
    EXPECT_TRUE(world.registeredComponentTypes().empty());
    // Asking for the store makes it, even with no component to hold. Health is thus the first
    // store made, ahead of the two from the spawn below.
    EXPECT_EQ(&world.store<Health>(), &world.store<Health>());
    EXPECT_EQ(world.registeredComponentTypes().size(), 1u);

    Entity e = world.spawn(Velocity{1, 2}, Label{"x"});
    world.add(Health{4}, e);
    world.remove<Velocity>(e);
    // The type stays listed once its store exists, also when it is empty.
    EXPECT_EQ(world.registeredComponentTypes(),
              (std::vector<const ComponentType*>{&componentType<Health>(), &componentType<Velocity>(),
                                                 &componentType<Label>()}));
    EXPECT_EQ(world.componentTypes(e),
              (std::vector<const ComponentType*>{&componentType<Health>(), &componentType<Label>()}));
    std::vector<AnyComponent> all = world.components(e);
    ASSERT_EQ(all.size(), 2u);
    // Health comes first although it was added to the entity last: the components follow the order
    // of the types, not the order of adding.
    EXPECT_EQ(all[0].as<Health>()->value, 4);
    EXPECT_EQ(all[1].as<Label>()->text, "x");

    world.add(AnyComponent(Velocity{3, 4}), e);
    EXPECT_EQ(world.get<Velocity>(e), (Velocity{3, 4}));
    world.remove(componentType<Velocity>(), e);
    EXPECT_FALSE(world.has<Velocity>(e));
}

TEST(World, ModifyWritesBackUnlessTheComponentIsGoneOrTheBodyThrows) {
    World world;
    Entity e = world.spawn(Health{1});
    // The body raises 1 to 2 and returns 2 * 10, so the caller gets 20 while the component keeps
    // 2.
    EXPECT_EQ(world.modify<Health>(e, [](Health& h) { return ++h.value * 10; }), std::optional<int>(20));
    EXPECT_EQ(world.get<Health>(e)->value, 2);

    EXPECT_THROW(world.modify<Health>(e,
                                      [](Health& h) {
                                          // Written to the body's own copy, which is dropped when
                                          // the body throws; the component still reads 2.
                                          h.value = 50;
                                          throw std::runtime_error("no");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(world.get<Health>(e)->value, 2);

    auto result = world.modify<Health>(e, [&](Health& h) {
        h.value = 7;
        // With the entity gone there is nothing to write the 7 back to. The write is dropped and
        // must not revive the component, yet the body's 5 still reaches the caller.
        world.despawn(e);
        return 5;
    });
    EXPECT_EQ(result, std::optional<int>(5));
    EXPECT_FALSE(world.isAlive(e));
    EXPECT_EQ(world.count<Health>(), 0);
    EXPECT_EQ(world.modify<Label>(e, [](Label&) { return 1; }), std::nullopt);
}

TEST(World, TurningOnIdentifiersGivesEveryLiveEntityOne) {
    World world;
    uint64_t next = 0;
    world.setEntityIDGenerator([&] { return EntityID(0, ++next); });
    Entity a = world.spawn(), b = world.spawn(), c = world.spawn();
    // A dead entity draws no identifier, so a gets 1 and c gets 2 with no number lost on b.
    world.despawn(b);
    EXPECT_EQ(world.id(a), std::nullopt);
    world.setAssignsEntityIDs(true);
    EXPECT_EQ(world.id(a), EntityID(0, 1));
    EXPECT_EQ(world.id(c), EntityID(0, 2));
    // Entities that have an identifier keep it: a second call draws nothing from the generator,
    // whose counter stays at 2.
    world.setAssignsEntityIDs(true);
    EXPECT_EQ(next, 2u);
    Entity d = world.spawn();
    EXPECT_EQ(world.id(d), EntityID(0, 3));
    world.setAssignsEntityIDs(false);
    EXPECT_EQ(world.id(world.spawn()), std::nullopt);
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Bulk spawning must leave a world exactly as spawning one by one does:
// freed slots first (last freed first), then new ones; identifiers drawn in
// spawn order; every store in the same dense order.
TEST(World, SpawnManyMatchesSpawningOneByOne) {
    auto prepared = [](World& world) {
        uint64_t next = 0;
        // The counter is captured by value, since the generator outlives this function's locals.
        // Each world so counts for itself from 1 and both draw the same identifiers.
        world.setEntityIDGenerator([next]() mutable { return EntityID(7, ++next); });
        std::vector<Entity> early;
        for (int i = 0; i < 5; ++i) early.push_back(world.spawn(Health{i}));
        // Slots 1 and 3 are freed in this order, so slot 3 is the first to be reused. The three
        // entities left take the first three identifiers.
        world.despawn(early[1]);
        world.despawn(early[3]);
        world.setAssignsEntityIDs(true);
    };
    World one, bulk;
    prepared(one);
    prepared(bulk);
    std::vector<Entity> singly;
    // Gives the handles (3, 1), (1, 1), (5, 0) and (6, 0), written as index and generation: two
    // reused slots, then two new ones.
    for (int i = 0; i < 4; ++i) singly.push_back(one.spawn(Health{40}, Label{"x"}));
    SpawnedEntities many = bulk.spawnMany(4, Health{40}, Label{"x"});

    EXPECT_EQ(many, singly);
    // The answer holds the two reused handles and a run of two new slots:
    // indexing, iterating and copying read across the seam alike.
    ASSERT_EQ(many.size(), 4u);
    EXPECT_EQ(many.reused().size(), 2u);
    EXPECT_EQ(many.newCount(), 2u);
    EXPECT_EQ(many.toVector(), singly);
    for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(many[i], singly[i]) << i;
    EXPECT_EQ(many.end() - many.begin(), 4);
    // Two steps back from the end is the first new slot, just past the seam; the next check reads
    // the last reused one.
    EXPECT_EQ(*(many.end() - 2), singly[2]);
    EXPECT_EQ(many.begin()[1], singly[1]);
    EXPECT_EQ(many.back(), singly[3]);
    // The last handle lies in the run of new slots. Comparing must look at its generation as well,
    // not only at the index.
    std::vector<Entity> lastDiffers = singly;
    lastDiffers[3].generation = 1;
    EXPECT_FALSE(many == lastDiffers);
    EXPECT_EQ(bulk.entities(), one.entities());
    EXPECT_EQ(bulk.roots(), one.roots());
    EXPECT_EQ(bulk.store<Health>().entities(), one.store<Health>().entities());
    EXPECT_EQ(bulk.store<Label>().entities(), one.store<Label>().entities());
    EXPECT_EQ(bulk.registeredComponentTypes(), one.registeredComponentTypes());
    for (Entity e : many) {
        EXPECT_EQ(bulk.id(e), one.id(e));
        EXPECT_EQ(bulk.get<Label>(e), Label{"x"});
    }
    // A count of zero spawns nothing, and the comparisons below would show any entity or index it
    // left behind.
    EXPECT_TRUE(bulk.spawnMany(0, Health{}).empty());
    // New slots right after the last indexed one extend a store's index in one pass.
    SpawnedEntities next = bulk.spawnMany(3, Health{7});
    for (int i = 0; i < 3; ++i) one.spawn(Health{7});
    EXPECT_EQ(bulk.store<Health>().entities(), one.store<Health>().entities());
    for (Entity e : next) EXPECT_EQ(bulk.get<Health>(e), Health{7});

    // Inside a query the entities are live at once and their components wait.
    SpawnedEntities late;
    bulk.query<Label>([&](Entity, const Label&) {
        // The query visits four labels, but the test for an empty answer lets only the first visit
        // spawn.
        if (late.empty()) late = bulk.spawnMany(2, Velocity{1, 2});
        EXPECT_FALSE(bulk.has<Velocity>(late[0]));
        EXPECT_TRUE(bulk.isAlive(late[1]));
    });
    // The components that waited are added once the query has ended.
    EXPECT_EQ(bulk.get<Velocity>(late[1]), (Velocity{1, 2}));
}

TEST(World, InstanceNumbersAreNeverReused) {
    // The optional keeps its storage, so both worlds surely have the same address, and an address
    // alone can't tell a world from its successor.
    std::optional<World> world;
    world.emplace();
    const World* address = &*world;
    const uint64_t first = world->instanceNumber();
    world.reset();
    world.emplace();
    // The same storage, a new world.
    EXPECT_EQ(&*world, address);
    EXPECT_NE(world->instanceNumber(), first);
    World other;
    EXPECT_NE(other.instanceNumber(), world->instanceNumber());
}

} // namespace
} // namespace quarn
