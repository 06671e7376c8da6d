/*
 * Drives the level's enemies by hand, without frames or input, and checks the exact numbers that
 * come back. An EnemyBench boots a game on a small text grid; a test then adds enemies, overwrites
 * their state, calls one hit, chase, strike or step, and reads the fields left behind. Game, level
 * and tuning are shared within a bench, so a tuning change lasts for the rest of its test. Enemies
 * act only when a test steps them, which is why several can stand on one spot while hits are
 * checked. Time passes in fixed steps of 1/60 s, so durations can be checked as step counts.
 */
#include "Duskmere/World/Enemies.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/Projectile.h"
#include "DuskmereTests/World/EnemyTestSupport.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace duskmere {
namespace {

using K = Enemy::Kind;
using S = Enemy::State;
using R = Enemy::HitResult;

// The order by code, not by reading order, decides the ids. Read row by row the grid gives g, a,
// w, s, yet the slime from the second row comes first with id 2 and the sentinel from the top
// corner last with id 5. Since each id seeds its enemy's random numbers, a changed order would
// change behaviour too.
TEST(Enemies, TheGridSpawnsItsCodesInOrderWithSeededIds) {
    // Codes are taken s, w, a, g whatever their place.
    test::EnemyBench b("g.a.,\n.w.s.\n.....\n");
    // The bench leaves its pointers null when the game did not boot, so this has to stop the test
    // before the level is dereferenced.
    ASSERT_TRUE(b.level);
    const auto& enemies = b.level->enemies;
    ASSERT_EQ(enemies.size(), 4u);
    const K kinds[] = {K::slime, K::wisp, K::archer, K::sentinel};
    const S states[] = {S::idle, S::wander, S::hidden, S::dormant};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(enemies[i]->kind, kinds[i]);
        EXPECT_EQ(enemies[i]->state, states[i]);
        EXPECT_EQ(enemies[i]->id, int64_t(i) + 2);
    }
    const float size = TileMath::size();
    // The s stands in column 3 of row 1, and an enemy starts at its tile's centre, hence 3.5 and
    // 1.5 tile sizes.
    EXPECT_EQ(enemies[0]->pos, quarn::vec3(3.5f * size, 0, 1.5f * size));
    // No tile of the map is (-1, -1), so the first real tile of the knight will count as a change.
    EXPECT_EQ(enemies[0]->lastPlayerTile, (Tile{-1, -1}));
    EXPECT_EQ(enemies[0]->stepClock, 1);
    EXPECT_EQ(enemies[3]->stepClock, 0);
    // The counter holds the last id given out, not the next free one: four enemies took 2 to 5.
    // New ids are made by raising it first.
    EXPECT_EQ(b.level->nextID, 5);
    // The seed is the id times 0x9E3779B1 in unsigned arithmetic; the first
    // draw is the facing.
    RNG replay(uint64_t(2) * 0x9E3779B1ull);
    // Exact equality holds because both sides make the same first draw from the same seed. One
    // extra draw before the facing would break it.
    EXPECT_EQ(enemies[0]->facing, replay.range(0, 6.2831853f));
    EXPECT_EQ(enemies[0]->hp, 3);
    EXPECT_EQ(enemies[1]->height, 1.5f);
    EXPECT_EQ(enemies[0]->stateName(), "slime: idle (idle)");
    // The slime above has not noticed the knight and its name carries "(idle)"; once aggro is set
    // the suffix goes.
    enemies[3]->aggro = true;
    EXPECT_EQ(enemies[3]->stateName(), "sentinel: dormant");
    EXPECT_EQ(Enemy::kindNamed("archer"), K::archer);
    EXPECT_FALSE(Enemy::kindNamed("Archer"));
    EXPECT_EQ(Enemy::kindForCode('m'), K::mini);
    EXPECT_FALSE(Enemy::kindForCode('x'));
    EXPECT_EQ(Enemy::stateNamed("slamTelegraph"), S::slamTelegraph);
    EXPECT_FALSE(Enemy::stateNamed("slam "));

    // The title's backdrop spawns nothing.
    Level title("hub", LevelGrid("hub", "s.w\n"), *b.game, true);
    // The grid holds an s and a w, so a level that spawned its codes would have two enemies here.
    EXPECT_TRUE(title.enemies.empty());
    title.teardown(*b.game);
}

