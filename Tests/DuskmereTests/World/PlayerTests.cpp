#include "Duskmere/World/Player.h"

#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/World/FX.h"
#include "Duskmere/World/Level.h"
#include "DuskmereTests/World/ModelTestSupport.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineCore/Input/InputStep.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace duskmere {
namespace {

using State = Player::State;
constexpr float step = 1.0f / 60;

// A booted game with the knight's prefab, a small map of its own and the
// knight standing on it; the test drives the fixed steps itself. The camera
// yaw is 0, so the move input (x, y) walks along world (x, −z).
struct PlayerBench {
    test::ModelBench bench{{{"Models/Characters/chr_knight.meshbuild", test::knightPrefab()}}};
    DuskmereGame* game = nullptr;
    Level* level = nullptr;
    Player* player = nullptr;

    explicit PlayerBench(const std::string& map = "......\n......\n......\n", Tile start = {0, 1}) {
        game = bench.game;
        if (!game) return;
        game->data->tuning.camera.yawDeg = 0;
        player = &test::standOnMap(*game, map, start);
        level = game->level.get();
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) {
            game->simTime += step;
            player->step(step, *game, *level);
        }
    }
    void press(Action action) { game->controls.latched[std::size_t(action)] = game->simTime; }
};

TEST(Player, StartsWithItsModelVineAndHealth) {
    PlayerBench b;
    ASSERT_TRUE(b.player);
    quarn::World& world = *b.game->world;
    const Player& p = *b.player;
    EXPECT_EQ(p.health, 2 * b.game->progress.maxHearts);
    EXPECT_EQ(p.radius, 0.35f);
    EXPECT_NE(p.model.armL, p.model.model.root);
    ASSERT_TRUE(p.vine);
    EXPECT_EQ(world.get<quarn::Name>(*p.vine)->value, "vfx_grapple_vine");
    ASSERT_EQ(world.children(*p.vine).size(), 1u);
    const quarn::Entity strand = world.children(*p.vine)[0];
    EXPECT_FALSE(world.get<quarn::MeshRenderer>(strand)->isVisible);
    EXPECT_EQ(world.get<quarn::Transform>(strand)->position, (quarn::vec3{0, 0.5f, 0}));
    ASSERT_EQ(p.vineLeaves.size(), 5u);
    for (quarn::Entity leaf : p.vineLeaves) EXPECT_FALSE(world.get<quarn::MeshRenderer>(leaf)->isVisible);
    EXPECT_EQ(p.position, (quarn::vec3{1, 0, 3}));

    for (int i = 0; i < 12; ++i) EXPECT_EQ(Player::stateNamed(Player::stateName(State(i))), State(i));
    EXPECT_FALSE(Player::stateNamed("Normal"));

    const quarn::Entity root = p.model.model.root, vine = *p.vine, leaf = p.vineLeaves[4];
    b.player->despawn(world);
    for (quarn::Entity e : {root, vine, strand, leaf}) EXPECT_FALSE(world.isAlive(e));
}

TEST(Player, WalksWithAccelerationTurnRateAndWalls) {
    PlayerBench b("......\n..#...\n......\n");
    ASSERT_TRUE(b.player);
    Player& p = *b.player;
    b.game->controls.move = {1, 0};
    b.steps(1);
    EXPECT_NEAR(p.velocity.x, 40.0f / 60, 1e-5f);  // accel 40 m/s²
    EXPECT_NEAR(p.facing, 12 * 3.14159265f / 180, 1e-5f);  // 720°/s
    b.steps(8);
    EXPECT_NEAR(p.velocity.x, 5.5f, 1e-5f);
    EXPECT_NEAR(p.facing, 3.14159265f / 2, 1e-5f);
    // The wall at (2, 1) stops the knight at its face, radius 0.35 short.
    b.steps(60);
    EXPECT_NEAR(p.position.x, 4 - 0.35f, 1e-4f);
    EXPECT_NEAR(p.position.z, 3, 1e-5f);

    // Letting go decelerates at 50 m/s² and keeps the facing.
    b.game->controls.move = {0, 0};
    p.velocity = {5, 0};
    b.steps(1);
    EXPECT_NEAR(p.velocity.x, 5 - 50.0f / 60, 1e-4f);
    EXPECT_NEAR(p.facing, 3.14159265f / 2, 1e-5f);
    // Input that is not finite counts as none.
    b.game->controls.move = {std::nanf(""), 1};
    b.steps(10);
    EXPECT_TRUE(std::isfinite(p.position.x));
    EXPECT_EQ(p.velocity.x, 0);
}

