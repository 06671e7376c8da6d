/*
 * Tests applyDamage(), heal(), tickInvulnerability() and damageable() on a small World. The rules
 * for a single hit are in a table, where each row gets its own Arena and the returned event is
 * checked against the victim's Health and the combat log. The later tests send several hits
 * through one arena, so there the invulnerability opened by one hit must be cleared or ticked away
 * before the next can land, and sequence numbers and lost health add up.
 */
#include "EngineScene/Gameplay/Damage.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace quarn {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A red victim at (2, 0, 0) with a hurtbox child, a blue attacker and a
// red ally, each with its own Health.
struct Arena {
    World world;
    Entity victim, hurtbox, attacker, ally, bystander;
    Arena() {
        // Starts at 80 of 100, which leaves room to see both damage and healing. Fire is halved,
        // ice is cancelled, and a hit that does damage makes the victim invulnerable for 0.5
        // seconds.
        Health v(100, 80.0f, {{"fire", 0.5f}, {"ice", 0.0f}}, "red", 0.5f);
        victim = world.spawn(v, Transform{vec3(2, 0, 0)});
        // Has no Health of its own, so a hit on it must find its way to the parent.
        hurtbox = world.spawn(Transform{vec3(0, 1.5f, 0)});
        world.setParent(hurtbox, victim);
        attacker = world.spawn(Health(50, std::nullopt, {}, "blue"), Transform{vec3(5, 0, 0)});
        ally = world.spawn(Health(50, std::nullopt, {}, "red"), Transform{vec3(2, 4, 0)});
        // Has neither Health nor a parent, so no owner can be found for a hit on it.
        bystander = world.spawn(Transform{});
    }
    // Returns a copy, so a value taken before a hit stays as it was. The victim must still exist
    // with its Health, since the pointer is not checked.
    Health health() const { return *world.get<Health>(victim); }
};

// One row: what to change first, the call, and what it must give.
struct DamageCase {
    const char* name;
    std::function<void(Arena&)> setup;
    std::function<std::optional<HitEvent>(Arena&)> hit;
    // A value of 0 is not the same as none: such a hit takes nothing but still returns an event
    // and is logged.
    std::optional<float> damage; // none: refused
    float current;               // the victim's health afterwards
};

