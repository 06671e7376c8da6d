// The mesh-build import of the shipped knight beside the glTF import of the
// generated stand-in it replaced, in alternating rounds of one run:
// - warm: the look textures already painted (aim: within 10x);
// - cold: the look texture cache emptied before each import, so every set
//   is painted again, as in the first import of a process.
// "ratio" is the median of the rounds' ratios, with their range.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"
#include "EngineAssets/Models/GLTFImporter.h"
#include "EngineMeshBuild/Import/MeshBuildImporter.h"
#include "EngineMeshBuild/Looks/MeshBuildLookTextures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

struct KnightImportFolder {
    fs::path root;
    fs::path fixtures = fs::path(QUARN_FIXTURES_DIR) / "MeshBuild" / "Knight";
    KnightImportFolder() {
        root = bench::makeScratchFolder("quarn-knightimport");
    }
    ~KnightImportFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path shipped = fs::path(QUARN_DEFAULT_PROJECT) / "Assets" / "Models" / "Characters";
    ImportContext context(const fs::path& source, const std::string& asPath) const {
        return ImportContext(AssetID(1, 2), source, "Models/Characters/" + asPath, root / "Artifacts", std::nullopt,
                             {});
    }
};

const KnightImportFolder& knightFolder() {
    static const KnightImportFolder folder;
    return folder;
}

std::size_t importKnightMeshBuild() {
    ImportContext context = knightFolder().context(knightFolder().shipped / "chr_knight.meshbuild", "chr_knight.meshbuild");
    const ImportedAsset asset = MeshBuildImporter{}.importAsset(context, {});
    return asset.objects.size();
}

std::size_t importKnightStandIn() {
    ImportContext context = knightFolder().context(knightFolder().fixtures / "knight-standin.glb", "chr_knight.glb");
    const ImportedAsset asset = GLTFImporter{}.importAsset(context, {});
    context.dependencyLog->all();
    return asset.objects.size();
}

void BM_KnightImportWarmBesideGLTF(benchmark::State& state) {
    if (importKnightMeshBuild() == 0 || importKnightStandIn() == 0) state.SkipWithError("nothing imported");
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(7), 3, [] { benchmark::DoNotOptimize(importKnightMeshBuild()); },
            [] { benchmark::DoNotOptimize(importKnightStandIn()); });
        bench::ratioCounters(state, timed, "meshbuild_ms", "gltf_ms", 10);
    }
}
BENCHMARK(BM_KnightImportWarmBesideGLTF)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_KnightImportColdBesideGLTF(benchmark::State& state) {
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(5), 1,
            [] {
                MeshBuildLookTextures::clearCache();
                benchmark::DoNotOptimize(importKnightMeshBuild());
            },
            [] { benchmark::DoNotOptimize(importKnightStandIn()); });
        bench::ratioCounters(state, timed, "meshbuild_ms", "gltf_ms", 0);
    }
}
BENCHMARK(BM_KnightImportColdBesideGLTF)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
