// Path builds, each beside a plain baseline in the same run:
// - sampling a 64-point smooth closed path at spacing 0.05 (about 20,000
//   samples), bare and on a 1025 × 1025 terrain, beside evaluating the
//   spline at the 32 table steps per segment in a plain loop;
// - placing 10,001 pieces beside looking up the samples at the same distances;
// - reading and writing a 1,000-point path with 10 profiles beside parsing
//   and writing the same text as a JSON tree;
// - 1,000 followers on one ".path" asset through the database beside the
//   same samples from a fixed source, per frame after the first.
// Each "ratio" counter is ours over its baseline, the median of rounds timed
// alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Meshes/Spline.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineAssetsTests/KindImporter.h"
#include "EngineRendering/Animation/PathFollower.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Taking rounds and calls apart lets a cheap pair of callables repeat more often within a round,
// while both sides get the same number of calls.
template <class Ours, class Base> bench::AlternatingRounds alternated(int calls, Ours&& ours, Base&& base) {
    return bench::alternatingRounds(bench::briefOr(15), calls, ours, base);
}
template <class Ours, class Base> double medianRatio(int calls, Ours&& ours, Base&& base) {
    return alternated(calls, ours, base).medianRatio();
}

/// A wobbly closed loop of 64 points, about 1 km round.
const PathBuild& loop() {
    // A function-local static, built on the first call and returned by reference ever after, so
    // each benchmark here samples the same unchanging path.
    static const PathBuild b = [] {
        PathBuild build;
        build.points.clear();
        for (int i = 0; i < 64; ++i) {
            // The angle covers one full turn in 64 steps and i stops at 63, so no point repeats
            // the first one; the closed flag below joins the last point back to it.
            const float a = 6.283185f * float(i) / 64;
            // The radius swings five times per turn between 138 and 162, which keeps the curvature
            // changing all along the loop.
            const float r = 150 + 12 * std::sin(5 * a);
            build.points.emplace_back(vec3(r * std::cos(a), 0, r * std::sin(a)), float(i % 5), 1);
        }
        build.closed = true;
        build.spacing = 0.05f;
        build.autoBank = 10;
        return build;
    }();
    return b;
}

const Terrain& bigTerrain() {
    static const Terrain t = [] {
        Terrain terrain = Terrain::generated({400, 400}, 1025, 4, 0.8f, 40);
        terrain.normalizeData();
        return terrain;
    }();
    return t;
}

// The parameter k / 32 runs from 0 to 64, one unit per segment, and both ends are included, so the
// loop makes 2,049 evaluations. The control positions are fetched inside the function, so that
// cost counts towards the baseline too. Adding every position into a sum that is handed to
// DoNotOptimize keeps the compiler from dropping the loop.
void splineTable() {
    const std::vector<vec3> positions = loop().controlPositions();
    vec3 sum{0, 0, 0};
    for (int k = 0; k <= 32 * 64; ++k) sum = sum + CatmullRom::position(float(k) / 32, positions, true);
    benchmark::DoNotOptimize(sum);
}

void BM_SamplesOfASmoothLoop(benchmark::State& state) {
    auto ours = [] { benchmark::DoNotOptimize(loop().samples().data()); };
    for (auto _ : state) ours();
    state.counters["samples"] = double(loop().samples().size());
    // The alternating rounds run after the state loop has ended, so they add nothing to the time
    // the library reports for this benchmark.
    bench::singleThreadRatios(state, alternated(3, ours, splineTable));
    // A fixed figure published beside the measured ratio for the reader to compare; nothing here
    // tests one against the other.
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_SamplesOfASmoothLoop)->Unit(benchmark::kMillisecond);

void BM_SamplesOfASmoothLoopOnATerrain(benchmark::State& state) {
    // Taking the reference here builds the terrain before the timed loop starts; the first call to
    // bigTerrain is the costly one.
    const Terrain& ground = bigTerrain();
    auto ours = [&] { benchmark::DoNotOptimize(loop().samples(&ground).data()); };
    for (auto _ : state) ours();
    bench::singleThreadRatios(state, alternated(3, ours, splineTable));
    state.counters["aim_ratio"] = 4;
}
BENCHMARK(BM_SamplesOfASmoothLoopOnATerrain)->Unit(benchmark::kMillisecond);

void BM_PlacingTenThousandPieces(benchmark::State& state) {
    PathBuild straight;
    straight.points = {PathPoint(vec3(0, 0, 0)), PathPoint(vec3(1000, 0, 200))};
    straight.smooth = false;
    straight.spacing = 0.5f;
    const std::vector<PathSample> samples = straight.samples();
    PathPiece sleeper;
    // Dividing the whole length by 10,000 gives that many gaps, hence 10,001 pieces with one at
    // each end. The line is about 1,019.8 long, so the pieces stand about 0.102 apart, roughly
    // five to each sample gap of 0.5.
    sleeper.spacing = samples.back().distance / 10000;
    sleeper.upright = false;
    auto ours = [&] {
        benchmark::DoNotOptimize(
            straight.instances(sleeper, samples, nullptr, PathBuild::maxPieces + 1).data());
    };
    // The loop includes i = 10,000, so the last lookup falls on the end of the path, up to
    // rounding. The result of sample is dereferenced unchecked, so the sample list must not be
    // empty.
    auto lookups = [&] {
        vec3 sum{0, 0, 0};
        for (int i = 0; i <= 10000; ++i)
            sum = sum + PathBuild::sample(samples, sleeper.spacing * float(i), false)->position;
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state) ours();
    state.counters["placed"] = double(straight.instances(sleeper, samples, nullptr, PathBuild::maxPieces + 1).size());
    state.counters["ratio"] = medianRatio(5, ours, lookups);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_PlacingTenThousandPieces)->Unit(benchmark::kMillisecond);