// The last argument of applyDamage() replaces the attacker's team: "red" makes even the blue
// attacker's hit a friendly one, and an empty string lets a red ally hurt the red victim. It does
// not allow self damage: the hurtbox as attacker counts as the victim itself, and only a heal gets
// through.
TEST(ApplyDamage, RefusalsResistancesMultipliersAndHeals) {
    // A real function rather than an empty one, because every row's setup is called and an empty
    // std::function would throw.
    auto none = [](Arena&) {};
    // The damage column is the amount after multiplier and resistance, not the health lost. Fire
    // gives 20 * 2 * 0.5 = 20, so 80 falls to 60. A heal of -50 is reported in full though only 20
    // fit below max, and overkill reports 500 though 80 were left. The check for finite values
    // applies to the product as well: ice times infinity is 0 * inf, which is NaN, so the hit is
    // refused.
    const DamageCase cases[] = {
        // Refusals, in the order they are checked: each row would pass every
        // later check, and none of them changes anything.
        {"NaN amount", none, [](Arena& a) { return applyDamage(a.world, nan, a.victim); }, std::nullopt, 80},
        {"infinite amount", none, [](Arena& a) { return applyDamage(a.world, inf, a.victim); }, std::nullopt, 80},
        {"no owner", none, [](Arena& a) { return applyDamage(a.world, 10, a.bystander); }, std::nullopt, 80},
        {"stale handle", [](Arena& a) { a.world.despawn(a.bystander); },
         [](Arena& a) { return applyDamage(a.world, 10, a.bystander); }, std::nullopt, 80},
        {"dead, even for a heal", [](Arena& a) { a.world.modify<Health>(a.victim, [](Health& h) { h.dead = true; }); },
         [](Arena& a) { return applyDamage(a.world, -10, a.victim); }, std::nullopt, 80},
        {"invulnerable", [](Arena& a) { a.world.modify<Health>(a.victim, [](Health& h) { h.invulnerableRemaining = 0.1f; }); },
         [](Arena& a) { return applyDamage(a.world, 10, a.victim, "physical", a.attacker); }, std::nullopt, 80},
        {"attacker's own team", none,
         [](Arena& a) { return applyDamage(a.world, 10, a.hurtbox, "physical", a.ally); }, std::nullopt, 80},
        {"named team", none,
         [](Arena& a) { return applyDamage(a.world, 10, a.victim, "physical", a.attacker, {}, {}, "", "", 1, "", 0, "red"); },
         std::nullopt, 80},
        {"self", none,
         [](Arena& a) { return applyDamage(a.world, 10, a.victim, "physical", a.hurtbox, {}, {}, "", "", 1, "", 0, ""); },
         std::nullopt, 80},
        {"NaN multiplier", none,
         [](Arena& a) { return applyDamage(a.world, 10, a.victim, "physical", {}, {}, {}, "", "", nan); },
         std::nullopt, 80},
        {"NaN resistance", [](Arena& a) { a.world.modify<Health>(a.victim, [](Health& h) { h.resistances["weird"] = nan; }); },
         [](Arena& a) { return applyDamage(a.world, 10, a.victim, "weird"); }, std::nullopt, 80},
        {"zero times infinity", none,
         [](Arena& a) { return applyDamage(a.world, 10, a.victim, "ice", {}, {}, {}, "", "", inf); }, std::nullopt, 80},
        {"minus infinity times 10", none,
         [](Arena& a) { return applyDamage(a.world, 10, a.victim, "physical", {}, {}, {}, "", "", -inf); },
         std::nullopt, 80},
        {"a health that is not finite", [](Arena& a) { a.world.modify<Health>(a.victim, [](Health& h) { h.max = h.current = inf; }); },
         [](Arena& a) { return applyDamage(a.world, 10, a.victim); }, std::nullopt, inf},

        // What lands.
        {"plain hit", none, [](Arena& a) { return applyDamage(a.world, 10, a.victim, "slash", a.attacker); }, 10, 70},
        {"half fire, double multiplier", none,
         [](Arena& a) { return applyDamage(a.world, 20, a.victim, "fire", {}, {}, {}, "", "", 2); }, 20, 60},
        {"immune to ice: logged, nothing taken", none,
         [](Arena& a) { return applyDamage(a.world, 20, a.victim, "ice"); }, 0, 80},
        {"an empty team hurts the ally's side", none,
         [](Arena& a) { return applyDamage(a.world, 10, a.victim, "physical", a.ally, {}, {}, "", "", 1, "", 0, ""); },
         10, 70},
        {"a victim without a team is hurt by every team",
         [](Arena& a) { a.world.modify<Health>(a.victim, [](Health& h) { h.team.clear(); }); },
         [](Arena& a) { return applyDamage(a.world, 10, a.victim, "physical", a.ally); }, 10, 70},
        {"an invulnerable victim still takes 0", [](Arena& a) { a.world.modify<Health>(a.victim, [](Health& h) { h.invulnerableRemaining = 1; }); },
         [](Arena& a) { return applyDamage(a.world, 0, a.victim); }, 0, 80},
        {"a negative amount heals, capped at max", none, [](Arena& a) { return applyDamage(a.world, -50, a.victim); },
         -50, 100},
        {"a negative multiplier heals too", none,
         [](Arena& a) { return applyDamage(a.world, 5, a.victim, "physical", {}, {}, {}, "", "", -2); }, -10, 90},
        {"healing oneself is allowed", none,
         [](Arena& a) { return applyDamage(a.world, -5, a.victim, "physical", a.hurtbox, {}, {}, "", "", 1, "", 0, ""); },
         -5, 85},
        {"overkill stops at 0", none, [](Arena& a) { return applyDamage(a.world, 500, a.hurtbox); }, 500, 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Arena arena;
        c.setup(arena);
        // Taken after the setup, because some rows change the Health themselves and a refusal is
        // measured against that state.
        const Health before = arena.health();
        std::optional<HitEvent> event = c.hit(arena);
        EXPECT_EQ(arena.health().current, c.current);
        if (!c.damage) {
            EXPECT_FALSE(event);
            EXPECT_EQ(arena.health().dead, before.dead);
            EXPECT_EQ(arena.health().invulnerableRemaining, before.invulnerableRemaining);
            // combat() gives a log even if none existed, so a last sequence of 0 is what shows
            // that the refused hit was not recorded.
            EXPECT_EQ(combat(arena.world).lastSequence(), 0);
            continue;
        }
        // Stops the test here if there is no event, since the lines below dereference it.
        ASSERT_TRUE(event);
        EXPECT_EQ(event->damage, *c.damage);
        EXPECT_EQ(event->health, c.current);
        EXPECT_EQ(event->killed, c.current <= 0);
        EXPECT_EQ(arena.health().dead, c.current <= 0);
        // Only damage above 0 opens the invulnerability window.
        EXPECT_EQ(arena.health().invulnerableRemaining, *c.damage > 0 ? 0.5f : before.invulnerableRemaining);
        // The log must hold exactly one event, equal to the returned one in all its fields,
        // sequence included.
        EXPECT_EQ(combat(arena.world).events(), std::vector<HitEvent>{*event});
    }
}

TEST(ApplyDamage, TheEventNamesTheOwnerAndDerivesPointAndNormal) {
    Arena a;
    // Aimed at the hurtbox with a multiplier of 1.5: the victim in the event is the owner, damage
    // is 10 * 1.5 = 15, and rawDamage keeps the 10.
    std::optional<HitEvent> e = applyDamage(a.world, 10, a.hurtbox, "blunt", a.attacker, std::nullopt, std::nullopt,
                                            "spine", "torso", 1.5f, "Sword", 4);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->sequence, 1);
    EXPECT_EQ(e->attacker, a.attacker);
    EXPECT_EQ(e->victim, a.victim);
    EXPECT_EQ(e->damage, 15);
    EXPECT_EQ(e->rawDamage, 10);
    EXPECT_EQ(e->type, "blunt");
    EXPECT_EQ(e->point, vec3(2, 1, 0)) << "one unit above the victim's origin";
    EXPECT_EQ(e->normal, vec3(1, 0, 0)) << "towards the attacker, 3 units along +x";
    EXPECT_EQ(e->bone, "spine");
    EXPECT_EQ(e->region, "torso");
    EXPECT_EQ(e->hitbox, "Sword");
    EXPECT_EQ(e->knockback, 4);

    // The hit before opened the 0.5 second window. Without this reset the next hit would be
    // refused, and the lines after it would read an empty optional.
    a.world.modify<Health>(a.victim, [](Health& h) { h.invulnerableRemaining = 0; });
    // The ally stands right above: no horizontal offset, straight up. A given
    // point and normal are taken as they are; non-finite ones are derived.
    e = applyDamage(a.world, 1, a.victim, "physical", a.ally, {}, {}, "", "", 1, "", 0, "");
    EXPECT_EQ(e->normal, vec3(0, 1, 0));
    a.world.modify<Health>(a.victim, [](Health& h) { h.invulnerableRemaining = 0; });
    e = applyDamage(a.world, 1, a.victim, "physical", a.attacker, vec3(7, 8, 9), vec3(0, 0, -1));
    EXPECT_EQ(e->point, vec3(7, 8, 9));
    EXPECT_EQ(e->normal, vec3(0, 0, -1));
    a.world.modify<Health>(a.victim, [](Health& h) { h.invulnerableRemaining = 0; });
    e = applyDamage(a.world, 1, a.victim, "physical", a.attacker, vec3(nan, 0, 0), vec3(0, inf, 0));
    EXPECT_EQ(e->point, vec3(2, 1, 0));
    EXPECT_EQ(e->normal, vec3(1, 0, 0));
    // A dead attacker gives no direction.
    a.world.modify<Health>(a.victim, [](Health& h) { h.invulnerableRemaining = 0; });
    a.world.despawn(a.attacker);
    // The attacker's handle is stale by now, but the hit still lands and only loses its direction.
    e = applyDamage(a.world, 1, a.victim, "physical", a.attacker);
    EXPECT_EQ(e->normal, vec3(0, 1, 0));
    // Five hits have landed in this arena, and each took one number.
    EXPECT_EQ(e->sequence, 5);
}

