#include "EngineSceneTests/TestComponents.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(WorldRootOrder, HolesAndInsertion) {
    World world;
    Entity a = world.spawn(), b = world.spawn(), c = world.spawn();
    world.despawn(b);
    EXPECT_EQ(world.roots(), (std::vector<Entity>{a, c}));
    EXPECT_EQ(world.siblingIndex(c), 1);
    EXPECT_EQ(world.rootHoles(), 1);

    // D goes directly before C, after the hole.
    Entity d = world.spawnEntity();
    world.removeRoot(d);
    world.insertRoot(d, 1);
    EXPECT_EQ(world.roots(), (std::vector<Entity>{a, d, c}));
    EXPECT_EQ(world.rootList()[1], std::nullopt);
    EXPECT_EQ(world.rootList()[2], d);
    EXPECT_EQ(world.siblingIndex(c), 2);

    // Past the end or negative: after any trailing holes.
    for (int64_t index : {int64_t(3), int64_t(50), int64_t(-1)}) {
        SCOPED_TRACE(index);
        world.removeRoot(d);
        world.insertRoot(d, index);
        EXPECT_EQ(world.rootList().back(), d);
        EXPECT_EQ(world.roots().back(), d);
    }

    // Removing an entity that is not a root changes nothing.
    Entity child = world.spawn();
    world.setParent(child, a);
    size_t length = world.rootList().size();
    int64_t holes = world.rootHoles();
    world.removeRoot(child);
    EXPECT_EQ(world.rootList().size(), length);
    EXPECT_EQ(world.rootHoles(), holes);
}

TEST(WorldRootOrder, CompactionThresholds) {
    struct Case {
        int roots, removed;
        size_t lengthAfter;
        int64_t holesAfter;
    };
    const Case cases[] = {
        {40, 32, 40, 32}, // 32 holes: below 33
        {40, 33, 7, 0},   // 33 holes in 40 entries: compacted
        {100, 33, 100, 33}, // 100 is not below 66
        {100, 50, 100, 50}, // exactly half: not more than half
        {100, 51, 49, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.roots) + " " + std::to_string(c.removed));
        World world;
        std::vector<Entity> es;
        for (int i = 0; i < c.roots; ++i) es.push_back(world.spawn());
        for (int i = 0; i < c.removed; ++i) world.despawn(es[size_t(i) * 2 % es.size() + (size_t(i) * 2 >= es.size())]);
        EXPECT_EQ(world.rootList().size(), c.lengthAfter);
        EXPECT_EQ(world.rootHoles(), c.holesAfter);
        std::vector<Entity> roots = world.roots();
        ASSERT_EQ(roots.size(), size_t(c.roots - c.removed));
        for (size_t i = 0; i < roots.size(); ++i) EXPECT_EQ(world.siblingIndex(roots[i]), int64_t(i));
        if (c.holesAfter == 0) {
            for (size_t i = 0; i < world.rootList().size(); ++i) EXPECT_EQ(world.rootList()[i], roots[i]);
        }
    }
}

// A world that has only spawned keeps its roots in slot order without root
// arrays; the first other change must start from that same order.
TEST(WorldRootOrder, FirstChangeAfterSpawningOnly) {
    struct Case {
        const char* name;
        void (*change)(World&, const std::vector<Entity>&);
        std::vector<int> expected; // positions in the spawned list
    };
    const Case cases[] = {
        {"despawn", [](World& w, const std::vector<Entity>& e) { w.despawn(e[1]); }, {0, 2, 3}},
        {"parent", [](World& w, const std::vector<Entity>& e) { w.setParent(e[0], e[3]); }, {1, 2, 3}},
        {"insert", [](World& w, const std::vector<Entity>& e) { w.setParent(e[3], std::nullopt, 0); }, {3, 0, 1, 2}},
        {"restore",
         [](World& w, const std::vector<Entity>&) {
             WorldSnapshot s = w.snapshot();
             w.spawnEntity();
             w.restore(s);
         },
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        std::vector<Entity> es = world.spawnEntities(2).toVector();
        es.push_back(world.spawnEntity());
        es.push_back(world.spawn());
        EXPECT_EQ(world.roots(), es);
        EXPECT_EQ(world.siblingIndex(es[2]), 2);
        c.change(world, es);
        std::vector<Entity> expected;
        for (int i : c.expected) expected.push_back(es[size_t(i)]);
        EXPECT_EQ(world.roots(), expected);
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(world.siblingIndex(expected[i]), int64_t(i));
        // New roots still go last.
        Entity late = world.spawn();
        EXPECT_EQ(world.roots().back(), late);
    }
}

} // namespace
} // namespace quarn