// Each row puts a new enemy into a state, strikes it from a chosen side, and checks the result
// together with its side effects: health, knockback, aggro and the dying state. Nothing is
// stepped, so the enemies of earlier rows do not disturb later ones.
TEST(Enemies, HitsAreImmuneDeflectedTakenOrKilling) {
    test::EnemyBench b("......\n......\n......\n");
    ASSERT_TRUE(b.level);
    const quarn::vec2 centre = b.centre(2, 1);
    struct Case {
        K kind;
        S state;
        float fromAngle;  // radians from the enemy's facing
        bool shield;
        int64_t damage;
        R expected;
        int64_t hpAfter;
        bool knocked;
    };
    // 60° is about 1.05 rad, so on a walking sentinel 0.9 is turned away and 1.2 gets past the
    // armour, taking 8 health to 6. The recovery and dormant rows strike from dead ahead at angle
    // 0 and still land.
    const Case cases[] = {
        {K::archer, S::hidden, 0, false, 1, R::immune, 3, false},
        {K::archer, S::burrow, 0, false, 1, R::immune, 3, false},
        {K::slime, S::spawning, 0, false, 1, R::immune, 3, false},
        {K::slime, S::dying, 0, false, 1, R::immune, 3, false},
        // The front armour covers 60° either side, outside four states.
        {K::sentinel, S::walk, 0.9f, false, 2, R::deflected, 8, false},
        {K::sentinel, S::walk, 1.2f, false, 2, R::hit, 6, false},
        {K::sentinel, S::recovery, 0, true, 2, R::hit, 6, false},
        {K::sentinel, S::dormant, 0, false, 2, R::hit, 6, false},
        {K::slime, S::hop, 3.1f, false, 1, R::hit, 2, true},
        {K::wisp, S::circle, 0, false, 2, R::killed, 0, true},
    };
    for (const Case& c : cases) {
        auto e = b.add(c.kind, centre);
        e->state = c.state;
        // A facing other than zero shows that the armour is measured from the enemy's own facing
        // and not from a fixed axis.
        e->facing = 0.3f;
        const float a = e->facing + c.fromAngle;
        // Angle 0 points along +z, so the sine goes to x and the cosine to the ground plane's
        // second coordinate. The striker stands 2 m out on that bearing.
        const quarn::vec2 from = centre + quarn::vec2(std::sin(a), std::cos(a)) * 2.0f;
        const R got = e->takeHit(c.damage, 4, from, c.shield, *b.game, *b.level);
        SCOPED_TRACE(std::string(Enemy::kindName(c.kind)) + " in " + std::string(Enemy::stateName(c.state)));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(e->hp, c.hpAfter);
        // The knock speed passed in is 4, and 3.9 leaves room for rounding. Sentinels take damage
        // without being pushed.
        EXPECT_EQ(groundLength(e->knock) > 3.9f, c.knocked);
        // A refused hit, immune or deflected, does not alert the enemy; one that lands does, even
        // if it kills.
        EXPECT_EQ(e->aggro, got != R::immune && got != R::deflected);
        if (got == R::killed) {
            EXPECT_EQ(e->state, S::dying);
        }
    }
}

