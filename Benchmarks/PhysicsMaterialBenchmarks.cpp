// The import of one ".physmat" file (read, decode, validate, look up its
// references) beside reading the same file and parsing its JSON alone, with
// the engine's parser and with nlohmann/json, in the same run. The
// database's whole re-import of the asset (sidecar and index included) is
// reported apart.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Physics/PhysicsMaterialImporter.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/JSON/JSONValue.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Each asset path named below is also written to disk by Scratch, so the reference lookups have a
// file to find. A path added here needs an entry in that list too. The keys "metal" and "wood" are
// plain names with no file behind them.
constexpr const char* materialText = R"({
  "bounce" : 0.1,
  "density" : 1800,
  "footstep" : { "pitch" : 1.1, "sound" : "Audio/mud/step.wav", "volume" : 0.8 },
  "friction" : 1.2,
  "impact" : { "sound" : "Audio/mud/impact.wav", "vfx" : "FX/splash.prefab" },
  "minImpactSpeed" : 2,
  "pairs" : {
    "Materials/stone.physmat" : { "scrape" : { "sound" : "Audio/mud/grind.wav" } },
    "metal" : { "impact" : { "sound" : "Audio/mud/clang.wav", "volume" : 1.5 } },
    "wood" : { "footstep" : { "sound" : "Audio/mud/creak.wav" } }
  },
  "scrape" : { "sound" : "Audio/mud/scrape.wav" }
}
)";

struct Scratch {
    // The process id in the name keeps two runs at the same time out of each other's directory.
    // `root` must stay declared before `project`, whose initializer reads it.
    fs::path root = fs::temp_directory_path() / ("quarn-physmat-bench-" + std::to_string(::getpid()));
    Project project;
    std::shared_ptr<AssetDatabase> database;
    ImportContext context;

    Scratch() : project(Project::create(root / "Game")) {
        for (const char* path : {"Audio/mud/step.wav", "Audio/mud/impact.wav", "FX/splash.prefab",
                                 "Audio/mud/grind.wav", "Audio/mud/clang.wav", "Audio/mud/creak.wav",
                                 "Audio/mud/scrape.wav", "Materials/stone.physmat"})
            write(path, "{}");
        // A project of a few hundred assets for the reference lookups.
        for (int i = 0; i < 300; ++i) write("Props/prop" + std::to_string(i) + ".dat", "x");
        write("Materials/mud.physmat", materialText);
        // All files have to be on disk before this refresh: the id of the mud material and the
        // path table handed to the context are both taken from the database straight after it.
        database = std::make_shared<AssetDatabase>(project);
        database->refresh();
        AssetID id = database->idForPath("Materials/mud.physmat").value();
        context = ImportContext(id, project.url("Materials/mud.physmat"), "Materials/mud.physmat", root / "Artifacts",
                                std::nullopt, database->assetsByPath());
    }
    ~Scratch() {
        // The database goes first so that it is not alive while its project directory is deleted.
        // The error_code overload reports a failed removal without throwing, as an exception
        // leaving a destructor would end the program.
        database.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void write(const std::string& path, const std::string& text) {
        fs::path url = project.url(path);
        // An ofstream creates no directories, so they are made first. The stream is a temporary
        // that closes at the end of its statement, so the file is complete on return.
        fs::create_directories(url.parent_path());
        std::ofstream(url, std::ios::binary) << text;
    }
};

Scratch& scratch() {
    // Built on the first call and shared by the benchmarks here, which call it ahead of their
    // timed loops so that the setup is not measured.
    static Scratch s;
    return s;
}

void BM_ImportPhysicsMaterial(benchmark::State& state) {
    ImportContext& context = scratch().context;
    PhysicsMaterialImporter importer;
    for (auto _ : state) {
        // The context is shared between iterations, so warnings would pile up. Clearing them means
        // the check after the loop sees just those of the last import.
        context.warnings.clear();
        benchmark::DoNotOptimize(importer.importAsset(context, {}));
    }
    if (!context.warnings.empty()) state.SkipWithError(context.warnings.front().c_str());
}
BENCHMARK(BM_ImportPhysicsMaterial)->Unit(benchmark::kMicrosecond);

void BM_ReadAndParseJSON(benchmark::State& state) {
    const fs::path& url = scratch().context.sourceURL;
    for (auto _ : state) {
        std::vector<uint8_t> bytes = readWholeFile(url);
        // The view borrows from `bytes`, which outlives the parse because both end within the same
        // iteration.
        benchmark::DoNotOptimize(JSONValue::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }
}
BENCHMARK(BM_ReadAndParseJSON)->Unit(benchmark::kMicrosecond);

void BM_ReadAndParseNlohmann(benchmark::State& state) {
    const fs::path& url = scratch().context.sourceURL;
    for (auto _ : state) {
        std::vector<uint8_t> bytes = readWholeFile(url);
        benchmark::DoNotOptimize(nlohmann::json::parse(bytes.begin(), bytes.end()));
    }
}
BENCHMARK(BM_ReadAndParseNlohmann)->Unit(benchmark::kMicrosecond);

void BM_DatabaseReimport(benchmark::State& state) {
    AssetDatabase& database = *scratch().database;
    AssetID id = scratch().context.assetID;
    for (auto _ : state) benchmark::DoNotOptimize(database.reimport(id));
}
BENCHMARK(BM_DatabaseReimport)->Unit(benchmark::kMicrosecond);

} // namespace
