// The game shell's per-frame work, each beside a reference in the same run:
//   - the three game systems in a world playing the hub (level and overlay
//     in their present forms) beside the same world, entities and clock with
//     an empty system at each of their stages instead, with heap
//     allocations per frame, and the three systems' bodies alone;
//   - Controls::sample beside reading the same keys, buttons, pointer and
//     pad straight from the input;
//   - AudioManager::update with 32 live one-shots beside a bare walk over
//     the same entities reading their emitters;
//   - one fixed step of the hub's level (no enemies: its fixed overhead)
//     beside one of the knight standing on it, and the knight's circle
//     pushed out of the tiles, with allocations per call;
//   - the enemy step for 40 sentinels chasing the knight on a walled map,
//     paths replanned on their schedule, beside 40 bare sub-stepped circle
//     moves of the same length over the same grid; separation's pairwise
//     loop for 40 slimes piled together (its share of a step); and enemy
//     sync for 40 enemies of every kind beside writing their root
//     transforms alone (in alternating rounds).
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"
#include "DuskmereFixtures.h"
#include "Duskmere/GameData/TileMath.h"
#include "Duskmere/Shell/AudioManager.h"
#include "Duskmere/Shell/Controls.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Duskmere/World/Boss.h"
#include "Duskmere/World/Enemies.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GameModule/GameModuleABI.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputEvent.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace duskmere;
namespace fs = std::filesystem;

namespace {

void useFixtures() { quarn::bench::useDuskmereFixtures("duskmere-bench-"); }

struct PlayingWorld {
    quarn::Input input;
    std::shared_ptr<quarn::GameContext> context =
        std::make_shared<quarn::GameContext>(input, [](const std::string&) {});
    quarn::World world;
    std::shared_ptr<quarn::GameModule> module = std::make_shared<quarn::GameModule>();
    std::shared_ptr<quarn::GameModule> empty = std::make_shared<quarn::GameModule>();

    explicit PlayingWorld(bool game) {
        useFixtures();
        world.spawn(DuskmereGameRoot{"hub", true, "hub"});
        quarn_module_v1(module.get());
        module->addSystems(world, context);
        // Past boot and the fade-in.
        for (int i = 0; i < 120; ++i) frame();
        if (!game) {
            // The same world, its entities and clock, with empty systems at
            // the game's three stages: what the world itself costs.
            module->removeSystems(world);
            for (auto stage : {quarn::SystemStage::fixedUpdate, quarn::SystemStage::update, quarn::SystemStage::lateUpdate})
                empty->system("empty." + std::string(quarn::name(stage)), stage,
                              [](quarn::World&, quarn::GameContext&) {});
            empty->addSystems(world, context);
        }
    }
    ~PlayingWorld() { DuskmereGame::current.reset(); }
    void frame() {
        input.beginFrame();
        input.endEvents();
        world.update(1.0 / 60.0);
    }
};

void runFrames(benchmark::State& state, bool game) {
    PlayingWorld w(game);
    const int64_t before = quarn::bench::allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        w.frame();
        ++frames;
    }
    state.counters["allocs/frame"] = double(quarn::bench::allocations.load() - before) / double(std::max<int64_t>(frames, 1));
    if (game && DuskmereGame::current) state.counters["playing"] = DuskmereGame::current->state == AppState::playing;
}

void BM_GameSystemsPlaying(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_GameSystemsPlaying)->Unit(benchmark::kMicrosecond);

void BM_EmptySystemsSameWorld(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_EmptySystemsSameWorld)->Unit(benchmark::kMicrosecond);

