// The headless playtest host and its tool set, each beside a reference in
// the same run: a host frame of an empty scene beside the engine's frame
// without window, render or audio on the same world and input; a frame of
// the one-cube start scene as a ratio to that frame; 100,000 frames of a
// 100-entity scene beside 100,000 bare world updates; play.step of 10,000
// frames through the tool set beside runFrames on the host; scene.hierarchy
// of 10,000 entities beside writing their ids and names to JSON alone; and
// a play.state round trip over standard input and output of GameRunner --mcp
// beside the test host's echo round trip.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "Engine/GameMCP.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/Playtest/PlaytestHeadlessHost.h"
#include "Engine/Playtest/PlaytestMCP.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Input/InputPlayer.h"
#include "EngineCore/Threads/MainThreadQueue.h"
#include "EngineMCP/JSON.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace quarn;

namespace {

// CI's brief pass keeps the long runs short.
const int64_t longRun = bench::briefRun() ? 1000 : 100000;
const int64_t stepRun = bench::briefRun() ? 100 : 10000;

/// Scenes written once into a folder of their own, gone at exit.
struct Scenes {
    std::filesystem::path folder;
    std::filesystem::path empty, hundred, start;

    Scenes() {
        folder = bench::makeScratchFolder("quarn-bench");
        empty = folder / "Empty.scene";
        write(empty, sceneText(0));
        hundred = folder / "Hundred.scene";
        write(hundred, sceneText(100));
        // A copy: opening the project writes its asset records beside it.
        std::filesystem::copy(QUARN_START_PROJECT, folder / "Start", std::filesystem::copy_options::recursive);
        start = folder / "Start" / "Assets" / "Scenes" / "Start.scene";
    }
    ~Scenes() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::string sceneText(int count) {
        std::string entities;
        for (int i = 0; i < count; ++i)
            entities += std::string(i ? "," : "") + "{\"components\":{\"Name\":{\"value\":\"E" + std::to_string(i) +
                        "\"},\"Transform\":{\"position\":[" + std::to_string(i) +
                        ",0,0],\"rotation\":[0,0,0,1],\"scale\":[1,1,1]}},\"id\":" + std::to_string(i) + "}";
        return "{\"entities\":[" + entities + "],\"format\":\"Quarn.Scene\",\"version\":2}";
    }
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static const Scenes& shared() {
        static const Scenes scenes;
        return scenes;
    }
};

std::shared_ptr<PlaytestHeadlessHost> hostOf(const std::filesystem::path& scene) {
    return PlaytestHeadlessHost::make(std::make_shared<GameModule>(), scene, nullptr, [](const std::string&) {});
}

/// The engine's frame with no window events, tool pump, render or audio:
/// what is left of it for a game that only updates its world.
void engineFrame(World& world, Input& input, InputPlayer& player, double dt) {
    MainThreadQueue::shared().drain();
    input.beginFrame();
    player.apply(input);
    input.endEvents();
    world.update(dt);
    player.advance(dt);
}

void BM_HostFrameEmptyScene(benchmark::State& state) {
    auto host = hostOf(Scenes::shared().empty);
    for (auto _ : state) host->runFrames(1);
    benchmark::DoNotOptimize(host->frame());
}
BENCHMARK(BM_HostFrameEmptyScene);

void BM_HostFrameEmptySceneReferenceEngineFrame(benchmark::State& state) {
    auto host = hostOf(Scenes::shared().empty);
    double dt = host->world().fixedTimestep();
    for (auto _ : state) engineFrame(host->world(), host->input(), host->inputPlayer(), dt);
}
BENCHMARK(BM_HostFrameEmptySceneReferenceEngineFrame);

/// Seconds per engine frame on an empty scene, timed apart.
double emptyEngineFrameSeconds() {
    auto host = hostOf(Scenes::shared().empty);
    double dt = host->world().fixedTimestep();
    constexpr int frames = 20000;
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) engineFrame(host->world(), host->input(), host->inputPlayer(), dt);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / frames;
}

void BM_HostFrameStartScene(benchmark::State& state) {
    auto host = hostOf(Scenes::shared().start);
    double empty = emptyEngineFrameSeconds();
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) host->runFrames(1);
    double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() /
                  double(state.iterations());
    state.counters["toEmptyEngineFrame"] = each / empty;
}
BENCHMARK(BM_HostFrameStartScene);

void BM_Host100kFrames100Entities(benchmark::State& state) {
    auto host = hostOf(Scenes::shared().hundred);
    for (auto _ : state) host->runFrames(longRun);
}
BENCHMARK(BM_Host100kFrames100Entities)->Unit(benchmark::kMillisecond);

