/*
 * Exercises the sculpt cache at three levels: through sculptMesh on the shared instance, through
 * the key text that decides which sculpts count as the same, and directly on local instances for
 * capacity, order and threads. A sculpt passes through sculptLookGroups to sculptCacheKey, and the
 * key leads to an entry that holds a mesh, its warnings, or both. The shared instance keeps its
 * entries and its generation count from test to test, so tests that use it bring their own names
 * and compare differences. Tests that evict entries work on a local cache instead.
 */
#include "EngineMeshBuild/Sculpt/SculptCache.h"

#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Sculpt/SculptLookGroups.h"
#include "EngineMeshBuildTests/Sculpt/SculptFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <thread>

using namespace quarn;
using namespace quarn::meshbuild;
using namespace quarn::sculpttest;
using ::testing::ElementsAre;
using Entry = MeshBuildSculptCache::Entry;

namespace {

// A sculpt no other test makes, so the shared cache starts without it.
MeshBuildPart cacheSculpt(const std::string& name) {
    // The name goes into both child names, and child names are part of the key, so a new name
    // gives a new entry. The ball has radius 0.5; the bump has radius 0.25 and its centre is about
    // 0.41 away, so it sticks out by about 0.16.
    MeshBuildPart ball = sculptSphere(1, name + " ball");
    MeshBuildPart bump = sculptSphere(0.5f, name + " bump");
    bump.smooth = 0.1f;
    MeshBuildPart sculpt = sculptPart({sculptChild(ball), sculptChild(bump, {0.4f, 0.1f, 0})}, name);
    sculpt.resolution = 16;
    return sculpt;
}

// The groups are an argument of the key, not something it works out, so they have to come from the
// very sculpt that is keyed. Groups kept from an earlier copy would miss a child that changed
// group.
std::string cacheKeyOf(const MeshBuildPart& sculpt) {
    return sculptCacheKey(sculpt, sculptLookGroups(sculpt).childGroups);
}

// Gives "k0" up to "k" and count - 1, in that order, which the eviction tests rely on.
std::vector<std::string> cacheKeys(int count) {
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back("k" + std::to_string(i));
    return keys;
}

} // namespace

TEST(SculptCacheTests, OneSculptMeshesOnceAndHitsReplayItsWarnings) {
    MeshBuildSculptCache& cache = MeshBuildSculptCache::shared();
    // The sculpt without children makes no mesh, and that answer has to be cached too: its second
    // call may not generate again.
    for (const MeshBuildPart& sculpt : {cacheSculpt("twice"), sculptPart({}, "cache empty")}) {
        // The count runs on from other tests in the same process, so only the difference is
        // checked.
        const int64_t before = cache.generations;
        // Each call gets its own list. Equal lists then show that a hit hands the stored warnings
        // to its caller, not just the mesh.
        std::vector<std::string> first, second;
        const auto a = sculptMesh(sculpt, first);
        const auto b = sculptMesh(sculpt, second);
        EXPECT_EQ(cache.generations - before, 1);
        EXPECT_EQ(a, b);
        EXPECT_EQ(first, second);
        if (sculpt.sculptChildren.empty()) {
            EXPECT_FALSE(a);
            EXPECT_THAT(first, ElementsAre("a sculpt draws its children: give it child parts (parent: 'cache empty'); "
                                           "nothing was built"));
        } else {
            ASSERT_TRUE(a);
            EXPECT_FALSE(a->geometry.indices.empty());
        }
    }
    // The part builder answers the sculpt's mesh.
    const std::optional<MeshGeometry> built = geometry(cacheSculpt("twice"));
    ASSERT_TRUE(built);
    EXPECT_FALSE(built->indices.empty());
}

TEST(SculptCacheTests, KeysChangeWithWhatTheSculptorReads) {
    const MeshBuildPart base = cacheSculpt("keys");
    const std::string key = cacheKeyOf(base);
    // Each edit works on a fresh copy of base, so edits don't add up, and the look groups are
    // worked out again for the edited copy.
    auto changed = [&](auto&& edit) {
        MeshBuildPart copy = base;
        edit(copy);
        return cacheKeyOf(copy);
    };
    // The position moves by a single float step, so a key that rounded its numbers would wrongly
    // hit. An unset smooth differs from a set one, and default noise differs from no noise.
    const std::vector<std::string> misses = {
        changed([](MeshBuildPart& s) { s.sculptChildren[1].part.name = "other"; }),
        changed([](MeshBuildPart& s) { s.sculptChildren[1].position.x = std::nextafter(0.4f, 1.0f); }),
        changed([](MeshBuildPart& s) { s.sculptChildren[1].rotation = Quat::fromEulerDegrees({0, 1, 0}); }),
        changed([](MeshBuildPart& s) { s.sculptChildren[1].part.blend = MeshBuildBlend::subtract; }),
        changed([](MeshBuildPart& s) { s.sculptChildren[1].part.smooth = 0.2f; }),
        changed([](MeshBuildPart& s) { s.sculptChildren[1].part.smooth.reset(); }),
        changed([](MeshBuildPart& s) { s.resolution = 17; }),
        changed([](MeshBuildPart& s) { s.noise = MeshBuildNoise{}; }),
        changed([](MeshBuildPart& s) { s.size.z = 2; }),
        changed([](MeshBuildPart& s) { s.sculptChildren[0].part.size.x = 1.5f; }),
        // Starting to set a look field moves the child into a group of its own.
        changed([](MeshBuildPart& s) { s.sculptChildren[1].part.color = {1, 0, 0}; }),
        // Texts behind their lengths: a bar inside a name is no separator.
        changed([](MeshBuildPart& s) {
            s.sculptChildren[0].part.name = "keys ball|";
            s.sculptChildren[1].part.name = "eys bump";
        }),
    };
    // The index printed on failure is the position of the edit in the list above.
    for (size_t i = 0; i < misses.size(); ++i) EXPECT_NE(misses[i], key) << i;
    // A childless sculpt's message names it: two names, two answers.
    EXPECT_NE(cacheKeyOf(sculptPart({}, "one")), cacheKeyOf(sculptPart({}, "two")));

    MeshBuildPart red = base;
    red.sculptChildren[1].part.color = {1, 0, 0};
    MeshBuildPart blue = red;
    blue.sculptChildren[1].part.color = {0, 0, 1};
    // Both children leave the sculpt's own look, so the groups are the same, and the colour itself
    // does not shape the mesh. One entry serves both.
    EXPECT_EQ(cacheKeyOf(red), cacheKeyOf(blue));
    MeshBuildPart moved = base;
    // Where the sculpt stands does not change its mesh, and a child is placed by the position in
    // its MeshBuildSculptChild, not by the one on its part.
    moved.position = {5, 5, 5};
    moved.sculptChildren[0].part.position = {3, 3, 3};
    EXPECT_EQ(cacheKeyOf(moved), key);
}

