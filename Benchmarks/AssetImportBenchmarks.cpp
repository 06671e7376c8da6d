// The import pipeline at project scale, each beside a reference in the same
// run:
// - refreshing 10,000 imported, unchanged assets against a walk that stats
//   every file and reads every sidecar (the I/O a refresh cannot avoid);
//   the sources are rewritten with other bytes of the same size and time
//   first, so any source the refresh read would show as re-imported
//   (counter "reimported"); "ratio_to_walk" is the median of alternate
//   rounds in thread CPU time, "aim_ratio" the most it should be;
// - 1,000 background imports through a CPU-bound importer on 8 workers
//   with the default bound of 4 against a bound of 1, timed alternately;
//   "speedup" is the median of the rounds' ratios for the imports alone
//   (requested after a scan that is not timed), "speedup_with_scan" the
//   same for a refreshAsync that finds them first, "aim_speedup" the least
//   either should be, and "cpu_speedup" the same arithmetic on 4 plain
//   threads against 1 in the same rounds: what the machine allowed then;
// - a watcher poll of the same tree against a bare walk with lstat;
// - the text of a 1,000-entry Library index after one entry changed, as the
//   database remembers it between saves, against encoding it whole
//   ("ratio_to_whole", median of alternate rounds in thread CPU time).
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Import/FileWatcher.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "StageTimes.h"

#include "BriefRun.h"
#include "Support/SideBySide.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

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

template <class F> double threadSecondsOf(F&& f) {
    double start = bench::threadProcessorSeconds();
    f();
    return bench::threadProcessorSeconds() - start;
}

