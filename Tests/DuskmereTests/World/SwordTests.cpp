#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"

#include "Duskmere/Shell/DuskmereGame.h"
#include "DuskmereTests/World/ModelTestSupport.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace duskmere {
namespace {

// The fixture's combo: swings of 0.34, 0.36 and 0.52 s (windup, active and
// recovery), a window of 0.35 s after a swing that is not the last.
struct SwordBench {
    test::ModelBench bench{{{"Models/Characters/chr_knight.meshbuild", test::knightPrefab()}}};
    DuskmereGame* game = nullptr;
    Level* level = nullptr;
    Player* player = nullptr;
    std::vector<int64_t> swings;

    SwordBench() {
        game = bench.game;
        if (!game) return;
        if (game->level) game->level->teardown(*game);
        game->level = std::make_unique<Level>("hub", LevelGrid("hub", "......\n......\n......\n"), *game, false);
        game->player = std::make_unique<Player>(*game);
        level = game->level.get();
        player = game->player.get();
        player->place({2, 1}, *game);
    }
    void press(Action action) { game->controls.latched[std::size_t(action)] = game->simTime; }
    // Steps, noting every swing that starts.
    void steps(int n) {
        for (int i = 0; i < n; ++i) {
            const int64_t id = player->swingID;
            game->simTime += 1.0 / 60;
            player->step(1.0f / 60, *game, *level);
            if (player->swingID != id) swings.push_back(player->comboIndex);
        }
    }
};

TEST(Sword, PressesChainTheComboAndTheWindowContinuesIt) {
    SwordBench b;
    ASSERT_TRUE(b.player);
    Player& p = *b.player;
    // Three quick presses: swings 0, 1 and 2 back to back; a fourth during
    // the last swing does nothing, and no window follows the last swing.
    b.press(Action::attack);
    b.steps(1);
    EXPECT_EQ(p.state, Player::State::attack);
    EXPECT_EQ(p.anim, KnightModel::Anim::attack1);
    EXPECT_NEAR(p.animLength, 0.34f, 1e-6f);
    b.steps(5);
    b.press(Action::attack);
    b.steps(25);
    b.press(Action::attack);
    b.steps(25);
    b.press(Action::attack);
    b.steps(60);
    EXPECT_EQ(b.swings, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(p.state, Player::State::normal);
    EXPECT_EQ(p.comboWindow, 0);
    b.press(Action::attack);
    b.steps(1);
    EXPECT_EQ(b.swings.back(), 0);

    // Inside the window after swing 0 the next press is swing 1; after it,
    // swing 0 again.
    b.steps(30);
    ASSERT_EQ(p.state, Player::State::normal);
    EXPECT_GT(p.comboWindow, 0);
    b.press(Action::attack);
    b.steps(1);
    EXPECT_EQ(b.swings.back(), 1);
    b.steps(60);
    b.press(Action::attack);
    b.steps(1);
    EXPECT_EQ(b.swings.back(), 0);

    // A press older than 0.4 s when the swing looks for it is dropped.
    b.steps(40);
    const std::size_t count = b.swings.size();
    b.press(Action::attack);
    b.game->simTime += 0.5;
    b.press(Action::dash);  // keeps the step from idling on the attack
    b.game->controls.latched[std::size_t(Action::dash)].reset();
    b.steps(1);
    EXPECT_EQ(b.swings.size(), count);
}

TEST(Sword, TheSwingLungesDrawsItsTrailAndCanBeDashedOutOf) {
    SwordBench b;
    ASSERT_TRUE(b.player);
    Player& p = *b.player;
    quarn::World& world = *b.game->world;
    // A resting stick aims along the facing.
    b.game->controls.device = Device::gamepad;
    p.facing = 3.14159265f / 2;
    const float x0 = p.position.x;
    b.press(Action::attack);
    b.steps(1);
    EXPECT_NEAR(p.facing, 3.14159265f / 2, 1e-5f);
    b.steps(4);  // past the 0.06 s windup
    ASSERT_TRUE(b.level->swordTrail);
    const quarn::Entity trail = b.level->swordTrail->entity;
    EXPECT_EQ(world.get<quarn::Name>(trail)->value, "fx_trail");
    EXPECT_EQ(world.get<quarn::Transform>(trail)->scale, (quarn::vec3{3.2f, 3, 3.2f}));
    EXPECT_EQ(world.get<quarn::MeshRenderer>(trail)->opacity, 0.7f);
    b.steps(6);  // the lunge of 0.3 m over windup and active
    EXPECT_NEAR(p.position.x - x0, 0.3f, 0.03f);
    // A dash pressed in the recovery cuts the swing short.
    ASSERT_EQ(p.attackPhase, Player::AttackPhase::recovery);
    b.press(Action::dash);
    b.steps(2);
    EXPECT_EQ(p.state, Player::State::dash);

    // Without combo entries the press starts nothing.
    b.steps(60);
    b.game->data->tuning.player.sword.combo.clear();
    b.press(Action::attack);
    b.steps(1);
    EXPECT_EQ(p.state, Player::State::normal);
}

TEST(Sword, TheArcTakesCloseTargetsWhateverTheirAngle) {
    struct Case {
        quarn::vec2 target;
        float reach;
        bool in;
    };
    // From the origin facing +z, a 110° arc of 1.6 m.
    for (const Case& c : {Case{{0, 1.5f}, 0.4f, true}, Case{{0, 2.0f}, 0.4f, true}, Case{{0, 2.01f}, 0.4f, false},
                          Case{{1, 0.8f}, 0.4f, true},   // 51° off, inside 55°
                          Case{{1, 0.6f}, 0.1f, false},  // 59° off
                          Case{{0, -0.5f}, 0.4f, true},  // behind, but within reach + 0.3
                          Case{{0, -0.8f}, 0.4f, false}}) {
        EXPECT_EQ(Level::inSwordArc({0, 0}, {0, 1}, 1.6f, 110, c.target, c.reach), c.in)
            << c.target.x << "," << c.target.y;
    }
}

} // namespace
} // namespace duskmere