TEST(Enemies, SwordAndShieldHitsSendSlimesReelingAndStunOthers) {
    test::EnemyBench b("......\n......\n......\n");
    ASSERT_TRUE(b.level);
    const quarn::vec2 centre = b.centre(2, 1);
    auto slime = b.add(K::slime, centre);
    slime->state = S::hop;
    EXPECT_EQ(slime->takeHit(1, 0, centre + quarn::vec2(1, 0), false, *b.game, *b.level), R::hit);
    EXPECT_EQ(slime->state, S::hurt);
    EXPECT_FLOAT_EQ(slime->flash, 0.08f);

    // A second shield hit restarts the stun but keeps the first resume state;
    // an archer always resumes aiming with a full interval.
    auto archer = b.add(K::archer, centre);
    // Windup is neither the state nor the timer expected afterwards, so both checks below can only
    // pass if the stun rewrote them.
    archer->state = S::windup;
    const float stunS = b.game->data->tuning.player.shieldThrow.stunS;
    ASSERT_GT(stunS, 0);
    archer->takeHit(1, 3, centre + quarn::vec2(1, 0), true, *b.game, *b.level);
    EXPECT_EQ(archer->state, S::stunned);
    EXPECT_EQ(archer->resumeState, S::aim);
    EXPECT_EQ(archer->timer, b.game->data->tuning.enemies.thornArcher.fireIntervalS);
    auto wisp = b.add(K::wisp, centre);
    wisp->state = S::swoop;
    // Zero damage still stuns, which lets the wisp be hit twice without dying.
    wisp->takeHit(0, 3, centre + quarn::vec2(1, 0), true, *b.game, *b.level);
    // A marker value: were the second hit to store a resume state again, telegraph would be lost.
    // The stun is cut to 0.01 s so that its return to the full time shows as well.
    wisp->resumeState = S::telegraph;
    wisp->stun = 0.01f;
    wisp->takeHit(0, 3, centre + quarn::vec2(1, 0), true, *b.game, *b.level);
    EXPECT_EQ(wisp->resumeState, S::telegraph);
    EXPECT_EQ(wisp->stun, stunS);
    // A sentinel takes its own stun time.
    auto sentinel = b.add(K::sentinel, centre);
    // Recovery is one of the states without front armour, so the hit lands whatever facing the
    // sentinel's seed gave it.
    sentinel->state = S::recovery;
    sentinel->takeHit(1, 3, centre + quarn::vec2(1, 0), true, *b.game, *b.level);
    EXPECT_EQ(sentinel->stun, 2);
    EXPECT_EQ(sentinel->resumeState, S::walk);
    // The stun counts down, the wisp sinks to 0.3 m, and it resumes.
    for (int i = 0; i < 200 && wisp->state == S::stunned; ++i) wisp->step(test::dt, *b.game, *b.level, *b.player);
    // The loop above stops after 200 steps, about 3.3 s, so a stun that did not end would fail
    // here instead of hanging.
    EXPECT_EQ(wisp->state, S::telegraph);
    EXPECT_FLOAT_EQ(wisp->height, 0.3f);
}

// A kill does not remove the slime at once. It stays in the list as dying, and the step that ends
// that state frees its entity, leaves the drops and adds the minis. The test follows that order
// through the level's own stepping.
TEST(Enemies, AKilledSlimeSplitsIntoMinisThatJoinItsGroups) {
    test::EnemyBench b("......\n......\n......\n");
    ASSERT_TRUE(b.level);
    auto slime = b.add(K::slime, b.centre(2, 1));
    slime->facing = 0;
    // Copied while the slime lives, so the world can still be asked about the entity after the
    // death.
    const quarn::Entity root = slime->root;
    EXPECT_EQ(slime->takeHit(5, 4, b.centre(2, 1) + quarn::vec2(0, -1), false, *b.game, *b.level), R::killed);
    // Dying lasts 0.15 s, and hits then change nothing.
    b.level->stepEnemies(test::dt, *b.game, *b.player);
    EXPECT_EQ(slime->takeHit(5, 4, {0, 0}, false, *b.game, *b.level), R::immune);
    const int64_t before = b.level->nextID;
    int steps = 1;
    while (!slime->dead && steps < 20) {
        b.level->stepEnemies(test::dt, *b.game, *b.player);
        ++steps;
    }
    // At 1/60 s a step, 0.15 s is nine steps. The count starts at 1 because one step ran before
    // the loop.
    EXPECT_EQ(steps, 9);
    EXPECT_FALSE(b.game->world->isAlive(root));
    ASSERT_EQ(b.level->enemies.size(), 2u);
    // Ids after the drop's own number; pushed apart at 5 m/s across the
    // facing, noticed at birth and hopping soon.
    const auto& m0 = b.level->enemies[0];
    const auto& m1 = b.level->enemies[1];
    EXPECT_EQ(m0->kind, K::mini);
    // The drop takes a number from the same counter, so the first mini comes at least two after
    // the value noted before death.
    EXPECT_GT(m0->id, before + 1);
    EXPECT_EQ(m1->id, m0->id + 1);
    EXPECT_EQ(b.level->nextID, m1->id);
    EXPECT_TRUE(m0->aggro && m1->aggro);
    EXPECT_EQ(m0->state, S::hop);
    // With facing 0 the slime looks along +z, so across it is the x axis: one mini goes left at 5
    // m/s and the other right.
    EXPECT_NEAR(m0->knock.x, -5, 1e-5f);
    EXPECT_NEAR(m1->knock.x, 5, 1e-5f);
    EXPECT_EQ(m0->hp, 1);
    // Drops fell where it died.
    EXPECT_FALSE(b.level->pickups.empty());

    // With splitCount 0 a slime leaves no minis.
    b.game->data->tuning.enemies.mossSlime.splitCount = 0;
    auto lone = b.add(K::slime, b.centre(4, 1));
    lone->takeHit(5, 0, {0, 0}, false, *b.game, *b.level);
    for (int i = 0; i < 10; ++i) b.level->stepEnemies(test::dt, *b.game, *b.player);
    // Ten steps outlast the nine of dying, so the lone slime is gone and the two earlier minis are
    // what remains.
    EXPECT_EQ(b.level->enemies.size(), 2u);
}