template <class F> double wallSecondsOf(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using bench::medianOf;

uint64_t busyWork(uint64_t x) {
    for (int i = 0; i < 600000; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return x;
}

// The importer's arithmetic for 1,000 assets spread over plain threads.
void busyWorkOn(int threads) {
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([=] {
            uint64_t x = uint64_t(t) | 1;
            for (int n = 0; n < 1000 / threads; ++n) x = busyWork(x);
            benchmark::DoNotOptimize(x);
        });
    for (std::thread& thread : running) thread.join();
}

// Spends a fixed amount of arithmetic per import.
struct BusyImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "busy"; }
    std::vector<std::string> fileExtensions() const { return {"busy"}; }
    int64_t version() const { return importerVersion; }
    ImportedAsset importAsset(ImportContext& context, const Settings&) const {
        uint64_t x = busyWork(context.assetID.low | 1);
        ImportedAsset asset;
        asset.add("value", std::nullopt,
                  AssetObject::prefab(PrefabAsset({PrefabNode(std::to_string(x >> 12), Transform())})));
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

void walkStatAndReadSidecars() {
    fs::path assets = importedProject().scratch.project.assetsURL();
    int64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(assets)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (entry.path().extension() == ".meta") bytes += int64_t(readWholeFile(entry.path()).size());
    }
    benchmark::DoNotOptimize(bytes);
}

void BM_RefreshUnchanged(benchmark::State& state) {
    AssetDatabase database(importedProject().scratch.project, busyRegistry());
    int64_t reimported = 0;
    auto refresh = [&] {
        AssetScanReport report = database.refresh();
        reimported += int64_t(report.imported.size() + report.errors.size());
        if (report.upToDate != 10000) state.SkipWithError("not every asset was up to date");
    };
    for (auto _ : state) refresh();
    std::vector<double> ratios, wallRatios;
    for (int round = 0; round < quarn::bench::briefOr(7); ++round) {
        double ours = 0, walk = 0;
        double oursWall = wallSecondsOf([&] { ours = threadSecondsOf(refresh); });
        double walkWall = wallSecondsOf([&] { walk = threadSecondsOf(walkStatAndReadSidecars); });
        ratios.push_back(ours / walk);
        wallRatios.push_back(oursWall / walkWall);
    }
    state.counters["reimported"] = double(reimported);
    state.counters["ratio_to_walk"] = medianOf(ratios);
    state.counters["wall_ratio_to_walk"] = medianOf(wallRatios);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);

void BM_WalkStatAndReadSidecars(benchmark::State& state) {
    for (auto _ : state) walkStatAndReadSidecars();
}
BENCHMARK(BM_WalkStatAndReadSidecars)->Unit(benchmark::kMillisecond);

// 1,000 sources of one project, imported once, loading in the background
// through the shared workers.
struct BackgroundProject {
    ScratchProject scratch;
    JobSystem& jobs;
    std::optional<int64_t> bound;
    AssetDatabase database;
    BackgroundProject(JobSystem& jobs, std::optional<int64_t> bound)
        : jobs(jobs), bound(bound), database(prepared(scratch.project), busyRegistry(), &jobs, bound) {
        database.scan();
    }
    static const Project& prepared(const Project& project) {
        for (int i = 0; i < 1000; ++i) writeFile(project.url(sourcePath(i)), "source " + std::to_string(i));
        return project;
    }
    // A new importer version makes every asset need its import again; the
    // scan that finds them is timed with the imports.
    bool importAll() {
        database.importers = busyRegistry();
        database.refreshAsync();
        return database.waitForAll(600);
    }
    // The same imports requested from a database that has just scanned but
    // loaded nothing, so `time` covers the imports alone.
    bool importAllScanned(double& time) {
        AssetDatabase fresh(scratch.project, busyRegistry(), &jobs, bound);
        fresh.scan();
        std::vector<AssetID> ids;
        for (const AssetRecord& r : fresh.allRecords()) ids.push_back(r.id);
        bool finished = false;
        time = wallSecondsOf([&] {
            for (const AssetID& id : ids) fresh.request(id);
            finished = fresh.waitForAll(600);
        });
        return finished && fresh.loadProgress().total == 0 && fresh.loadState(ids.front()) == AssetLoadState::loaded;
    }
};

// Rounds alternate between the bounds, so both meet the same load.
void BM_BackgroundImports(benchmark::State& state) {
    JobSystem jobs(9);
    BackgroundProject defaultBound(jobs, std::nullopt), oneAtATime(jobs, 1);
    std::vector<double> defaultTimes, oneTimes, speedups, withScan, cpuSpeedups;
    bool finished = true;
    for (auto _ : state) {
        for (int round = 0; round < quarn::bench::briefOr(5); ++round) {
            double fast = 0, slow = 0;
            ++importerVersion;
            finished = defaultBound.importAllScanned(fast) && finished;
            finished = oneAtATime.importAllScanned(slow) && finished;
            defaultTimes.push_back(fast);
            oneTimes.push_back(slow);
            speedups.push_back(slow / fast);
            ++importerVersion;
            fast = wallSecondsOf([&] { finished = defaultBound.importAll() && finished; });
            slow = wallSecondsOf([&] { finished = oneAtATime.importAll() && finished; });
            withScan.push_back(slow / fast);
            cpuSpeedups.push_back(wallSecondsOf([] { busyWorkOn(1); }) / wallSecondsOf([] { busyWorkOn(4); }));
        }
    }
    if (!finished) state.SkipWithError("imports did not finish");
    state.counters["bound"] = double(defaultBound.database.loadQueue()->maxRunning());
    state.counters["default_bound_ms"] = medianOf(defaultTimes) * 1e3;
    state.counters["bound_1_ms"] = medianOf(oneTimes) * 1e3;
    state.counters["speedup"] = medianOf(speedups);
    state.counters["speedup_with_scan"] = medianOf(withScan);
    state.counters["aim_speedup"] = 3.5;
    state.counters["cpu_speedup"] = medianOf(cpuSpeedups);
}
BENCHMARK(BM_BackgroundImports)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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

// One changed entry per save, as a pump applying one import makes it.
void BM_IndexTextAfterOneImport(benchmark::State& state) {
    LibraryIndex index;
    for (int i = 0; i < 1000; ++i) {
        LibraryIndex::Entry entry;
        entry.path = sourcePath(i);
        entry.importer = "busy";
        entry.importerVersion = 3;
        entry.sourceHash = ContentHash::hex("source " + std::to_string(i));
        entry.size = 10 + i % 7;
        entry.modified = 8e8 + i * 0.25;
        entry.settings = "{}";
        entry.objects = {{"value", "value", AssetKind::prefab}};
        index.assets[AssetID(uint64_t(i) + 1, 42).description()] = entry;
    }
    LibraryIndexText remembered;
    int64_t next = 0, bytes = 0;
    auto touchOne = [&] {
        auto entry = index.assets.begin();
        std::advance(entry, next++ % 1000);
        entry->second.modified += 1;
    };
    for (auto _ : state) {
        touchOne();
        bytes += int64_t(remembered.text(index).size());
    }
    std::vector<double> ratios;
    for (int round = 0; round < quarn::bench::briefOr(7); ++round) {
        touchOne();
        double ours = threadSecondsOf([&] { bytes += int64_t(remembered.text(index).size()); });
        double whole = threadSecondsOf([&] { bytes += int64_t(AssetJSON::text(index.json()).size()); });
        ratios.push_back(ours / whole);
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["ratio_to_whole"] = medianOf(ratios);
}
BENCHMARK(BM_IndexTextAfterOneImport)->Unit(benchmark::kMicrosecond);

} // namespace
