#include "EngineSceneTests/TestComponents.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarn {
namespace {

using test::Health;

std::vector<Entity> changedSince(const ComponentStore<Health>& store, uint64_t since) {
    std::vector<Entity> out;
    const EntityList owners = store.entities();
    store.forEachChangedSince(since, [&](size_t d) { out.push_back(owners[d]); });
    return out;
}

TEST(ChangeStamps, OnlyWritesInPlaceSinceTheReadersTickAreVisited) {
    World world;
    const SpawnedEntities spawned = world.spawnMany(4, Health{1});
    const std::vector<Entity> e(spawned.begin(), spawned.end());
    const ComponentStore<Health>& store = *world.existingStore<Health>();
    // Added values carry no stamp: the shape count tells a reader of them.
    EXPECT_TRUE(changedSince(store, 1).empty());

    uint64_t since = world.advanceChangeTick();
    world.add(Health{5}, e[1]);
    world.modifyInPlace<Health>(e[3], [](Health& h) { h.value = 7; });
    // Reads are no writes.
    EXPECT_EQ(world.get<Health>(e[0])->value, 1);
    EXPECT_EQ(world.find<Health>(e[2])->value, 1);
    EXPECT_EQ(changedSince(store, since), (std::vector<Entity>{e[1], e[3]}));
    EXPECT_TRUE(store.changedSince(since));

    // A reader that looked again sees nothing until the next write.
    since = world.advanceChangeTick();
    EXPECT_TRUE(changedSince(store, since).empty());
    EXPECT_FALSE(store.changedSince(since));
    world.modify<Health>(e[2], [](Health& h) { h.value = 9; });
    EXPECT_EQ(changedSince(store, since), (std::vector<Entity>{e[2]}));

    // A write to the whole store is a write to every value.
    since = world.advanceChangeTick();
    world.store<Health>().values()[0].value = 3;
    EXPECT_EQ(changedSince(store, since), e);
}

TEST(ChangeStamps, StampsMoveWithTheirValuesAndNewValuesComeUnstamped) {
    World world;
    const Entity a = world.spawn(Health{1}), b = world.spawn(Health{2}), c = world.spawn(Health{3});
    const uint64_t since = world.advanceChangeTick();
    world.add(Health{30}, c);
    world.add(Health{20}, b);
    // Removing `a` swaps `c` into its place; its stamp goes along.
    world.despawn(a);
    const ComponentStore<Health>& store = *world.existingStore<Health>();
    EXPECT_EQ(changedSince(store, since), (std::vector<Entity>{c, b}));
    // Growing back into the freed position does not inherit the stamp
    // that was left there.
    world.remove<Health>(b);
    const Entity d = world.spawn(Health{4});
    EXPECT_EQ(store.entities().back(), d);
    EXPECT_EQ(changedSince(store, since), (std::vector<Entity>{c}));
}

TEST(ChangeStamps, RestoredStoresStampWithTheWorldsClock) {
    World world;
    const Entity e = world.spawn(Health{1});
    for (int k = 0; k < 5; ++k) world.advanceChangeTick();
    const WorldSnapshot snapshot = world.snapshot();
    world.restore(snapshot);
    for (int k = 0; k < 5; ++k) world.advanceChangeTick();
    const uint64_t since = world.advanceChangeTick();
    world.add(Health{2}, e);
    const ComponentStore<Health>& store = *world.existingStore<Health>();
    EXPECT_EQ(store.changeTick(), world.changeTick());
    EXPECT_EQ(changedSince(store, since), std::vector<Entity>{e});
    // The snapshot's copy keeps its own stamps.
    EXPECT_FALSE(snapshot.stores[0]->changedSince(since));
}

} // namespace
} // namespace quarn
