// Export planning and tool discovery, each beside a reference in the same
// run, in alternating rounds:
// - GameExporter::optionsFor on a project with game code (its package found
//   upward, the package holding the engine) beside Project::open of the same
//   project (goal: within 2×);
// - WebToolchain::find with a 40-entry PATH of folders that hold none of the
//   tools beside the bare access(X_OK) calls of the same lookups (four tools
//   over the 43 folders), and one tool's search beside 43 such calls
//   (goal: within 2×).
#include "Support/ScratchFolder.h"
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Project/Project.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

void exportBenchWrite(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// <folder>/Engine, a package that is the engine, holding the project
/// Projects/Demo whose game target lives in that package.
fs::path exportBenchProject(const fs::path& folder) {
    const fs::path engine = folder / "Engine";
    exportBenchWrite(engine / GameExporter::engineMarker, "// marker\n");
    exportBenchWrite(engine / "CMakeLists.txt", "project(Engine)\n");
    const fs::path root = engine / "Projects/Demo";
    exportBenchWrite(root / "Project.json",
                     R"({"format": "Quarn.Project", "version": 1, "name": "Demo", "game": {"target": "DemoGame"},)"
                     R"( "build": {"scenes": ["Scenes/hub.scene"], "include": ["Data/a.json"]}})");
    fs::create_directories(root / "Assets");
    fs::create_directories(root / "Library");
    return root;
}

void BM_OptionsFor(benchmark::State& state) {
    bench::ScratchFolder folder;
    const Project project = Project::open(exportBenchProject(folder.path()));
    for (auto _ : state) benchmark::DoNotOptimize(GameExporter::optionsFor(project));
}
BENCHMARK(BM_OptionsFor);

void BM_ProjectOpenReference(benchmark::State& state) {
    bench::ScratchFolder folder;
    const fs::path root = exportBenchProject(folder.path());
    for (auto _ : state) benchmark::DoNotOptimize(Project::open(root));
}
BENCHMARK(BM_ProjectOpenReference);

/// 40 empty folders as PATH.
ToolEnvironment exportBenchPath(const fs::path& folder) {
    std::string path;
    for (int i = 0; i < 40; ++i) {
        const fs::path entry = folder / ("bin" + std::to_string(i));
        fs::create_directories(entry);
        path += (path.empty() ? "" : ":") + entry.string();
    }
    return {{"PATH", path}};
}

const char* const exportBenchTools[] = {"wasm-opt", "gzip", "brotli", "emcc"};

void BM_WebToolchainFind(benchmark::State& state) {
    bench::ScratchFolder folder;
    const ToolEnvironment environment = exportBenchPath(folder.path());
    for (auto _ : state) benchmark::DoNotOptimize(WebToolchain::find(environment, folder.path()));
}
BENCHMARK(BM_WebToolchainFind);

void BM_WebToolchainAccessReference(benchmark::State& state) {
    bench::ScratchFolder folder;
    const std::vector<fs::path> folders = WebToolchain::searchFolders(exportBenchPath(folder.path()));
    std::vector<std::string> candidates;
    for (const char* tool : exportBenchTools)
        for (const fs::path& entry : folders) candidates.push_back((entry / tool).string());
    for (auto _ : state) {
        int found = 0;
        for (const std::string& candidate : candidates) found += ::access(candidate.c_str(), X_OK) == 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_WebToolchainAccessReference);

void BM_ToolSearch(benchmark::State& state) {
    bench::ScratchFolder folder;
    const ToolEnvironment environment = exportBenchPath(folder.path());
    for (auto _ : state) benchmark::DoNotOptimize(WebToolchain::tool("no-such-tool", environment, folder.path()));
}
BENCHMARK(BM_ToolSearch);

void BM_ToolAccessReference(benchmark::State& state) {
    bench::ScratchFolder folder;
    std::vector<std::string> candidates;
    for (const fs::path& entry : WebToolchain::searchFolders(exportBenchPath(folder.path())))
        candidates.push_back((entry / "no-such-tool").string());
    for (auto _ : state) {
        int found = 0;
        for (const std::string& candidate : candidates) found += ::access(candidate.c_str(), X_OK) == 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ToolAccessReference);

} // namespace