TEST(ApplyDamage, InvulnerabilityCountsDownAndKillsAreFinal) {
    Arena a;
    // Takes the victim from 80 to 70 and opens the 0.5 second window that the next lines count
    // down.
    ASSERT_TRUE(applyDamage(a.world, 10, a.victim));
    tickInvulnerability(a.world, 0.2f);
    EXPECT_FALSE(applyDamage(a.world, 10, a.victim)) << "0.3 s of the window left";
    EXPECT_TRUE(applyDamage(a.world, -1, a.victim)) << "heals pass the window";
    // A NaN step must change nothing. If it were subtracted, the remaining time would become NaN
    // as well.
    tickInvulnerability(a.world, nan);
    // The subtraction is written out so that the expected value is rounded like the counted one,
    // as EXPECT_EQ compares floats exactly.
    EXPECT_EQ(a.health().invulnerableRemaining, 0.5f - 0.2f);
    tickInvulnerability(a.world, 0.3f);
    EXPECT_EQ(a.health().invulnerableRemaining, 0.0f) << "exactly 0 at the end";
    a.world.modify<Health>(a.attacker, [](Health& h) { h.invulnerableRemaining = -1; });
    tickInvulnerability(a.world, 1);
    EXPECT_EQ(a.world.get<Health>(a.attacker)->invulnerableRemaining, -1) << "values not above 0 stay";

    // The window has run out, so this lands on the 71 health left after the hit of 10 and the heal
    // of 1.
    std::optional<HitEvent> kill = applyDamage(a.world, 200, a.victim);
    ASSERT_TRUE(kill);
    EXPECT_EQ(kill->health, 0);
    EXPECT_TRUE(kill->killed);
    // The killing hit opened a new window. Clearing it leaves death as the only reason for the
    // next refusal.
    a.world.modify<Health>(a.victim, [](Health& h) { h.invulnerableRemaining = 0; });
    EXPECT_FALSE(applyDamage(a.world, 1, a.victim));
    // Gives the unchanged health of 0 and not an empty result, which heal() keeps for targets
    // without an owner.
    EXPECT_EQ(heal(a.world, 30, a.hurtbox), 0.0f) << "the dead stay dead";
}

