// The import pipeline at project scale, each beside a reference in the same
// run:
// - refreshing 10,000 imported, unchanged assets against a walk that stats
//   every file and reads every sidecar (the I/O a refresh cannot avoid);
//   the sources are rewritten with other bytes of the same size and time
//   first, so any source the refresh read would show as re-imported
//   (counter "reimported");
// - 1,000 background imports through a CPU-bound importer on 8 workers
//   with the default bound of 4 against a bound of 1;
// - a watcher poll of the same tree against a bare walk with lstat.
#include "EngineAssets/AssetDatabase.h"
#include "EngineAssets/AssetFileStatus.h"
#include "EngineAssets/ContentHash.h"
#include "EngineAssets/FileWatcher.h"
#include "EngineCore/FileRead.h"
#include "EngineScene/JobSystem.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

struct ScratchProject {
    fs::path root = fs::temp_directory_path() / ("quarn-import-bench-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(counter++));
    Project project = Project::create(root);
    ~ScratchProject() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static inline int counter = 0;
};

std::atomic<int64_t> importerVersion{1};

// Spends a fixed amount of arithmetic per import.
struct BusyImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "busy"; }
    std::vector<std::string> fileExtensions() const { return {"busy"}; }
    int64_t version() const { return importerVersion; }
    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        uint64_t x = context.assetID.low | 1;
        for (int i = 0; i < 600000; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        ImportedAsset asset;
        asset.add("value", std::nullopt, AssetObject::json(AssetKind::prefab, int64_t(x >> 12)));
        return asset;
    }
};

AssetImporterRegistry busyRegistry() {
    AssetImporterRegistry registry;
    registry.registerImporter(BusyImporter{});
    return registry;
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string sourcePath(int i) { return "Set" + std::to_string(i % 50) + "/asset" + std::to_string(i) + ".busy"; }

// 10,000 sources as if imported: sidecars, artifacts manifests and the
// Library index written directly, so setting up needs no 10,000 imports.
struct ImportedProject {
    ScratchProject scratch;
    ImportedProject() {
        const Project& project = scratch.project;
        LibraryIndex index;
        std::string settings = AssetJSON::canonical(JSONObject());
        for (int i = 0; i < 10000; ++i) {
            std::string path = sourcePath(i);
            fs::path file = project.url(path);
            std::string text = "source " + std::to_string(i);
            writeFile(file, text);
            AssetID id(uint64_t(i) + 1, 42);
            writeFile(AssetSidecar::url(file), AssetJSON::encode(AssetSidecar(id, "busy")));
            writeFile(project.libraryURL() / "Artifacts" / id.description() / "import.json", "{}");
            std::optional<AssetFileStatus> status = AssetFileStatus::of(file);
            LibraryIndex::Entry entry;
            entry.path = path;
            entry.importer = "busy";
            entry.importerVersion = importerVersion;
            entry.sourceHash = ContentHash::hex(text);
            entry.size = status->size;
            entry.modified = status->modified;
            entry.settings = settings;
            index.assets[id.description()] = entry;
        }
        index.save(project.libraryURL() / "AssetDatabase.json");
        // Other bytes, same size and time: only a read would notice.
        for (int i = 0; i < 10000; ++i) {
            fs::path file = project.url(sourcePath(i));
            auto time = fs::last_write_time(file);
            std::string text = "SOURCE " + std::to_string(i);
            writeFile(file, text);
            fs::last_write_time(file, time);
        }
    }
};

// One tree serves the refresh, the walks and the watcher; it is removed at exit.
ImportedProject& importedProject() {
    static ImportedProject project;
    return project;
}

void BM_RefreshUnchanged(benchmark::State& state) {
    AssetDatabase database(importedProject().scratch.project, busyRegistry());
    int64_t reimported = 0;
    for (auto _ : state) {
        AssetScanReport report = database.refresh();
        reimported += int64_t(report.imported.size() + report.errors.size());
        if (report.upToDate != 10000) state.SkipWithError("not every asset was up to date");
    }
    state.counters["reimported"] = double(reimported);
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);

void BM_WalkStatAndReadSidecars(benchmark::State& state) {
    fs::path assets = importedProject().scratch.project.assetsURL();
    for (auto _ : state) {
        int64_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(assets)) {
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (entry.path().extension() == ".meta") bytes += int64_t(readWholeFile(entry.path()).size());
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_WalkStatAndReadSidecars)->Unit(benchmark::kMillisecond);

void backgroundImports(benchmark::State& state, std::optional<int64_t> bound) {
    JobSystem jobs(9);
    ScratchProject scratch;
    for (int i = 0; i < 1000; ++i) writeFile(scratch.project.url(sourcePath(i)), "source " + std::to_string(i));
    AssetDatabase database(scratch.project, busyRegistry(), &jobs, bound);
    database.scan();
    state.counters["bound"] = double(database.loadQueue()->maxRunning());
    for (auto _ : state) {
        // A new importer version makes every asset need its import again.
        ++importerVersion;
        database.importers = busyRegistry();
        database.refreshAsync();
        if (!database.waitForAll(600)) state.SkipWithError("imports did not finish");
    }
}

void BM_BackgroundImportsDefaultBound(benchmark::State& state) { backgroundImports(state, std::nullopt); }
BENCHMARK(BM_BackgroundImportsDefaultBound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BackgroundImportsOneAtATime(benchmark::State& state) { backgroundImports(state, 1); }
BENCHMARK(BM_BackgroundImportsOneAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 20,000 files: the sources and their sidecars.
void BM_WatcherPoll(benchmark::State& state) {
    FileWatcher watcher(importedProject().scratch.project.assetsURL());
    for (auto _ : state) benchmark::DoNotOptimize(watcher.poll().size());
}
BENCHMARK(BM_WatcherPoll)->Unit(benchmark::kMillisecond);

void BM_WalkWithLstat(benchmark::State& state) {
    fs::path assets = importedProject().scratch.project.assetsURL();
    for (auto _ : state) {
        int64_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(assets)) {
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_WalkWithLstat)->Unit(benchmark::kMillisecond);

} // namespace
