#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Enemies.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Duskmere/World/ShieldProjectile.h"
#include "DuskmereTests/World/PropTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace duskmere {
namespace {

constexpr float toolDT = 1.0f / 60.0f;

struct ToolRig {
    test::PropBench b;
    std::unique_ptr<Level> level;
    std::unique_ptr<Player> knight;
    explicit ToolRig(const std::string& grid, const std::string& map = "zone2") {
        level = b.build(map, grid);
        knight = std::make_unique<Player>(*b.game);
        knight->place({1, 1}, *b.game);
    }
    DuskmereGame& game() { return *b.game; }
};

TEST(Shield, TurnsAtAnAdjacentWallWithoutMovingThatStep) {
    ToolRig r("#####\n#...#\n#...#\n#####\n");
    ASSERT_TRUE(r.b.game);
    r.knight->position = {2.3f, 0, 3};
    r.knight->aimDirection = {-1, 0};
    r.knight->throwShield(r.game(), *r.level);
    ASSERT_TRUE(r.knight->shield);
    ShieldProjectile& s = *r.knight->shield;
    const quarn::vec3 start = s.position;
    EXPECT_EQ(start, (quarn::vec3{1.8f, 1, 3}));
    EXPECT_EQ(r.knight->throwAnim, 0.25f);
    EXPECT_EQ(s.range, 7);
    EXPECT_FALSE(s.step(toolDT, r.game(), r.level.get(), *r.knight));
    EXPECT_TRUE(s.returning);
    EXPECT_EQ(s.position, start);
    EXPECT_EQ(s.traveled, 0);
    EXPECT_EQ(r.b.played("sfx_shield_hit"), 1);
}

TEST(Shield, FliesOverSwitchesPotsAndHolesButNotWallsOrTheEdge) {
    ToolRig r("#koU.\n");
    ASSERT_TRUE(r.b.game);
    struct Case {
        float x, z;
        bool blocked;
    };
    for (const Case c : {Case{1, 1, true}, Case{3, 1, false}, Case{5, 1, false}, Case{7, 1, false}, Case{9, 1, false},
                         Case{11, 1, true}, Case{1, -1, true}})
        EXPECT_EQ(r.level->shieldBlocked({c.x, 1, c.z}), c.blocked) << c.x << "," << c.z;
}

TEST(Shield, StrikesEachTargetOncePerThrowAndReturnsThroughWalls) {
    // A slime on the way out and back, a pot and a switch under the flight.
    ToolRig r("#############\n#..s.ok.....#\n#############\n");
    ASSERT_TRUE(r.b.game);
    ASSERT_EQ(r.level->enemies.size(), 1u);
    Enemy& slime = *r.level->enemies[0];
    const int64_t hp = slime.hp;
    r.game().progress.upgrades = {"far_throw"};
    r.knight->aimDirection = {1, 0};
    r.knight->throwShield(r.game(), *r.level);
    ShieldProjectile& s = *r.knight->shield;
    EXPECT_EQ(s.range, 10);
    bool caught = false;
    float furthest = 0;
    for (int i = 0; i < 600 && !caught; ++i) {
        caught = s.step(toolDT, r.game(), r.level.get(), *r.knight);
        furthest = std::max(furthest, s.position.x);
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(slime.hp, hp - r.game().data->tuning.player.shieldThrow.damage);
    EXPECT_TRUE(s.hits.count(slime.id));
    // Knocked back 3 m/s along the flight, away from the shield.
    EXPECT_NEAR(std::hypot(slime.knock.x, slime.knock.y), 3, 1e-4f);
    EXPECT_GT(slime.knock.x, 2.9f);
    EXPECT_TRUE(r.level->props.pots.at({5, 1})->broken);
    EXPECT_TRUE(r.level->props.switches.at({6, 1})->lit);
    EXPECT_EQ(r.b.played("sfx_switch_on"), 1);
    EXPECT_NEAR(furthest, 3.5f + 10, 0.3f);  // out to its upgraded range
}

TEST(Shield, TheCatchAfterMovingIsOnTheGroundOnly) {
    ToolRig r("#######\n#.....#\n#######\n");
    ASSERT_TRUE(r.b.game);
    ShieldProjectile s;
    s.returning = true;
    // High above the knight: 3D far, but within the catch radius on the
    // ground once it has moved.
    s.position = r.knight->position + quarn::vec3(0.5f, 6, 0);
    EXPECT_TRUE(s.step(toolDT, r.game(), r.level.get(), *r.knight));
    s.position = r.knight->position + quarn::vec3(3, 6, 0);
    EXPECT_FALSE(s.step(toolDT, r.game(), r.level.get(), *r.knight));
    EXPECT_FALSE(s.step(toolDT, r.game(), nullptr, *r.knight));  // no level: it flies on and touches nothing
    // On its way back walls do not stop it.
    s.position = {9, 1, 0.5f};
    const quarn::vec3 before = s.position;
    EXPECT_FALSE(s.step(toolDT, r.game(), r.level.get(), *r.knight));
    EXPECT_LT(s.position.x, before.x);
}

TEST(Grapple, TheRingInTheConeWithTheLowestScoreWins) {
    // The knight on (1, 3) aims east. Rings: (2, 3) at 2 m, straight ahead;
    // (5, 4) off the aim by 14°, outside the 12.5° half cone; (6, 3) at 10 m,
    // beyond 9 m; (3, 1) behind a wall; (1, 3) under the knight.
    const std::string grid = "##########\n#..O######\n#.########\n#OO...O..#\n#....O...#\n##########\n";
    ToolRig r(grid);
    ASSERT_TRUE(r.b.game);
    r.game().progress.hasGrapple = true;
    r.knight->place({1, 3}, r.game());
    r.knight->aimDirection = {1, 0};
    EXPECT_EQ(r.knight->bestGrappleTarget(r.game(), *r.level), (Tile{2, 3}));
    // Aimed a little up toward (3, 1) the wall hides it; nothing else is in
    // the cone.
    r.knight->aimDirection = normalizedSafe(quarn::vec2(4, -4));
    EXPECT_FALSE(r.knight->bestGrappleTarget(r.game(), *r.level));
    // Of two rings in the cone, nearness to the aim counts most.
    r.knight->aimDirection = normalizedSafe(quarn::vec2(8, 1.6f));
    EXPECT_EQ(r.knight->bestGrappleTarget(r.game(), *r.level), (Tile{5, 4}));
}

TEST(Grapple, AFizzleCoolsDownAndAPullArcsOverAPitToTheRing) {
    ToolRig r("#########\n#.___O..#\n#########\n");
    ASSERT_TRUE(r.b.game);
    DuskmereGame& game = r.game();
    r.knight->aimDirection = {0, 1};
    r.knight->tryGrapple(game, *r.level);
    EXPECT_EQ(r.knight->state, Player::State::normal);  // without the charm the press does nothing
    EXPECT_EQ(r.knight->grappleCooldown, 0);

    game.progress.hasGrapple = true;
    r.knight->tryGrapple(game, *r.level);  // aimed at the wall: a fizzle
    EXPECT_EQ(r.knight->grappleFizzle, 0.35f);
    EXPECT_EQ(r.knight->grappleCooldown, 0.5f);
    EXPECT_EQ(r.b.played("sfx_grapple_fail"), 1);

    r.knight->grappleCooldown = 0;
    r.knight->aimDirection = {1, 0};
    r.knight->tryGrapple(game, *r.level);
    ASSERT_EQ(r.knight->state, Player::State::grappleFire);
    EXPECT_EQ(r.knight->grappleCooldown, 0);  // the cooldown waits for the arrival
    float peak = 0;
    bool pulled = false;
    for (int i = 0; i < 300 && r.knight->state != Player::State::normal; ++i) {
        r.knight->stepGrapple(toolDT, game, *r.level);
        pulled = pulled || r.knight->state == Player::State::grapplePull;
        peak = std::max(peak, r.knight->position.y);
        r.level->stepProps(toolDT, game, *r.knight);
    }
    EXPECT_TRUE(pulled);
    EXPECT_EQ(r.knight->state, Player::State::normal);
    EXPECT_NEAR(peak, 0.6f, 0.01f);
    EXPECT_EQ(r.knight->position, (quarn::vec3{11, 0, 3}));
    EXPECT_EQ(r.knight->safeTile, (Tile{5, 1}));
    EXPECT_EQ(r.knight->grappleCooldown, 0.5f);
}

} // namespace
} // namespace duskmere
