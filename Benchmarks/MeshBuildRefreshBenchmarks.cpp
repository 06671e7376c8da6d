// A refresh of Duskmere's whole Models folder, every model imported anew in
// a fresh copy of the project by import jobs (refreshAsync, then waitForAll),
// on a job system of four workers running four imports at once beside one of
// one worker running one, in alternating rounds of one run (aim: at least
// 2.5x). The plain refresh() imports on the calling thread alone. The
// look texture cache is emptied before each refresh, so both sides paint.
// Before timing, both sides' artifacts are compared object by object and
// byte by byte; a difference fails the benchmark. "speedup" is the median
// of the rounds' one-worker time over their four-worker time, with range.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Project/Project.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

struct ModelsRefreshFolder {
    fs::path root;
    int64_t copies = 0;
    ModelsRefreshFolder() {
        root = bench::makeScratchFolder("quarn-modelsrefresh");
    }
    ~ModelsRefreshFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    /// A new project holding only the shipped models, nothing imported yet.
    fs::path freshProject() {
        const fs::path project = root / ("Game" + std::to_string(copies++));
        Project::create(project);
        fs::copy(fs::path(QUARN_DEFAULT_PROJECT) / "Assets" / "Models", project / "Assets" / "Models",
                 fs::copy_options::recursive);
        return project;
    }
};

AssetImporterRegistry modelImporters() {
    AssetImporterRegistry importers = AssetImporterRegistry::standard();
    quarn_engineMeshBuild_registerImporters(importers);
    return importers;
}

/// Every record's artifacts by path, after a cold refresh on `jobs`.
using RefreshedArtifacts = std::map<std::string, AssetArtifacts::Files>;

struct RefreshOutcome {
    int64_t failures = 0;
    int64_t records = 0;
};

RefreshOutcome refreshModels(ModelsRefreshFolder& folder, JobSystem& jobs, int64_t workers,
                             RefreshedArtifacts* artifacts) {
    const fs::path project = folder.freshProject();
    MeshBuildLookTextures::clearCache();
    RefreshOutcome outcome;
    {
        AssetDatabase db(Project::open(project), modelImporters(), &jobs, workers);
        db.refreshAsync();
        if (!db.waitForAll(600)) ++outcome.failures;
        for (const AssetRecord& record : db.allRecords()) {
            ++outcome.records;
            if (record.importError || record.objects.empty()) ++outcome.failures;
            if (!artifacts) continue;
            if (const std::shared_ptr<const ImportedAsset> asset = db.asset(record.id))
                (*artifacts)[record.path] = AssetArtifacts::encode(*asset).files;
        }
    }
    std::error_code ignored;
    fs::remove_all(project, ignored);
    return outcome;
}

void BM_ModelsRefreshFourWorkersBesideOne(benchmark::State& state) {
    ModelsRefreshFolder folder;
    JobSystem one(1), four(4);
    RefreshedArtifacts single, shared;
    const RefreshOutcome a = refreshModels(folder, one, 1, &single);
    const RefreshOutcome b = refreshModels(folder, four, 4, &shared);
    if (a.failures || b.failures || a.records == 0) {
        state.SkipWithError("a model did not import");
        return;
    }
    if (single != shared) {
        state.SkipWithError("four workers wrote other artifacts than one");
        return;
    }
    for (auto _ : state) {
        bench::AlternatingRounds timed;
        for (int i = 0; i < bench::briefOr(3); ++i)
            timed.round(
                1, [&] { benchmark::DoNotOptimize(refreshModels(folder, one, 1, nullptr)); },
                [&] { benchmark::DoNotOptimize(refreshModels(folder, four, 4, nullptr)); });
        state.counters["one_worker_ms"] = bench::medianOf(timed.first) * 1e3;
        state.counters["four_workers_ms"] = bench::medianOf(timed.second) * 1e3;
        state.counters["speedup"] = timed.medianRatio();
        state.counters["speedup_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
        state.counters["speedup_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
        state.counters["aim_speedup"] = 2.5;
        state.counters["models"] = double(a.records);
    }
}
BENCHMARK(BM_ModelsRefreshFourWorkersBesideOne)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
