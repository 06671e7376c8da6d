// The cook's planning, scanning and run, each beside a reference doing
// the bare part of the same work in the same run, in alternating rounds:
// - references(in) over a 50 MB scene-like buffer beside memmem counting
//   "asset:" in it (goal: within 1.5×);
// - pathReferences over Duskmere's hub scene, with the game's own path
//   table, beside JSONValue::parse of the same bytes (goal: within 2×); the
//   hub names its assets by id, so this times the parse and the whole walk;
// - plan of a 1,000-asset project imported into its Library beside
//   AssetDatabase::allRecords copying the records (goal: within 3×);
// - a cold cook of Duskmere's project (its build settings, a fresh copy
//   each round) beside AssetDatabase::refresh of another fresh copy, every
//   import on one thread (goal: at most 2×);
// - a warm cook of that copy (everything from the cook cache) and one after
//   a changed texture, each beside the cold cook (goals: within 0.15× and
//   0.2×);
// - the preparation of the cooked artifacts for the pack on every worker
//   beside one worker, the same bytes asked of both (goal: at least 3×).
#include "Engine/Cooking/AssetCooker.h"
#include "Engine/EngineImporters.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Images/Image.h"
#include "EngineScene/JSON/JSONValue.h"

#include "Support/GLTFGenerator.h"

#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

// The cooks below import mesh builds through the standard registry, made on
// first use.
[[maybe_unused]] const bool cookBenchImporters = (installEngineImporters(), true);

std::string cookBenchRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Entities like a saved scene's, two references and a sub-asset each.
const std::string& sceneLikeBuffer() {
    static const std::string buffer = [] {
        const std::size_t size = bench::briefRun() ? (1u << 20) : 50u * (1u << 20);
        std::string text = "{\"entities\": [\n";
        for (uint64_t i = 1; text.size() < size; ++i) {
            const std::string mesh = AssetID(i * 0x9e3779b97f4a7c15ULL, i).description();
            const std::string material = AssetID(i, i * 0xc2b2ae3d27d4eb4fULL).description();
            text += "{\"components\": {\"MeshRenderer\": {\"material\": \"asset:" + material +
                    "#Body\", \"mesh\": \"asset:" + mesh + "\"}, \"Name\": {\"value\": \"Crate " +
                    std::to_string(i) + "\"}, \"Transform\": {\"position\": [1.5, 0, -3.25], \"rotation\": [0, 0, "
                    "0, 1], \"scale\": [1, 1, 1]}}, \"id\": " + std::to_string(i) + "},\n";
        }
        return text + "{}]}\n";
    }();
    return buffer;
}

std::size_t memmemCount(const std::string& text) {
    std::size_t count = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (const void* hit = ::memmem(at, std::size_t(end - at), "asset:", 6)) {
        ++count;
        at = static_cast<const char*>(hit) + 6;
    }
    return count;
}

void BM_ReferencesBesideMemmem(benchmark::State& state) {
    const std::string& buffer = sceneLikeBuffer();
    bench::AlternatingRounds timed;
    for (auto _ : state)
        timed.round(
            bench::briefOr(5), [&] { benchmark::DoNotOptimize(CookPlan::references(buffer)); },
            [&] { benchmark::DoNotOptimize(memmemCount(buffer)); }, 1);
    bench::ratioCounters(state, timed, "references_ms", "memmem_ms", 1.5);
    state.counters["references"] = double(CookPlan::references(buffer).size());
    state.counters["MB"] = double(buffer.size()) / 1048576.0;
}
BENCHMARK(BM_ReferencesBesideMemmem)->Iterations(bench::briefOr(5))->Unit(benchmark::kMillisecond);

struct HubScene {
    std::string bytes;
    std::unordered_map<std::string, AssetID> table;
};

