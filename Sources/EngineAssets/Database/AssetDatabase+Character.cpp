/*
 * Creates, reads and rewrites character builds through the shared authored-asset helpers; reading
 * and rewriting name the character importer.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Characters/CharacterBuild.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"

namespace quarn {

AssetID AssetDatabase::createCharacter(const CharacterBuild& build, std::string_view path) {
    return createAuthored(build, path);
}

// None is an ordinary answer: `animationSkeleton` then falls back to the asset's prefab.
std::optional<CharacterBuild> AssetDatabase::character(const AssetID& id) const {
    return readAuthored<CharacterBuild>(id, BuiltInImporterName::character);
}

std::vector<std::string> AssetDatabase::writeCharacter(const CharacterBuild& build, const AssetID& id) {
    return writeAuthored(build, id, BuiltInImporterName::character);
}

} // namespace quarn
