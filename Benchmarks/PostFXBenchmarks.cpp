// Parsing ".cube" tables of size 33 and 64 beside strtof over the same
// numbers read from the same text, in the same run; and the cost of
// blending two settings records and of the post-processing math, with the
// heap allocations they make counted; and resolving a camera inside 16
// volumes with loaded profiles beside the 16 blends it performs, with the
// profile imports counted over 1,000 frames.
#include "Support/ScratchFolder.h"
#include "CountingAllocator.h"
#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/PostProcessing/PostFXImporter.h"
#include "EngineAssets/PostProcessing/PostFXLUT.h"
#include "EngineAssets/PostProcessing/PostFXVolume.h"
#include "EngineAssets/PostProcessing/PostProcessMath.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "Support/CountingPostFXImporter.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>

using namespace quarn;

namespace {

std::string cubeText(int n) {
    std::string text = "TITLE \"bench\"\nLUT_3D_SIZE " + std::to_string(n) + "\n";
    char line[64];
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", r / double(n - 1), g / double(n - 1) * 0.9,
                              b / double(n - 1) * 0.8);
                text += line;
            }
    return text;
}

const std::string& cube(int n) {
    static const std::string c33 = cubeText(33);
    static const std::string c64 = cubeText(64);
    return n == 33 ? c33 : c64;
}

void BM_ParseCube(benchmark::State& state) {
    const std::string& text = cube(int(state.range(0)));
    for (auto _ : state) {
        PostFXLUT::CubeTable table = PostFXLUT::parseCube(text);
        benchmark::DoNotOptimize(table.strip.pixels().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseCube)->Arg(33)->Arg(64)->Unit(benchmark::kMillisecond);

// The reference: strtof over every number of the same text, skipping the two
// header lines and summing into one value.
void BM_StrtofReference(benchmark::State& state) {
    std::setlocale(LC_NUMERIC, "C");
    const std::string& text = cube(int(state.range(0)));
    const char* data = text.c_str();
    const char* start = data;
    for (int line = 0; line < 2; ++line) start = std::strchr(start, '\n') + 1;
    for (auto _ : state) {
        float sum = 0;
        const char* p = start;
        char* end = nullptr;
        while (true) {
            float v = std::strtof(p, &end);
            if (end == p) break;
            sum += v;
            p = end;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_StrtofReference)->Arg(33)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_Blended(benchmark::State& state) {
    PostProcessSettings a = presetSettings(PostFXPreset::cinematic);
    PostProcessSettings b = presetSettings(PostFXPreset::noir);
    a.lut = "Grading/warm.cube";
    b.lut = "Grading/cold.cube";
    b.depthOfField = true;
    PostProcessSettings out;
    float w = 0.3f;
    int64_t before = bench::allocations.load();
    for (auto _ : state) {
        // The result owns a LUT text longer than the short-string buffer.
        out = a.blended(b, w);
        benchmark::DoNotOptimize(out);
    }
    state.counters["allocs/op"] =
        benchmark::Counter(double(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Blended);

void BM_Math(benchmark::State& state) {
    PostProcessSettings settings;
    settings.depthOfField = true;
    float acc = 0;
    int64_t before = bench::allocations.load();
    for (auto _ : state) {
        PostProcessMath::DepthOfFieldLens lens = PostProcessMath::depthOfFieldLens(settings);
        acc += PostProcessMath::circleOfConfusion(acc + 3, lens);
        acc += PostProcessMath::autoExposureEV(acc, -6, 6);
        acc += PostProcessMath::adapt(acc, 1, PostProcessMath::adaptationRate(0.016f, 1.5f));
        vec3 c = PostProcessMath::tonemap({acc, 0.5f, 2}, PostProcessSettings::Tonemapper::aces);
        acc = PostProcessMath::luminance(c) + PostProcessMath::depthOfFieldStep(acc);
        benchmark::DoNotOptimize(acc);
    }
    state.counters["allocs/op"] =
        benchmark::Counter(double(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Math);

using test::CountingPostFXImporter;

/// A project of 16 profiles and a world of 16 overlapping box volumes, one
/// per profile, each at half weight around the origin.
struct VolumeScene {
    std::filesystem::path folder;
    std::shared_ptr<AssetDatabase> db;
    World world;
    std::vector<PostProcessSettings> profiles;

    VolumeScene() {
        folder = bench::makeScratchFolder("quarn-postfx");
        Project project = Project::create(folder / "Game");
        AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
        registry.registerImporter(CountingPostFXImporter{});
        db = std::make_shared<AssetDatabase>(project, registry);
        std::filesystem::create_directories(project.root / "Assets/Looks");
        for (int i = 0; i < 16; ++i) {
            PostProcessSettings look = presetSettings(EnumText<PostFXPreset>::allCases[size_t(i) % 6]);
            look.exposure = float(i) * 0.1f;
            look.depthOfField = i % 2 == 1;
            profiles.push_back(look);
            writeFileAtomically(project.root / "Assets/Looks" / ("Look" + std::to_string(i) + ".postfx"),
                                look.fileData());
        }
        db->refresh();
        for (int i = 0; i < 16; ++i) {
            Entity entity = world.spawn(PostFXVolume("Looks/Look" + std::to_string(i) + ".postfx",
                                                     PostFXVolume::Shape::box, {20, 20, 20}, 5, 2, 15 - i, 0.5f,
                                                     false));
            GlobalTransform global;
            global.matrix = Mat4::translation({float(i) * 0.25f, 0, 0});
            world.add(global, entity);
        }
    }
    ~VolumeScene() {
        db.reset();
        std::filesystem::remove_all(folder);
    }
};

/// `resolve` as the scene renderer calls it, with a profile cache; the
/// argument 0 runs it without one.
void BM_Resolve16Volumes(benchmark::State& state) {
    VolumeScene scene;
    const Camera camera;
    const Mat4 cameraWorld = Mat4::translation({1, 0, 0});
    const bool cached = state.range(0) != 0;
    PostFXResolver::ProfileCache cache;
    auto frame = [&] {
        return cached ? PostFXResolver::resolve(scene.world, camera, cameraWorld, scene.db, cache)
                      : PostFXResolver::resolve(scene.world, camera, cameraWorld, scene.db);
    };
    // A thousand frames first: every profile is in memory, none imports.
    const int64_t importsBefore = CountingPostFXImporter::imports;
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(frame());
    const int64_t imports = CountingPostFXImporter::imports - importsBefore;
    if (imports != 0) state.SkipWithError("profiles were imported during frames");
    int64_t before = bench::allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(frame());
    state.counters["imports/1000 frames"] = double(imports);
    state.counters["allocs/op"] =
        benchmark::Counter(double(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Resolve16Volumes)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The reference: the 16 blends the resolver performs, on the same records.
void BM_Blended16Reference(benchmark::State& state) {
    VolumeScene scene;
    int64_t before = bench::allocations.load();
    for (auto _ : state) {
        PostProcessSettings current;
        for (int i = 15; i >= 0; --i) current = current.blended(scene.profiles[size_t(i)], 0.5f);
        benchmark::DoNotOptimize(current);
    }
    state.counters["allocs/op"] =
        benchmark::Counter(double(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Blended16Reference)->Unit(benchmark::kMicrosecond);

} // namespace