/// The hub scene and every file of the game's Assets folder as a path
/// table, with made-up ids.
const HubScene& hubScene() {
    static const HubScene hub = [] {
        const fs::path assets = fs::path(QUARN_DEFAULT_PROJECT) / "Assets";
        HubScene h;
        h.bytes = cookBenchRead(assets / "Scenes/hub.scene");
        uint64_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(assets)) {
            if (!entry.is_regular_file() || entry.path().extension() == ".meta") continue;
            h.table.emplace(entry.path().lexically_relative(assets).generic_string(), AssetID(++n, 0x51));
        }
        return h;
    }();
    return hub;
}

void BM_PathReferencesBesideParse(benchmark::State& state) {
    const HubScene& hub = hubScene();
    bench::AlternatingRounds timed;
    for (auto _ : state)
        timed.round(
            bench::briefOr(20), [&] { benchmark::DoNotOptimize(CookPlan::pathReferences(hub.bytes, hub.table)); },
            [&] { benchmark::DoNotOptimize(JSONValue::parse(hub.bytes)); }, 2);
    bench::ratioCounters(state, timed, "path_references_ms", "parse_ms", 2);
    state.counters["path_references"] = double(CookPlan::pathReferences(hub.bytes, hub.table).size());
    state.counters["table_paths"] = double(hub.table.size());
    state.counters["MB"] = double(hub.bytes.size()) / 1048576.0;
}
BENCHMARK(BM_PathReferencesBesideParse)->Iterations(bench::briefOr(5))->Unit(benchmark::kMillisecond);

/// A project of 1,000 assets (six in ten textures, two glTF models, two
/// raw data files) imported into its Library; removed at exit.
struct PlanBenchProject {
    fs::path root;
    std::unique_ptr<AssetDatabase> db;

    PlanBenchProject() {
        root = bench::makeScratchFolder("quarn-cook-bench") / "Game";
        const fs::path assets = root / "Assets";
        fs::create_directories(assets);
        write(root / "Project.json", R"({"format": "Quarn.Project", "name": "Bench", "version": 1})");
        write(assets / "Levels/a.scene", R"({"entities": [], "format": "Quarn.Scene", "version": 2})");
        const std::string model = triangle();
        const int count = bench::briefRun() ? 60 : 1000;
        for (int i = 1; i < count; ++i) {
            const std::string folder = "Set" + std::to_string(i % 20) + "/";
            if (i % 10 < 6) {
                const std::vector<uint8_t> png =
                    Image(4, 4, std::vector<uint8_t>(64, uint8_t(i * 37))).pngData();
                write(assets / "Textures" / (folder + "t" + std::to_string(i) + ".png"),
                      std::string(png.begin(), png.end()));
            } else if (i % 10 < 8) {
                write(assets / "Models" / (folder + "m" + std::to_string(i) + ".gltf"), model);
            } else {
                write(assets / "Data" / (folder + "d" + std::to_string(i) + ".json"),
                      "{\"value\": " + std::to_string(i) + "}");
            }
        }
        db = std::make_unique<AssetDatabase>(Project::open(root));
        db->refresh();
    }
    ~PlanBenchProject() {
        db.reset();
        std::error_code ec;
        fs::remove_all(root.parent_path(), ec);
    }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string triangle() {
        test::GLTFBuilder b;
        const int positions = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
        const int indices = b.indices({0, 1, 2});
        b.mesh("\"POSITION\": " + std::to_string(positions), "\"indices\": " + std::to_string(indices));
        b.node("\"mesh\": 0");
        b.scenes.push_back("{\"nodes\": [0]}");
        return b.json();
    }
};

