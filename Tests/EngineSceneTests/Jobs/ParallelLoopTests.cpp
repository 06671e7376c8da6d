/*
 * Checks ranged loops, the indexed map and component queries that run on a JobSystem by comparing
 * exact batches, orders and values. A system of one thread runs bodies on the caller in order, so
 * those tests record into plain containers without locking. A pool may run batches at the same
 * time, so its bodies lock what they share or touch just the element they were handed. The query
 * tests also check that iteration depth returns to its earlier value and that deferred world
 * changes appear once the query ends.
 */
#include "EngineCore/Diagnostics/Profiler.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineSceneTests/TestComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

namespace quarn {
namespace {

using test::Health;
using test::Label;
using test::Velocity;

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

TEST(ParallelFor, BatchesEachRangeOnceInOrderOnTheCaller) {
    // Batch sizes of zero or below count as one, so -3..2 by -5 gives five single steps. The last
    // batch is cut at the upper bound, and an empty or reversed range gives none.
    struct Case {
        int64_t lower, upper, batchSize;
        Ranges expected;
    } cases[] = {
        {0, 10, 4, {{0, 4}, {4, 8}, {8, 10}}},
        {0, 10, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}},
        {-3, 2, -5, {{-3, -2}, {-2, -1}, {-1, 0}, {0, 1}, {1, 2}}},
        {5, 6, 100, {{5, 6}}},
        {0, 0, 4, {}},
        {7, 3, 1, {}},
    };
    JobSystem inlineJobs(1), pool(4);
    for (const Case& c : cases) {
        Ranges seen;
        inlineJobs.parallelFor(c.lower, c.upper, c.batchSize, "loop", [&](int64_t a, int64_t b) {
            seen.emplace_back(a, b);
        });
        EXPECT_EQ(seen, c.expected) << c.lower << ".." << c.upper << " by " << c.batchSize;

        // Shared with workers: the same batches, each exactly once, in any order.
        std::mutex lock;
        Ranges shared;
        pool.parallelFor(c.lower, c.upper, c.batchSize, "loop", [&](int64_t a, int64_t b) {
            std::lock_guard guard(lock);
            shared.emplace_back(a, b);
        });
        // Batches arrive in any order but do not overlap, so sorting by lower bound restores the
        // expected list. A batch run twice would stay as a duplicate and fail the comparison.
        std::sort(shared.begin(), shared.end());
        EXPECT_EQ(shared, c.expected) << c.lower << ".." << c.upper << " by " << c.batchSize;
    }
}

TEST(ParallelFor, OneProfilerScopeOnTheCallerPerCallThatRuns) {
    JobSystem pool(4);
    Profiler::setEnabled(true);
    // Profiler state is static and outlives each test, so it is cleared before recording as well
    // as afterwards.
    Profiler::clear();
    Profiler::beginFrame(1);
    pool.parallelFor(0, 0, 1, "empty", [](int64_t, int64_t) {});
    pool.parallelFor(0, 1, 1, "single", [](int64_t, int64_t) {});
    pool.parallelFor(0, 64, 1, "shared", [](int64_t, int64_t) {});
    // The temporary system lives until the end of this statement, past the loop's return. Three
    // batches still make one scope.
    JobSystem(1).parallelFor(0, 3, 1, "inline", [](int64_t, int64_t) {});
    Profiler::endFrame();
    // Held by value, so the clear below does not empty what is checked.
    std::vector<ProfilerFrame> frames = Profiler::frames();
    Profiler::setEnabled(false);
    Profiler::clear();

    ASSERT_FALSE(frames.empty());
    std::vector<std::string> onCaller;
    for (const ProfilerEvent& e : frames.back().events)
        if (e.thread == 0) onCaller.push_back(e.name);
    EXPECT_EQ(onCaller, (std::vector<std::string>{"single", "shared", "inline"}));
}

TEST(ParallelMap, KeepsIndexOrderWhicheverThreadComputes) {
    JobSystem pool(8);
    EXPECT_TRUE(pool.parallelMap(0, 4, "map", [](int64_t i) { return i; }).empty());
    EXPECT_TRUE(pool.parallelMap(-3, 4, "map", [](int64_t i) { return i; }).empty());
    EXPECT_EQ(pool.parallelMap(5, 2, "map", [](int64_t i) { return i * i; }), (std::vector<int64_t>{0, 1, 4, 9, 16}));

    // 10000 items by 3 make 3334 batches, the last holding just index 9999.
    std::vector<std::string> texts = pool.parallelMap(10000, 3, "map", [](int64_t i) { return std::to_string(i); });
    ASSERT_EQ(texts.size(), 10000u);
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(texts[i], std::to_string(i));

    // Results that share bytes in a vector, or have no default value.
    std::vector<bool> odd = pool.parallelMap(4097, 1, "map", [](int64_t i) { return i % 2 == 1; });
    // A vector of bool packs neighbours into one byte, and batches of one let different threads
    // compute them. Unsynchronised writes straight into it could lose results.
    ASSERT_EQ(odd.size(), 4097u);
    for (size_t i = 0; i < odd.size(); ++i) ASSERT_EQ(odd[i], i % 2 == 1) << i;
    // Declaring this constructor removes the default one, so a map that first sized a vector of
    // results would not compile.
    struct NoDefault {
        explicit NoDefault(int64_t v) : v(v) {}
        int64_t v;
    };
    std::vector<NoDefault> made = pool.parallelMap(300, 7, "map", [](int64_t i) { return NoDefault(i + 1); });
    ASSERT_EQ(made.size(), 300u);
    EXPECT_EQ(made.front().v, 1);
    EXPECT_EQ(made.back().v, 300);
}

TEST(ParallelQuery, ChangesEveryValueInPlaceOnce) {
    JobSystem pool(4);
    World world;
    std::vector<Entity> es;
    for (int i = 0; i < 1000; ++i) es.push_back(world.spawn(Health{i}));
    world.parallelQueryMutating<Health>(7, "heal", pool, [](Entity, Health& h) { h.value += 1000; });
    // A skipped entity would still hold i, and one visited twice i + 2000.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(world.get<Health>(es[size_t(i)])->value, i + 1000);
    EXPECT_EQ(world.iterationDepth(), 0);
}

TEST(ParallelQuery, MissingStoreDoesNothingAndChangesAreDeferredToTheEnd) {
    JobSystem inlineJobs(1);
    World world;
    int calls = 0;
    world.beginIteration();
    world.parallelQueryMutating<Health>(4, "q", inlineJobs, [&](Entity, Health&) { ++calls; });
    world.parallelQueryMutating<Health, Velocity>(4, "q", inlineJobs, [&](Entity, Health&, Velocity&) { ++calls; });
    // The depth is still the one opened by hand above, so queries without a store leave it
    // balanced.
    EXPECT_EQ(world.iterationDepth(), 1);
    world.endIteration();
    EXPECT_EQ(calls, 0);

    // Sequential bodies may despawn, add and spawn; the first two wait for the end.
    Entity a = world.spawn(Health{1});
    Entity b = world.spawn(Health{2});
    Entity spawned;
    world.parallelQueryMutating<Health>(16, "q", inlineJobs, [&](Entity e, Health& h) {
        h.value *= 10;
        // Runs on the first visit, while b still waits for its turn in the same batch.
        if (e == a) {
            world.despawn(a);
            world.add(Label{"later"}, b);
            world.add(Health{99}, b); // b has one: replaced at once
            spawned = world.spawn();
            EXPECT_TRUE(world.isAlive(a));
            EXPECT_FALSE(world.has<Label>(b));
        }
    });
    EXPECT_FALSE(world.isAlive(a));
    EXPECT_TRUE(world.has<Label>(b));
    EXPECT_TRUE(world.isAlive(spawned));
    // b goes from 2 to 99, then its own visit makes it 990. A replacement held back to the end
    // would leave 99.
    EXPECT_EQ(world.get<Health>(b)->value, 990); // replaced before its turn came
}

TEST(ParallelQuery, TwoTypesAreDrivenByTheSmallerStore) {
    JobSystem inlineJobs(1);
    World world;
    std::vector<Entity> es;
    for (int i = 0; i < 1000; ++i) es.push_back(world.spawn(Health{i}));
    // Added out of entity order, so the visiting order reveals which store drives.
    for (size_t i : {900u, 3u, 500u}) world.add(Velocity{float(i), 0}, es[i]);

    std::vector<Entity> visited;
    world.parallelQueryMutating<Health, Velocity>(2, "q", inlineJobs, [&](Entity e, Health& h, Velocity& v) {
        visited.push_back(e);
        h.value = -1;
        v.y = 1;
    });
    EXPECT_EQ(visited, (std::vector<Entity>{es[900], es[3], es[500]})); // Velocity's order
    EXPECT_EQ(world.get<Health>(es[3])->value, -1);
    EXPECT_EQ(world.get<Health>(es[4])->value, 4);
    EXPECT_EQ(world.get<Velocity>(es[500])->y, 1);

    // Equal counts: the first type drives; entities lacking the other are skipped.
    World pair;
    // Health holds x and y; Velocity will hold y and z. The counts tie at two, and y alone has
    // both.
    Entity x = pair.spawn(Health{1}), y = pair.spawn(Health{2}), z = pair.spawn();
    pair.add(Velocity{}, y);
    pair.add(Velocity{}, z);
    visited.clear();
    pair.parallelQueryMutating<Velocity, Health>(8, "q", inlineJobs, [&](Entity e, Velocity&, Health&) {
        visited.push_back(e);
    });
    EXPECT_EQ(visited, (std::vector<Entity>{y}));
    pair.add(Velocity{}, x);
    // Removing z brings the counts back to a tie, now with the same two entities in opposite
    // orders, so the result shows which store drove.
    pair.remove<Velocity>(z);
    visited.clear();
    pair.parallelQueryMutating<Health, Velocity>(8, "q", inlineJobs, [&](Entity e, Health&, Velocity&) {
        visited.push_back(e);
    });
    EXPECT_EQ(visited, (std::vector<Entity>{x, y})); // Health's order, not Velocity's (y, x)
}

} // namespace
} // namespace quarn
