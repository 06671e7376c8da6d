/*
 * Steps single enemies and thorns through small text-drawn arenas and checks the states, positions
 * and timers they pass through. Each test builds a bench, places the knight, often forces a
 * starting state, then calls the level's step functions by hand, so no other part of the game
 * moves unless a test moves it. State changes are logged and compared as a sequence. The arenas
 * rest on two-metre tiles, so the centre of tile n lies at 2n + 1 metres. Setting the knight's
 * iframes before a step keeps contact from disturbing what is being measured.
 */
#include "Duskmere/World/Enemies.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/CameraRig.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Projectile.h"
#include "DuskmereTests/World/EnemyTestSupport.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace duskmere {
namespace {

using K = Enemy::Kind;
using S = Enemy::State;

// Height is dropped, so a slime in mid-hop measures the same as one on the ground below it.
float groundDistance(const quarn::vec3& a, const quarn::vec3& b) { return groundLength({a.x - b.x, a.z - b.z}); }

TEST(EnemyBehaviour, ASlimeHopsTheClampedLengthEveryInterval) {
    test::EnemyBench b("..........\n..........\n..........\n");
    ASSERT_TRUE(b.level);
    auto slime = b.add(K::slime, b.centre(1, 1));
    b.player->place({4, 1}, *b.game);  // 6 m off, within the 7 m notice
    b.player->position.z += 0.5f;     // off the row, so no hop ends on it
    const auto& t = b.game->data->tuning.enemies.mossSlime;
    // The longest hop: what the slime would cover in one interval at its tuned speed.
    const float m = t.hopIntervalS * t.hopSpeedMps;
    std::vector<int> starts;
    std::vector<float> lengths, distances;
    float lastClock = slime->stepClock;
    for (int i = 0; i < 60 * 4; ++i) {
        // Measured before the step, because a hop starting in this step picks its length from
        // where the slime stands now.
        const float d = groundDistance(slime->pos, b.player->position);
        b.level->stepEnemies(test::dt, *b.game, *b.player);
        // The clock rises between hops and restarts with each one, so a fall from the last value
        // marks a new hop. hopFrom and hopTo then describe that hop.
        if (slime->stepClock < lastClock) {
            starts.push_back(i);
            lengths.push_back(groundDistance(slime->hopTo, slime->hopFrom));
            distances.push_back(d);
        }
        // A hop lands on its goal within 0.35 s; at rest the slime is down.
        if (!starts.empty() && slime->stepClock >= 0.35f) {
            EXPECT_NEAR(slime->height, 0, 1e-6f);
            EXPECT_NEAR(groundDistance(slime->pos, slime->hopTo), 0, 1e-3f);
        }
        lastClock = slime->stepClock;
        b.player->iframes = 10;  // keep the knight standing
    }
    ASSERT_GE(starts.size(), 3u);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i);
        // The length is the distance held between 0.3 m and m: from 0.1 m away it hops 0.3 m, from
        // far off it hops m, and in between it lands on the knight.
        EXPECT_NEAR(lengths[i], std::min(std::max(distances[i], 0.3f), m), 1e-3f);
        if (i > 0) {
            // Gaps are counted in steps, 60 to the second; one step of slack allows for the
            // interval not falling exactly on a step.
            EXPECT_NEAR(starts[i] - starts[i - 1], t.hopIntervalS * 60, 1);
        }
    }
    // The first hop starts about 6.02 m from the knight, so the cap and not the distance decides
    // its length.
    EXPECT_FLOAT_EQ(lengths[0], m);
    // Next to the knight it still hops 0.3 m, past it.
    EXPECT_NEAR(lengths.back(), 0.3f, 1e-3f);
}

