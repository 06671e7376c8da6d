/*
 * Runs the same scripted fight twice in fresh benches and requires both runs to end in the same
 * state, bit for bit. The script overwrites the knight's position, state and aim before each step,
 * so whatever differs between runs must come from the simulation. At the end the knight, enemies,
 * thorns and counters are folded into one hash, and a few plain figures are kept beside it to show
 * that the fight took place.
 */
#include "Duskmere/World/Enemies.h"

#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Pickups.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Projectile.h"
#include "DuskmereTests/World/EnemyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace duskmere {
namespace {

struct FightResult {
    uint64_t hash = 0;
    // The most thorns in the air after any one step, not the number shot.
    int64_t thorns = 0;
    int64_t enemiesLeft = 0;
    int64_t shards = 0;
    bool slimeHopped = false;
};

// One arena of every kind; the knight walks a loop through it, swinging
// every half second, for 20 simulated seconds.
FightResult scriptedFight() {
    test::EnemyBench b("############\n"
                       "#..........#\n"
                       "#.s....w...#\n"
                       "#..........#\n"
                       "#....g...a.#\n"
                       "#..........#\n"
                       "############\n");
    FightResult out;
    // Leaves the hash at 0, which the test rejects; otherwise two failed loads would compare as
    // equal.
    if (!b.level) return out;
    b.player->place({3, 3}, *b.game);
    b.player->health = 1000;
    uint64_t h = 1469598103934665603ull;
    // Xor followed by a wrapping multiply makes the result depend on order, so the same values
    // mixed in another order give another hash.
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (int i = 0; i < 60 * 20; ++i) {
        const float t = float(i) * test::dt;
        // An ellipse around (12, 6) spanning x 5 to 19 and z 3.5 to 8.5, inside the walls. At 0.4
        // radians a second, 20 seconds make 8 radians, a little over one loop.
        b.player->position.x = 12 + 7 * std::sin(0.4f * t);
        b.player->position.z = 6 + 2.5f * std::cos(0.4f * t);
        // A hit or a swing may leave another state behind; resetting it lets the next swing start
        // on time.
        if (b.player->state != Player::State::normal) b.player->state = Player::State::normal;
        // This is the direction of travel along the ellipse's circle, so the knight swings ahead
        // of itself.
        b.player->aimDirection = {std::cos(0.4f * t), -std::sin(0.4f * t)};
        if (i % 30 == 0) b.player->startAttack(0, *b.game);
        b.step();
        for (const auto& e : b.level->enemies)
            if (e->kind == Enemy::Kind::slime && e->state == Enemy::State::hop && e->stepClock < 0.35f)
                out.slimeHopped = true;
        out.thorns = std::max<int64_t>(out.thorns, int64_t(b.level->projectiles.size()));
    }
    mix(b.player->stateHash());
    for (const auto& e : b.level->enemies) mix(e->stateHash());
    for (const auto& p : b.level->projectiles) {
        uint32_t bits[3];
        // Hashes the raw bits of the three coordinates, so a difference in the last bit counts
        // where a tolerance would hide it.
        std::memcpy(bits, &p->pos, sizeof bits);
        for (uint32_t v : bits) mix(v);
    }
    mix(b.level->pickups.size());
    mix(uint64_t(b.level->nextID));
    out.hash = h;
    out.enemiesLeft = int64_t(b.level->enemies.size());
    out.shards = b.game->progress.shards;
    return out;
}

TEST(EnemyFight, TwentySecondsOfScriptedFightingReplayExactly) {
    const FightResult first = scriptedFight();
    const FightResult second = scriptedFight();
    EXPECT_NE(first.hash, 0u);
    EXPECT_EQ(first.hash, second.hash);
    EXPECT_EQ(first.enemiesLeft, second.enemiesLeft);
    // The fight really happened: the slime hopped and the archer shot.
    EXPECT_TRUE(first.slimeHopped);
    EXPECT_GT(first.thorns, 0);
}

} // namespace
} // namespace duskmere
