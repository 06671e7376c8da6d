/*
 * Pins down how a component store lays out its values: packed without holes in values() and
 * entities(), with sparse() mapping an entity's index to its dense position, or -1. Most tests use
 * a store on its own with handles written as Entity(index, generation). The last one uses stores
 * inside a world, whose slots supply the generations, and shows what happens when a handle
 * disagrees with them. Removal moves values, so a dense position found earlier may belong to
 * another entity afterwards.
 */
#include "EngineSceneTests/TestComponents.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using test::Health;
using test::Label;

// The third insert finds entity 0 at dense position 0 and overwrites 1 with 9 there, so the count
// stays 2 and both sparse entries keep their positions.
TEST(ComponentStore, InsertReplacesInPlaceWithoutChangingOrder) {
    ComponentStore<Health> store;
    store.insert(Health{1}, Entity(0, 0));
    store.insert(Health{2}, Entity(1, 0));
    store.insert(Health{9}, Entity(0, 0));
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.entities(), (std::vector<Entity>{{0, 0}, {1, 0}}));
    EXPECT_EQ(store.values()[0].value, 9);
    EXPECT_EQ(store.sparse(), (std::vector<int32_t>{0, 1}));
}

TEST(ComponentStore, CapacityDoublesWhenFull) {
    ComponentStore<Label> store;
    EXPECT_EQ(store.capacity(), 16);
    // 33 inserts cross two limits: the 17th value (i == 16) takes the capacity from 16 to 32, the
    // 33rd from 32 to 64.
    for (uint32_t i = 0; i < 33; ++i) {
        store.insert(Label{std::string(40, char('a' + i % 26))}, Entity(i, 0));
        if (i == 15) {
            EXPECT_EQ(store.capacity(), 16);
        }
        if (i == 16) {
            EXPECT_EQ(store.capacity(), 32);
        }
    }
    EXPECT_EQ(store.capacity(), 64);
    // Values survive the moves into the bigger blocks.
    for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(store.get(Entity(i, 0))->text, std::string(40, char('a' + i % 26)));
}

TEST(ComponentStore, SparseGrowsToTheHighestIndex) {
    ComponentStore<Health> store;
    // The sparse array is sized by the highest index and not by the number of values: one value at
    // index 1000 needs 1001 entries, while its dense position is 0.
    store.insert(Health{5}, Entity(1000, 0));
    // Stops the test on a wrong size, before the loop could read past the end.
    ASSERT_EQ(store.sparse().size(), 1001u);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(store.sparse()[i], -1);
    EXPECT_EQ(store.sparse()[1000], 0);
}

TEST(ComponentStore, SwapRemoveMovesTheLastValueIntoTheHole) {
    ComponentStore<Health> store;
    Entity a(0, 0), b(1, 0), c(2, 0);
    store.insert(Health{1}, a);
    store.insert(Health{2}, b);
    store.insert(Health{3}, c);

    EXPECT_TRUE(store.remove(c)); // last: nothing moves
    EXPECT_EQ(store.entities(), (std::vector<Entity>{a, b}));
    store.insert(Health{3}, c);

    // From [a, b, c] the last value moves from position 2 to 0, giving [c, b]. Both sparse entries
    // must follow: c's becomes 0 and a's becomes -1, or a lookup would reach the wrong value.
    EXPECT_TRUE(store.remove(a));
    EXPECT_EQ(store.entities(), (std::vector<Entity>{c, b}));
    EXPECT_EQ(store.values()[0].value, 3);
    EXPECT_EQ(store.sparse()[c.index], 0);
    EXPECT_EQ(store.sparse()[a.index], -1);
    EXPECT_FALSE(store.remove(a));
}

TEST(ComponentStore, OtherGenerationFindsNothingAndChangesNothing) {
    ComponentStore<Health> store;
    store.insert(Health{7}, Entity(3, 1));
    // Shares index 3 with the stored handle, so the sparse entry alone would lead to its value;
    // the generation, 0 against 1, is what tells them apart.
    Entity stale(3, 0);
    EXPECT_FALSE(store.contains(stale));
    EXPECT_FALSE(store.component(stale).has_value());
    EXPECT_FALSE(store.remove(stale));
    EXPECT_EQ(store.count(), 1);
    ASSERT_TRUE(store.component(Entity(3, 1)));
    EXPECT_EQ(store.component(Entity(3, 1))->as<Health>()->value, 7);
    EXPECT_EQ(store.view().denseIndex(stale), std::nullopt);
    EXPECT_EQ(store.view().denseIndex(Entity(3, 1)), 0u);
}

