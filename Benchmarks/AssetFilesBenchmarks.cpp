// Bringing 1,000 small outside files into Assets/ beside a plain loop that
// copies the same files into one folder:
// - the copy itself, on a database over a mounted pack, whose rescan does
//   nothing, so the planning, checks and copies are measured alone;
// - the whole call on a project database, its rescan (a new sidecar per
//   file) included, reported apart.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPackFormat.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 1000;

struct Scratch {
    fs::path root = fs::temp_directory_path() / ("quarn-files-bench-" + std::to_string(::getpid()));
    fs::path sources = root / "Outside";
    std::vector<fs::path> files;

    Scratch() {
        fs::create_directories(sources);
        for (int i = 0; i < fileCount; ++i) {
            fs::path file = sources / ("tile" + std::to_string(i) + ".dat");
            std::ofstream(file, std::ios::binary) << std::string(200, char('a' + i % 26));
            files.push_back(file);
        }
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

void clear(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A pack-mode database: paths resolve under Assets/ beside the pack file.
std::shared_ptr<AssetDatabase> packDatabase(const fs::path& folder) {
    fs::create_directories(folder / "Assets");
    AssetPackFormat::Writer writer;
    AssetPackManifest manifest("Bench", CookPlatform::linux, TextureFamily::bc, 64, {}, {});
    std::vector<uint8_t> bytes = writer.finish(manifest);
    fs::path url = folder / "bench.pack";
    std::ofstream(url, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return std::make_shared<AssetDatabase>(std::make_shared<const AssetPack>(url, false));
}

void BM_ImportFilesCopy(benchmark::State& state) {
    fs::path folder = scratch().root / "Packed";
    std::shared_ptr<AssetDatabase> database = packDatabase(folder);
    for (auto _ : state) {
        benchmark::DoNotOptimize(database->importFiles(scratch().files, "Imported").size());
        state.PauseTiming();
        clear(folder / "Assets" / "Imported");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
}
BENCHMARK(BM_ImportFilesCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCopyLoop(benchmark::State& state) {
    fs::path target = scratch().root / "Plain" / "Assets" / "Imported";
    for (auto _ : state) {
        fs::create_directories(target);
        for (const fs::path& file : scratch().files) fs::copy_file(file, target / file.filename());
        state.PauseTiming();
        clear(target);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
}
BENCHMARK(BM_PlainCopyLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole call with its rescan, and the rescan of the same new files alone.
void BM_ImportFilesWithRescan(benchmark::State& state) {
    Project project = Project::create(scratch().root / "Project");
    AssetDatabase database(project, AssetImporterRegistry());
    for (auto _ : state) {
        benchmark::DoNotOptimize(database.importFiles(scratch().files, "Imported").size());
        state.PauseTiming();
        clear(project.assetsURL() / "Imported");
        database.scan();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
    clear(project.root);
}
BENCHMARK(BM_ImportFilesWithRescan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RescanOfNewFiles(benchmark::State& state) {
    Project project = Project::create(scratch().root / "Rescan");
    AssetDatabase database(project, AssetImporterRegistry());
    fs::path target = project.assetsURL() / "Imported";
    for (auto _ : state) {
        state.PauseTiming();
        fs::create_directories(target);
        for (const fs::path& file : scratch().files) fs::copy_file(file, target / file.filename());
        state.ResumeTiming();
        benchmark::DoNotOptimize(database.refreshAsync().added.size());
        state.PauseTiming();
        clear(target);
        database.scan();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
    clear(project.root);
}
BENCHMARK(BM_RescanOfNewFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
