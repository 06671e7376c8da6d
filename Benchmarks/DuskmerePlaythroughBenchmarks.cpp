// The game's frame on the default project as the playthrough plays it: in
// zone 3's arena fight, in the boss fight and on a scene without the game,
// each a fixed stretch of frames of the checked-in legs' input; and the
// whole playthrough's speed beside real time.
#include "BriefRun.h"
#include "Playthrough/PlaythroughRun.h"

#include "Duskmere/World/Boss.h"
#include "Duskmere/World/Level.h"
#include "EngineCore/Files/AtomicWrite.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace duskmere;
using namespace duskmere::playthrough;

const fs::path project = QUARN_DEFAULT_PROJECT;
constexpr int64_t measuredFrames = 240;

std::optional<std::size_t> legNamed(const std::string& name) {
    for (std::size_t i = 0; i < legs().size(); ++i)
        if (legs()[i].name == name) return i;
    return std::nullopt;
}

/// A leg played from its save until `ready` says the fight is on; none when
/// the legs are missing or it never is.
std::unique_ptr<Run> runUntil(const ScratchProject& scratch, const std::string& leg,
                              const std::function<bool(DuskmereGame&)>& ready, std::string& why) {
    const std::optional<std::size_t> index = legNamed(leg);
    if (!index || !fs::exists(scriptPath(project, *index))) {
        why = "no checked-in leg " + leg;
        return nullptr;
    }
    scratch.resetSaves(startSavePath(project, *index));
    auto run = std::make_unique<Run>(scratch);
    const std::vector<quarn::InputStep> script = readScript(scriptPath(project, *index));
    run->enqueue(script);
    const int64_t frames = scriptFrames(script);
    while (run->frames() < frames) {
        run->frame();
        if (DuskmereGame* game = run->game(); game && ready(*game)) return run;
    }
    why = "the fight never started in " + leg;
    return nullptr;
}

void measure(benchmark::State& state, Run& run) {
    for (auto _ : state) {
        run.frame();
        benchmark::ClobberMemory();
    }
}

void BM_FrameInArenaFight(benchmark::State& state) {
    ScratchProject scratch(project);
    std::string why;
    std::unique_ptr<Run> run = runUntil(
        scratch, "3-stone",
        [](DuskmereGame& game) {
            if (!game.level) return false;
            for (const auto& arena : game.level->props.arenas)
                if (arena->active) return true;
            return false;
        },
        why);
    if (!run) {
        state.SkipWithError(why.c_str());
        return;
    }
    measure(state, *run);
}
BENCHMARK(BM_FrameInArenaFight)->Iterations(measuredFrames)->Unit(benchmark::kMicrosecond);

void BM_FrameInBossFight(benchmark::State& state) {
    ScratchProject scratch(project);
    std::string why;
    std::unique_ptr<Run> run = runUntil(
        scratch, "4-wyrm",
        [](DuskmereGame& game) { return game.level && game.level->boss && game.level->boss->state != Wyrm::State::intro; },
        why);
    if (!run) {
        state.SkipWithError(why.c_str());
        return;
    }
    measure(state, *run);
}
BENCHMARK(BM_FrameInBossFight)->Iterations(measuredFrames)->Unit(benchmark::kMicrosecond);

// The same host and module on a scene without the game's root: the frame's
// cost with nothing of the game to run.
void BM_FrameEmptyWorld(benchmark::State& state) {
    ScratchProject scratch(project);
    quarn::writeFileAtomically(scratch.project() / "Assets" / "Scenes" / "Empty.scene",
                               "{\"entities\":[{\"components\":{\"Name\":{\"value\":\"Empty\"}},\"id\":0}],"
                               "\"format\":\"Quarn.Scene\",\"version\":2}");
    Run run(scratch, "Empty.scene");
    measure(state, run);
}
BENCHMARK(BM_FrameEmptyWorld)->Iterations(measuredFrames)->Unit(benchmark::kMicrosecond);

// The whole run from a new game (the first leg alone in a brief run), as
// simulated seconds per wall-clock second.
void BM_PlaythroughSpeed(benchmark::State& state) {
    if (!fs::exists(scriptPath(project, 0))) {
        state.SkipWithError("no checked-in legs");
        return;
    }
    std::vector<std::vector<quarn::InputStep>> scripts;
    const std::size_t count = quarn::bench::briefRun() ? 1 : legs().size();
    for (std::size_t i = 0; i < count; ++i) scripts.push_back(readScript(scriptPath(project, i)));
    ScratchProject scratch(project);
    double played = 0, wall = 0;
    for (auto _ : state) {
        scratch.resetSaves(std::nullopt);
        Run run(scratch);
        const auto start = std::chrono::steady_clock::now();
        for (const std::vector<quarn::InputStep>& script : scripts) {
            run.enqueue(script);
            for (int64_t i = 0, n = scriptFrames(script); i < n; ++i) run.frame();
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        played += double(run.frames()) * frameSeconds;
    }
    state.counters["times_real_time"] = wall > 0 ? played / wall : 0;
}
BENCHMARK(BM_PlaythroughSpeed)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
