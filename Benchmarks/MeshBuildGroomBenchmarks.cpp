// Groom and prop imports beside the one step they cannot avoid, in
// alternating rounds of one run:
// - a groom import whose mask is a 1024 × 1024 PNG beside decoding that
//   mask alone (aim: within 2x);
// - a scatter prop of a 30-part mesh build beside decoding the build alone.
// "ratio" is the median of the rounds' ratios, with their range.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "StageTimes.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineMeshBuild/Grooms/GroomImporter.h"
#include "EngineMeshBuild/Import/TerrainImporter.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace quarn;

namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, since ofstream does not. Binary mode keeps the PNG's
// bytes unchanged on platforms that translate line ends.
void writeGroomBenchFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 1024² mask of soft noise-like stripes, so the PNG does not shrink to nothing.
std::vector<uint8_t> groomBenchMask() {
    const int64_t side = 1024;
    // Starts all four channels at 255. The loop below overwrites the first two of each pixel, so
    // the last two stay full.
    std::vector<uint8_t> pixels(std::size_t(side * side * 4), 255);
    uint32_t state = 12345;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // The fixed seed gives the same mask in each run, and the unsigned arithmetic wraps at 32
        // bits by definition. The pixels take the top two bytes because the low bits of such a
        // generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        pixels[i] = uint8_t(state >> 24);
        pixels[i + 1] = uint8_t(state >> 16);
    }
    return Image(side, side, std::move(pixels)).pngData();
}

// Thirty parts in a tree of boxes, spheres and cylinders.
std::string groomBenchBuild() {
    std::string text = R"({"parts": [)";
    const char* shapes[] = {"box", "sphere", "cylinder"};
    for (int i = 0; i < 30; ++i) {
        if (i) text += ",";
        text += R"({"name": "Part )" + std::to_string(i) + R"(", "shape": ")" + shapes[i % 3] + R"(")";
        // Parents follow the layout of a binary heap: parts 1 and 2 hang from part 0, and part 29
        // from part 14. A parent's number is lower than its child's, so it stands earlier in the
        // text.
        if (i) text += R"(, "parent": "Part )" + std::to_string((i - 1) / 2) + R"(")";
        text += R"(, "position": [0.1, 0.2, 0.05], "rotation": [0, 15, 0], "size": [0.2, 0.3, 0.2]})";
    }
    return text + "]}";
}

struct GroomBenchFolder {
    fs::path root;
    // The mask and the build are made before the constructor body, which writes them to disk. They
    // also stay in memory for the decoding references.
    std::vector<uint8_t> mask = groomBenchMask();
    std::string build = groomBenchBuild();
    GroomBenchFolder() {
        root = bench::makeScratchFolder("quarn-groombench");
        writeGroomBenchFile(root / "Assets/Masks/Fur.png", std::string(mask.begin(), mask.end()));
        writeGroomBenchFile(root / "Assets/Props/Tree.meshbuild", build);
        // The mask's path is relative to Assets and must match its key in the table that context()
        // builds.
        writeGroomBenchFile(root / "Assets/Creatures/Wolf.groom", R"({"mask": {"texture": "Masks/Fur.png"}})");
    }
    ~GroomBenchFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    ImportContext context(const std::string& assetPath) const {
        return ImportContext(AssetID(1, 2), root / "Assets" / assetPath, assetPath, root / "Artifacts",
                             std::nullopt,
                             AssetPathTable({{"Masks/Fur.png", AssetID(3, 4)}, {"Props/Tree.meshbuild", AssetID(5, 6)}}));
    }
};

// The first call encodes the PNG and writes the files. Both benchmarks make it in their checks,
// ahead of the timed rounds.
const GroomBenchFolder& groomBenchFolder() {
    static const GroomBenchFolder folder;
    return folder;
}

// Warnings are added to the object count, so one comparison with 4 notices a new warning as well
// as a missing object.
std::size_t importBenchGroom() {
    ImportContext context = groomBenchFolder().context("Creatures/Wolf.groom");
    const ImportedAsset asset = GroomImporter{}.importAsset(context, {});
    context.dependencyLog->all();
    return asset.objects.size() + context.warnings.size();
}

// Decodes the PNG held in memory, so this side of the ratio has no file read in it.
std::size_t decodeBenchMask() { return ImageDecoder::decode(groomBenchFolder().mask).pixels().size(); }

void BM_GroomImportBesideMaskDecode(benchmark::State& state) {
    // A wrong count skips the state loop, so no ratio comes from an import that did something
    // else.
    if (importBenchGroom() != 4 || decodeBenchMask() == 0) state.SkipWithError("unexpected import");
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(9), 3, [] { benchmark::DoNotOptimize(importBenchGroom()); },
            [] { benchmark::DoNotOptimize(decodeBenchMask()); });
        bench::ratioCounters(state, timed, "groom_ms", "decode_ms", 2);
    }
}
BENCHMARK(BM_GroomImportBesideMaskDecode)->Iterations(1)->Unit(benchmark::kMillisecond);

std::size_t benchProp() {
    // No terrain file is written at this path; the context serves to resolve the prop's path
    // through its table.
    ImportContext context = groomBenchFolder().context("Worlds/Isle.terrain");
    TerrainScatter scatter;
    scatter.asset = "Props/Tree.meshbuild";
    const auto parts = TerrainImporter::prop(scatter, context);
    context.dependencyLog->all();
    // A missing result counts as 0 parts, which fails the caller's check for 30.
    return parts ? parts->size() : 0;
}

// Parses the text kept in memory: the decoding alone, without a file or a context.
std::size_t decodeBenchBuild() {
    return AssetJSON::decodeFile<MeshBuild>(groomBenchFolder().build).parts.size();
}

void BM_PropOfThirtyPartsBesideDecode(benchmark::State& state) {
    // Both sides must give the 30 parts groomBenchBuild writes, so a change to its loop count has
    // to be made here too.
    if (benchProp() != 30 || decodeBenchBuild() != 30) state.SkipWithError("unexpected prop");
    for (auto _ : state) {
        const bench::AlternatingRounds timed = bench::alternatingRounds(
            bench::briefOr(9), 3, [] { benchmark::DoNotOptimize(benchProp()); },
            [] { benchmark::DoNotOptimize(decodeBenchBuild()); });
        bench::ratioCounters(state, timed, "prop_ms", "decode_ms", 0);
    }
}
BENCHMARK(BM_PropOfThirtyPartsBesideDecode)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