// The three systems' bodies alone, as the world calls them in one frame,
// without the world's own stage walk and transform propagation (which
// allocates its scratch list whenever the camera moved).
void BM_GameStagesAlone(benchmark::State& state) {
    PlayingWorld w(true);
    const int64_t before = quarn::bench::allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        w.input.beginFrame();
        w.input.endEvents();
        for (auto stage : {0, 1, 2}) {
            DuskmereGame* game = DuskmereGame::instance(w.world, *w.context);
            if (stage == 0) game->fixedStep();
            if (stage == 1) game->frame();
            if (stage == 2) game->late();
        }
        ++frames;
    }
    state.counters["allocs/frame"] = double(quarn::bench::allocations.load() - before) / double(std::max<int64_t>(frames, 1));
}
BENCHMARK(BM_GameStagesAlone)->Unit(benchmark::kMicrosecond);

// W and D held, the pointer moving, a pad with a tilted stick and a trigger.
struct ControlsInput {
    quarn::Input input;
    quarn::GamepadSnapshot pad;
    ControlsInput() {
        pad.id = 1;
        pad.leftStick = {0.3f, 0.2f};
        pad.rightTrigger = 0.5f;
        input.beginFrame();
        input.updateGamepads(std::span(&pad, 1));
        input.inject(quarn::InputEvent::key(quarn::Key::w, true));
        input.inject(quarn::InputEvent::key(quarn::Key::d, true));
        input.inject(quarn::InputEvent::mouseMove({200, 100}));
        input.endEvents();
    }
};

void BM_ControlsSample(benchmark::State& state) {
    ControlsInput in;
    Controls controls;
    double t = 0;
    for (auto _ : state) {
        controls.sample(in.input, t);
        t += 1.0 / 60;
        benchmark::DoNotOptimize(controls.move);
    }
}
BENCHMARK(BM_ControlsSample);

// The same keys, buttons, pointer and pad values read bare.
void BM_ReadInputDirectly(benchmark::State& state) {
    ControlsInput in;
    using quarn::Key;
    static constexpr Key keys[] = {Key::f,    Key::space, Key::e, Key::tab,   Key::escape, Key::w,
                                   Key::up,   Key::s,     Key::down, Key::a,  Key::left,   Key::d,
                                   Key::right, Key::enter, Key::backspace, Key::q, Key::r};
    for (auto _ : state) {
        int count = 0;
        for (Key k : keys) count += in.input.wasPressed(k) + in.input.isDown(k);
        count += in.input.wasPressed(quarn::MouseButton::left) + in.input.isDown(quarn::MouseButton::left) +
                 in.input.wasPressed(quarn::MouseButton::right);
        const quarn::Gamepad& pad = *in.input.gamepads().front();
        for (quarn::GamepadButton b : quarn::allGamepadButtons()) count += pad.wasPressed(b) + pad.isDown(b);
        quarn::vec2 s = pad.leftStick() + pad.rightStick() + in.input.pointerPosition();
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(pad.leftTrigger() + pad.rightTrigger());
    }
}
BENCHMARK(BM_ReadInputDirectly);

struct LiveOneShots {
    quarn::World world;
    AudioManager audio{world, nullptr};
    LiveOneShots() {
        audio.clips["sfx_tick"] = {"asset:0123456789abcdef0123456789abcdef"};
        for (size_t i = 0; i < AudioManager::maxOneShots; ++i)
            audio.spawn("sfx_tick", quarn::vec3(float(i), 0, 0), AudioManager::Bus::sfx, 1, 1);
        audio.update(0.2f);  // old enough to have their voices looked at
    }
};

void BM_AudioManagerUpdate32(benchmark::State& state) {
    LiveOneShots live;
    const int64_t before = quarn::bench::allocations.load();
    int64_t updates = 0;
    for (auto _ : state) {
        live.audio.update(1e-7f);
        ++updates;
    }
    state.counters["live"] = double(live.audio.oneShots.size());
    state.counters["allocs/update"] = double(quarn::bench::allocations.load() - before) / double(std::max<int64_t>(updates, 1));
}
BENCHMARK(BM_AudioManagerUpdate32);

