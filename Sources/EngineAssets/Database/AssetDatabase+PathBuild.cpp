/*
 * Creates, reads and rewrites path builds, and joins a build with the terrain it names.
 * pathSamples is the whole route: it reads the build, looks up its terrain and samples the one
 * against the other.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Paths/PathBuild.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineAssets/Terrain/Terrain.h"
#include "EngineCore/Text/UTF8.h"

namespace quarn {

// Gives an id only if it has a record whose importer is the path build importer, so a key that
// leads to another kind of asset counts as no match.
std::optional<AssetID> AssetDatabase::pathBuildID(std::string_view key) const {
    std::optional<AssetID> id = assetIDForTableValue(utf8::trimmingHorizontalWhiteSpace(key));
    if (!id) return std::nullopt;
    const AssetRecord* r = record(*id);
    if (!r || r->importer != BuiltInImporterName::pathBuild) return std::nullopt;
    return id;
}

AssetID AssetDatabase::createPathBuild(const PathBuild& build, std::string_view path) {
    return createAuthored(build, path);
}

std::optional<PathBuild> AssetDatabase::pathBuild(const AssetID& id) const {
    return readAuthored<PathBuild>(id, BuiltInImporterName::pathBuild, true);
}

std::vector<std::string> AssetDatabase::writePathBuild(const PathBuild& build, const AssetID& id) {
    return writeAuthored(build, id, BuiltInImporterName::pathBuild);
}

std::optional<Terrain> AssetDatabase::pathTerrain(const PathBuild& build) const {
    std::string_view key = utf8::trimmingHorizontalWhiteSpace(build.terrain.asset);
    if (key.empty()) return std::nullopt;
    // An "asset:" text is not a reference here: it names a file like any other.
    key = withoutAssetsFolder(key);
    std::optional<AssetID> id = idForPath(key);
    if (!id) return std::nullopt;
    try {
        // The decoder gets a view into these bytes, so they have to outlive the call.
        PackBytes bytes = fileData(*id);
        return PathBuild::decodeTerrain(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PathSampleList> pathSamples(const AssetDatabase& database, const AssetID& id) {
    std::optional<PathBuild> build = database.pathBuild(id);
    if (!build) return std::nullopt;
    std::optional<Terrain> terrain = database.pathTerrain(*build);
    // A build whose terrain is unnamed, unknown or unreadable is still sampled, with a null
    // terrain; only a missing build gives no samples.
    return PathSampleList{build->samples(terrain ? &*terrain : nullptr), build->wraps()};
}

} // namespace quarn