TEST(Enemies, SeparationPushesPairsApartButNotArchersOrSentinels) {
    test::EnemyBench b("........\n........\n........\n");
    ASSERT_TRUE(b.level);
    const quarn::vec2 c = b.centre(3, 1);
    auto a = b.add(K::slime, c);
    auto s = b.add(K::slime, c + quarn::vec2(0.6f, 0));
    auto same = b.add(K::mini, b.centre(6, 1));
    auto twin = b.add(K::mini, b.centre(6, 1));
    b.level->separateEnemies();
    // Radii 0.5 + 0.5 at 0.6 m: each moves 0.2 m apart.
    EXPECT_NEAR(a->pos.x, c.x - 0.2f, 1e-4f);
    EXPECT_NEAR(s->pos.x, c.x + 0.8f, 1e-4f);
    // Two enemies on exactly the same point have no direction to be pushed in, so the pair stays
    // where it is.
    EXPECT_EQ(same->pos, twin->pos);

    auto g = b.add(K::sentinel, b.centre(1, 1));
    auto pushed = b.add(K::mini, b.centre(1, 1) + quarn::vec2(0, 0.5f));
    auto archer = b.add(K::archer, b.centre(1, 1) + quarn::vec2(0, -0.5f));
    const quarn::vec3 gAt = g->pos, archerAt = archer->pos;
    b.level->separateEnemies();
    EXPECT_EQ(g->pos, gAt);
    EXPECT_EQ(archer->pos, archerAt);
    // The sentinel gives no ground, so the mini takes the whole overlap: from 0.5 m away it is
    // moved 0.3 m further, to the 0.8 m of both radii. In a pair that can both move, each would
    // take half.
    EXPECT_NEAR(pushed->pos.z - gAt.z, 0.5f + 0.3f, 1e-4f);
}

TEST(Enemies, PerceptionNeedsRangeAndSightAndNeverForgets) {
    test::EnemyBench b(".........\n...#.....\n.........\n");
    ASSERT_TRUE(b.level);
    auto e = b.add(K::slime, b.centre(1, 1));
    b.player->place({4, 1}, *b.game);  // 6 m off, behind the opaque wall at (3, 1)
    EXPECT_FALSE(e->checkAggro(*b.player, *b.level, *b.game));
    b.player->place({8, 0}, *b.game);  // in sight, 14.6 m away: beyond 7 m
    EXPECT_FALSE(e->checkAggro(*b.player, *b.level, *b.game));
    // One tile away and in plain sight, so the knight's dead state is the only thing left that can
    // prevent notice.
    b.player->place({1, 2}, *b.game);
    b.player->state = Player::State::dead;
    EXPECT_FALSE(e->checkAggro(*b.player, *b.level, *b.game));
    b.player->state = Player::State::normal;
    EXPECT_TRUE(e->checkAggro(*b.player, *b.level, *b.game));
    // Seven columns off is 14 m, twice the range, yet the answer stays true because the slime
    // noticed the knight just before.
    b.player->place({8, 2}, *b.game);
    EXPECT_TRUE(e->checkAggro(*b.player, *b.level, *b.game));
}

