/*
 * Creates, reads and replaces procedural textures as authored assets by handing each call to the
 * asset database, which does the work.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineMeshBuild/Textures/ProceduralTexture.h"

namespace quarn::meshbuild {

namespace {
// Reading and writing must name the same importer, so both take it from here; creating passes only
// a path.
constexpr std::string_view proctexImporterName = "proctex";
} // namespace

AssetID createProceduralTexture(AssetDatabase& database, const ProceduralTexture& texture, std::string_view path) {
    return database.createAuthored(texture, path);
}

std::optional<ProceduralTexture> proceduralTexture(const AssetDatabase& database, const AssetID& id) {
    return database.readAuthored<ProceduralTexture>(id, proctexImporterName);
}

void writeProceduralTexture(AssetDatabase& database, const ProceduralTexture& texture, const AssetID& id) {
    // Only a procedural texture's own file is ever replaced by texture text.
    database.writeAuthored(texture, id, proctexImporterName);
}

} // namespace quarn::meshbuild
