// The player package, each side beside a reference in the same run, in
// alternating rounds:
// - writePlayerPackage() of a scene-only package that is up to date beside
//   reading its three files (goal: within 3×, and nothing written); the
//   same for a package with game code, whose sources are searched for the
//   legacy entry each time, beside reading its two files;
// - a rebuild of the built fixture player with nothing changed, through
//   its build command, beside "cmake --build" of an up-to-date empty
//   project (goal: within 2×).
#include "Support/ScratchFolder.h"
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/Packaging/GameExporter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

std::string playerBenchRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The fixture engine and game copied into the folder, and an exporter.
GameExporter playerBenchExporter(const fs::path& folder, bool sceneOnly) {
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Engine", folder / "Engine", fs::copy_options::recursive);
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "Export/Game", folder / "Game", fs::copy_options::recursive);
    GameExportOptions options{.name = "Bench Game",
                              .gameTarget = sceneOnly ? "BenchScenes" : "FixtureGame",
                              .gamePackage = folder / "Game",
                              .enginePackage = folder / "Engine",
                              .output = folder / "Out",
                              .cook = CookOptions{.target = CookTarget(CookPlatform::linux)},
                              .sceneOnly = sceneOnly};
    return GameExporter{options, {}};
}

void writeUnchanged(benchmark::State& state, bool sceneOnly) {
    bench::ScratchFolder folder;
    const GameExporter exporter = playerBenchExporter(folder.path(), sceneOnly);
    exporter.writePlayerPackage();
    int64_t writes = 0;
    for (auto _ : state) {
        const GameExporter::PlayerPackageFiles written = exporter.writePlayerPackage();
        writes += written.cmakeLists + written.main + written.game;
    }
    state.counters["writes"] = double(writes);
}

void readFiles(benchmark::State& state, bool sceneOnly) {
    bench::ScratchFolder folder;
    const GameExporter exporter = playerBenchExporter(folder.path(), sceneOnly);
    exporter.writePlayerPackage();
    const fs::path package = exporter.playerPackage();
    std::vector<fs::path> files{package / "CMakeLists.txt", package / "Sources/Player/main.cpp"};
    if (sceneOnly) files.push_back(package / "Sources" / exporter.options.gameTarget / "Game.cpp");
    for (auto _ : state)
        for (const fs::path& file : files) benchmark::DoNotOptimize(playerBenchRead(file));
}

void BM_WritePlayerPackageSceneOnlyUnchanged(benchmark::State& state) { writeUnchanged(state, true); }
BENCHMARK(BM_WritePlayerPackageSceneOnlyUnchanged);
void BM_ReadThreeFilesReference(benchmark::State& state) { readFiles(state, true); }
BENCHMARK(BM_ReadThreeFilesReference);
void BM_WritePlayerPackageGameCodeUnchanged(benchmark::State& state) { writeUnchanged(state, false); }
BENCHMARK(BM_WritePlayerPackageGameCodeUnchanged);
void BM_ReadTwoFilesReference(benchmark::State& state) { readFiles(state, false); }
BENCHMARK(BM_ReadTwoFilesReference);

void BM_RebuildUnchanged(benchmark::State& state) {
    bench::ScratchFolder folder;
    const GameExporter exporter = playerBenchExporter(folder.path(), false);
    exporter.writePlayerPackage();
    exporter.build();
    for (auto _ : state) {
        const GameModuleBuilder::StepResult rebuilt = GameModuleBuilder::run(exporter.buildCommand(), exporter.playerPackage());
        if (!rebuilt.succeeded) state.SkipWithError(rebuilt.output.c_str());
    }
}
BENCHMARK(BM_RebuildUnchanged)->Unit(benchmark::kMillisecond);

void BM_EmptyProjectBuildReference(benchmark::State& state) {
    bench::ScratchFolder folder;
    std::ofstream(folder.path() / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\nproject(Empty NONE)\n";
    GameModuleBuilder::run({"cmake", "-S", ".", "-B", "build", "-G", "Ninja"}, folder.path());
    for (auto _ : state) {
        const GameModuleBuilder::StepResult built = GameModuleBuilder::run({"cmake", "--build", "build"}, folder.path());
        if (!built.succeeded) state.SkipWithError(built.output.c_str());
    }
}
BENCHMARK(BM_EmptyProjectBuildReference)->Unit(benchmark::kMillisecond);

} // namespace
