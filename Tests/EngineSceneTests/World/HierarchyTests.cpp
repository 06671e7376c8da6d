/*
 * Checks where World places an entity among siblings or roots, which moves it refuses, and what a
 * move does to Transforms. Almost everything goes through setParent: an optional index picks the
 * position, a final flag preserves the world position, and the bool result separates a move from a
 * refusal. Each test then reads the hierarchy back through children, roots, parent and
 * siblingIndex, which have to agree. Each test builds its own World, so no handles carry over. The
 * last test exercises Transform's matrix constructor alone.
 */
#include "EngineScene/World/Transform.h"
#include "EngineSceneTests/TestComponents.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Without an index setParent appends, so the returned order is also the order of
// world.children(parent) if the parent had none before.
std::vector<Entity> spawnChildren(World& world, Entity parent, int n) {
    std::vector<Entity> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(world.spawn());
        world.setParent(out.back(), parent);
    }
    return out;
}

TEST(WorldHierarchy, SiblingIndexIsClamped) {
    struct Case {
        int64_t index;
        std::vector<int> order; // positions of the original [a, b, c]
    };
    // The index counts positions after the entity has left the list. Taking a out of [a, b, c]
    // leaves [b, c], so index 1 gives [b, a, c], written {1, 0, 2}. 99 is clamped to 2 (the end)
    // and -5 to 0.
    const Case cases[] = {{2, {1, 2, 0}}, {99, {1, 2, 0}}, {-5, {0, 1, 2}}, {1, {1, 0, 2}}, {0, {0, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        World world;
        Entity p = world.spawn();
        std::vector<Entity> kids = spawnChildren(world, p, 3);
        EXPECT_TRUE(world.setParent(kids[0], p, c.index));
        std::vector<Entity> expected;
        for (int i : c.order) expected.push_back(kids[size_t(i)]);
        EXPECT_EQ(world.children(p), expected);
        EXPECT_EQ(world.siblingIndex(kids[0]),
                  int64_t(std::find(expected.begin(), expected.end(), kids[0]) - expected.begin()));
    }
}

TEST(WorldHierarchy, MovesAmongTheRoots) {
    World world;
    Entity a = world.spawn(), b = world.spawn(), c = world.spawn();
    EXPECT_TRUE(world.setParent(c, std::nullopt));
    EXPECT_EQ(world.roots(), (std::vector<Entity>{a, b, c}));
    EXPECT_TRUE(world.setParent(c, std::nullopt, 0));
    EXPECT_EQ(world.roots(), (std::vector<Entity>{c, a, b}));
    EXPECT_TRUE(world.setParent(a, b));
    EXPECT_EQ(world.roots(), (std::vector<Entity>{c, b}));
    // Roots follow the same clamping as children: a leaves b, and -3 becomes 0, ahead of c.
    EXPECT_TRUE(world.setParent(a, std::nullopt, -3));
    EXPECT_EQ(world.roots(), (std::vector<Entity>{a, c, b}));
}

TEST(WorldHierarchy, RefusalsChangeNothing) {
    World world;
    Entity root = world.spawn();
    Entity child = world.spawn();
    Entity grandchild = world.spawn();
    Entity other = world.spawn();
    world.setParent(child, root);
    world.setParent(grandchild, child);
    Entity dead = world.spawn();
    world.despawn(dead);

    EXPECT_FALSE(world.setParent(root, grandchild)); // cycle
    EXPECT_FALSE(world.setParent(root, root));
    EXPECT_FALSE(world.setParent(root, dead));
    EXPECT_FALSE(world.setParent(dead, root));
    // Checked after all four refusals, so a half-applied move, such as root detached before the
    // cycle was found, would show up here.
    EXPECT_EQ(world.roots(), (std::vector<Entity>{root, other}));
    EXPECT_EQ(world.children(root), std::vector<Entity>{child});
    EXPECT_EQ(world.parent(root), std::nullopt);

    // The subtree moves along.
    EXPECT_TRUE(world.setParent(child, other));
    EXPECT_EQ(world.parent(grandchild), child);
    EXPECT_TRUE(world.isDescendant(grandchild, other));
    EXPECT_FALSE(world.isDescendant(grandchild, root));
    // An entity is not its own descendant, yet setParent must still refuse it as its own parent.
    EXPECT_FALSE(world.isDescendant(child, child));
    EXPECT_FALSE(world.isDescendant(child, dead));
    EXPECT_FALSE(world.isDescendant(dead, root));

    // A despawned entity answers nothing even after its slot is reused.
    world.despawn(child);
    Entity reused = world.spawn();
    world.setParent(reused, other);
    EXPECT_EQ(world.parent(child), std::nullopt);
    EXPECT_TRUE(world.children(child).empty());
    EXPECT_EQ(world.siblingIndex(child), std::nullopt);
}

TEST(WorldHierarchy, KeepWorldTransform) {
    World world;
    Entity parent = world.spawn(Transform(vec3(1, 0, 0)));
    Entity kept = world.spawn(Transform(vec3(1, 2, 3)));
    Entity moved = world.spawn(Transform(vec3(1, 2, 3)));
    Entity bare = world.spawn();

    // The parent sits at (1, 0, 0), so holding the world position (1, 2, 3) makes the local one
    // (0, 2, 3). Without the flag, below, the local value stays and the world position shifts to
    // (2, 2, 3).
    EXPECT_TRUE(world.setParent(kept, parent, std::nullopt, true));
    EXPECT_EQ(world.get<Transform>(kept)->position, vec3(0, 2, 3));
    EXPECT_EQ(world.worldMatrix(kept).c3, vec4(1, 2, 3, 1));

    EXPECT_TRUE(world.setParent(moved, parent));
    EXPECT_EQ(world.get<Transform>(moved)->position, vec3(1, 2, 3));
    EXPECT_EQ(world.worldMatrix(moved).c3, vec4(2, 2, 3, 1));

    // With no Transform there is nothing to preserve; the move succeeds and must not add one.
    EXPECT_TRUE(world.setParent(bare, parent, std::nullopt, true));
    EXPECT_FALSE(world.has<Transform>(bare));

    // Back to the roots keeps the world position too.
    EXPECT_TRUE(world.setParent(kept, std::nullopt, std::nullopt, true));
    EXPECT_EQ(world.get<Transform>(kept)->position, vec3(1, 2, 3));
}

TEST(Transform, DecomposesMatrices) {
    // A matrix shows that it mirrors, but not along which axis. The decomposition puts the minus
    // sign on x, which matches the -2 used here.
    Transform t(Mat4(vec3(1, 2, 3), Quat(0.5f, vec3(0, 0, 1)), vec3(-2, 3, 4)));
    EXPECT_NEAR(t.scale.x, -2, 1e-5);
    EXPECT_NEAR(t.scale.y, 3, 1e-5);
    EXPECT_EQ(t.position, vec3(1, 2, 3));
    // A zero y scale wipes out one axis, so the rotation can't be recovered and falls back to
    // identity, although the matrix was built with a turn about z.
    Transform flat(Mat4(vec3(0), Quat(0.5f, vec3(0, 0, 1)), vec3(1, 0, 1)));
    EXPECT_EQ(flat.rotation, Quat::identity);
    EXPECT_EQ(flat.scale.y, 0);
}

} // namespace
} // namespace quarn
