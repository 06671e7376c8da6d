// The player's start-up to its first presented frame on the default pack
// (Vulkan device on the machine's first GPU, offscreen), with the share of
// opening and mounting the pack; and a scene switch of 1,000 entities
// beside one World.load of the same scene (the trial load is the extra).
// The start scene's frame at 1280x720 in a real window on the tests' private
// X server, per pass, beside the bare clear-and-present frame of a window of
// the same size, in alternating rounds; and so the hub in play, from a copy
// of the default project cooked with its hub skipping the title.
#include "Engine/Engine.h"
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModuleABI.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GamePlayer.h"
#include "Engine/PackSceneGame.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"
#include "Support/TestDisplay.h"

#include "BarePresent.h"
#include "BriefRun.h"
#include "DefaultProjectCopy.h"
#include "OffscreenPlayerPlatform.h"
#include "StageTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quarn;

namespace {

int32_t emptyModule(void* module) {
    return GameModule::registerModule(module, [](GameModule& m) { m.name = "Benchmark"; });
}

void BM_StartupToFirstFrameOfTheDefaultPack(benchmark::State& state) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return;
    }
    EnginePlatform platform = bench::offscreenPlayerPlatform();
    double total = 0, packShare = 0;
    for (auto _ : state) {
        double pack = 0;
        auto start = std::chrono::steady_clock::now();
        GamePlayer::OpenPack open = [&] {
            auto begin = std::chrono::steady_clock::now();
            auto opened = std::make_shared<const AssetPack>(std::filesystem::path(QUARN_DEFAULT_PACK), true);
            AssetDatabase mountedCheck(opened);  // the mount start-up does next, timed with the open
            pack += bench::secondsSince(begin);
            return opened;
        };
        auto [engine, game] = GamePlayer::prepare({}, emptyModule, open, platform);
        engine->start(game);
        engine->tick();
        total += bench::secondsSince(start);
        packShare += pack;
        state.PauseTiming();
        engine->finish();
        state.ResumeTiming();
    }
    state.counters["startup_ms"] = total / double(state.iterations()) * 1e3;
    state.counters["pack_percent"] = packShare / total * 100.0;
}
BENCHMARK(BM_StartupToFirstFrameOfTheDefaultPack)->Unit(benchmark::kMillisecond)->Iterations(5);

std::string thousandEntities() {
    std::string entities;
    for (int i = 0; i < 1000; ++i)
        entities += std::string(i ? "," : "") + "{\"components\":{\"Name\":{\"value\":\"e" + std::to_string(i) +
                    "\"},\"Transform\":{\"position\":[" + std::to_string(i) +
                    ",0,0],\"rotation\":[0,0,0,1],\"scale\":[1,1,1]}},\"id\":" + std::to_string(i) +
                    (i % 10 ? ",\"parent\":" + std::to_string(i - i % 10) : std::string()) + "}";
    return "{\"entities\":[" + entities + "],\"format\":\"Quarn.Scene\",\"version\":2}";
}

void BM_SceneSwitch1000EntitiesBesideOneLoad(benchmark::State& state) {
    std::string text = thousandEntities();
    std::vector<uint8_t> bytes(text.begin(), text.end());
    Input input;
    auto module = std::make_shared<GameModule>();
    auto context = std::make_shared<GameContext>(input);
    auto playback = std::make_shared<ScenePlayback>(
        module, context, std::make_shared<World>(), ProjectRuntimeSettings(),
        [] { return std::shared_ptr<AssetDatabase>(); }, [&](const std::string&) { return bytes; },
        [](const std::string&) {});
    playback->load("scene");
    double switching = 0, loading = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        playback->load("scene");
        switching += bench::secondsSince(start);
        World fresh;
        start = std::chrono::steady_clock::now();
        fresh.load(text);
        loading += bench::secondsSince(start);
    }
    state.counters["switch_ms"] = switching / double(state.iterations()) * 1e3;
    state.counters["load_ms"] = loading / double(state.iterations()) * 1e3;
    state.counters["ratio_to_one_load"] = switching / loading;
}
BENCHMARK(BM_SceneSwitch1000EntitiesBesideOneLoad)->Unit(benchmark::kMillisecond);