TEST(Enemies, ChaseFollowsThePathAroundWallsAndReplansOnSchedule) {
    test::EnemyBench b(".....\n.###.\n.....\n");
    ASSERT_TRUE(b.level);
    auto e = b.add(K::slime, b.centre(2, 0));
    b.player->place({2, 2}, *b.game);
    const quarn::vec2 dir = e->chase(*b.player, *b.level, test::dt);
    // The wall row is in the way: it heads for a corner tile, not straight
    // down.
    EXPECT_GT(std::abs(dir.x), 0.5f);
    EXPECT_FLOAT_EQ(e->replan, 0.5f);
    EXPECT_EQ(e->lastPlayerTile, (Tile{2, 2}));
    const std::size_t steps = e->path.size();
    // 0.1 s comes off the 0.5 s timer and the stored path is kept, as the knight has not left his
    // tile.
    e->chase(*b.player, *b.level, 0.1f);
    EXPECT_FLOAT_EQ(e->replan, 0.4f);
    EXPECT_EQ(e->path.size(), steps);
    b.player->place({3, 2}, *b.game);  // a new tile replans at once
    e->chase(*b.player, *b.level, 0.1f);
    EXPECT_FLOAT_EQ(e->replan, 0.5f);
    // With no path (the knight walled in) it heads straight for the knight.
    test::EnemyBench walled("...#.\n..#.#\n...#.\n");
    ASSERT_TRUE(walled.level);
    auto w = walled.add(K::slime, walled.centre(0, 1));
    // Walls stand on all four sides of (3, 1) while its diagonals are open. The path is still
    // empty, so a route may not slip between two walls that meet at a corner.
    walled.player->place({3, 1}, *walled.game);
    const quarn::vec2 straight = w->chase(*walled.player, *walled.level, test::dt);
    EXPECT_TRUE(w->path.empty());
    // Both stand in row 1, so straight for the knight is exactly +x.
    EXPECT_NEAR(straight.x, 1, 1e-5f);
}

TEST(Enemies, TheSwordStrikesEnemiesOnceASwingAndAimAssistPicksTheNearest) {
    test::EnemyBench b("........\n........\n........\n");
    ASSERT_TRUE(b.level);
    const quarn::vec2 origin = b.centre(1, 1);
    auto ahead = b.add(K::slime, origin + quarn::vec2(1.4f, 0));
    ahead->state = S::hop;
    auto hidden = b.add(K::archer, origin + quarn::vec2(1.2f, 0));
    std::unordered_set<int64_t> hits;
    // The slime's centre is 1.4 m off, past the 1.2 passed as reach, and it is still struck. The
    // set gathers the ids met during one swing; handing the same set to the second call makes that
    // call part of the same swing, so the slime keeps its 2 health.
    EXPECT_TRUE(b.level->swordStrike(origin, {1, 0}, 1.2f, 120, 1, 4, 0, hits, *b.game));
    EXPECT_EQ(ahead->hp, 2);
    // The refusing archer is recorded but does not count as a hit.
    EXPECT_EQ(hits.size(), 2u);
    EXPECT_FALSE(b.level->swordStrike(origin, {1, 0}, 1.2f, 120, 1, 4, 0, hits, *b.game));
    EXPECT_EQ(ahead->hp, 2);

    // Aim assist: under 0.5 m and from 12 m are ignored, hidden archers too.
    test::EnemyBench wide("..........\n..........\n..........\n..........\n..........\n..........\n..........\n");
    ASSERT_TRUE(wide.level);
    const quarn::vec2 from(1, 7);
    wide.add(K::slime, from + quarn::vec2(0.4f, 0));
    wide.add(K::archer, from + quarn::vec2(3, 0));
    // 0.26 rad is about 15° to either side of the aim. The slime is too close and the archer is
    // hidden, so nothing qualifies.
    EXPECT_FALSE(wide.level->aimAssistTarget(from, {1, 0}, 0.26f));
    auto far = wide.add(K::wisp, from + quarn::vec2(12, 0));
    EXPECT_FALSE(wide.level->aimAssistTarget(from, {1, 0}, 0.26f));
    // At exactly 12 m the wisp is refused and at 11.9 m it is taken, so the far limit itself is
    // excluded.
    far->pos.x -= 0.1f;
    auto got = wide.level->aimAssistTarget(from, {1, 0}, 0.26f);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->x, 1, 1e-5f);
    // This slime lies 0.2 rad off the aim, inside the cone, and about 4.1 m away. It beats the
    // wisp dead ahead, so distance decides and not alignment.
    auto near = wide.add(K::slime, from + quarn::vec2(4, 0.8f));
    got = wide.level->aimAssistTarget(from, {1, 0}, 0.26f);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->y, 0.8f / std::sqrt(16.64f), 1e-5f);
    wide.add(K::slime, from + quarn::vec2(0, 3));  // outside the cone
    // Unlike aim assist, this search has no minimum distance and no cone, so the slime at 0.4 m
    // wins.
    EXPECT_EQ(wide.level->nearestEnemy({from.x, 0, from.y}), wide.level->enemies[0]);
    near->dead = true;
    wide.level->enemies[0]->dead = true;
    // The hidden archer counts here. It and the last slime are both exactly 3 m away, and the
    // earlier one in the list is returned.
    EXPECT_EQ(wide.level->nearestEnemy({from.x, 0, from.y}), wide.level->enemies[1]);
}

