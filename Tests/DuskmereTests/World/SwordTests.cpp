#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"

#include "Duskmere/Shell/CameraRig.h"
#include "Duskmere/Shell/Controls.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Enemies.h"
#include "DuskmereTests/World/ModelTestSupport.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
        player = &test::standOnMap(*game, "......\n......\n......\n", {2, 1});
        level = game->level.get();
    }
    void press(Action action) { game->controls.latched[std::size_t(action)] = game->simTime; }
    /// An enemy at this ground offset from the knight.
    std::shared_ptr<Enemy> enemy(Enemy::Kind kind, quarn::vec2 offset) {
        level->nextID += 1;
        const quarn::vec3 at = player->position + quarn::vec3(offset.x, 0, offset.y);
        auto e = std::make_shared<Enemy>(kind, level->nextID, at, *game);
        level->enemies.push_back(e);
        return e;
    }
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

TEST(Sword, ALandedHitFreezesTheGameForTheHitStop) {
    constexpr float halfTurn = 3.14159265f / 2;
    struct Case {
        const char* what;
        Enemy::Kind kind;
        quarn::vec2 offset;
        float hitstopS;
        int frozen;  // fixed steps that advance nothing
    };
    // The knight faces +x; a stop that ends inside a step holds that whole
    // step; a hidden archer refuses the hit, one behind is out of the arc.
    for (const Case& c : {Case{"slime ahead", Enemy::Kind::slime, {1.2f, 0}, 0.05f, 3},
                          Case{"a part step", Enemy::Kind::slime, {1.2f, 0}, 0.075f, 5},
                          Case{"hidden archer", Enemy::Kind::archer, {1.2f, 0}, 0.05f, 0},
                          Case{"slime behind", Enemy::Kind::slime, {-2.5f, 0}, 0.05f, 0}}) {
        SwordBench b;
        ASSERT_TRUE(b.player);
        DuskmereGame& game = *b.game;
        Player& p = *b.player;
        game.data->tuning.player.sword.hitstopS = c.hitstopS;
        game.state = AppState::playing;
        game.world->time.delta = 1.0f / 60;
        game.controls.device = Device::gamepad;  // a resting stick aims along the facing
        p.facing = halfTurn;
        const std::shared_ptr<Enemy> target = b.enemy(c.kind, c.offset);
        const int64_t hp = target->hp;
        b.press(Action::attack);
        int frozen = 0;
        for (int i = 0; i < 40; ++i) {
            const double time = game.simTime;
            const float timer = p.attackTimer;
            const quarn::vec3 at = target->pos;
            game.fixedStep();
            if (game.simTime != time) continue;
            ++frozen;
            // Nothing moves while the game stands still.
            EXPECT_EQ(p.attackTimer, timer) << c.what;
            EXPECT_EQ(target->pos, at) << c.what;
        }
        EXPECT_EQ(frozen, c.frozen) << c.what;
        EXPECT_EQ(target->hp < hp, c.frozen > 0) << c.what;
    }
}

TEST(Sword, KeenEdgeAddsOneToEverySwingsDamage) {
    struct Case {
        int64_t swing;
        bool keen;
        int64_t hpLeft;  // of a slime's 3
    };
    for (const Case& c : {Case{0, false, 2}, Case{0, true, 1}, Case{2, false, 1}, Case{2, true, 0}}) {
        SwordBench b;
        ASSERT_TRUE(b.player);
        Player& p = *b.player;
        if (c.keen) b.game->progress.upgrades = {"swift_step", "keen_edge"};
        const std::shared_ptr<Enemy> slime = b.enemy(Enemy::Kind::slime, {1.2f, 0});
        ASSERT_EQ(slime->hp, 3);
        p.facing = 3.14159265f / 2;
        p.aimDirection = {1, 0};
        p.startAttack(c.swing, *b.game);
        b.steps(20);
        EXPECT_EQ(slime->hp, c.hpLeft) << c.swing << (c.keen ? " keen" : "");
    }
}

TEST(Sword, AimAssistTurnsAGamepadSwingOntoANearbyEnemy) {
    constexpr float pi = 3.14159265f;
    struct Case {
        Device device;
        bool assist;
        float offDeg;  // the aim's angle from the enemy
        bool onTarget;
    };
    for (const Case& c : {Case{Device::gamepad, true, 8, true}, Case{Device::gamepad, true, -13, true},
                          Case{Device::gamepad, false, 8, false}, Case{Device::gamepad, true, 20, false},
                          Case{Device::keyboardMouse, true, 8, false}}) {
        SwordBench b;
        ASSERT_TRUE(b.player);
        DuskmereGame& game = *b.game;
        Player& p = *b.player;
        game.data->tuning.camera.yawDeg = 0;  // the stick's (x, y) is the ground's (x, -z)
        game.settings.aimAssist = c.assist;
        game.controls.device = c.device;
        b.enemy(Enemy::Kind::slime, {3, 0});
        const float off = c.offDeg * pi / 180;
        const quarn::vec2 aim(std::cos(off), std::sin(off));
        if (c.device == Device::gamepad) {
            game.controls.rightStick = {aim.x, -aim.y};
        } else {
            game.camera->update(p.position, 0, game.data->tuning, std::nullopt, true);
            const std::optional<std::array<float, 2>> at =
                game.camera->project(p.position + quarn::vec3(3 * aim.x, 0, 3 * aim.y), {1920, 1080});
            ASSERT_TRUE(at);
            game.controls.mouse = {(*at)[0], (*at)[1]};
        }
        b.press(Action::attack);
        b.steps(1);
        ASSERT_EQ(p.state, Player::State::attack);
        // The body faces +x, the enemy, when the swing turned onto it.
        EXPECT_NEAR(p.facing, c.onTarget ? pi / 2 : pi / 2 - off, 1e-3f)
            << int(c.device) << " " << c.assist << " " << c.offDeg;
    }
}

} // namespace
} // namespace duskmere