TEST(Heal, AddsUpToMaxOnTheOwnerAndLogsNothing) {
    Arena a;
    // The running window must not hold up a heal, and with 90 of 100 a heal of 30 has to stop at
    // max.
    a.world.modify<Health>(a.victim, [](Health& h) { h.current = 90; h.invulnerableRemaining = 3; });
    EXPECT_EQ(heal(a.world, 30, a.hurtbox), 100.0f);
    // A negative amount does nothing, so heal() can't be used to hurt.
    EXPECT_EQ(heal(a.world, -5, a.victim), 100.0f);
    a.world.modify<Health>(a.victim, [](Health& h) { h.current = 40; });
    EXPECT_EQ(heal(a.world, nan, a.victim), 40.0f);
    // An infinite heal is allowed here because the cap at max brings the result back to a finite
    // 100.
    EXPECT_EQ(heal(a.world, inf, a.victim), 100.0f);
    // With an infinite max the cap no longer helps: 40 plus infinity stays infinite, so the heal
    // is dropped.
    a.world.modify<Health>(a.victim, [](Health& h) { h.max = inf; h.current = 40; });
    EXPECT_EQ(heal(a.world, inf, a.victim), 40.0f) << "a health that would not be finite stays as it was";
    EXPECT_EQ(heal(a.world, 5, a.bystander), std::nullopt);
    // Asks findCombat() because combat() would return a log here in either case.
    EXPECT_EQ(findCombat(a.world), nullptr) << "healing never makes a log";
}

TEST(Damageable, WalksUpToTheNearestHealth) {
    Arena a;
    // Makes a chain of three, hand, hurtbox, victim, so the search has to climb two steps past
    // entities without Health.
    Entity hand = a.world.spawn();
    a.world.setParent(hand, a.hurtbox);
    EXPECT_EQ(damageable(a.world, hand), a.victim);
    EXPECT_EQ(damageable(a.world, a.victim), a.victim);
    EXPECT_EQ(damageable(a.world, a.bystander), std::nullopt);
    a.world.add(Health(), a.hurtbox);
    EXPECT_EQ(damageable(a.world, hand), a.hurtbox) << "the nearest one wins";
    // The hurtbox had its own Health by now, so an empty result means that removing the victim
    // also ended the chain below it.
    a.world.despawn(a.victim);
    EXPECT_EQ(damageable(a.world, hand), std::nullopt);
}

TEST(ApplyDamage, InsideAMutatingHealthQueryTheBodyKeepsItsValue) {
    // The world's own rule for writes during a mutating walk: a change the
    // world makes to a visited value is lost when the body returns.
    Arena a;
    // The body works on h, which still holds 80 after applyDamage() has written 70 to the world.
    // When the body returns, h is written back whole, so the 80 replaces the 70 and the new team
    // stays. The hit is lost although its event was returned.
    a.world.queryMutating<Health>([&](Entity e, Health& h) {
        // The query visits every entity with Health, the attacker and the ally among them.
        if (e != a.victim) return;
        EXPECT_TRUE(applyDamage(a.world, 10, a.victim));
        EXPECT_EQ(a.world.get<Health>(a.victim)->current, 70) << "the world reads its own write";
        h.team = "green";
    });
    EXPECT_EQ(a.health().current, 80);
    EXPECT_EQ(a.health().team, "green");
}

} // namespace
} // namespace quarn