TEST(SculptCacheTests, KeysTellNumbersApartExactlyByValue) {
    const MeshBuildPart base = cacheSculpt("numbers");
    auto withX = [&](float x) {
        MeshBuildPart copy = base;
        copy.sculptChildren[1].position.x = x;
        return cacheKeyOf(copy);
    };
    const float quiet = std::numeric_limits<float>::quiet_NaN();
    // Setting low bits leaves the exponent as it was, so this is still a NaN but with other bits;
    // the negation below flips only the sign bit. A key made from raw bits would tell all three
    // apart.
    const float payload = std::bit_cast<float>(std::bit_cast<uint32_t>(quiet) | 0x1234u);
    const float negativeNaN = -quiet;
    // Every NaN is one value; the zeros keep their signs.
    EXPECT_EQ(withX(quiet), withX(payload));
    EXPECT_EQ(withX(quiet), withX(negativeNaN));
    // The two zeros compare equal with ==, so the key can't rest on float comparison alone.
    EXPECT_NE(withX(0.0f), withX(-0.0f));
    EXPECT_NE(withX(1.0f), withX(std::nextafter(1.0f, 2.0f)));
    EXPECT_NE(withX(quiet), withX(std::numeric_limits<float>::infinity()));
}

TEST(SculptCacheTests, HitsShareOneMeshThatOutlivesItsEntry) {
    const MeshBuildPart sculpt = cacheSculpt("shared");
    std::vector<std::string> warnings;
    const auto a = sculptMesh(sculpt, warnings);
    const auto b = sculptMesh(sculpt, warnings);
    ASSERT_TRUE(a);
    // The same pointer, not just an equal mesh: a hit makes no copy.
    EXPECT_EQ(a.get(), b.get());

    // A local cache, so that filling it does not push out entries of the shared one.
    MeshBuildSculptCache cache;
    cache.store("held", Entry{*a, {}});
    const std::shared_ptr<const Entry> held = cache.held("held");
    ASSERT_TRUE(held);
    // The cache holds 24 entries. "held" is older than these 24 keys, so the last store pushes it
    // out.
    for (const std::string& k : cacheKeys(24)) cache.store(k, {});
    EXPECT_FALSE(cache.held("held"));
    // The entry has left the cache, but the shared pointer still owns it, so a caller may keep
    // using a mesh after its eviction.
    EXPECT_EQ(held->mesh, *a);
}

TEST(SculptCacheTests, TheLeastRecentlyUsedLeavesFirst) {
    {
        MeshBuildSculptCache cache;
        // 25 stores into 24 places: k0 is the oldest and leaves, k1 stays.
        for (const std::string& k : cacheKeys(25)) cache.store(k, {});
        EXPECT_FALSE(cache.value("k0"));
        EXPECT_TRUE(cache.value("k1"));
        EXPECT_EQ(cache.order().size(), 24u);
    }
    {
        MeshBuildSculptCache cache;
        const std::vector<std::string> keys = cacheKeys(25);
        for (int i = 0; i < 24; ++i) cache.store(keys[size_t(i)], {});
        // Reading counts as use. k0 moves behind k1 to k23, so storing k24 drops k1 instead.
        EXPECT_TRUE(cache.value("k0"));
        cache.store(keys[24], {});
        EXPECT_TRUE(cache.value("k0"));
        EXPECT_FALSE(cache.value("k1"));
    }
    {
        // A second store of a key replaces its value where it stands.
        MeshBuildSculptCache cache;
        cache.store("a", {});
        cache.store("b", {});
        cache.store("a", Entry{std::nullopt, {"later"}});
        // The second store neither adds an entry nor moves "a" behind "b".
        EXPECT_THAT(cache.order(), ElementsAre("a", "b"));
        EXPECT_EQ(cache.value("a")->warnings, std::vector<std::string>{"later"});
    }
}

TEST(SculptCacheTests, RacingStoresLeaveOneEntry) {
    MeshBuildSculptCache cache;
    // The threads race anew in each round, and both are joined before the next one, so the checks
    // after the loop read the cache with no writer left.
    for (int round = 0; round < 50; ++round) {
        std::thread a([&] { cache.store("race", Entry{std::nullopt, {"a"}}); });
        std::thread b([&] { cache.store("race", Entry{std::nullopt, {"b"}}); });
        a.join();
        b.join();
    }
    EXPECT_THAT(cache.order(), ElementsAre("race"));
    // Either thread may win, so the text is not checked. Two warnings would mean that the entries
    // were merged.
    EXPECT_EQ(cache.value("race")->warnings.size(), 1u);
}