void BM_ReadAndWriteALargePath(benchmark::State& state) {
    PathBuild big;
    big.points.clear();
    // The points advance 1.5 along x while the height follows a sine and z cycles through 17
    // values from 0 to 4, so the numbers in the text vary in length and sign.
    for (int i = 0; i < 1000; ++i)
        big.points.emplace_back(vec3(float(i) * 1.5f, std::sin(float(i)) * 3, float(i % 17) * 0.25f), 2, 1.25f);
    big.profiles.assign(10, PathProfile());
    for (int i = 0; i < 10; ++i) {
        big.profiles[std::size_t(i)].name = "Profile " + std::to_string(i);
        big.profiles[std::size_t(i)].points = {{-1, 0}, {1, 0}, {0.5f, 0.3f}};
    }
    // The text comes from our own writer and is made once, outside the timing; both sides then
    // read exactly this string.
    const std::string text = big.fileData();
    auto ours = [&] { benchmark::DoNotOptimize(PathBuild::fromFileData(text).fileData().size()); };
    auto tree = [&] {
        JSONValue value = JSONValueParser::parse(text, {.entityReferences = false});
        benchmark::DoNotOptimize(JSONWriter::pretty(value).size());
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = medianRatio(5, ours, tree);
    state.counters["aim_ratio"] = 3;
    // The text is counted once per iteration, although each iteration both reads it and writes it
    // again.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadAndWriteALargePath)->Unit(benchmark::kMillisecond);

struct PathScratch {
    // The process id in the name keeps two runs at the same time from writing into, or deleting,
    // each other's project.
    fs::path root = fs::temp_directory_path() / ("quarn-path-bench-" + std::to_string(::getpid()));
    std::shared_ptr<AssetDatabase> db;
    PathScratch() {
        Project project = Project::create(root / "Game");
        AssetImporterRegistry importers;
        importers.registerImporter(test::KindImporter{"path"});
        db = std::make_shared<AssetDatabase>(project, importers);
        // A copy, because loop() is shared and must stay at spacing 0.05. At 0.5 the asset has
        // about a tenth of the samples.
        PathBuild winding = loop();
        winding.spacing = 0.5f;
        db->createPathBuild(winding, "Paths/Winding.path");
    }
    ~PathScratch() {
        // The database is let go before its directory is deleted. In the benchmark below the
        // systems also hold it through a captured pointer, but they are declared after the scratch
        // object and so are destroyed before it.
        db.reset();
        std::error_code ignored;
        // The overload with an error code reports file system errors there instead of throwing,
        // which matters inside a destructor; on failure the directory simply stays behind.
        fs::remove_all(root, ignored);
    }
};

void BM_ThousandFollowersOnAPathAsset(benchmark::State& state) {
    PathScratch scratch;
    // The samples for the fixed source come out of the database itself, so both systems follow
    // identical data and differ only in how they get at it.
    const std::vector<PathSample> samples = pathSamples(*scratch.db, *scratch.db->pathBuildID("Paths/Winding.path"))->samples;
    World viaAsset, viaFixed;
    auto assetSystem = addPathFollowers(viaAsset, [db = scratch.db] { return db; });
    auto fixedSystem = addPathFollowers(viaFixed, PathFollowerSource::fixed({{"Paths/Winding.path", samples}}));
    for (World* world : {&viaAsset, &viaFixed}) {
        // Multiplying by 7919, which shares no factor with 2000, scatters the followers without
        // repeats: i = 1 gives 1919 and so 767.6, i = 2 gives 1838 and so 735.2.
        for (int i = 0; i < 1000; ++i)
            world->spawn(Transform(), PathFollower("Paths/Winding.path", 3, PathFollowMode::loop,
                                                   PathFollowOrient::heading, float((i * 7919) % 2000) * 0.4f,
                                                   vec3(0, 0, 0), "", true, false));
        // The systems are updated directly below, not through the world, so the frame time has to
        // be set by hand.
        world->time.delta = 1.0f / 60;
    }
    auto ours = [&] { assetSystem->update(); };
    auto fixed = [&] { fixedSystem->update(); };
    ours();
    fixed();
    // Declared outside the state loop so that every iteration adds to the same record; the fixed
    // iteration count in the registration therefore decides how much the medians rest on.
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(30), ours, fixed, 2);
    state.counters["asset_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["fixed_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
    state.counters["aim_ratio"] = 1.2;
}
BENCHMARK(BM_ThousandFollowersOnAPathAsset)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
