// The export run beside its parts: re-exporting an unchanged game (its
// player package built already) beside cooking its pack alone, and moving a
// large pack into the output folder beside copying it.
#include "Engine/Packaging/GameExporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"

#include "BriefRun.h"
#include "Support/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

/// The fixture engine and game with a one-scene project in a scratch folder,
/// removed when the program ends.
struct ExportBenchFixture {
    fs::path root;
    std::unique_ptr<AssetDatabase> database;
    std::unique_ptr<GameExporter> exporter;

    ExportBenchFixture() {
        root = bench::makeScratchFolder("export-bench");
        const fs::path fixtures = QUARN_FIXTURES_DIR;
        fs::copy(fixtures / "Export/Engine", root / "Engine", fs::copy_options::recursive);
        fs::copy(fixtures / "Export/Game", root / "Game", fs::copy_options::recursive);
        write(root / "Project/Project.json", R"({"format": "Quarn.Project", "version": 1, "name": "Fixture"})");
        write(root / "Project/Assets/Scenes/hub.scene", R"({"entities": [], "format": "Quarn.Scene", "version": 2})");
        database = std::make_unique<AssetDatabase>(Project::open(root / "Project"));
        database->scan();
        const GameExportOptions options{
            .name = "Bench",
            .gameTarget = "FixtureGame",
            .gamePackage = root / "Game",
            .enginePackage = root / "Engine",
            .output = root / "Out",
            .cook = CookOptions{.scenes = {"Scenes/hub.scene"}, .target = CookTarget(CookPlatform::linux)}};
        exporter = std::make_unique<GameExporter>(GameExporter::prepare(*database, options));
        exporter->run(); // builds the player package once
    }
    ~ExportBenchFixture() {
        std::error_code error;
        fs::remove_all(root, error);
    }
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
};

ExportBenchFixture& exportBenchFixture() {
    static ExportBenchFixture fixture;
    return fixture;
}

void BM_ExportUnchangedFixtureGame(benchmark::State& state) {
    ExportBenchFixture& f = exportBenchFixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.exporter->run().totalBytes);
}
BENCHMARK(BM_ExportUnchangedFixtureGame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CookFixtureGameAlone(benchmark::State& state) {
    ExportBenchFixture& f = exportBenchFixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.exporter->cookPlan.run(f.root / "CookOnly").files);
}
BENCHMARK(BM_CookFixtureGameAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 200 MB pack (20 MB in a brief run) into the output folder.
const fs::path& largePack() {
    static const fs::path pack = [] {
        const fs::path file = exportBenchFixture().root / "Large.pack";
        std::ofstream out(file, std::ios::binary);
        const std::string block(1 << 20, 'p');
        for (int i = 0; i < (bench::briefRun() ? 20 : 200); ++i) out << block;
        return file;
    }();
    return pack;
}

void BM_MoveLargePack(benchmark::State& state) {
    const fs::path& pack = largePack();
    const fs::path moved = pack.parent_path() / "Out/Moved.pack";
    for (auto _ : state) {
        fs::rename(pack, moved);
        state.PauseTiming();
        fs::rename(moved, pack);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MoveLargePack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyLargePack(benchmark::State& state) {
    const fs::path& pack = largePack();
    const fs::path copied = pack.parent_path() / "Out/Copied.pack";
    for (auto _ : state) {
        fs::copy_file(pack, copied, fs::copy_options::overwrite_existing);
        state.PauseTiming();
        fs::remove(copied);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyLargePack)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