TEST(EnemyBehaviour, AWispSwoopEndsWhereAWallStopsIt) {
    test::EnemyBench b("......#.\n......#.\n......#.\n");
    ASSERT_TRUE(b.level);
    auto wisp = b.add(K::wisp, b.centre(1, 1));
    b.player->place({4, 1}, *b.game);
    // Forcing aggro and the telegraph skips the notice and the circling, whose length would
    // otherwise decide when the dive starts.
    wisp->aggro = true;
    wisp->state = S::telegraph;
    std::vector<S> log;
    const float size = TileMath::size();
    for (int i = 0; i < 200; ++i) {
        b.player->iframes = 10;
        b.level->stepEnemies(test::dt, *b.game, *b.player);
        if (log.empty() || log.back() != wisp->state) log.push_back(wisp->state);
        // Stops on the step that leaves the swoop, so the position and timer below are read before
        // circling changes them.
        if (log.size() == 3) break;
    }
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], S::swoop);
    EXPECT_EQ(log[2], S::circle);
    // It dived toward 0.8 m and stopped against the wall's face, short of its
    // full length, with a new cooldown drawn.
    EXPECT_NEAR(wisp->pos.x, 6 * size - wisp->radius, 0.05f);
    // swoopLength is the planned dive, so a shorter distance from swoopFrom shows that the wall
    // ended it and not the plan.
    EXPECT_LT(groundLength(wisp->ground() - wisp->swoopFrom), wisp->swoopLength);
    EXPECT_LT(wisp->height, 1.2f);
    // The fresh cooldown lies from 2 up to but not including 3.5 seconds. The lower bound holds
    // only because the timer has not yet begun to count down.
    EXPECT_GE(wisp->timer, 2);
    EXPECT_LT(wisp->timer, 3.5f);
}

TEST(EnemyBehaviour, AWanderingWispDriftsHome) {
    test::EnemyBench b("..........\n..........\n..........\n..........\n");
    ASSERT_TRUE(b.level);
    auto wisp = b.add(K::wisp, b.centre(2, 2));
    b.player->place({9, 0}, *b.game);
    // Only pos moves; spawn stays behind, so the wisp starts 5 m from home with the knight nearly
    // 10 m off.
    wisp->pos.x += 5;
    const float away = groundLength(wisp->ground() - quarn::vec2(wisp->spawn.x, wisp->spawn.z));
    for (int i = 0; i < 120; ++i) b.level->stepEnemies(test::dt, *b.game, *b.player);
    EXPECT_EQ(wisp->state, S::wander);
    // Two seconds of drifting must bring it at least 0.5 m nearer, that is from 5 m to under 4.5
    // m.
    EXPECT_LT(groundLength(wisp->ground() - quarn::vec2(wisp->spawn.x, wisp->spawn.z)), away - 0.5f);
}

TEST(EnemyBehaviour, AnArcherBurrowsFromTheKnightAndResurfacesOnATableTile) {
    test::EnemyBench b("..........\n..........\n..........\n..........\n..........\n");
    ASSERT_TRUE(b.level);
    auto archer = b.add(K::archer, b.centre(2, 2));
    const auto& t = b.game->data->tuning.enemies.thornArcher;
    b.player->place({3, 2}, *b.game);  // 2 m off: inside the burrow radius
    archer->aggro = true;
    archer->state = S::windup;  // a shot under way finishes first
    std::vector<S> log{archer->state};
    // Both places are saved before the loop: the archer is about to move, and the checks below
    // compare its new place with these.
    const quarn::vec2 knight(b.player->position.x, b.player->position.z);
    const quarn::vec2 from = archer->ground();
    bool immuneThroughout = true;
    for (int i = 0; i < 240; ++i) {
        b.player->iframes = 10;
        b.level->stepEnemies(test::dt, *b.game, *b.player);
        if (log.back() != archer->state) log.push_back(archer->state);
        // Checked after every step spent underground or emerging, so a gap of a single step in the
        // protection would be caught.
        if (archer->state == S::burrow || archer->state == S::emerge)
            immuneThroughout = immuneThroughout && archer->invulnerable();
        // The fifth entry is the return to aiming, so the loop ends before the archer can wind up
        // again and add a second thorn.
        if (log.size() == 5) break;
    }
    const std::vector<S> expected = {S::windup, S::aim, S::burrow, S::emerge, S::aim};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(immuneThroughout);
    EXPECT_EQ(b.level->projectiles.size(), 1u);
    // The new place is a tile centre within the resurface radius, well away
    // from the knight and in its sight.
    const float size = TileMath::size();
    const quarn::vec2 at = archer->ground();
    // Exact equality is meant: the archer is put on its target, not walked towards it.
    EXPECT_EQ(at, archer->target);
    // A tile centre lies half a tile past a multiple of the size: tile 3 has its centre at 7, and
    // 7 modulo 2 leaves 1. The next line does the same for z.
    EXPECT_FLOAT_EQ(std::fmod(at.x, size), size / 2);
    EXPECT_FLOAT_EQ(std::fmod(at.y, size), size / 2);
    EXPECT_LE(groundLength(at - from), t.resurfaceRadiusM);
    // The margin of 1.5 m beyond the burrow radius keeps it from having to burrow again at once.
    EXPECT_GT(groundLength(at - knight), t.burrowWhenPlayerWithinM + 1.5f);
    // prev moves together with pos, so the jump to the new tile leaves no travel between the two.
    EXPECT_EQ(archer->prev, archer->pos);

    // With nowhere to go (every tile near the knight) it stays on its own.
    test::EnemyBench cramped("...\n...\n");
    ASSERT_TRUE(cramped.level);
    auto stuck = cramped.add(K::archer, cramped.centre(1, 0));
    cramped.player->place({1, 1}, *cramped.game);
    // In this arena the farthest tile centre is only about 2.83 m from the knight, so no tile
    // qualifies and the archer's own is returned.
    EXPECT_EQ(stuck->pickResurfaceTile(*cramped.player, *cramped.level, *cramped.game), (Tile{1, 0}));
}

