// Any bytes as a grid map's piece cache pack, read for its one piece: a miss
// or an asset of the kept kinds, never a crash; an asset read from it
// written again reads back the same, compared as stored bytes since a NaN
// equals nothing.
#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/GridMaps/GridMapPieceCache.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace quarn;

namespace {

struct FuzzPieceProject {
    test::TemporaryFolder folder;
    std::filesystem::path cache = folder.path() / "Game/Library/Artifacts/map/cache";
    AnyAssetImporter gltf = *AssetImporterRegistry::builtIn().importerForExtension("gltf");

    FuzzPieceProject() { std::filesystem::create_directories(cache / "pieces"); }
    GridMapPieceCache make() const {
        ImportContext context;
        context.cacheDirectory = cache;
        return GridMapPieceCache::make(context, folder.path() / "Game/Assets").value();
    }
};

bool onlyKeptKinds(const ImportedAsset& asset) {
    return std::all_of(asset.objects.begin(), asset.objects.end(), [](const ImportedObject& o) {
        return std::find(GridMapPieceCache::keptKinds.begin(), GridMapPieceCache::keptKinds.end(), o.kind()) !=
               GridMapPieceCache::keptKinds.end();
    });
}

bool sameBytes(const ImportedAsset& a, const ImportedAsset& b) {
    const AssetArtifacts::Encoded x = AssetArtifacts::encode(a), y = AssetArtifacts::encode(b);
    return x.files == y.files && AssetJSON::encode(x.manifest) == AssetJSON::encode(y.manifest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzPieceProject project;
    const std::filesystem::path pack = project.cache / "pieces" / std::string(GridMapPieceCache::packName);
    test::writeText(pack, std::string(reinterpret_cast<const char*>(data), size));
    const AssetID id(0, 0xa1);
    std::optional<ImportedAsset> asset;
    std::optional<GridMapPieceCache::Key> key;
    {
        GridMapPieceCache cache = project.make();
        DependencyLog log;
        // The seed's key names a source that is missing, as recorded.
        asset = cache.read(id, "Pieces/piece.gltf", project.gltf, "{}", log);
        key = cache.storedKey(id);
        if (asset && (!key || !onlyKeptKinds(*asset) || cache.hits() != 1)) std::abort();
        if (asset) cache.write(*asset, id, project.gltf, "{}", key->source, key->dependencies);
    }
    if (asset) {
        GridMapPieceCache again = project.make();
        DependencyLog log;
        const std::optional<ImportedAsset> back = again.read(id, "Pieces/piece.gltf", project.gltf, "{}", log);
        if (!back || !sameBytes(*back, *asset)) std::abort();
    }
    std::error_code ignored;
    std::filesystem::remove(pack, ignored);
    return 0;
}
