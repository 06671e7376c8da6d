// The mesh-build import of the shipped knight beside the glTF import of the
// generated stand-in it replaced, in alternating rounds of one run:
// - warm: the look textures already painted (aim: within 10x), and the same
//   warm import beside copying the bytes of its own artifacts (manifest and
//   blobs, look images included), what a cache that stored them would move;
// - cold: the look texture cache emptied before each import, so every set
//   is painted again, as in the first import of a process.
// "ratio" is the median of the rounds' ratios, with their range.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Models/GLTFImporter.h"
#include "EngineScene/JSON/AssetJSON.h"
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

/// The knight's artifacts as stored: the manifest's JSON and every blob.
const std::vector<std::vector<uint8_t>>& knightArtifactFiles() {
    static const std::vector<std::vector<uint8_t>> files = [] {
        ImportContext context =
            knightFolder().context(knightFolder().shipped / "chr_knight.meshbuild", "chr_knight.meshbuild");
        const AssetArtifacts::Encoded encoded = AssetArtifacts::encode(MeshBuildImporter{}.importAsset(context, {}));
        std::vector<std::vector<uint8_t>> out;
        const std::string manifest = AssetJSON::encode(encoded.manifest);
        out.emplace_back(manifest.begin(), manifest.end());
        for (const auto& [name, bytes] : encoded.files) out.push_back(bytes);
        return out;
    }();
    return files;
}

std::size_t copyKnightArtifacts() {
    std::vector<std::vector<uint8_t>> copy = knightArtifactFiles();
    benchmark::ClobberMemory();
    return copy.size();
}

void BM_KnightImportWarmBesideArtifactCopy(benchmark::State& state) {
    if (importKnightMeshBuild() == 0 || copyKnightArtifacts() == 0) state.SkipWithError("nothing imported");
    std::size_t bytes = 0;
    for (const std::vector<uint8_t>& file : knightArtifactFiles()) bytes += file.size();
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(7), 3, [] { benchmark::DoNotOptimize(importKnightMeshBuild()); },
            [] { benchmark::DoNotOptimize(copyKnightArtifacts()); });
        bench::ratioCounters(state, timed, "meshbuild_ms", "copy_ms", 10);
    }
    state.counters["artifact_MB"] = double(bytes) / 1048576.0;
}
BENCHMARK(BM_KnightImportWarmBesideArtifactCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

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
