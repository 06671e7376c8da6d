/*
 * Compares the table from identifiers to entities with a std::unordered_map, times it on patterned
 * keys, and then checks how a world assigns, sets and plans identifiers. The world draws new
 * identifiers from a replaceable generator, which most of the world tests script so that the
 * expected results, duplicates included, are known beforehand. The rule behind them is that two
 * live entities of a world don't share an identifier: a taken one is skipped when drawn and
 * refused when set, and despawning its owner frees it.
 */
#include "EngineSceneTests/TestComponents.h"

#include "EngineScene/World/EntityIDTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <unordered_map>

namespace quarn {
namespace {

// Hands out the listed identifiers in turn and counts the draws.
struct ScriptedIDs {
    std::vector<EntityID> ids;
    size_t next = 0;
    // The function keeps a pointer to this object, which must therefore stay in place as long as
    // draws can happen. Drawing past the end of the list throws from at().
    std::function<EntityID()> generator() {
        return [this] { return ids.at(next++); };
    }
};

EntityID id(uint64_t n) { return EntityID(0, n); }

// Runs of neighbouring entries are what erasing must keep whole: a table
// driven through many inserts, replacements and erases answers as a map.
TEST(EntityIDTable, AgreesWithAMapThroughInsertsReplacementsAndErases) {
    // The fixed seed makes a failure repeat with the same steps.
    std::mt19937_64 random(7);
    for (bool sequential : {true, false}) {
        EntityIDTable table;
        std::unordered_map<EntityID, Entity> expected;
        std::vector<EntityID> keys;
        for (uint64_t n = 0; n < 3000; ++n) keys.push_back(sequential ? id(n) : EntityID::random(random));
        // About 13 steps fall on each of the 3000 keys and a third of them erase, so keys are
        // added, replaced, erased and added again, and absent keys are erased too.
        for (int step = 0; step < 40'000; ++step) {
            const EntityID& key = keys[random() % keys.size()];
            if (random() % 3 == 0) {
                table.erase(key);
                expected.erase(key);
            } else {
                // The step number goes into the entity, so a value left over from an earlier
                // insert can't pass for the current one.
                const Entity entity(uint32_t(step), uint32_t(step % 5));
                table.insert(key, entity);
                expected[key] = entity;
            }
        }
        ASSERT_EQ(table.size(), expected.size());
        for (const EntityID& key : keys) {
            auto found = expected.find(key);
            EXPECT_EQ(table.find(key), found == expected.end() ? std::nullopt : std::optional<Entity>(found->second));
        }
        for (const EntityID& key : keys) table.erase(key);
        EXPECT_EQ(table.size(), 0u);
        EXPECT_FALSE(table.contains(keys[0]));
    }
}

// Identifiers come from files: ones made to agree in any fixed combination of
// their halves (here the high half against the low half turned by 29 bits)
// still spread over the table, so filling it stays linear.
TEST(EntityIDTable, IdentifiersMadeToAgreeStillSpread) {
    constexpr uint64_t count = 20'000;
    auto fillSeconds = [](auto&& idOf) {
        EntityIDTable table;
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t n = 0; n < count; ++n) table.insert(idOf(n), Entity(uint32_t(n), 0));
        for (uint64_t n = 0; n < count; ++n) EXPECT_TRUE(table.contains(idOf(n)));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::mt19937_64 random(11);
    // Drawn before the clock starts, so the time for random identifiers covers the table's work
    // and not the generator's.
    std::vector<EntityID> drawn;
    for (uint64_t n = 0; n < count; ++n) drawn.push_back(EntityID::random(random));
    const double plain = fillSeconds([&](uint64_t n) { return drawn[n]; });
    const double made = fillSeconds([](uint64_t n) {
        // Multiplying by an odd number modulo 2^64 is one-to-one, so the low halves are all
        // different.
        const uint64_t low = n * 0x9e3779b97f4a7c15ull;
        // The shifts by 29 and 35 add up to 64 and form a rotation. The high half XORed with the
        // rotated low half is therefore 0x5eed for each key, and a hash that mixed the halves that
        // way would send them all to one place.
        return EntityID(0x5eed ^ ((low << 29) | (low >> 35)), low);
    });
    // Piled into one run they take some thousand times as long.
    EXPECT_LT(made, 20 * plain + 0.01) << made << " s against " << plain << " s";
}

TEST(WorldEntityIDs, EnsureDrawsOnceAndSkipsTakenIdentifiers) {
    World world;
    ScriptedIDs script{{id(1), id(1), id(2)}};
    world.setEntityIDGenerator(script.generator());
    Entity a = world.spawn(), b = world.spawn();
    EXPECT_EQ(world.ensureID(a), id(1));
    EXPECT_EQ(world.ensureID(a), id(1));
    EXPECT_EQ(script.next, 1u);
    EXPECT_EQ(world.ensureID(b), id(2)); // id(1) was drawn again and skipped
    EXPECT_EQ(world.entity(id(2)), b);

    world.despawn(a);
    EXPECT_EQ(world.entity(id(1)), std::nullopt);
    EXPECT_EQ(world.id(a), std::nullopt);
    // The script is used up by now, so a draw for the dead handle would throw instead of giving
    // nullopt.
    EXPECT_EQ(world.ensureID(a), std::nullopt);
}

TEST(WorldEntityIDs, SetEntityIDRefusesAnotherEntitysIdentifier) {
    World world;
    Entity a = world.spawn(), b = world.spawn();
    EXPECT_TRUE(world.setEntityID(id(1), a));
    EXPECT_TRUE(world.setEntityID(id(2), b));
    // A refused call changes nothing: both entities keep what they had.
    EXPECT_FALSE(world.setEntityID(id(2), a));
    EXPECT_EQ(world.id(a), id(1));
    EXPECT_EQ(world.id(b), id(2));
    // An entity's own identifier doesn't count as taken, so setting it again succeeds.
    EXPECT_TRUE(world.setEntityID(id(1), a));

    // Replacing frees the old identifier.
    EXPECT_TRUE(world.setEntityID(id(3), a));
    EXPECT_EQ(world.entity(id(1)), std::nullopt);
    EXPECT_EQ(world.entity(id(3)), a);

    Entity stale = a;
    world.despawn(a);
    // id(9) is free, so the refusal comes from the stale handle alone.
    EXPECT_FALSE(world.setEntityID(id(9), stale));
    EXPECT_TRUE(world.setEntityID(id(3), world.spawn())); // a despawned entity's identifier is free again
}

TEST(WorldEntityIDs, SubtreeOrderIsParentFirstThenLastChildFirst) {
    World world;
    uint64_t n = 0;
    // Counts up from 1, so the identifiers show the order of the walk: root gets 1, c2 (attached
    // last) 2, c1 3 and its child d 4.
    world.setEntityIDGenerator([&] { return id(++n); });
    Entity root = world.spawn();
    Entity c1 = world.spawn(), c2 = world.spawn(), d = world.spawn();
    world.setParent(c1, root);
    world.setParent(c2, root);
    world.setParent(d, c1);
    world.ensureIDs(root);
    EXPECT_EQ(world.id(root), id(1));
    EXPECT_EQ(world.id(c2), id(2));
    EXPECT_EQ(world.id(c1), id(3));
    EXPECT_EQ(world.id(d), id(4));
}

TEST(WorldEntityIDs, PlanningPolicies) {
    struct Case {
        const char* name;
        EntityIDPolicy policy;
        // Decides whether an entity saved without an identifier is given one or stays without.
        bool assigns;
        std::vector<std::optional<EntityID>> saved;
        // Matches `saved` position by position, and earlier positions win. In "keep unique" the
        // first id(5) stays, id(1) is taken by the world and becomes id(100), and the second id(5)
        // becomes id(101).
        std::vector<std::optional<EntityID>> planned;
    };
    // The world already holds id(1); the generator draws 1, 100, 101, ...
    const Case cases[] = {
        {"keep unique", EntityIDPolicy::keepUnique(), false,
         {id(5), id(1), id(5), std::nullopt},
         {id(5), id(100), id(101), std::nullopt}},
        {"keep unique, assigning", EntityIDPolicy::keepUnique(), true,
         {std::nullopt, id(100)},
         {id(100), id(101)}},
        {"regenerate", EntityIDPolicy::regenerate(), false,
         {id(5), std::nullopt, id(6)},
         {id(100), std::nullopt, id(101)}},
        {"mapping", EntityIDPolicy::mapping({{id(5), id(50)}, {id(6), id(1)}, {id(7), id(50)}}), false,
         {id(5), id(6), id(7), id(8)},
         {id(50), id(100), id(101), id(102)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.setEntityID(id(1), world.spawn());
        uint64_t next = 99;
        // The first draw returns id(1), which the world already holds, so a plan that draws at all
        // must skip it before reaching id(100).
        world.setEntityIDGenerator([&] { return next == 99 ? (next = 100, id(1)) : id(next++); });
        world.setAssignsEntityIDs(c.assigns);
        // In "mapping", 5 becomes 50; 6 maps to the taken 1 and draws 100; 7 maps to 50, already
        // used in this plan, and draws 101; 8 has no mapping and draws 102.
        EXPECT_EQ(world.planIDs(c.saved, c.policy), c.planned);
    }
}

} // namespace
} // namespace quarn
