/*
 * Tests the combat log and the damage type lookup of CombatState: how events are numbered, trimmed
 * and paged through, that each World has its own log, and how registered types lie over the
 * built-in ones. The helpers turn logs into lists of sequence numbers, so that a whole window is
 * compared at once. Numbers rise through clears and trims, so an expected range depends on every
 * record made earlier in the same test.
 */
#include "EngineScene/Gameplay/Damage.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace quarn {
namespace {

std::vector<int64_t> sequencesOf(const std::vector<HitEvent>& events) {
    std::vector<int64_t> out;
    for (const HitEvent& e : events) out.push_back(e.sequence);
    return out;
}

// Both ends are included: range(301, 301) holds one number, and a first above last gives an empty
// list.
std::vector<int64_t> range(int64_t first, int64_t last) {
    std::vector<int64_t> out;
    for (int64_t s = first; s <= last; ++s) out.push_back(s);
    return out;
}

HitEvent eventOn(uint32_t victim) {
    HitEvent e;
    e.victim = Entity(victim, 0);
    e.type = "physical";
    return e;
}

TEST(CombatLog, KeepsTheNewestCapacityEventsAndCursorsPageThroughThem) {
    CombatState log;
    EXPECT_EQ(log.lastSequence(), 0);
    EXPECT_EQ(log.record(eventOn(0)).sequence, 1);
    // Event i has victim i and sequence i + 1. With 300 recorded and 256 kept, the oldest is
    // sequence 300 - 256 + 1 = 45, whose victim is 44.
    for (int i = 1; i < 300; ++i) log.record(eventOn(uint32_t(i)));
    EXPECT_EQ(log.lastSequence(), 300);
    EXPECT_EQ(log.eventCount(), 256);
    EXPECT_EQ(sequencesOf(log.events()), range(45, 300));
    EXPECT_EQ(log.events().front().victim, Entity(44, 0)) << "the events themselves, not only their numbers";
    EXPECT_EQ(sequencesOf(log.events(10)), range(45, 300)) << "a reader far behind gets the whole log";
    // The cursor is the last sequence already read, so it is left out itself: 297 gives 298 to
    // 300.
    EXPECT_EQ(sequencesOf(log.events(297)), range(298, 300));
    EXPECT_TRUE(log.events(300).empty());

    // A reader's cursor across a clear: sequences go on.
    int64_t cursor = log.lastSequence();
    log.clear();
    EXPECT_TRUE(log.events().empty());
    EXPECT_EQ(log.record(eventOn(1)).sequence, 301);
    EXPECT_EQ(sequencesOf(log.events(cursor)), range(301, 301));

    // Lowering the capacity trims at the next record; 0 or less keeps nothing
    // but still numbers the events; raising it lets the log grow again.
    for (int i = 0; i < 5; ++i) log.record(eventOn(2));
    log.capacity = 3;
    EXPECT_EQ(log.eventCount(), 6);
    // The log holds 301 to 306, six events, until this record adds 307 and trims it to the newest
    // three.
    log.record(eventOn(3));
    EXPECT_EQ(sequencesOf(log.events()), range(305, 307));
    for (int64_t capacity : {int64_t(0), int64_t(-5)}) {
        log.capacity = capacity;
        int64_t sequence = log.record(eventOn(4)).sequence;
        EXPECT_EQ(sequence, log.lastSequence());
        EXPECT_TRUE(log.events().empty()) << capacity;
    }
    log.capacity = 1000;
    // The two records in the loop above used up 308 and 309 although neither was kept, so these
    // 400 run from 310 to 709.
    for (int i = 0; i < 400; ++i) log.record(eventOn(5));
    EXPECT_EQ(sequencesOf(log.events()), range(310, 709));
}

TEST(CombatLog, EachWorldHasItsOwnAndAFreedWorldsLogIsGone) {
    World red, blue;
    Entity r = red.spawn(Health()), b = blue.spawn(Health());
    applyDamage(red, 5, r);
    applyDamage(red, 5, r);
    ASSERT_TRUE(applyDamage(blue, 7, b));
    EXPECT_EQ(sequencesOf(combat(red).events()), range(1, 2));
    EXPECT_EQ(combat(blue).events().size(), 1u);
    EXPECT_EQ(combat(blue).events()[0].damage, 7);
    EXPECT_EQ(combat(blue).events()[0].sequence, 1);

    alignas(World) unsigned char storage[sizeof(World)];
    World* freed = new (storage) World;
    applyDamage(*freed, 5, freed->spawn(Health()));
    ASSERT_NE(findCombat(*freed), nullptr);
    freed->~World();
    // Built at the address of the destroyed World, so a log still filed under that address would
    // be found again. findCombat() is asked first because combat() gives a log even where there
    // was none.
    World* reused = new (storage) World;
    EXPECT_EQ(findCombat(*reused), nullptr);
    EXPECT_EQ(combat(*reused).lastSequence(), 0);
    reused->~World();
}

TEST(CombatLog, DamageTypesResolveOverTheBuiltIns) {
    EXPECT_EQ(DamageType::builtIns().size(), 8u);
    CombatState state;
    DamageType unknown = state.damageType("sonic");
    DamageType physical = DamageType::builtIns().at("physical");
    EXPECT_EQ(unknown.name, "sonic");
    // Equality covers the name too, so the copy is renamed before comparing. An unknown type is
    // physical under the name that was asked for.
    physical.name = "sonic";
    EXPECT_EQ(unknown, physical);

    // Only shake is set here, so the other numbers must come from the type underneath.
    state.damageTypes["slash"] = DamageType("slash", std::nullopt, std::nullopt, 1.0f);
    DamageType slash = state.damageType("slash");
    EXPECT_EQ(slash.shake, 1.0f);
    EXPECT_EQ(slash.knockback, 0.8f);
    EXPECT_EQ(slash.hitStop, 0.06f);
    EXPECT_EQ(slash.reaction, 0.6f);
    EXPECT_EQ(slash.vfx, std::nullopt);

    DamageType poison = state.damageType("poison");
    EXPECT_EQ(poison.knockback, 0.0f) << "set zeros, not unset";
    EXPECT_EQ(poison.flash, vec3(0.8f, 3.0f, 0.6f));
    // A registered type under its own name.
    state.damageTypes["acid"] = DamageType("Acid", 2.0f, std::nullopt, std::nullopt, std::nullopt, "fx/acid");
    DamageType acid = state.damageType("acid");
    // The lookup goes by the map key, but the result carries the registered type's own name.
    EXPECT_EQ(acid.name, "Acid");
    EXPECT_EQ(acid.knockback, 2.0f);
    EXPECT_EQ(acid.hitStop, 0.05f);
    EXPECT_EQ(acid.vfx, "fx/acid");
}

} // namespace
} // namespace quarn
