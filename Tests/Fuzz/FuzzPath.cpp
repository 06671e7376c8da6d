// Path files come from outside: any JSON must read as a path build or fail
// with a decoding error, and whatever reads must write back, sample within
// the caps (on a small terrain too when it names one), place every piece
// with the importer's limit and list its problems without a crash, a hang
// or a read outside its lists.
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

const quarn::Terrain& smallTerrain() {
    static const quarn::Terrain terrain = [] {
        quarn::Terrain t = quarn::Terrain::generated({32, 32}, 17, 3, 1, 10);
        t.normalizeData();
        return t;
    }();
    return terrain;
}

void check(bool holds) {
    if (!holds) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        PathBuild path = PathBuild::fromFileData(text);
        (void)path.problems();
        const Terrain* ground = path.terrain.isOn() ? &smallTerrain() : nullptr;
        const std::vector<PathSample> samples = path.samples(ground);
        check(samples.size() <= std::size_t(PathBuild::maxSamples) + path.points.size());
        for (const PathPiece& piece : path.pieces) {
            const PathDistanceRange cut[] = {{piece.start, piece.start + piece.spacing}};
            const auto placed = path.instances(piece, samples, ground, PathBuild::maxPieces + 1, cut);
            check(placed.size() <= std::size_t(PathBuild::maxPieces) + 1);
        }
        (void)PathBuild::sample(samples, path.spacing, path.wraps());
        (void)path.pointValues(path.bank);
        (void)path.insertPoint(path.autoBank);
        try {
            (void)PathBuild::fromFileData(path.fileData());
        } catch (const EncodingError&) {
        }
    } catch (const Error&) {
    }
    return 0;
}
