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
//     pushed out of the tiles, with allocations per call.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "DuskmereFixtures.h"
#include "Duskmere/Shell/AudioManager.h"
#include "Duskmere/Shell/Controls.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Duskmere/World/Level.h"
#include "Duskmere/World/Player.h"
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GameModule/GameModuleABI.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputEvent.h"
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
