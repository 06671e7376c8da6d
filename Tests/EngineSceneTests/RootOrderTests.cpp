#include "TestComponents.h"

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

} // namespace
} // namespace quarn
