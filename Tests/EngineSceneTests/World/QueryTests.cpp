#include "EngineSceneTests/TestComponents.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using test::Health;
using test::Label;
using test::Velocity;

TEST(WorldQuery, NoStoreMeansNoCallAndNoIteration) {
    World world;
    int calls = 0;
    world.query<Health>([&](Entity, const Health&) { ++calls; });
    world.query<Health, Velocity>([&](Entity, const Health&, const Velocity&) { ++calls; });
    EXPECT_EQ(calls, 0);

    // An empty store still opens and closes an iteration: a change deferred
    // from elsewhere is replayed when it ends.
    world.store<Health>();
    Entity e = world.spawn();
    world.beginIteration();
    world.add(Label{"late"}, e);
    world.query<Health>([&](Entity, const Health&) { ++calls; });
    EXPECT_FALSE(world.has<Label>(e));
    world.endIteration();
    EXPECT_TRUE(world.has<Label>(e));
    EXPECT_EQ(calls, 0);
}

TEST(WorldQuery, VisitsInDenseOrderAndSwapRemoveReorders) {
    World world;
    Entity a = world.spawn(Health{1});
    world.spawn(Health{2});
    world.spawn(Health{3});
    world.remove<Health>(a);
    std::vector<int> seen;
    world.query<Health>([&](Entity, const Health& h) { seen.push_back(h.value); });
    EXPECT_EQ(seen, (std::vector<int>{3, 2}));
}

TEST(WorldQuery, MultiTypeQueriesAreDrivenByTheShortestStore) {
    World world;
    std::vector<Entity> es;
    for (int i = 0; i < 4; ++i) es.push_back(world.spawn(Health{i}));
    world.add(Velocity{1, 0}, es[3]);
    world.add(Velocity{1, 0}, es[1]);
    world.add(Label{"a"}, es[1]);
    world.add(Label{"b"}, es[3]);

    std::vector<Entity> order;
    world.query<Health, Velocity>([&](Entity e, const Health&, const Velocity&) { order.push_back(e); });
    EXPECT_EQ(order, (std::vector<Entity>{es[3], es[1]})); // Velocity's order

    // Equal sizes: the first type's list drives.
    order.clear();
    world.query<Velocity, Label>([&](Entity e, const Velocity&, const Label&) { order.push_back(e); });
    EXPECT_EQ(order, (std::vector<Entity>{es[3], es[1]}));
    order.clear();
    world.query<Label, Velocity>([&](Entity e, const Label&, const Velocity&) { order.push_back(e); });
    EXPECT_EQ(order, (std::vector<Entity>{es[1], es[3]}));

    // Four types, one entity lacking one of them.
    world.add(test::Marker{}, es[1]);
    order.clear();
    world.query<Health, Velocity, Label, test::Marker>(
        [&](Entity e, const Health&, const Velocity&, const Label&, const test::Marker&) { order.push_back(e); });
    EXPECT_EQ(order, std::vector<Entity>{es[1]});

    EXPECT_EQ(World::smallest({std::span<const Entity>(es.data(), 2), std::span<const Entity>(es.data(), 1),
                               std::span<const Entity>(es.data(), 1)}),
              1u);
}

TEST(WorldQuery, MutatingWritesTemporariesBack) {
    World world;
    Entity a = world.spawn(Health{1}, Velocity{1, 1});
    Entity b = world.spawn(Health{2}, Velocity{2, 2});
    world.queryMutating<Health, Velocity>([](Entity, Health& h, Velocity& v) {
        h.value *= 10;
        v.x += 1;
    });
    EXPECT_EQ(world.get<Health>(a)->value, 10);
    EXPECT_EQ(world.get<Velocity>(b)->x, 3);

    // A change of the visited component from inside the body is lost: the
    // body's temporary is stored back afterwards.
    world.queryMutating<Health>([&](Entity e, Health& h) {
        world.add(Health{-1}, e);
        world.modify<Health>(e, [](Health& x) { x.value = -2; });
        h.value += 1;
    });
    EXPECT_EQ(world.get<Health>(a)->value, 11);

    // An in-place change to a later entity is seen at its visit.
    std::vector<int> seen;
    world.query<Health>([&](Entity e, const Health& h) {
        seen.push_back(h.value);
        if (e == a) world.add(Health{500}, b);
    });
    EXPECT_EQ(seen, (std::vector<int>{11, 500}));
}

TEST(WorldQuery, WhichChangesDefer) {
    World world;
    Entity a = world.spawn(Health{1});
    Entity b = world.spawn(Health{2}, Label{"b"});
    Entity child = world.spawn();
    world.setParent(child, a);

    Entity spawned;
    int visits = 0;
    world.query<Health>([&](Entity e, const Health&) {
        ++visits;
        if (e != a) return;
        world.despawn(a);
        EXPECT_TRUE(world.isAlive(a));           // deferred
        spawned = world.spawn(); // live at once; its new component is deferred
        world.add(Health{7}, spawned);
        EXPECT_TRUE(world.isAlive(spawned));
        EXPECT_FALSE(world.has<Health>(spawned));
        world.remove<Label>(b);
        EXPECT_TRUE(world.has<Label>(b));        // deferred
        world.add(Velocity{1, 1}, b);
        EXPECT_FALSE(world.has<Velocity>(b));    // new: deferred, but its store exists at once
        EXPECT_NE(world.existingStore<Velocity>(), nullptr);
        world.add(Health{20}, b);                // present: replaced at once
        EXPECT_EQ(world.get<Health>(b)->value, 20);
        Entity p = world.spawn();
        EXPECT_TRUE(world.setParent(b, p));      // hierarchy edits apply at once
        EXPECT_EQ(world.parent(b), p);
    });
    EXPECT_EQ(visits, 2); // the added Health did not extend the walk
    EXPECT_FALSE(world.isAlive(a));
    EXPECT_FALSE(world.isAlive(child));
    EXPECT_EQ(world.get<Health>(spawned), Health{7});
    EXPECT_FALSE(world.has<Label>(b));
    EXPECT_TRUE(world.has<Velocity>(b));
    EXPECT_EQ(world.iterationDepth(), 0);
}