TEST(Player, DashesAcrossAPitAndFallsWhenItEndsOverOne) {
    struct Case {
        const char* row;
        bool falls;
    };
    // From the centre of tile 0 a dash of 3 m in 0.18 s runs 11 steps after
    // the press, ending at x = 1 + 11 × 5 / 18 in tile 2.
    for (const Case& c : {Case{"._....\n", false}, Case{".__...\n", true}}) {
        PlayerBench b(c.row, {0, 0});
        ASSERT_TRUE(b.player);
        Player& p = *b.player;
        b.game->controls.move = {1, 0};
        b.press(Action::dash);
        b.steps(1);
        ASSERT_EQ(p.state, State::dash) << c.row;
        EXPECT_EQ(b.level->fx->nextCube, 10u);  // the dust
        EXPECT_NEAR(p.dashCooldown, 0.18f + 0.7f, 1e-5f);
        b.steps(10);
        EXPECT_EQ(p.state, State::dash);  // over the pit, not falling
        b.steps(1);
        EXPECT_NEAR(p.position.x, 1 + 11 * 5.0f / 18, 1e-3f) << c.row;
        EXPECT_EQ(p.state, c.falls ? State::falling : State::normal) << c.row;
        // A second press inside the cooldown is lost.
        if (!c.falls) {
            b.press(Action::dash);
            b.steps(1);
            EXPECT_EQ(p.state, State::normal);
            EXPECT_FALSE(b.game->controls.pending(Action::dash, b.game->simTime, 0.12));
        }
    }
}

TEST(Player, FallsReturnToTheSafeTileWithInvulnerability) {
    struct Case {
        char hazard;
        float delay;
        bool god;
        int64_t health;
    };
    for (const Case& c : {Case{'_', 0.8f, false, 5}, Case{'~', 0.8f, false, 5}, Case{'_', 0.8f, true, 6},
                          Case{'_', 0, false, 5}}) {
        PlayerBench b(std::string("..") + c.hazard + "...\n", {0, 0});
        ASSERT_TRUE(b.player);
        Player& p = *b.player;
        b.game->data->tuning.world.pitRespawnDelayS = c.delay;
        b.game->godMode = c.god;
        b.steps(20);  // a safe tile is remembered every 0.25 s
        p.position.x = 5;  // onto the hazard at tile 2
        const std::size_t cubesBefore = b.level->fx->nextCube;
        b.steps(1);
        ASSERT_EQ(p.state, State::falling) << c.hazard;
        EXPECT_EQ(b.level->fx->nextCube - cubesBefore, c.hazard == '~' ? 12u : 0u);
        int sinking = 0;
        for (; sinking < 100 && p.state == State::falling; ++sinking) {
            b.steps(1);
            // The knight sinks 3 m over the delay, a delay of 0 counting
            // as 0.1 for the sinking.
            if (sinking == 0 && p.state == State::falling) {
                EXPECT_NEAR(p.position.y, -3 * step / std::max(c.delay, 0.1f), 1e-5f);
            }
        }
        // 48 steps of 1/60 s, or 49 where their float sum stays short of 0.8.
        if (c.delay == 0) EXPECT_EQ(sinking, 1);
        else EXPECT_TRUE(sinking == 48 || sinking == 49) << sinking;
        EXPECT_EQ(p.state, State::normal);
        EXPECT_EQ(p.position, (quarn::vec3{1, 0, 1}));
        EXPECT_NEAR(p.iframes, 0.6f, 1e-5f);
        EXPECT_EQ(p.health, c.health);
        EXPECT_EQ(b.game->ui->heartShake, c.god ? 0 : 0.35f);
    }
}

