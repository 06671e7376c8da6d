// The cost of one steady input frame: a few held keys auto-repeating, one
// gamepad, an idle script player and a small action map. Such a frame must
// not allocate; the benchmark fails if it does.
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputActions.h"
#include "EngineCore/Input/InputPlayer.h"

#include <atomic>
#include <benchmark/benchmark.h>

#include "CountingAllocator.h"

using namespace quarn;

static void SteadyInputFrame(benchmark::State& state) {
    InputBindings map;
    auto src = [](const char* t) { return *InputSource::parse(t); };
    map.buttons = {{"jump", {src("key.space"), src("pad.south")}}, {"sprint", {src("key.leftShift")}}};
    map.axes = {{"turn", {AxisBinding::composite(src("key.a"), src("key.d")), AxisBinding::source(src("axis.rightStickX"))}}};
    map.vectors = {{"move", {VectorBinding::composite(src("key.w"), src("key.s"), src("key.a"), src("key.d")),
                             VectorBinding::stick(GamepadStick::left)}}};
    Input input;
    InputActions actions(map);
    InputPlayer player;
    std::vector<GamepadSnapshot> pads{
        {1, "Gamepad", {GamepadButton::south}, {0.3f, 0.7f}, {-0.5f, 0}, 0.2f, 0}};
    const Key held[] = {Key::w, Key::d, Key::leftShift};

    auto frame = [&] {
        input.beginFrame();
        for (Key k : held) {
            input.setKey(k, true);
            input.recordKeyPress(k, input.modifiers(), true);
        }
        input.addMouseMotion({1, 0});
        input.mousePosition = {400, 300};
        input.setWindowFocused(true);
        input.updateGamepads(pads);
        player.apply(input);
        input.endEvents();
        actions.update(input);
        player.advance(1.0 / 60);
        benchmark::DoNotOptimize(actions.vector("move"));
    };
    // Warm up: the first frames connect the pad and size the lists.
    for (int i = 0; i < 4; ++i) frame();

    long before = quarn::bench::allocations.load();
    for (auto _ : state) frame();
    long made = quarn::bench::allocations.load() - before;
    state.counters["allocations"] = double(made);
    if (made != 0) state.SkipWithError("a steady input frame allocated");
}
BENCHMARK(SteadyInputFrame);
