// The playtest hot paths, each beside a reference in the same run: reading
// a 1 MB playtest beside parsing its JSON alone, writing it beside printing
// the same JSON tree; the driver's per-frame input call with nothing due
// beside a call that returns at once; and a 100,000-frame replay on an
// empty world beside the same target running 100,000 frames bare.
#include "Engine/Playtest/PlaytestDriver.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace quarn;

namespace {

/// About a megabyte of playtest: frame runs, taps and holds, the pad,
/// typing and assertions, in the proportions a recorded session has.
Playtest largePlaytest() {
    Playtest playtest("benchmark", "Scenes/Hub.scene", std::nullopt,
                      std::map<std::string, std::vector<std::string>>{{"jump", {"key.space", "pad.south"}},
                                                                      {"move", {"axis.leftStickX"}}});
    InputStep typing;
    typing.key = Key::e;
    typing.mouseTo = vec2(120, 48);
    typing.text = "hello";
    PlaytestAssertion near;
    near.entity = "Level/Player";
    near.field = "position";
    near.near = std::vector<double>{1.5, 0, -2.25};
    PlaytestAssertion health;
    health.label = "the player is alive";
    health.entity = "Player";
    health.component = "Health";
    health.field = "current";
    health.min = 1;
    PlaytestAssertion door;
    door.entity = "Level/Door";
    door.component = "Door";
    door.equals = JSON::object({{"open", true}, {"angle", 90.5}, {"name", "north/gate"}});
    PlaytestStep pad;
    pad.gamepad = PlaytestGamepadInput{std::nullopt, GamepadAxis::leftStickX, -0.5};
    pad.duration = 0.25;
    PlaytestStep script;
    script.input = std::vector<InputStep>{typing, InputStep::waitFor(0.1)};
    PlaytestStep note;
    note.note = "through the north gate";
    // One round of eleven steps, kept apart from the playtest so that appending it never copies a
    // vector into itself.
    const std::vector<PlaytestStep> cycle{
        PlaytestStep::framesStep(30),
        PlaytestStep::actionStep("jump"),
        PlaytestStep::framesStep(12, 0.02),
        PlaytestStep::actionStep("move", true, std::nullopt, 0.75),
        pad,
        PlaytestStep::assertStep(near),
        script,
        PlaytestStep::assertStep(health),
        PlaytestStep::actionStep("jump", std::nullopt, 0.5),
        PlaytestStep::assertStep(door),
        note,
    };
    // Each size check writes out the whole playtest, so steps go in by batches of 200 rounds,
    // 2,200 steps, to keep the checks few. The text ends at 1,048,576 bytes or more, past it by
    // less than one batch.
    while (playtest.json().size() < (1u << 20))
        for (int i = 0; i < 200; ++i) playtest.steps.insert(playtest.steps.end(), cycle.begin(), cycle.end());
    return playtest;
}

const std::string& largeText() {
    // Built on the first call and then shared, so the read and write benchmarks and their
    // references work from the same bytes.
    static const std::string text = largePlaytest().json();
    return text;
}

void BM_PlaytestRead1MB(benchmark::State& state) {
    // Fetched ahead of the loop, because the first call builds the text and would otherwise be
    // timed.
    const std::string& text = largeText();
    for (auto _ : state) benchmark::DoNotOptimize(Playtest::fromJSON(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PlaytestRead1MB)->Unit(benchmark::kMillisecond);

void BM_PlaytestRead1MBReferenceParseOnly(benchmark::State& state) {
    const std::string& text = largeText();
    for (auto _ : state) benchmark::DoNotOptimize(JSON::parse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PlaytestRead1MBReferenceParseOnly)->Unit(benchmark::kMillisecond);

void BM_PlaytestWrite1MB(benchmark::State& state) {
    // Read back from the shared text, so this playtest and the reference's tree come from one
    // document.
    const Playtest playtest = Playtest::fromJSON(largeText());
    for (auto _ : state) benchmark::DoNotOptimize(playtest.json());
    // Both write benchmarks count the shared text's size, which makes their byte rates directly
    // comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(largeText().size()));
}
BENCHMARK(BM_PlaytestWrite1MB)->Unit(benchmark::kMillisecond);

void BM_PlaytestWrite1MBReferenceTreeOnly(benchmark::State& state) {
    const JSON tree = JSON::parse(largeText());
    for (auto _ : state) benchmark::DoNotOptimize(tree.prettyText());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(largeText().size()));
}
BENCHMARK(BM_PlaytestWrite1MBReferenceTreeOnly)->Unit(benchmark::kMillisecond);

/// An empty world played frame by frame as a playtest target.
struct EmptyGame {
    World world;
    Input input;
    InputPlayer player;
    int64_t frames = 0;
    double seconds = 0;
    // Empty for a bare run. Its target points back at this game by raw pointer, so the two don't
    // keep each other alive, and as the last member it is destroyed before the world and input.
    std::shared_ptr<PlaytestDriver> driver;

    // The callbacks capture this, so the game must stay at its address and outlive every target
    // made from it. A frame run without a step length uses the world's fixed timestep.
    PlaytestTarget target() {
        return PlaytestTarget{
            [this]() -> World& { return world; },
            [this]() -> Input& { return input; },
            [this]() -> InputPlayer& { return player; },
            [this] { return frames; },
            [this] { return seconds; },
            [this] { return world.fixedTimestep(); },
            [this](int64_t count, std::optional<double> dt) { run(count, dt.value_or(world.fixedTimestep())); },
        };
    }
    // The driver's input goes in after the player's and before endEvents, ahead of the world
    // update. The frame count and clock move only after that update, so during the first frame
    // both still read 0. A count of zero or less runs nothing.
    void run(int64_t count, double dt) {
        for (int64_t i = 0; i < count; ++i) {
            input.beginFrame();
            player.apply(input);
            if (driver) driver->applyFrameInput(input);
            input.endEvents();
            world.update(dt);
            ++frames;
            seconds += dt;
            player.advance(dt);
        }
    }
};

void BM_ApplyFrameInputNothingDue(benchmark::State& state) {
    EmptyGame game;
    // Given no playtest, so nothing is ever due, and called directly without running frames.
    PlaytestDriver driver(game.target());
    for (auto _ : state) {
        driver.applyFrameInput(game.input);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ApplyFrameInputNothingDue);

// Kept out of line so that a real call is timed; using the address gives the body an effect the
// compiler can't drop.
__attribute__((noinline)) void returnsAtOnce(Input& input) {
    benchmark::DoNotOptimize(&input);
}

void BM_ApplyFrameInputReferenceEmptyCall(benchmark::State& state) {
    EmptyGame game;
    for (auto _ : state) {
        returnsAtOnce(game.input);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ApplyFrameInputReferenceEmptyCall);

void BM_Replay100kFrames(benchmark::State& state) {
    EmptyGame game;
    // Set after the game exists, since the target needs its address. From here on run() also calls
    // the driver in every frame.
    game.driver = std::make_shared<PlaytestDriver>(game.target());
    const Playtest playtest(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            {PlaytestStep::framesStep(PlaytestDriver::maxFrames)});
    // The game is kept between iterations, so its frame count and clock carry on from one replay
    // to the next.
    for (auto _ : state) benchmark::DoNotOptimize(game.driver->run(playtest));
}
BENCHMARK(BM_Replay100kFrames)->Unit(benchmark::kMillisecond);

void BM_Replay100kFramesReferenceBareFrames(benchmark::State& state) {
    EmptyGame game;
    PlaytestTarget target = game.target();
    // With no driver set, run() skips the input call, and the empty step length falls back to the
    // fixed timestep.
    for (auto _ : state) target.runFrames(PlaytestDriver::maxFrames, std::nullopt);
    benchmark::DoNotOptimize(game.frames);
}
BENCHMARK(BM_Replay100kFramesReferenceBareFrames)->Unit(benchmark::kMillisecond);

} // namespace