void BM_PlanBesideRecordCopies(benchmark::State& state) {
    static PlanBenchProject project;
    const CookOptions options{.scenes = {"Levels/a.scene"}};
    bench::AlternatingRounds timed;
    for (auto _ : state)
        timed.round(
            bench::briefOr(10), [&] { benchmark::DoNotOptimize(AssetCooker::plan(*project.db, options)); },
            [&] {
                std::vector<AssetRecord> copies;
                for (const AssetRecord& record : project.db->allRecords()) copies.push_back(record);
                benchmark::DoNotOptimize(copies);
            },
            2);
    bench::ratioCounters(state, timed, "plan_ms", "record_copies_ms", 3);
    const CookPlan plan = AssetCooker::plan(*project.db, options);
    int64_t reused = 0;
    for (const auto& [id, source] : plan.sources) reused += source.librarySettings ? 1 : 0;
    state.counters["assets"] = double(plan.sources.size());
    state.counters["library_imports_reused"] = double(reused);
}
BENCHMARK(BM_PlanBesideRecordCopies)->Iterations(bench::briefOr(5))->Unit(benchmark::kMillisecond);

/// Fresh copies of Duskmere's project (Assets and settings, no Library),
/// each in its own folder; removed at exit.
// Each round cooks the whole game, so a brief run makes one.
struct DuskmereCopies {
    fs::path root;
    int made = 0;

    DuskmereCopies() {
        root = bench::makeScratchFolder("quarn-cook-duskmere");
    }
    ~DuskmereCopies() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path fresh() {
        const fs::path from = QUARN_DEFAULT_PROJECT, to = root / ("Copy" + std::to_string(made++));
        fs::create_directories(to);
        fs::copy_file(from / "Project.json", to / "Project.json");
        fs::copy(from / "Assets", to / "Assets", fs::copy_options::recursive);
        return to;
    }
    void remove(const fs::path& copy) {
        std::error_code ec;
        fs::remove_all(copy, ec);
    }
};

/// What quarn-export cooks of a project: its build settings and runtime.
CookOptions duskmereCookOptions(const fs::path& project) {
    const Project opened = Project::open(project);
    const GameBuildSettings build = opened.settings.build.value_or(GameBuildSettings());
    CookOptions options;
    options.scenes = build.scenes.value_or(std::vector<std::string>());
    options.include = build.include.value_or(std::vector<std::string>());
    options.target = CookTarget(CookPlatform::current(), build.textureFamily);
    options.textures = build.textures.value_or(TextureCookMode::compress);
    options.runtime = opened.settings.runtime;
    return options;
}