TEST(WorldQuery, DeferredChangesReplayInRequestOrder) {
    World world;
    Entity a = world.spawn(Health{1});
    std::vector<std::string> log;
    world.query<Health>([&](Entity e, const Health&) {
        world.despawn(e);
        world.add(Label{"after despawn"}, e); // stale by the time it replays
        Entity f = world.spawn();
        world.add(Label{"first"}, f);
        world.add(Label{"second"}, f); // both deferred: the later add replaces the earlier
    });
    EXPECT_FALSE(world.isAlive(a));
    EXPECT_EQ(world.count<Label>(), 1);
    world.query<Label>([&](Entity, const Label& l) { log.push_back(l.text); });
    EXPECT_EQ(log, std::vector<std::string>{"second"});
}

TEST(WorldQuery, NestedQueriesReplayOnlyAtTheOutermostEnd) {
    World world;
    Entity a = world.spawn(Health{1}, Velocity{});
    world.query<Health>([&](Entity, const Health&) {
        world.query<Velocity>([&](Entity e, const Velocity&) { world.add(Label{"inner"}, e); });
        EXPECT_FALSE(world.has<Label>(a));
        EXPECT_EQ(world.iterationDepth(), 1);
    });
    EXPECT_TRUE(world.has<Label>(a));

    // A query started inside a replayed change defers into a fresh list.
    Entity b = world.spawn(Health{2});
    world.query<Health>([&](Entity e, const Health&) {
        if (e != b) return;
        world.add(Velocity{}, e);
    });
    EXPECT_TRUE(world.has<Velocity>(b));
}

TEST(WorldQuery, AThrowingBodyClosesTheIterationAndReplays) {
    World world;
    Entity a = world.spawn(Health{1}, Velocity{});
    Entity b = world.spawn(Health{2}, Velocity{});
    int visits = 0;
    auto body = [&](Entity e, Health& h, Velocity&) {
        ++visits;
        h.value = 100;
        world.despawn(b);
        if (e == a) throw std::runtime_error("stop");
    };
    EXPECT_THROW((world.queryMutating<Health, Velocity>(body)), std::runtime_error);
    EXPECT_EQ(visits, 1);
    EXPECT_EQ(world.iterationDepth(), 0);
    EXPECT_EQ(world.get<Health>(a)->value, 1); // not written back
    EXPECT_FALSE(world.isAlive(b));            // replayed before the error reached us
}

TEST(WorldQueryDeathTest, UpdateInsideAQueryStops) {
    World world;
    world.spawn(Health{1});
    EXPECT_DEATH(world.query<Health>([&](Entity, const Health&) { world.update(1.0 / 60); }),
                 "while a query iterates");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// Multi-type walks skip lookups where the stores hold the same entities at
// the same positions; a change of either store's order must be noticed.
TEST(WorldQuery, PairsStayRightAfterAStoreIsReordered) {
    World world;
    std::vector<Entity> es;
    for (int i = 0; i < 4; ++i) es.push_back(world.spawn(test::Health{i}, test::Velocity{float(i), 0}));
    auto pairs = [&] {
        std::vector<std::pair<int, float>> seen;
        world.query<test::Health, test::Velocity>(
            [&](Entity, const test::Health& h, const test::Velocity& v) { seen.emplace_back(h.value, v.x); });
        return seen;
    };
    EXPECT_EQ(pairs(), (std::vector<std::pair<int, float>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    // Swap-removing moves the last velocity to the front; putting it back
    // appends it, so Velocity's order now differs from Health's.
    world.remove<test::Velocity>(es[0]);
    world.add(test::Velocity{0, 0}, es[0]);
    EXPECT_EQ(pairs(), (std::vector<std::pair<int, float>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    JobSystem jobs(0);
    world.parallelQueryMutating<test::Health, test::Velocity>(
        1, "pairs", jobs, [](Entity, test::Health& h, test::Velocity& v) { v.y = float(h.value); });
    for (Entity e : es) EXPECT_EQ(world.get<test::Velocity>(e)->y, float(world.get<test::Health>(e)->value));
}

// While a mutating body runs, what the world writes to the visited value is
// kept aside: dropped when the body returns, kept when the body throws.
TEST(WorldQuery, WorldWritesToTheVisitedValueGoAside) {
    World world;
    Entity a = world.spawn(test::Health{1});
    world.queryMutating<test::Health>([&](Entity e, test::Health& h) {
        h.value = 5;
        world.add(AnyComponent(test::Health{-1}), e);
        EXPECT_EQ(world.get<test::Health>(e)->value, -1);
    });
    EXPECT_EQ(world.get<test::Health>(a)->value, 5);
    EXPECT_THROW(world.queryMutating<test::Health>([&](Entity e, test::Health& h) {
        h.value = 100;
        world.add(test::Health{7}, e);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(world.get<test::Health>(a)->value, 7);
}

} // namespace
} // namespace quarn