TEST(Player, HurtIsRefusedInUntouchableAndInactiveStates) {
    PlayerBench b;
    ASSERT_TRUE(b.player);
    Player& p = *b.player;
    struct Case {
        State state;
        bool lands;
    };
    for (const Case& c : {Case{State::dash, false}, Case{State::grapplePull, false}, Case{State::dead, false},
                          Case{State::falling, false}, Case{State::pickup, false}, Case{State::rest, false},
                          Case{State::locked, false}, Case{State::interact, true}, Case{State::grappleFire, true},
                          Case{State::attack, true}, Case{State::normal, true}}) {
        p.state = c.state;
        p.iframes = 0;
        p.health = 6;
        EXPECT_EQ(p.hurt(1, quarn::vec2(0, 3), *b.game), c.lands) << Player::stateName(c.state);
        EXPECT_EQ(p.health, c.lands ? 5 : 6);
        EXPECT_EQ(p.iframes, c.lands ? 0.9f : 0);
    }
    // Knocked back away from the source; the second hit meets the iframes.
    EXPECT_EQ(p.state, State::hurt);
    EXPECT_NEAR(p.velocity.x, 6, 1e-5f);
    EXPECT_FALSE(p.hurt(1, std::nullopt, *b.game));
    p.iframes = 0;
    EXPECT_FALSE(p.hurt(0, std::nullopt, *b.game));
    b.game->godMode = true;
    EXPECT_FALSE(p.hurt(1, std::nullopt, *b.game));
    b.game->godMode = false;
    // Without a source (or standing on it) the knight is pushed backwards.
    p.state = State::normal;
    p.facing = 0;
    EXPECT_TRUE(p.hurt(1, quarn::vec2(p.position.x, p.position.z), *b.game));
    EXPECT_NEAR(p.velocity.y, -6, 1e-5f);
    b.steps(18);
    EXPECT_EQ(p.state, State::normal);
}

TEST(Player, AHitToZeroKillsAndTheDeathRunsOnce) {
    PlayerBench b;
    ASSERT_TRUE(b.player);
    Player& p = *b.player;
    p.health = 2;
    p.velocity = {3, 0};
    const int64_t deaths = b.game->progress.deaths;
    EXPECT_TRUE(p.hurt(2, quarn::vec2(0, 0), *b.game));
    EXPECT_EQ(p.health, 0);
    EXPECT_EQ(p.state, State::dead);
    EXPECT_EQ(p.velocity, (quarn::vec2{0, 0}));
    EXPECT_EQ(p.anim, KnightModel::Anim::death);
    EXPECT_EQ(p.animLength, 1.2f);
    b.steps(70);
    EXPECT_EQ(b.game->progress.deaths, deaths);
    EXPECT_FALSE(b.game->transitionLock);
    b.steps(4);  // 1.2 s, give or take the float sum of the steps
    EXPECT_EQ(b.game->progress.deaths, deaths + 1);
    EXPECT_TRUE(b.game->transitionLock);
    b.steps(30);
    EXPECT_EQ(b.game->progress.deaths, deaths + 1);
}

TEST(Player, LowHealthWarnsOnTheFirstStepAndEveryOnePointTwoSeconds) {
    PlayerBench b;
    ASSERT_TRUE(b.player);
    Player& p = *b.player;
    p.health = 2;
    // Warnings show as the clock jumping back up to 1.2.
    std::vector<int> warnings;
    float last = 0;
    for (int i = 1; i <= 150; ++i) {
        b.steps(1);
        if (p.lowHealthClock > last) warnings.push_back(i);
        last = p.lowHealthClock;
    }
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], 1);
    EXPECT_NEAR(warnings[1], 73, 1);
    EXPECT_NEAR(warnings[2], 145, 2);
    p.health = 3;
    b.steps(1);
    EXPECT_EQ(p.lowHealthClock, 0);
}