TEST(EnemyBehaviour, ASentinelTelegraphsItsSlamWithAGrowingDiscAndAMissStillShakes) {
    test::EnemyBench b("..........\n..........\n..........\n..........\n..........\n");
    ASSERT_TRUE(b.level && b.game->camera);
    b.game->camera->shakeEnabled = true;
    auto g = b.add(K::sentinel, b.centre(1, 2));
    ASSERT_TRUE(g->telegraphDisc);
    const auto& t = b.game->data->tuning.enemies.stoneSentinel;
    b.player->place({4, 2}, *b.game);  // 6 m off
    quarn::World& world = *b.game->world;
    auto discScale = [&] { return world.find<quarn::Transform>(*g->telegraphDisc)->scale.x; };
    std::vector<S> log{g->state};
    float maxScale = 0;
    for (int i = 0; i < 600 && log.size() < 5; ++i) {
        b.level->stepEnemies(test::dt, *b.game, *b.player);
        // Syncing after each step brings the disc up to date with the state just reached before
        // its scale is read.
        g->sync(test::dt, *b.game, *b.level);
        if (log.back() != g->state) {
            log.push_back(g->state);
            // Step away once the telegraph starts, so the slam misses.
            if (g->state == S::slamTelegraph) {
                // The slam is centred on the sentinel's own place when the telegraph starts, so
                // the knight can escape by walking out of the circle.
                EXPECT_EQ(g->target, g->ground());
                b.player->place({8, 4}, *b.game);
                // Cleared here so that the trauma read at the end comes from the slam alone.
                b.game->camera->trauma = 0;
            }
        }
        if (g->state == S::slamTelegraph) maxScale = std::max(maxScale, discScale());
    }
    const std::vector<S> expected = {S::dormant, S::rise, S::walk, S::slamTelegraph, S::slam};
    EXPECT_EQ(log, expected);
    // The scale is a diameter, hence twice the slam radius. The slack covers the last sampled
    // step, which falls a little short of full growth.
    EXPECT_NEAR(maxScale, 2 * t.slamRadiusM, 0.15f);
    // Taken as the slam state begins, and the ten steps below carry it into recovery, so a hit
    // anywhere in the slam would show.
    const int64_t health = b.player->health;
    for (int i = 0; i < 10; ++i) b.level->stepEnemies(test::dt, *b.game, *b.player);
    EXPECT_NEAR(b.game->camera->trauma, b.game->data->tuning.camera.shake.sentinelSlam, 1e-5f);
    EXPECT_EQ(g->state, S::recovery);
    EXPECT_EQ(b.player->health, health);
    // The visibility flag is read from the renderer, so the disc needs one more sync after the
    // state has changed to recovery.
    g->sync(test::dt, *b.game, *b.level);
    EXPECT_FALSE(world.find<quarn::MeshRenderer>(*g->telegraphDisc)->isVisible);
}