/// The player's frame (update, renderer, UI, present) of the pack's start
/// scene in a 1280x720 window, without vsync, against the bare present:
/// rounds of frames alternate between the two so both meet the same load;
/// ratios are medians of the rounds, with the lowest and highest. The GPU time
/// of each pass is the mean of the engine's pass timestamps over the measured
/// frames. `high` asks for the high tier; otherwise the player chooses (the
/// low tier on a device that runs on the CPU).
void frameBesideBarePresent(benchmark::State& state, const std::filesystem::path& pack, bool high) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return;
    }
    try {
        test::startTestDisplay();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    EnginePlatform platform = EnginePlatform::sdlVulkan();
    GamePlayer::OpenPack open = [pack] { return std::make_shared<const AssetPack>(pack, true); };
    // The pack starts in the hub, whose camera and title come from the
    // game's module; its save folder is a scratch one, not the user's.
    std::string scratch = (std::filesystem::temp_directory_path() / "quarn-start-scene-XXXXXX").string();
    if (!mkdtemp(scratch.data())) {
        state.SkipWithError("no scratch folder for the game's save");
        return;
    }
    struct Scratch {
        std::filesystem::path path;
        std::optional<std::string> before;
        ~Scratch() {
            if (before) setenv("XDG_DATA_HOME", before->c_str(), 1);
            else unsetenv("XDG_DATA_HOME");
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{scratch, std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME"))
                                                    : std::nullopt};
    setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    struct Quality {
        std::optional<std::string> before;
        explicit Quality(bool high) {
            if (const char* was = std::getenv("ENGINE_QUALITY")) before = was;
            if (high) setenv("ENGINE_QUALITY", "high", 1);
            else unsetenv("ENGINE_QUALITY");
        }
        ~Quality() {
            if (before) setenv("ENGINE_QUALITY", before->c_str(), 1);
            else unsetenv("ENGINE_QUALITY");
        }
    } quality(high);
    auto [engine, game] =
        GamePlayer::prepare({}, [](void* module) { return quarn_module_v1(module); }, open, platform);
    state.SetLabel(std::string(engine->quality().name()) + ", " + engine->device()->deviceName());
    engine->start(game);
    engine->setVsync(false);
    bench::BarePresent bare(platform, {1280, 720});
    for (int i = 0; i < 8; ++i) {
        engine->tick();
        bare();
    }
    std::map<std::string, double> passSeconds;
    double gpuSeconds = 0;
    int64_t timed = 0, draws = 0, shadowTiles = 0, shadowCopies = 0, shadowCasters = 0;
    auto* packGame = dynamic_cast<PackSceneGame*>(game.get());
    std::vector<double> scene, present, ratios;
    const int frames = bench::briefOr(10);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            engine->tick();
            // Timestamps of the frame three back, as the engine reads them.
            for (const GPUPassTime& pass : engine->stats().gpuPassTimes) passSeconds[pass.name] += pass.seconds;
            gpuSeconds += engine->stats().gpuTime.value_or(0);
            // Tiles whose casters stayed put draw nothing, so the count moves from frame to frame.
            draws += engine->stats().drawCalls;
            if (packGame && packGame->sceneRenderer()) {
                shadowTiles += packGame->sceneRenderer()->stats().shadowTilesDrawn;
                shadowCopies += packGame->sceneRenderer()->stats().shadowTilesCopied;
                shadowCasters += packGame->sceneRenderer()->stats().list.shadowCasters;
            }
            ++timed;
        }
        engine->device()->waitIdle();
        const double a = bench::secondsSince(start) / frames;
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) bare();
        bare.finish();
        const double b = bench::secondsSince(start) / frames;
        scene.push_back(a);
        present.push_back(b);
        ratios.push_back(a / b);
    }
    state.counters["frame_ms"] = bench::medianOf(scene) * 1e3;
    state.counters["present_ms"] = bench::medianOf(present) * 1e3;
    state.counters["ratio_to_present"] = bench::medianOf(ratios);
    state.counters["ratio_lowest"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_highest"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["aim_ratio"] = 6;
    state.counters["gpu_ms"] = gpuSeconds / double(std::max<int64_t>(timed, 1)) * 1e3;
    for (const auto& [name, total] : passSeconds) state.counters["pass_" + name + "_ms"] = total / double(timed) * 1e3;
    state.counters["drawCalls"] = double(engine->stats().drawCalls);
    state.counters["drawCalls_mean"] = double(draws) / double(std::max<int64_t>(timed, 1));
    state.counters["shadowTilesDrawn_mean"] = double(shadowTiles) / double(std::max<int64_t>(timed, 1));
    state.counters["shadowTilesCopied_mean"] = double(shadowCopies) / double(std::max<int64_t>(timed, 1));
    state.counters["shadowCasters_mean"] = double(shadowCasters) / double(std::max<int64_t>(timed, 1));
    engine->quit("the benchmark is done");
    engine->finish();
}

// The default pack's start scene, the title over the hub. Argument 0 leaves
// the quality to the player, 1 asks for high.
void BM_StartSceneFrame1280x720BesideBarePresent(benchmark::State& state) {
    frameBesideBarePresent(state, QUARN_DEFAULT_PACK, state.range(0) == 1);
}
BENCHMARK(BM_StartSceneFrame1280x720BesideBarePresent)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

/// A copy of the default project whose hub starts a new game at once instead
/// of the title, cooked; removed with everything in it.
struct HubInPlayPack {
    bench::DefaultProjectCopy copy{"quarn-hub-in-play"};
    std::filesystem::path pack;

    HubInPlayPack() {
        if (copy.root.empty()) return;
        const std::string hub = copy.hubStartingAs(duskmere::DuskmereGameRoot{"hub", true, "hub"});
        if (hub.empty()) return;
        std::ofstream(copy.project / "Assets/Scenes/hub.scene", std::ios::binary) << hub;
        pack = copy.cook("HubInPlay");
    }
};

// The hub in play (the grid map, the player's character, the HUD) at the
// automatic tier, measured as the start scene is.
void BM_HubInPlayFrame1280x720BesideBarePresent(benchmark::State& state) {
    const HubInPlayPack made;
    if (made.pack.empty()) {
        state.SkipWithError("the pack did not cook");
        return;
    }
    frameBesideBarePresent(state, made.pack, false);
}
BENCHMARK(BM_HubInPlayFrame1280x720BesideBarePresent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