TEST(Player, AimsByStickOrMouseWithDeadZones) {
    PlayerBench b;
    ASSERT_TRUE(b.player);
    Player& p = *b.player;
    Controls& controls = b.game->controls;
    controls.device = Device::gamepad;
    p.facing = 3.14159265f / 2;
    controls.rightStick = {0.2f, 0.2f};  // inside 0.3: the facing
    p.updateAim(*b.game);
    EXPECT_NEAR(p.aimDirection.x, 1, 1e-5f);
    controls.rightStick = {0, 0.8f};
    p.updateAim(*b.game);
    EXPECT_NEAR(p.aimDirection.y, -1, 1e-5f);

    // The mouse over the knight keeps the last aim; elsewhere it points at
    // the ground under it.
    controls.device = Device::keyboardMouse;
    b.game->camera->update(p.position, 0, b.game->data->tuning, std::nullopt, true);
    const std::optional<std::array<float, 2>> over = b.game->camera->project(p.position, {1920, 1080});
    ASSERT_TRUE(over);
    controls.mouse = {(*over)[0], (*over)[1]};
    p.aimDirection = {0, 1};
    p.updateAim(*b.game);
    EXPECT_EQ(p.aimDirection, (quarn::vec2{0, 1}));
    const std::optional<std::array<float, 2>> right =
        b.game->camera->project(p.position + quarn::vec3(3, 0, 0), {1920, 1080});
    ASSERT_TRUE(right);
    controls.mouse = {(*right)[0], (*right)[1]};
    p.updateAim(*b.game);
    EXPECT_NEAR(p.aimDirection.x, 1, 1e-3f);
    EXPECT_NEAR(p.aimDirection.y, 0, 1e-3f);
}

TEST(Player, DrawsBetweenStepsAndStepsFourTimesPerRunCycle) {
    PlayerBench b;
    ASSERT_TRUE(b.player);
    Player& p = *b.player;
    quarn::World& world = *b.game->world;
    p.prevPosition = {1, 0, 3};
    p.position = {2, 0, 3};
    p.velocity = {5.5f, 0};
    p.syncVisuals(0.25f, step, *b.game);
    EXPECT_EQ(p.renderPosition, (quarn::vec3{1.25f, 0, 3}));
    EXPECT_EQ(world.get<quarn::Transform>(p.model.model.root)->position, p.renderPosition);
    EXPECT_EQ(p.anim, KnightModel::Anim::run);

    // At full speed the run cycle gains one unit a second: four footsteps.
    const std::size_t before = b.level->fx->nextCube;
    while (p.runPhase < 1.05f) p.syncVisuals(1, step, *b.game);
    EXPECT_EQ(b.level->fx->nextCube - before, 8u);  // two motes each
    // Walking slower than 1 m/s makes none.
    p.velocity = {0.9f, 0};
    const std::size_t slow = b.level->fx->nextCube;
    for (int i = 0; i < 120; ++i) p.syncVisuals(1, step, *b.game);
    EXPECT_EQ(b.level->fx->nextCube, slow);

    // The damage flicker hides the knight on part of each beat, never dead.
    p.iframes = 0.5f;
    b.game->realTime = 0.75 / 12;  // sin(2π·12·t) = −1
    p.syncVisuals(1, step, *b.game);
    EXPECT_FALSE(world.get<quarn::MeshRenderer>(p.model.head)->isVisible);
    p.state = State::dead;
    p.syncVisuals(1, step, *b.game);
    EXPECT_TRUE(world.get<quarn::MeshRenderer>(p.model.head)->isVisible);
}