// The bare walk: each one-shot's emitter looked up and read.
void BM_BareQueryOver32(benchmark::State& state) {
    LiveOneShots live;
    for (auto _ : state) {
        int playing = 0;
        for (AudioManager::OneShot& shot : live.audio.oneShots) {
            shot.age += 1e-7f;
            const quarn::AudioEmitter* e = live.world.find<quarn::AudioEmitter>(shot.entity);
            playing += e && e->isPlaying;
        }
        benchmark::DoNotOptimize(playing);
    }
}
BENCHMARK(BM_BareQueryOver32);

} // namespace

namespace {

template <class Body>
void stepPlaying(benchmark::State& state, Body&& body) {
    PlayingWorld w(true);
    DuskmereGame* game = DuskmereGame::current.get();
    if (!game || !game->level || !game->player) {
        state.SkipWithError("the hub did not start playing");
        return;
    }
    const int64_t before = quarn::bench::allocations.load();
    for (auto _ : state) body(*game);
    state.counters["allocs"] = double(quarn::bench::allocations.load() - before) / double(state.iterations());
}

} // namespace

void BM_LevelStepNoEnemies(benchmark::State& state) {
    stepPlaying(state, [](DuskmereGame& game) { game.level->step(1.0f / 60, game); });
}
BENCHMARK(BM_LevelStepNoEnemies)->Unit(benchmark::kMicrosecond);

void BM_PlayerStepStanding(benchmark::State& state) {
    stepPlaying(state, [](DuskmereGame& game) { game.player->step(1.0f / 60, game, *game.level); });
}
BENCHMARK(BM_PlayerStepStanding)->Unit(benchmark::kMicrosecond);

void BM_ResolveCircle(benchmark::State& state) {
    stepPlaying(state, [](DuskmereGame& game) {
        const quarn::vec3 p = game.player->position;
        benchmark::DoNotOptimize(game.level->resolveCircle({p.x + 0.9f, p.z}, 0.35f));
    });
}
BENCHMARK(BM_ResolveCircle);

namespace {

// A 32 x 20 map walled round with pillars every sixth cell, and 40 enemies
// of `kind` (or of every kind in turn) on a grid of tiles left of the knight.
struct EnemyField {
    PlayingWorld w{true};
    DuskmereGame* game = DuskmereGame::current.get();
    std::vector<quarn::vec3> starts;

    explicit EnemyField(std::optional<Enemy::Kind> kind, float spacing) {
        if (!game || !game->level || !game->player) return;
        std::string text;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 32; ++x) {
                const bool edge = x == 0 || y == 0 || x == 31 || y == 19;
                text += edge || (x % 6 == 3 && y % 6 == 3) ? '#' : '.';
            }
            text += '\n';
        }
        game->level->teardown(*game);
        game->level = std::make_unique<Level>("bench", LevelGrid("bench", text), *game, false);
        game->player->place({29, 10}, *game);
        Level& level = *game->level;
        static constexpr Enemy::Kind kinds[] = {Enemy::Kind::slime, Enemy::Kind::wisp, Enemy::Kind::archer,
                                                Enemy::Kind::sentinel, Enemy::Kind::mini};
        for (int i = 0; i < 40; ++i) {
            const quarn::vec3 at(3 + spacing * float(i % 8), 0, 6 + spacing * float(i / 8));
            level.nextID += 1;
            auto e = std::make_shared<Enemy>(kind ? *kind : kinds[i % 5], level.nextID, at, *game);
            e->aggro = true;
            if (e->kind == Enemy::Kind::sentinel) e->state = Enemy::State::walk;
            level.enemies.push_back(e);
            starts.push_back(at);
        }
    }
    /// Back to the start, so the chase never reaches the knight.
    void reset() {
        for (std::size_t i = 0; i < starts.size(); ++i) {
            Enemy& e = *game->level->enemies[i];
            e.pos = e.prev = starts[i];
            e.state = Enemy::State::walk;
        }
    }
};

} // namespace