TEST(Enemies, MalformedTuningAndInputFallBackSafely) {
    test::EnemyBench b("......\n......\n......\n");
    ASSERT_TRUE(b.level);
    auto& wispT = b.game->data->tuning.enemies.ruinWisp;
    auto wisp = b.add(K::wisp, b.centre(1, 1));
    b.player->place({2, 1}, *b.game);
    // A swoop cooldown of one entry is that entry; of none, 2 to 3.5 s.
    wispT.swoopCooldownS = {1.25f};
    // The knight is one tile away in the open, so a single step makes the wisp notice him, enter
    // circle and set the timer from the cooldown.
    wisp->step(test::dt, *b.game, *b.level, *b.player);
    ASSERT_EQ(wisp->state, S::circle);
    EXPECT_FLOAT_EQ(wisp->timer, 1.25f);
    wispT.swoopCooldownS = {};
    // Put back to wander so that the next step enters circle again and sets a fresh timer.
    wisp->state = S::wander;
    wisp->step(test::dt, *b.game, *b.level, *b.player);
    EXPECT_GE(wisp->timer, 2);
    EXPECT_LT(wisp->timer, 3.5f);

    // A hit from a point that is not finite knocks nothing into the state.
    auto slime = b.add(K::slime, b.centre(4, 1));
    slime->takeHit(1, 4, {std::nanf(""), 0}, false, *b.game, *b.level);
    // A knock that was not a number would spread into the position on the next step. The hit
    // itself still counts; only its push is dropped.
    EXPECT_EQ(slime->knock, quarn::vec2(0, 0));
    slime->takeHit(1, std::numeric_limits<float>::infinity(), {0, 0}, false, *b.game, *b.level);
    EXPECT_EQ(slime->knock, quarn::vec2(0, 0));

    // An absurd split count is held to 16 minis.
    b.game->data->tuning.enemies.mossSlime.splitCount = 1000000;
    slime->hp = 1;
    slime->takeHit(1, 0, {0, 0}, false, *b.game, *b.level);
    for (int i = 0; i < 12; ++i) b.level->stepEnemies(test::dt, *b.game, *b.player);
    // Sixteen minis and the wisp from the start of the test; the slime has gone, since twelve
    // steps outlast its dying.
    EXPECT_EQ(b.level->enemies.size(), 17u);
}

TEST(Enemies, AnEnemyWinsAnAimAssistTieWithASwitch) {
    test::EnemyBench b("........\n....k...\n........\n");
    ASSERT_TRUE(b.level);
    ASSERT_EQ(b.level->props.switches.size(), 1u);
    // The switch's centre is (9, 3); the enemy mirrors it across the aim.
    const quarn::vec2 from(5, 2.25f);
    auto got = b.level->aimAssistTarget(from, {1, 0}, 0.26f);
    ASSERT_TRUE(got);
    // Seen from (5, 2.25) the switch is at (+4, +0.75) and the slime will be at (+4, -0.75): equal
    // distance and equal angle, with values a float holds exactly. The sign of y therefore tells
    // which one was picked.
    EXPECT_GT(got->y, 0);
    b.add(K::slime, {9, 1.5f});
    got = b.level->aimAssistTarget(from, {1, 0}, 0.26f);
    ASSERT_TRUE(got);
    EXPECT_LT(got->y, 0);
}

} // namespace
} // namespace duskmere