double cookBenchSeconds(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ColdCookBesideRefreshOnOneThread(benchmark::State& state) {
    DuskmereCopies copies;
    const CookOptions options = duskmereCookOptions(QUARN_DEFAULT_PROJECT);
    bench::AlternatingRounds timed;
    CookReport report;
    for (auto _ : state) {
        const fs::path cooked = copies.fresh(), refreshed = copies.fresh();
        timed.first.push_back(cookBenchSeconds([&] { report = AssetCooker::cook(cooked, options, cooked / "Out"); }));
        timed.second.push_back(cookBenchSeconds([&] {
            AssetDatabase db(Project::open(refreshed));
            benchmark::DoNotOptimize(db.refresh());
        }));
        timed.ratios.push_back(timed.first.back() / timed.second.back());
        copies.remove(cooked);
        copies.remove(refreshed);
    }
    bench::ratioCounters(state, timed, "cold_cook_ms", "refresh_ms", 2);
    state.counters["assets"] = double(report.assetCount);
    state.counters["imported"] = double(report.imported.size());
    state.counters["pack_MB"] = double(report.packBytes) / 1048576.0;
}
BENCHMARK(BM_ColdCookBesideRefreshOnOneThread)->Iterations(bench::briefRun() ? 1 : 3)->Unit(benchmark::kMillisecond);

/// A changed texture: its source gains a byte past the image's end.
void changeOneTexture(const fs::path& project) {
    std::ofstream(project / "Assets/UI/ui_shield.png", std::ios::binary | std::ios::app) << 'x';
}

void BM_WarmCooksBesideTheColdCook(benchmark::State& state) {
    DuskmereCopies copies;
    const CookOptions options = duskmereCookOptions(QUARN_DEFAULT_PROJECT);
    std::vector<double> cold, warm, changed, warmRatios, changedRatios;
    CookReport warmReport, changedReport;
    for (auto _ : state) {
        const fs::path project = copies.fresh();
        cold.push_back(cookBenchSeconds([&] { AssetCooker::cook(project, options, project / "Out"); }));
        warm.push_back(cookBenchSeconds([&] { warmReport = AssetCooker::cook(project, options, project / "Out"); }));
        changeOneTexture(project);
        changed.push_back(
            cookBenchSeconds([&] { changedReport = AssetCooker::cook(project, options, project / "Out"); }));
        warmRatios.push_back(warm.back() / cold.back());
        changedRatios.push_back(changed.back() / cold.back());
        copies.remove(project);
    }
    state.counters["cold_cook_ms"] = bench::medianOf(cold) * 1e3;
    state.counters["warm_cook_ms"] = bench::medianOf(warm) * 1e3;
    state.counters["changed_cook_ms"] = bench::medianOf(changed) * 1e3;
    state.counters["warm_ratio"] = bench::medianOf(warmRatios);
    state.counters["warm_ratio_min"] = *std::min_element(warmRatios.begin(), warmRatios.end());
    state.counters["warm_ratio_max"] = *std::max_element(warmRatios.begin(), warmRatios.end());
    state.counters["changed_ratio"] = bench::medianOf(changedRatios);
    state.counters["changed_ratio_min"] = *std::min_element(changedRatios.begin(), changedRatios.end());
    state.counters["changed_ratio_max"] = *std::max_element(changedRatios.begin(), changedRatios.end());
    state.counters["aim_warm_ratio"] = 0.15;
    state.counters["aim_changed_ratio"] = 0.2;
    state.counters["warm_imported"] = double(warmReport.imported.size());
    state.counters["changed_imported"] = double(changedReport.imported.size());
}
BENCHMARK(BM_WarmCooksBesideTheColdCook)->Iterations(bench::briefRun() ? 1 : 3)->Unit(benchmark::kMillisecond);

void cookBenchOneWorker(int64_t count, const std::function<void(int64_t)>& body) {
    for (int64_t i = 0; i < count; ++i) body(i);
}

void BM_PreparationOnEveryWorkerBesideOne(benchmark::State& state) {
    DuskmereCopies copies;
    const fs::path project = copies.fresh();
    const CookOptions options = duskmereCookOptions(project);
    std::map<AssetID, CookPlan::Cooked> cooked;
    {
        AssetDatabase db(Project::open(project));
        db.scan();
        const CookPlan plan = AssetCooker::plan(db, options);
        // What the pack holds: every included asset, cooked once.
        for (const AssetID& id : plan.include) cooked.emplace(id, plan.cook(plan.sources.at(id)));
    }
    std::vector<AssetPackFormat::Writer::Prepared> one, all;
    bench::AlternatingRounds timed;
    for (auto _ : state)
        timed.round(
            1, [&] { one = CookPlan::prepareArtifacts(cooked, true, cookBenchOneWorker); },
            [&] { all = CookPlan::prepareArtifacts(cooked, true); }, 0);
    bool same = one.size() == all.size();
    int64_t raw = 0;
    for (std::size_t i = 0; same && i < one.size(); ++i) {
        same = one[i].hash == all[i].hash && one[i].stored == all[i].stored && one[i].encoding == all[i].encoding;
        raw += one[i].rawCount;
    }
    bench::ratioCounters(state, timed, "one_worker_ms", "all_workers_ms", 3);
    state.counters["same_bytes"] = same ? 1 : 0;
    state.counters["files"] = double(one.size());
    state.counters["raw_MB"] = double(raw) / 1048576.0;
}
BENCHMARK(BM_PreparationOnEveryWorkerBesideOne)->Iterations(bench::briefRun() ? 1 : 5)->Unit(benchmark::kMillisecond);

} // namespace