void BM_EnemyStep40Chasing(benchmark::State& state) {
    EnemyField f(Enemy::Kind::sentinel, 1.6f);
    if (!f.game || f.game->level->enemies.size() != 40) {
        state.SkipWithError("the bench map did not build");
        return;
    }
    int64_t steps = 0;
    for (auto _ : state) {
        f.game->level->stepEnemies(1.0f / 60, *f.game, *f.game->player);
        if (++steps % 300 == 0) {
            state.PauseTiming();
            f.reset();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_EnemyStep40Chasing)->Unit(benchmark::kMicrosecond);

// The same 40 bodies each moved a walking step in sub-steps, no thinking.
void BM_BareCircleMoves40(benchmark::State& state) {
    EnemyField f(Enemy::Kind::sentinel, 1.6f);
    if (!f.game || f.game->level->enemies.size() != 40) {
        state.SkipWithError("the bench map did not build");
        return;
    }
    const Level& level = *f.game->level;
    const float stepLength = f.game->data->tuning.enemies.stoneSentinel.walkSpeedMps / 60;
    std::vector<quarn::vec2> at;
    for (const quarn::vec3& s : f.starts) at.push_back({s.x, s.z});
    const std::function<bool(int64_t, int64_t)> rule = [&level](int64_t x, int64_t y) {
        return Enemy::groundMove(level, x, y);
    };
    int64_t steps = 0;
    for (auto _ : state) {
        for (quarn::vec2& p : at) p = level.resolveCircle(p + quarn::vec2(stepLength, 0), 0.8f, rule);
        if (++steps % 300 == 0)
            for (std::size_t i = 0; i < at.size(); ++i) at[i] = {f.starts[i].x, f.starts[i].z};
        benchmark::DoNotOptimize(at.data());
    }
}
BENCHMARK(BM_BareCircleMoves40)->Unit(benchmark::kMicrosecond);

void BM_EnemySeparation40(benchmark::State& state) {
    EnemyField f(Enemy::Kind::slime, 0.7f);
    if (!f.game || f.game->level->enemies.size() != 40) {
        state.SkipWithError("the bench map did not build");
        return;
    }
    Level& level = *f.game->level;
    int64_t steps = 0;
    for (auto _ : state) {
        level.separateEnemies();
        if (++steps % 60 == 0) {
            state.PauseTiming();
            f.reset();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_EnemySeparation40)->Unit(benchmark::kMicrosecond);

// Sync and the bare root writes over the same enemies in alternating
// rounds, so both sides meet the same load.
void BM_EnemySync40BesideRootTransforms(benchmark::State& state) {
    EnemyField f(std::nullopt, 1.6f);
    if (!f.game || f.game->level->enemies.size() != 40) {
        state.SkipWithError("the bench map did not build");
        return;
    }
    quarn::World& world = *f.game->world;
    auto sync = [&] {
        for (const auto& e : f.game->level->enemies) e->sync(1.0f / 60, *f.game, *f.game->level);
    };
    auto roots = [&] {
        for (const auto& e : f.game->level->enemies)
            world.modifyInPlace<quarn::Transform>(e->root, [&](quarn::Transform& t) {
                t.position = {e->pos.x, 0, e->pos.z};
                t.rotation = quarn::Quat(e->facing, quarn::vec3(0, 1, 0));
            });
    };
    quarn::bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(quarn::bench::briefOr(2000), sync, roots, 50);
    state.counters["sync_us"] = quarn::bench::medianOf(rounds.first) * 1e6;
    state.counters["roots_us"] = quarn::bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(BM_EnemySync40BesideRootTransforms)->Iterations(15)->Unit(benchmark::kMillisecond);

namespace {

// A level beside the hub's, 40 cells wide, with `count` props in rotation:
// plates, switches, pots and doors, and `rings` grapple rings, behind the
// knight.
std::string propGrid(int64_t count, int64_t rings, std::string_view kinds) {
    const int64_t width = 40, rows = 4 + (count + rings) / 36 + 1;
    std::string text;
    int64_t placed = 0, ringsPlaced = 0;
    for (int64_t y = 0; y < rows; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            char c = '.';
            if (y == 0 || x == 0 || x == width - 1 || y == rows - 1) c = '#';
            else if (y >= 2 && x >= 2 && x < width - 2 && placed < count) c = kinds[size_t(placed++) % kinds.size()];
            else if (y >= 2 && x >= 2 && x < width - 2 && ringsPlaced < rings) c = 'O', ++ringsPlaced;
            text += c;
        }
        text += '\n';
    }
    return text;
}

// Plates, switches, pots and doors unless other grid characters are given.
template <class Body>
void onPropLevel(benchmark::State& state, int64_t props, int64_t rings, Body&& body, std::string_view kinds = "pkoD") {
    PlayingWorld w(true);
    DuskmereGame* game = DuskmereGame::current.get();
    if (!game || !game->player) {
        state.SkipWithError("the hub did not start playing");
        return;
    }
    Level level("zone2", LevelGrid("zone2", propGrid(props, rings, kinds)), *game, false);
    game->player->position = {3, 0, 3};
    const int64_t before = quarn::bench::allocations.load();
    for (auto _ : state) body(*game, level);
    state.counters["allocs"] = double(quarn::bench::allocations.load() - before) / double(state.iterations());
}

} // namespace

// The props' step grows with their number: per prop, 200 against 20.
void BM_PropsStep(benchmark::State& state) {
    onPropLevel(state, state.range(0), 0,
                [](DuskmereGame& game, Level& level) { level.stepProps(1.0f / 60, game, *game.player); });
    state.counters["props"] = double(state.range(0));
}
BENCHMARK(BM_PropsStep)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

// The boss exposed with its trail full of 400 points, beside the knight's
// own step above.
void BM_BossStepFullTrail(benchmark::State& state) {
    onPropLevel(state, 0, 0, [](DuskmereGame& game, Level& level) {
        if (!level.boss) {
            level.boss = std::make_unique<Wyrm>(game, level, Tile{5, 2});
            for (int i = 0; level.boss->trail.size() < 400; ++i)
                level.boss->trail.push_back({float(i % 7), -0.2f * float(i), float(i % 5)});
            level.boss->state = Wyrm::State::vulnerable;
            level.boss->stateLength = 1e9f;
        }
        level.boss->step(1.0f / 60, game, level, *game.player);
        level.boss->head.x += 0.2f;  // a new trail point every step
        if (level.boss->head.x > 60) level.boss->head.x = 0;
    });
}
BENCHMARK(BM_BossStepFullTrail)->Unit(benchmark::kMicrosecond);

// Ring choice over 10 and 50 rings: linear in the rings. The knight stands
// at the start of the first row of rings and aims along it, so the rings in
// reach pass the cone and take the sight test.
void BM_RingChoice(benchmark::State& state) {
    onPropLevel(state, 0, state.range(0), [](DuskmereGame& game, Level& level) {
        const float size = TileMath::size();
        game.player->position = {1.5f * size, 0, 2.5f * size};
        game.player->aimDirection = {1, 0};
        benchmark::DoNotOptimize(game.player->bestGrappleTarget(game, level));
    });
    state.counters["rings"] = double(state.range(0));
}
BENCHMARK(BM_RingChoice)->Arg(10)->Arg(50);

// The shield's touch over 10 and 40 slimes, pots and switches, none within
// reach.
void BM_ShieldTouch(benchmark::State& state) {
    std::unordered_set<int64_t> hits;
    size_t enemies = 0;
    onPropLevel(
        state, state.range(0), 0,
        [&](DuskmereGame& game, Level& level) {
            enemies = level.enemies.size();
            level.shieldTouch({1, 1, 1}, 0.4f, hits, game);
        },
        "sok");
    state.counters["enemies"] = double(enemies);
    state.counters["targets"] = double(state.range(0));
}
BENCHMARK(BM_ShieldTouch)->Arg(10)->Arg(40);