void BM_Host100kFrames100EntitiesReferenceWorldUpdate(benchmark::State& state) {
    auto host = hostOf(Scenes::shared().hundred);
    World& world = host->world();
    double dt = world.fixedTimestep();
    for (auto _ : state)
        for (int64_t i = 0; i < longRun; ++i) world.update(dt);
}
BENCHMARK(BM_Host100kFrames100EntitiesReferenceWorldUpdate)->Unit(benchmark::kMillisecond);

void BM_PlayStep10kFramesThroughTools(benchmark::State& state) {
    auto host = hostOf(Scenes::shared().hundred);
    auto tools = PlaytestMCP::make(host, Scenes::shared().folder);
    const JSON arguments = JSON::object({{"frames", stepRun}});
    for (auto _ : state) benchmark::DoNotOptimize(tools->call("play.step", arguments));
}
BENCHMARK(BM_PlayStep10kFramesThroughTools)->Unit(benchmark::kMillisecond);

void BM_PlayStep10kFramesReferenceRunFrames(benchmark::State& state) {
    auto host = hostOf(Scenes::shared().hundred);
    for (auto _ : state) host->runFrames(stepRun);
}
BENCHMARK(BM_PlayStep10kFramesReferenceRunFrames)->Unit(benchmark::kMillisecond);

/// A host of the empty scene with 10,000 named entities added.
std::shared_ptr<PlaytestHeadlessHost> crowdHost() {
    auto host = hostOf(Scenes::shared().empty);
    for (int i = 0; i < 10000; ++i) host->world().spawn(Name("Crowd " + std::to_string(i)), Transform());
    return host;
}

void BM_SceneHierarchy10kEntities(benchmark::State& state) {
    auto host = crowdHost();
    auto tools = PlaytestMCP::make(host, Scenes::shared().folder);
    for (auto _ : state) benchmark::DoNotOptimize(tools->call("scene.hierarchy"));
}
BENCHMARK(BM_SceneHierarchy10kEntities)->Unit(benchmark::kMillisecond);

void BM_SceneHierarchy10kEntitiesReferenceIdsAndNames(benchmark::State& state) {
    auto host = crowdHost();
    const World& world = host->world();
    for (auto _ : state) {
        JSON::Array entries;
        for (Entity e : world.roots()) {
            std::optional<Name> name = world.get<Name>(e);
            entries.push_back(JSON::object({{"entity", GameMCP::idString(e, world)}, {"name", name->value}}));
        }
        benchmark::DoNotOptimize(JSON::object({{"entities", JSON(std::move(entries))}}));
    }
}
BENCHMARK(BM_SceneHierarchy10kEntitiesReferenceIdsAndNames)->Unit(benchmark::kMillisecond);

/// A program spoken to one line at a time over its standard input and output.
class LineChild {
public:
    explicit LineChild(std::vector<std::string> arguments) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("no pipes");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (failed) throw std::runtime_error("cannot start " + arguments[0]);
        exchange(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                 R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
        send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    }
    ~LineChild() {
        ::close(input_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(output_);
    }
    LineChild(const LineChild&) = delete;
    LineChild& operator=(const LineChild&) = delete;

    void send(const std::string& line) {
        std::string text = line + "\n";
        for (size_t done = 0; done < text.size();) {
            ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n <= 0) throw std::runtime_error("the child stopped reading");
            done += size_t(n);
        }
    }
    /// Sends a request and answers the line that came back.
    std::string exchange(const std::string& line) {
        send(line);
        for (;;) {
            size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string answer = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return answer;
            }
            char chunk[65536];
            ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("the child ended");
            buffer_.append(chunk, size_t(n));
        }
    }

private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    std::string buffer_;
};

std::string toolCall(const std::string& name, const std::string& arguments) {
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" +
           arguments + "}}";
}

void BM_PlayStateRoundTripOverStdio(benchmark::State& state) {
    LineChild runner({QUARN_GAME_RUNNER, "--scene", Scenes::shared().hundred.string(), "--mcp", "--folder",
                      Scenes::shared().folder.string()});
    const std::string request = toolCall("play.state", "{}");
    for (auto _ : state) benchmark::DoNotOptimize(runner.exchange(request));
}
BENCHMARK(BM_PlayStateRoundTripOverStdio)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlayStateRoundTripReferenceTestHostEcho(benchmark::State& state) {
    LineChild echo({QUARN_MCP_TEST_HOST, "--stdio"});
    const std::string request = toolCall("mcp.echo", R"({"text":"ping"})");
    for (auto _ : state) benchmark::DoNotOptimize(echo.exchange(request));
}
BENCHMARK(BM_PlayStateRoundTripReferenceTestHostEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
