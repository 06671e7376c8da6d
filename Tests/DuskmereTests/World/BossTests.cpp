#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Boss.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "DuskmereTests/World/PropTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace duskmere {
namespace {

using WS = Wyrm::State;

struct FightLog {
    std::vector<std::pair<int64_t, WS>> states;
    /// Phase and hole of every rise.
    std::vector<std::pair<int64_t, int64_t>> surfacedAt;
    /// Health after each exposure's strike.
    std::vector<int64_t> hpAfterStrikes;
    std::vector<std::string> toasts;
    uint64_t hash = 0;
    bool defeated = false;
    int64_t frames = 0;
};

// The fixture boss map played from the title: the knight walks in, the
// arena wakes the boss, and every time the boss lies exposed the knight's
// weapons find its crystal. The shield meets the crystal during the first
// breath, which staggers the boss.
FightLog fight() {
    FightLog log;
    test::PropBench b;
    EXPECT_TRUE(b.game);
    if (!b.game) return log;
    b.session->load("Scenes/boss.scene");
    b.session->frames(2);
    DuskmereGame* game = b.session->game();
    game->godMode = true;  // the fight is about the boss's course, not the knight's health
    game->startPlaying("boss", Tile{4, 5});
    bool shieldUsed = false, struck = false;
    for (int frame = 0; frame < 60 * 90 && !log.defeated; ++frame) {
        b.session->frame();
        ++log.frames;
        if (!game->level || !game->level->boss) continue;
        Level& level = *game->level;
        Wyrm& boss = *level.boss;
        for (const Overlay::Toast& toast : game->ui->toasts)
            if (std::find(log.toasts.begin(), log.toasts.end(), toast.text) == log.toasts.end())
                log.toasts.push_back(toast.text);
        if (log.states.empty() || log.states.back().second != boss.state) struck = false;
        if (log.states.empty() || log.states.back() != std::pair{boss.phase, boss.state}) {
            log.states.emplace_back(boss.phase, boss.state);
            if (boss.state == WS::emerge || boss.state == WS::surface) log.surfacedAt.emplace_back(boss.phase, boss.currentHole);
        }
        const quarn::vec3 c = boss.trailPoint(1.6f);
        if (boss.state == WS::breathWindup && !shieldUsed) {
            shieldUsed = true;
            std::unordered_set<int64_t> hits;
            level.shieldTouch(quarn::vec3(c.x, 1, c.z), 0.4f, hits, *game);
        }
        if ((boss.state == WS::vulnerable || boss.state == WS::stagger) && boss.head.y > -0.5f &&
            boss.stateTime > 0.5f && !struck) {
            struck = true;
            std::unordered_set<int64_t> hits;
            // Two checks of one swing strike once.
            level.swordStrike({c.x, c.z}, {0, 1}, 2, 90, 10, 0, 1, hits, *game);
            level.swordStrike({c.x, c.z}, {0, 1}, 2, 90, 10, 0, 1, hits, *game);
            log.hpAfterStrikes.push_back(boss.hp);
        }
        if (boss.state == WS::dead) {
            log.defeated = true;
            log.hash = boss.stateHash() ^ game->player->stateHash() * 31;
        }
    }
    for (int i = 0; i < 120; ++i) b.session->frame();
    EXPECT_TRUE(game->progress.bossDefeated);
    return log;
}

bool saw(const FightLog& log, int64_t phase, WS state) {
    return std::find(log.states.begin(), log.states.end(), std::pair{phase, state}) != log.states.end();
}

TEST(Boss, AFightRunsItsThreePhasesToTheShatterAndReplaysExactly) {
    const FightLog first = fight();
    ASSERT_TRUE(first.defeated);
    ASSERT_FALSE(first.states.empty());
    EXPECT_EQ(first.states.front(), (std::pair<int64_t, WS>{1, WS::intro}));
    // Phase 1 lunges, phase 2 breathes and is staggered by the shield,
    // phase 3 chains its lunges with dives and slams.
    for (WS s : {WS::underground, WS::telegraph, WS::emerge, WS::lunge, WS::vulnerable})
        EXPECT_TRUE(saw(first, 1, s)) << Wyrm::stateName(s);
    for (WS s : {WS::burrow, WS::surface, WS::breathWindup, WS::stagger})
        EXPECT_TRUE(saw(first, 2, s)) << Wyrm::stateName(s);
    for (WS s : {WS::dive, WS::slam, WS::dying, WS::dead}) EXPECT_TRUE(saw(first, 3, s)) << Wyrm::stateName(s);
    EXPECT_FALSE(saw(first, 2, WS::lunge));
    // The crystal takes double damage, once per swing however often the
    // swing checks; the stagger's own shield hit dealt none.
    EXPECT_EQ(first.hpAfterStrikes, (std::vector<int64_t>{40, 20, 0}));
    // Phase 2 rises at another hole than phase 1 left; every phase-3 dive
    // heads for another hole than the one it left.
    ASSERT_GE(first.surfacedAt.size(), 5u);
    EXPECT_EQ(first.surfacedAt[1].first, 2);
    EXPECT_NE(first.surfacedAt[1].second, first.surfacedAt[0].second);
    for (std::size_t i = 3; i < first.surfacedAt.size(); ++i)
        EXPECT_NE(first.surfacedAt[i].second, first.surfacedAt[i - 1].second) << i;
    const auto& t = first.toasts;
    EXPECT_NE(std::find(t.begin(), t.end(), "Staggered!"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "Zavozid is frenzied!"), t.end());

    const FightLog second = fight();
    EXPECT_EQ(second.hash, first.hash);
    EXPECT_EQ(second.frames, first.frames);
    EXPECT_EQ(second.states, first.states);
}

TEST(Boss, BadDataFallsBackAndHitsWhileDyingDoNothing) {
    test::PropBench b;
    ASSERT_TRUE(b.game);
    DuskmereGame& game = *b.game;
    game.data->tuning.boss.crystalWyrm.phase1.undergroundS = {2};
    game.data->tuning.boss.crystalWyrm.phaseThresholdsHp = {40};
    auto level = b.build("boss", "#######\n#.....#\n#.....#\n#######\n");
    Player knight(game);
    knight.place({1, 1}, game);
    Wyrm boss(game, *level, {3, 2});
    // No hole: the spawn tile is the only one.
    ASSERT_EQ(boss.holes.size(), 1u);
    EXPECT_EQ(boss.holes[0], (quarn::vec3{7, 0, 5}));
    EXPECT_EQ(b.session->logCount("Duskmere: the boss map boss has no hole"), 1);
    EXPECT_EQ(b.session->logCount("Duskmere: the boss's undergroundS needs"), 1);
    boss.goUnderground(game, knight);
    EXPECT_EQ(boss.stateLength, 2);  // the one value is both bounds
    EXPECT_EQ(boss.targetHole, 0);
    // The body starts buried straight below the spawn, 43 points deep.
    EXPECT_EQ(boss.trail.size(), 43u);
    EXPECT_NEAR(boss.trailPoint(1.6f).y, -3.5f - 1.6f, 1e-4f);

    // With one threshold the phase never changes.
    boss.state = WS::vulnerable;
    boss.damage(30, false, boss.head, game, *level);
    EXPECT_EQ(boss.hp, 30);
    EXPECT_EQ(boss.phase, 1);
    boss.damage(30, false, boss.head, game, *level);
    EXPECT_EQ(boss.state, WS::dying);
    boss.hp = 5;
    boss.damage(5, true, boss.head, game, *level);
    EXPECT_EQ(boss.hp, 5);
    EXPECT_EQ(boss.state, WS::dying);
}

TEST(Boss, StateNamesRoundTrip) {
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(Wyrm::stateNamed(Wyrm::stateName(WS(i))), WS(i));
    EXPECT_FALSE(Wyrm::stateNamed("Intro"));
}

} // namespace
} // namespace duskmere
