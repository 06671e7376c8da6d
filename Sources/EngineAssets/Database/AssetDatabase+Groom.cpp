/*
 * Stores and reads groom assets through the shared authored-asset helpers, and turns text typed or
 * stored as a key into the ID of a groom. The lookup accepts either an asset reference or a path,
 * and checks the record's importer in both cases.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Meshes/GroomBuild.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"

namespace quarn {

AssetID AssetDatabase::createGroom(const GroomBuild& groom, std::string_view path) {
    return createAuthored(groom, path);
}

std::optional<GroomBuild> AssetDatabase::groom(const AssetID& id) const {
    return readAuthored<GroomBuild>(id, BuiltInImporterName::groom);
}

std::vector<std::string> AssetDatabase::writeGroom(const GroomBuild& groom, const AssetID& id) {
    return writeAuthored(groom, id, BuiltInImporterName::groom);
}

std::optional<AssetID> AssetDatabase::groomID(std::string_view key) const {
    auto isGroom = [&](const AssetID& id) {
        const AssetRecord* r = record(id);
        return r && r->importer == BuiltInImporterName::groom;
    };
    std::string_view text = utf8::trimmingHorizontalWhiteSpace(key);
    if (text.starts_with(AssetReference::scheme)) {
        // Text that only looks like a reference goes on as a path.
        if (std::optional<AssetReference> reference = AssetReference::parse(text)) {
            // A reference that parses settles the answer: if its asset is unknown or not a groom,
            // the result is empty, with no second try as a path.
            if (!isGroom(reference->asset)) return std::nullopt;
            return reference->asset;
        }
    }
    text = withoutAssetsFolder(text);
    std::optional<AssetID> id = idForPath(text);
    if (!id || !isGroom(*id)) return std::nullopt;
    return id;
}

} // namespace quarn