TEST(ComponentStore, CloneIsIndependent) {
    ComponentStore<Label> empty;
    // The 17th insert raises the capacity to 32, and the removals don't lower it. The clone has to
    // take over that capacity even with no values to copy.
    for (uint32_t i = 0; i < 17; ++i) empty.insert(Label{"x"}, Entity(i, 0));
    for (uint32_t i = 0; i < 17; ++i) empty.remove(Entity(i, 0));
    auto emptyClone = empty.clone();
    EXPECT_EQ(emptyClone->count(), 0);
    EXPECT_EQ(static_cast<ComponentStore<Label>&>(*emptyClone).capacity(), 32);

    ComponentStore<Label> store;
    store.insert(Label{"a"}, Entity(0, 0));
    store.insert(Label{"b"}, Entity(1, 0));
    auto copy = store.clone();
    // clone() returns the type-erased store; the cast is valid because a clone has the component
    // type of its source.
    auto& typed = static_cast<ComponentStore<Label>&>(*copy);
    typed.insert(Label{"changed"}, Entity(0, 0));
    typed.remove(Entity(1, 0));
    EXPECT_EQ(store.get(Entity(0, 0))->text, "a");
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(typed.count(), 1);
}

// A world's store reads its entities' generations from the world's slots;
// a handle those slots do not hold, given to the store directly, and a
// clone that outlives the slots' next generation keep their own.
TEST(ComponentStore, GenerationsOfAWorldsStore) {
    World world;
    std::vector<Entity> es = world.spawnEntities(3).toVector();
    ComponentStore<Health>& store = world.store<Health>();
    store.insertAbsent(Health{1}, std::span<const Entity>(es.data(), 2));
    // Compares addresses: the store refers to the world's own generations and keeps no second list
    // while its handles agree with them.
    EXPECT_EQ(store.entities().slotGenerations(), &world.generations());

    // A run past the end of the index fills the gap with -1.
    std::vector<Entity> more = world.spawnEntities(2).toVector();
    // Takes a first index and a count in place of handles: 3 and 2 stand for the entities at
    // indices 3 and 4, which get dense positions 0 and 1.
    world.store<Label>().insertAbsentRun(Label{"r"}, more[0].index, 2);
    EXPECT_EQ(world.store<Label>().sparse(), (std::vector<int32_t>{-1, -1, -1, 0, 1}));
    EXPECT_EQ(world.store<Label>().entities(), more);
    EXPECT_EQ(world.store<Label>().entities().slotGenerations(), &world.generations());

    // Cloned before the despawn, so the copy has to go on answering for es[0] after the world has
    // given that slot to another entity.
    auto copy = store.clone();
    world.despawn(es[0]);
    Entity reused = world.spawn();
    EXPECT_EQ(reused.index, es[0].index);
    EXPECT_TRUE(copy->contains(es[0]));
    // Same index as es[0] but a later generation, so the copy must not take it for the entity it
    // holds.
    EXPECT_FALSE(copy->contains(reused));
    EXPECT_EQ(copy->entities(), (std::vector<Entity>{es[0], es[1]}));

    // Each way in: the handle of slot 1 at a generation the world never gave it.
    struct Case {
        const char* name;
        // A plain function pointer, which the loop below also compares to recognise the "run"
        // case.
        void (*insert)(ComponentStore<Health>&, Entity);
    };
    const Case cases[] = {
        {"one", [](ComponentStore<Health>& s, Entity e) { s.insert(Health{2}, e); }},
        {"bulk", [](ComponentStore<Health>& s, Entity e) { s.insertAbsent(Health{2}, std::span<const Entity>(&e, 1)); }},
        {"run", [](ComponentStore<Health>& s, Entity e) { s.insertAbsentRun(Health{2}, e.index, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        std::vector<Entity> live = w.spawnEntities(2).toVector();
        w.despawn(live[1]);
        // Spawning again gives the slot a generation other than 0, so that in the "run" case
        // live[1] and the inserted handle differ.
        live[1] = w.spawn();
        ComponentStore<Health>& s = w.store<Health>();
        // This entry agrees with the world's slots. It must still be found after the second one,
        // which doesn't agree, has gone in.
        s.insert(Health{1}, live[0]);
        // A run carries no generation and its entry is expected at 0; the other two ways in pass a
        // handle, here 5 generations ahead of the live one.
        const Entity never(live[1].index, c.insert == cases[2].insert ? 0 : live[1].generation + 5);
        c.insert(s, never);
        EXPECT_EQ(s.entities(), (std::vector<Entity>{live[0], never}));
        EXPECT_TRUE(s.contains(never));
        EXPECT_FALSE(s.contains(live[1]));
        EXPECT_TRUE(s.contains(live[0]));
        EXPECT_EQ(s.view().denseIndex(never), 1u);
    }
}

} // namespace
} // namespace quarn
