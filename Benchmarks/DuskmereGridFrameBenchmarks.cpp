// The hub's frame through the whole player (update, renderer, UI, present;
// Vulkan on the machine's first device, offscreen, 640x360, no vsync) with
// its scene instancing the grid map beside the plain-entity scene the bake
// wrote before (aim: within 1.5x). Both scenes start in play, cooked into one
// pack of the project; after an untimed pair, each round starts one player
// per scene in turn, warms it up and times its frames. "ratio" is the median of the rounds' ratios.
// "ratio_to_present" reads the grid scene's frame against a bare clear and
// present of a window of the same size in the same process (aim: within 6x),
// timed after each grid round.
#include "BarePresent.h"
#include "BriefRun.h"
#include "DefaultProjectCopy.h"
#include "OffscreenPlayerPlatform.h"
#include "DuskmerePlainScene.h"
#include "StageTimes.h"
#include "Duskmere/Shell/DuskmereGameRoot.h"
#include "Engine/Engine.h"
#include "Engine/GameModule/GameModuleABI.h"
#include "Engine/GamePlayer.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

/// A copy of the default project with the two hub scenes, cooked; removed
/// with everything in it.
struct GridFramePack {
    bench::DefaultProjectCopy copy{"quarn-gridframe"};
    fs::path root = copy.root, pack;

    GridFramePack() {
        if (root.empty()) return;
        const fs::path project = copy.project;
        const duskmere::DuskmereGameRoot playing{"hub", true, "hub"};
        // The baked hub with its root set to start in play.
        std::ofstream(project / "Assets/Scenes/Grid-hub.scene", std::ios::binary) << copy.hubStartingAs(playing);
        ::setenv(duskmere::DataLoader::folderVariable.data(), (fs::path(QUARN_DEFAULT_PROJECT) / "Assets/Data").c_str(), 1);
        const duskmere::GameData data{duskmere::DataLoader{}};
        std::ofstream(project / "Assets/Scenes/Plain-hub.scene", std::ios::binary)
            << bench::plainSceneText("hub", data, playing);
        // The game's includes, with the two hub scenes after its own.
        pack = copy.cook("Frame", {"Scenes/Grid-hub.scene", "Scenes/Plain-hub.scene"});
    }
};

/// Seconds per frame of the scene after a warm-up, on a fresh player.
double gridFrameSeconds(const fs::path& pack, const std::string& scene, int warmup, int frames) {
    EnginePlatform platform = bench::offscreenPlayerPlatform();
    GamePlayer::OpenPack open = [&] { return std::make_shared<const AssetPack>(pack, true); };
    GamePlayer::Options options;
    options.scene = scene;
    options.width = 640;
    options.height = 360;
    auto [engine, game] =
        GamePlayer::prepare(options, [](void* module) { return quarn_module_v1(module); }, open, platform);
    engine->start(game);
    engine->setVsync(false);
    for (int i = 0; i < warmup; ++i) engine->tick();
    engine->device()->waitIdle();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) engine->tick();
    engine->device()->waitIdle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
    engine->quit("the benchmark is done");
    engine->finish();
    return seconds;
}

void BM_HubFrameWithTheGridMapBesideThePlainScene(benchmark::State& state) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return;
    }
    // The game's saves go to a scratch folder, not the user's.
    const GridFramePack made;
    if (made.pack.empty()) {
        state.SkipWithError("the pack did not cook");
        return;
    }
    const std::optional<std::string> before =
        std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
    setenv("XDG_DATA_HOME", (made.root / "Data").c_str(), 1);
    const int warmup = bench::briefOr(90), frames = bench::briefOr(30);
    // One untimed pair first: the first players also pay for the driver's
    // shader caches.
    gridFrameSeconds(made.pack, "Scenes/Grid-hub.scene", warmup, 1);
    gridFrameSeconds(made.pack, "Scenes/Plain-hub.scene", warmup, 1);
    bench::BarePresent bare(bench::offscreenPlayerPlatform(), {640, 360});
    auto presentSeconds = [&] {
        for (int i = 0; i < warmup; ++i) bare();
        bare.finish();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) bare();
        bare.finish();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
    };
    for (auto _ : state) {
        bench::AlternatingRounds timed;
        std::vector<double> present, toPresent;
        for (int round = 0; round < bench::briefOr(3); ++round) {
            timed.first.push_back(gridFrameSeconds(made.pack, "Scenes/Grid-hub.scene", warmup, frames));
            present.push_back(presentSeconds());
            toPresent.push_back(timed.first.back() / present.back());
            timed.second.push_back(gridFrameSeconds(made.pack, "Scenes/Plain-hub.scene", warmup, frames));
            timed.ratios.push_back(timed.first.back() / timed.second.back());
        }
        bench::ratioCounters(state, timed, "grid_frame_ms", "plain_frame_ms", 1.5);
        state.counters["present_ms"] = bench::medianOf(present) * 1e3;
        state.counters["ratio_to_present"] = bench::medianOf(toPresent);
        state.counters["ratio_to_present_lowest"] = *std::min_element(toPresent.begin(), toPresent.end());
        state.counters["ratio_to_present_highest"] = *std::max_element(toPresent.begin(), toPresent.end());
        state.counters["aim_ratio_to_present"] = 6;
    }
    if (before) setenv("XDG_DATA_HOME", before->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}
BENCHMARK(BM_HubFrameWithTheGridMapBesideThePlainScene)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