TEST(Player, RotationFromYTurnsUpOntoTheDirection) {
    struct Case {
        quarn::vec3 to;
    };
    for (const quarn::vec3& to : {quarn::vec3(0, 1, 0), quarn::vec3(0, -1, 0), quarn::vec3(1, 0, 0),
                                  quarn::normalize(quarn::vec3(0.3f, 0.5f, -0.8f))}) {
        const quarn::vec3 turned = rotationFromY(to) * quarn::vec3(0, 1, 0);
        EXPECT_NEAR(turned.x, to.x, 1e-5f);
        EXPECT_NEAR(turned.y, to.y, 1e-5f);
        EXPECT_NEAR(turned.z, to.z, 1e-5f);
    }
    const quarn::Quat down = rotationFromY({0, -1, 0});
    EXPECT_NEAR(std::abs(down.x()), 1, 1e-6f);
}

} // namespace
} // namespace duskmere

namespace duskmere {
namespace {

// The knight played by an input script through the running game: walking
// right, a dash that ends over a pit, the return to safe ground, then a walk
// into water. Answers the state changes, the invulnerability at each return
// and the final state's digest.
struct ScriptedRun {
    std::vector<State> states;
    std::vector<float> returnIframes;
    int64_t health = 0;
    uint64_t hash = 0;
    std::size_t dustAndSteps = 0;
};

ScriptedRun runScript() {
    PlayerBench b("............\n..__........\n~~~~~~~~~~~~\n", {0, 1});
    ScriptedRun run;
    if (!b.player) return run;
    b.game->state = AppState::playing;
    test::Session& session = *b.bench.session;

    using quarn::Key;
    std::vector<quarn::InputStep> steps(5);
    steps[0].key = Key::d;
    steps[0].down = true;
    steps[0].wait = 0.25;
    steps[1].key = Key::space;
    steps[1].duration = 0.05;
    steps[2].key = Key::d;
    steps[2].down = false;
    steps[2].wait = 1.5;
    steps[3].key = Key::s;
    steps[3].duration = 0.6;
    steps[4] = quarn::InputStep::waitFor(1.5);
    quarn::InputPlayer script;
    const double length = script.enqueue(steps);

    run.states.push_back(b.player->state);
    for (int frame = 0; frame < int(std::ceil(length * 60)) + 6; ++frame) {
        session.input.beginFrame();
        script.apply(session.input);
        session.input.endEvents();
        session.world->update(1.0 / 60.0);
        script.advance(1.0 / 60.0);
        Player* p = b.game->player.get();
        if (!p) break;
        if (p->state != run.states.back()) {
            if (run.states.back() == State::falling) run.returnIframes.push_back(p->iframes);
            run.states.push_back(p->state);
        }
    }
    run.health = b.player->health;
    run.hash = b.player->stateHash();
    run.dustAndSteps = b.level->fx->nextCube;
    return run;
}

TEST(Player, AScriptedRunDashesFallsReturnsAndRepeatsExactly) {
    const ScriptedRun first = runScript();
    ASSERT_FALSE(first.states.empty());
    EXPECT_EQ(first.states, (std::vector<State>{State::normal, State::dash, State::falling, State::normal,
                                                State::falling, State::normal}));
    ASSERT_EQ(first.returnIframes.size(), 2u);
    for (float iframes : first.returnIframes) EXPECT_NEAR(iframes, 0.6f, 1e-5f);
    EXPECT_EQ(first.health, 6 - 2);
    // Dash dust, the splash and footstep motes all came from the chunk pool.
    EXPECT_GT(first.dustAndSteps, 10u + 12u);

    const ScriptedRun second = runScript();
    EXPECT_EQ(second.states, first.states);
    EXPECT_EQ(second.hash, first.hash);
    // The same digest from every build: the run's floats do not depend on
    // the compiler or on sanitizers.
    EXPECT_EQ(first.hash, 0xa18c884102e8e09eull) << std::hex << first.hash;
}

} // namespace
} // namespace duskmere
