/*
 * Checks that restoring a snapshot brings back entities, components, hierarchy, identifiers and
 * the frame number, while handles made after the snapshot stay dead. The tests take a snapshot,
 * change the world and restore; several then spawn again and look at slot and generation. That
 * last step matters because a slot handed out with an old generation would bring a stale handle
 * back to life.
 */
#include "EngineSceneTests/TestComponents.h"

#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {
// First used after a snapshot was taken, so that snapshot knows no store for this type.
struct SnapshotOnly {
    int value = 0;
};
} // namespace

TEST(WorldSnapshotTest, DespawnedEntitiesComeBackWithTheirHandles) {
    World world;
    Entity parent = world.spawn(Health{1}), child = world.spawn(Health{2}, Label{"c"});
    world.setParent(child, parent);
    world.setEntityID(EntityID(1, 2), child);
    world.time.frame = 7;
    WorldSnapshot before = world.snapshot();
    EXPECT_EQ(before.count(), 2);

    // Takes the child along. The parent's slot is freed first and the child's last, so the next
    // spawn gets the child's slot.
    world.despawn(parent);
    world.time.frame = 9;
    world.setTimeScale(0.5);
    world.hitStop(1, 0.1);
    Entity reused = world.spawn(Health{3});
    EXPECT_EQ(reused.index, child.index); // the last freed slot, one generation up

    // The second round restores the same snapshot after the first has changed the health and
    // despawned the child, so a restore must neither use up the snapshot nor share data with it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        world.restore(before);
        EXPECT_TRUE(world.isAlive(parent));
        EXPECT_TRUE(world.isAlive(child));
        EXPECT_FALSE(world.isAlive(reused));
        EXPECT_EQ(world.get<Label>(child)->text, "c");
        EXPECT_EQ(world.get<Health>(parent)->value, 1);
        EXPECT_EQ(world.count<Health>(), 2);
        EXPECT_EQ(world.parent(child), parent);
        EXPECT_EQ(world.roots(), (std::vector<Entity>{parent}));
        EXPECT_EQ(world.entity(EntityID(1, 2)), child);
        EXPECT_EQ(world.time.frame, 7);
        // Settings outside the snapshot stay as they were set.
        EXPECT_EQ(world.timeScale(), 0.5);
        EXPECT_GT(world.hitStopRemaining(), 0);
        // Changing the world after a restore leaves the snapshot alone.
        world.modify<Health>(parent, [](Health& h) { h.value = 100; });
        world.despawn(child);
    }
}

TEST(WorldSnapshotTest, SlotsMadeAfterTheSnapshotStayStale) {
    World world;
    Entity a = world.spawn(Health{1});
    WorldSnapshot s = world.snapshot();
    Entity f = world.spawn(Health{2});
    Entity g = world.spawn();
    world.despawn(g); // dead now: its next handle has generation 1 already
    world.add(SnapshotOnly{5}, a);

    world.restore(s);
    EXPECT_FALSE(world.isAlive(f));
    // The slots of f and g remain although only a lives, since their generations must be
    // remembered.
    EXPECT_EQ(world.slotCount(), 3u);
    EXPECT_EQ(world.entityCount(), 1);
    EXPECT_EQ(world.existingStore<SnapshotOnly>(), nullptr);
    EXPECT_FALSE(world.has<SnapshotOnly>(a));
    EXPECT_EQ(world.registeredComponentTypes(), (std::vector<const ComponentType*>{&componentType<Health>()}));
    // The extra slots are reused from the lowest index up, never with an old generation.
    EXPECT_EQ(world.spawn(), Entity(f.index, 1));
    // The restore killed f and raised its slot from generation 0 to 1. The slot of g had already
    // reached 1 by its despawn and is not raised again.
    EXPECT_EQ(world.spawn(), Entity(g.index, 1));
    EXPECT_EQ(world.spawn(), Entity(3, 0));
}

TEST(WorldSnapshotTest, FreeSlotsOfTheSnapshotAreReusedFirst) {
    World world;
    Entity a = world.spawn(), b = world.spawn();
    world.despawn(a);
    WorldSnapshot s = world.snapshot();
    world.despawn(b);
    // Slot 1 was freed last, so c takes it, d takes slot 0 and e opens slot 2.
    Entity c = world.spawn(), d = world.spawn(), e = world.spawn();
    world.restore(s);
    for (Entity old : {b}) EXPECT_TRUE(world.isAlive(old));
    for (Entity made : {c, d, e}) EXPECT_FALSE(world.isAlive(made));
    Entity first = world.spawn();
    EXPECT_EQ(first.index, a.index);
    EXPECT_GT(first.generation, a.generation);
    EXPECT_NE(first, c);
    // Both are in slot 0, where d had generation 1, so the new handle must go beyond that and not
    // just beyond a's 0.
    EXPECT_NE(first, d);
    EXPECT_EQ(world.spawn(), Entity(2, 1));
}

TEST(WorldSnapshotTest, SnapshotOrRestoreInsideAQueryStopsTheProgram) {
    World world;
    world.spawn(Health{1});
    WorldSnapshot s = world.snapshot();
    // The statement dies in a child process, so this world and its snapshot are still intact for
    // the second check.
    EXPECT_DEATH(world.query<Health>([&](Entity, const Health&) { world.snapshot(); }), "");
    EXPECT_DEATH(world.query<Health>([&](Entity, const Health&) { world.restore(s); }), "");
}
