#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarn {
namespace {

// Notes each destruction in a shared list, so that order and timing show.
struct NotedState {
    std::vector<std::string>* destroyed = nullptr;
    std::string name;
    int value = 0;
    ~NotedState() {
        if (destroyed) destroyed->push_back(name);
    }
};
struct OtherNotedState : NotedState {};

struct RefusingState {
    explicit RefusingState(bool refuse) {
        if (refuse) throw std::runtime_error("refused");
    }
    int value = 7;
};

TEST(WorldState, MadeOnFirstUseKeptUntilResetAndDestroyedWithTheWorld) {
    std::vector<std::string> destroyed;
    {
        World world;
        EXPECT_EQ(world.findState<NotedState>(), nullptr);
        NotedState& first = world.state<NotedState>();
        first.destroyed = &destroyed;
        first.name = "first";
        EXPECT_EQ(&world.state<NotedState>(), &first);
        EXPECT_EQ(world.findState<NotedState>(), &first);
        EXPECT_EQ(std::as_const(world).findState<NotedState>(), &first);
        EXPECT_EQ(world.findState<OtherNotedState>(), nullptr) << "each type has a slot of its own";

        world.resetState<NotedState>();
        EXPECT_EQ(destroyed, std::vector<std::string>{"first"});
        EXPECT_EQ(world.findState<NotedState>(), nullptr);
        world.resetState<NotedState>(); // nothing left to drop
        EXPECT_EQ(world.state<NotedState>().value, 0) << "made afresh, value-initialised";
        world.state<NotedState>() = {&destroyed, "second", 2};

        OtherNotedState& other = world.state<OtherNotedState>();
        other.destroyed = &destroyed;
        other.name = "other";
        // Spawning, snapshots and restores leave the slots alone.
        WorldSnapshot snapshot = world.snapshot();
        world.spawn();
        world.restore(snapshot);
        EXPECT_EQ(world.state<NotedState>().value, 2);
        destroyed.clear();
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"other", "second"})) << "newest first, with the world";
}

TEST(WorldState, EmplaceReplacesAndAThrowingConstructorKeepsTheOld) {
    World world;
    EXPECT_EQ(world.emplaceState<RefusingState>(false).value, 7);
    world.findState<RefusingState>()->value = 9;
    EXPECT_THROW(world.emplaceState<RefusingState>(true), std::runtime_error);
    ASSERT_NE(world.findState<RefusingState>(), nullptr);
    EXPECT_EQ(world.findState<RefusingState>()->value, 9);
    EXPECT_EQ(world.emplaceState<RefusingState>(false).value, 7);
}

TEST(WorldState, WorldsNeverShareStateEvenAtAReusedAddress) {
    World a, b;
    a.state<NotedState>().value = 1;
    EXPECT_EQ(b.findState<NotedState>(), nullptr);
    b.state<NotedState>().value = 2;
    EXPECT_EQ(a.state<NotedState>().value, 1);

    // A world made in the very storage of a destroyed one finds nothing of it.
    alignas(World) unsigned char storage[sizeof(World)];
    World* first = new (storage) World;
    first->state<NotedState>().value = 3;
    first->~World();
    World* second = new (storage) World;
    EXPECT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    EXPECT_EQ(second->findState<NotedState>(), nullptr);
    second->~World();
}

// A state whose destructor reaches for another state of its world while the
// world goes away: the newcomer is destroyed too (the sanitizers see a leak).
struct ReachingState {
    World* world = nullptr;
    ~ReachingState() {
        if (world) world->state<std::vector<int>>().assign(1000, 1);
    }
};

TEST(WorldState, AStateMadeDuringDestructionIsDestroyedToo) {
    auto world = std::make_unique<World>();
    world->state<ReachingState>().world = world.get();
    world.reset();
    SUCCEED();
}

} // namespace
} // namespace quarn
