/*
 * Tests how Health, DamageType and HitEvent are read from and written to JSON, including the exact
 * message for a wrong or missing key. Health and DamageType can be read from an empty object,
 * while HitEvent needs its keys, with the attacker as the one exception.
 */
#include "EngineSceneTests/Gameplay/GameplayJSON.h"

#include "EngineScene/Gameplay/Damage.h"

#include <gtest/gtest.h>

#include <limits>

namespace quarn {
namespace {

using namespace gameplaytest;

TEST(DamageJSON, HealthReadsEveryKeyAsOptional) {
    Health empty = fromJSON<Health>("{}");
    EXPECT_EQ(empty, Health());
    EXPECT_EQ(empty.max, 100);
    EXPECT_EQ(empty.current, 100);
    EXPECT_FALSE(empty.dead);
    EXPECT_TRUE(empty.ragdollOnDeath && empty.hitReactions);

    // Without a written dead, the value follows from current: 0 health means dead.
    EXPECT_TRUE(fromJSON<Health>(R"({"current": 0})").dead);
    EXPECT_EQ(fromJSON<Health>(R"({"max": 40})").current, 40) << "a missing current is max";
    EXPECT_FALSE(fromJSON<Health>(R"({"current": 0, "dead": false})").dead) << "a written dead wins";

    // Uses values unlike the defaults, such as max 250 instead of 100, so that a field lost on the
    // way makes the round trip unequal.
    Health h(250, 30.0f, {{"fire", 0.5f}, {"ice", 0}}, "red", 0.25f, false, false, 4);
    h.invulnerableRemaining = 0.125f;
    EXPECT_EQ(roundTrip(h), h);
    EXPECT_EQ(keysOf(h), (std::vector<std::string>{"current", "dead", "hitReactions", "invulnerableRemaining",
                                                   "invulnerableTime", "max", "ragdollOnDeath", "removeAfter",
                                                   "resistances", "team"}));
    EXPECT_EQ(h.resistance("fire"), 0.5f);
    // A resistance is a factor on the damage: 0.5 halves it, and a type that is not listed counts
    // as 1, full damage.
    EXPECT_EQ(h.resistance("slash"), 1.0f);

    EXPECT_EQ(failureOf<Health>(R"({"max": "lots"})"), "expected a number at 'max'");
    EXPECT_EQ(failureOf<Health>(R"({"resistances": {"fire": true}})"), "expected a number at 'resistances.fire'");
    EXPECT_EQ(failureOf<Health>(R"({"team": 3})"), "expected a string at 'team'");
}

TEST(DamageJSON, HealthFraction) {
    struct Case {
        // The rows show the limits: 150 of 100 is cut to 1, -5 is raised to 0, and a max of 0 or
        // less gives 0 instead of a division. A NaN current also gives 0.
        float max, current, fraction;
    } cases[] = {{100, 50, 0.5f}, {100, 150, 1}, {100, -5, 0}, {0, 10, 0}, {-1, 10, 0},
                 {100, std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        Health h(c.max, c.current);
        EXPECT_EQ(h.fraction(), c.fraction) << c.max << " " << c.current;
    }
}

TEST(DamageJSON, DamageTypesWriteOnlyWhatIsSet) {
    DamageType bare("sonic");
    EXPECT_EQ(keysOf(bare), std::vector<std::string>{"name"});
    EXPECT_EQ(fromJSON<DamageType>("{}"), DamageType(""));
    DamageType full("acid", 1, 2, 3, vec3(4, 5, 6), "fx", "hiss", 7);
    EXPECT_EQ(roundTrip(full), full);
    // This type has values set to zero, which must come back as set and not as absent.
    EXPECT_EQ(roundTrip(DamageType::builtIns().at("poison")), DamageType::builtIns().at("poison"));
    EXPECT_EQ(failureOf<DamageType>(R"({"flash": [1, 2]})"), "Expected vector with exactly 3 elements. at 'flash'");
}

TEST(DamageJSON, HitEventsNeedEveryKeyButTheAttacker) {
    HitEvent e;
    e.sequence = 12;
    e.attacker = Entity(3, 1);
    e.victim = Entity(4, 2);
    e.damage = -5;
    e.rawDamage = 2.5f;
    e.type = "fire";
    e.point = {1, 2, 3};
    e.normal = {0, 1, 0};
    e.bone = "spine";
    e.region = "torso";
    e.hitbox = "Sword";
    e.knockback = 3;
    e.health = 40;
    e.killed = true;
    EXPECT_EQ(roundTrip(e), e);
    e.attacker.reset();
    EXPECT_EQ(roundTrip(e), e);
    // Taken after the attacker was reset, which leaves its key out: 13 of the 14 fields remain,
    // exactly the required ones for the loop below.
    std::vector<std::string> keys = keysOf(e);
    EXPECT_EQ(keys.size(), 13u);

    // Each required key, removed in turn, fails the read naming it.
    JSONValue tree = AssetJSON::value(e);
    for (const std::string& key : keys) {
        // A new copy each turn, so that one key at a time is missing and the message can name only
        // that one.
        JSONValue without = tree;
        without.asObject()->erase(key);
        EXPECT_EQ(failureOf<HitEvent>(AssetJSON::text(without)), "missing field '" + key + "'") << key;
    }
}

} // namespace
} // namespace quarn