TEST(EnemyBehaviour, ThornsPassTransparentSolidsAndDodgingKnightsButStopOnWalls) {
    test::EnemyBench b("..A...#\n...S...\n.......\n");
    ASSERT_TRUE(b.level);
    // Puts a thorn 1 m above the ground; the y of both vectors means world z. The returned pointer
    // shares ownership with the level's list, so dead can still be read after the level has
    // dropped the thorn.
    auto shoot = [&](quarn::vec2 at, quarn::vec2 vel) {
        auto p = std::make_shared<Projectile>();
        p->pos = p->prev = {at.x, 1, at.y};
        p->vel = vel;
        p->damage = 1;
        p->entity = b.game->world->spawn();
        b.level->projectiles.push_back(p);
        return p;
    };
    // In the bottom left corner the knight is clear of all four flight paths.
    b.player->place({0, 2}, *b.game);
    // Over the shrine (solid, not opaque) it flies on; the wall stops it.
    auto over = shoot(b.centre(2, 1), {10, 0});
    auto wall = shoot(b.centre(5, 0), {10, 0});
    // Starts in the last column of an open row, so it is leaving the map that ends it, not a wall
    // tile.
    auto edge = shoot(b.centre(6, 2), {10, 0});
    // A closed gate is solid and stops it though it is not opaque.
    b.level->nav.setSolid(2, 0, true);
    // It has 3 m to fly from x = 1 to the gate's face at x = 4, and twenty steps at 10 m/s cover
    // about 3.33 m, just enough.
    auto gate = shoot(b.centre(0, 0), {10, 0});
    for (int i = 0; i < 20; ++i) b.level->stepProjectiles(test::dt, *b.game, *b.player);
    EXPECT_FALSE(over->dead);
    // From x = 5 it travels about 3.33 m to 8.33, past the shrine's tile, which spans 6 to 8.
    EXPECT_GT(over->pos.x, 4 * TileMath::size());
    EXPECT_TRUE(wall->dead);
    EXPECT_TRUE(edge->dead);
    EXPECT_TRUE(gate->dead);
    // Dead thorns leave the list and their entities leave the world; only the one over the shrine
    // remains.
    EXPECT_EQ(b.level->projectiles.size(), 1u);
    EXPECT_FALSE(b.game->world->isAlive(edge->entity));

    // A dodging knight lets it through; god mode spends it without harm.
    const quarn::vec2 knight(b.player->position.x, b.player->position.z);
    b.player->iframes = 1;
    // Starts 0.3 m from the knight and moves under 2 cm in one step, so it overlaps the knight
    // throughout and only the iframes let it through.
    auto dodged = shoot(knight - quarn::vec2(0.3f, 0), {1, 0});
    b.level->stepProjectiles(test::dt, *b.game, *b.player);
    EXPECT_FALSE(dodged->dead);
    // Cleared so that god mode alone is what prevents the harm below.
    b.player->iframes = 0;
    b.game->godMode = true;
    auto spent = shoot(knight - quarn::vec2(0.3f, 0), {1, 0});
    const int64_t health = b.player->health;
    b.level->stepProjectiles(test::dt, *b.game, *b.player);
    EXPECT_TRUE(spent->dead);
    EXPECT_EQ(b.player->health, health);
    // A landed hurt comes from a metre behind the thorn.
    b.game->godMode = false;
    b.player->iframes = 0;
    auto landed = shoot(knight - quarn::vec2(0, 0.3f), {0, 1});
    b.level->stepProjectiles(test::dt, *b.game, *b.player);
    EXPECT_TRUE(landed->dead);
    EXPECT_LT(b.player->health, health);
    // The y of this ground velocity is world z. With the hurt coming from behind the thorn, the
    // knight is pushed along its flight, towards +z.
    EXPECT_GT(b.player->velocity.y, 0);

    // Just short of 4 s it still flies; past 4 s it is gone.
    auto old = shoot(b.centre(1, 2), {0, 0});
    // One step of about 0.0167 s brings the age to 3.987, the second to 4.003; the third leaves
    // room for rounding. With no velocity, age is the only thing that can end it.
    old->age = 3.97f;
    b.level->stepProjectiles(test::dt, *b.game, *b.player);
    EXPECT_FALSE(old->dead);
    b.level->stepProjectiles(test::dt, *b.game, *b.player);
    b.level->stepProjectiles(test::dt, *b.game, *b.player);
    EXPECT_TRUE(old->dead);
}

} // namespace
} // namespace duskmere
