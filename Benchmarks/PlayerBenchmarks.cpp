// The player's start-up to its first presented frame on the default pack
// (Vulkan device on the machine's first GPU, offscreen), with the share of
// opening and mounting the pack; and a scene switch of 1,000 entities
// beside one World.load of the same scene (the trial load is the extra).
#include "Engine/Engine.h"
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GamePlayer.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineBackends/VulkanRenderDevice.h"
#include "EngineScene/World/World.h"
#include "Support/RecordingWindow.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace quarn;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int32_t emptyModule(void* module) {
    return GameModule::registerModule(module, [](GameModule& m) { m.name = "Benchmark"; });
}

void BM_StartupToFirstFrameOfTheDefaultPack(benchmark::State& state) {
    if (auto reason = VulkanRenderDevice::unavailableReason()) {
        state.SkipWithError(reason->c_str());
        return;
    }
    EnginePlatform platform = EnginePlatform::sdlVulkan();
    platform.makeWindow = [](const EngineWindowRequest& r) -> std::shared_ptr<PlatformWindow> {
        auto window = std::make_shared<testing::RecordingWindow>();
        window->framebuffer = {r.size.width, r.size.height};
        return window;
    };
    platform.makeDevice = [](PlatformWindow&, int64_t samples) -> std::shared_ptr<RenderDevice> {
        VulkanDeviceOptions options;
        options.sampleCount = samples;
        return std::make_shared<VulkanRenderDevice>(std::make_shared<OffscreenPresenter>(), options);
    };
    double total = 0, packShare = 0;
    for (auto _ : state) {
        double pack = 0;
        auto start = std::chrono::steady_clock::now();
        GamePlayer::OpenPack open = [&] {
            auto begin = std::chrono::steady_clock::now();
            auto opened = std::make_shared<const AssetPack>(std::filesystem::path(QUARN_DEFAULT_PACK), true);
            AssetDatabase mountedCheck(opened);  // the mount start-up does next, timed with the open
            pack += seconds(begin);
            return opened;
        };
        auto [engine, game] = GamePlayer::prepare({}, emptyModule, open, platform);
        engine->start(game);
        engine->tick();
        total += seconds(start);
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
        switching += seconds(start);
        World fresh;
        start = std::chrono::steady_clock::now();
        fresh.load(text);
        loading += seconds(start);
    }
    state.counters["switch_ms"] = switching / double(state.iterations()) * 1e3;
    state.counters["load_ms"] = loading / double(state.iterations()) * 1e3;
    state.counters["ratio_to_one_load"] = switching / loading;
}
BENCHMARK(BM_SceneSwitch1000EntitiesBesideOneLoad)->Unit(benchmark::kMillisecond);

} // namespace
