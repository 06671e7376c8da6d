#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Materials/MaterialAsset.h"
#include "EngineAssets/Materials/MaterialFileImporter.h"
#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"

namespace quarn {

namespace {

// The file text of a material; a parameter that is not finite is refused
// before anything is written, so no such value reaches a file.
std::string materialFileText(const MaterialAsset& material) {
    if (std::optional<std::string> key = MaterialFileImporter::nonFiniteParameter(material))
        throw EncodingError({}, "Material parameter '" + *key + "' is not finite");
    return AssetJSON::encode(material);
}

} // namespace

AssetID AssetDatabase::createMaterial(const MaterialAsset& material, std::string_view path) {
    return createFile(path, [&] { return materialFileText(material); }, MaterialFileImporter().name());
}

std::optional<MaterialAsset> AssetDatabase::materialFile(const AssetID& id) const {
    // A file with a number that is not finite reads as none, as its import fails.
    std::optional<MaterialAsset> material = readAuthored<MaterialAsset>(id, MaterialFileImporter().name());
    if (material && MaterialFileImporter::nonFiniteParameter(*material)) return std::nullopt;
    return material;
}

std::vector<std::string> AssetDatabase::writeMaterialFile(const MaterialAsset& material, const AssetID& id) {
    return writeFile(id, [&] { return materialFileText(material); }, MaterialFileImporter().name());
}

void AssetDatabase::writeMaterial(const MaterialAsset& material, const AssetID& id) { writeMaterialFile(material, id); }

std::vector<uint8_t> AssetDatabase::materialFileData(const MaterialAsset& material) {
    std::string text = materialFileText(material);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<std::string> AssetDatabase::materialGraphWarnings(const MaterialAsset& material) const {
    if (!material.graph) return {};
    // A reference text is taken as it is, sub-asset and all, without a
    // lookup; anything else names an asset by its path.
    auto resolve = [this](const std::string& key) -> std::optional<AssetReference> {
        std::string_view text = utf8::trimmingHorizontalWhiteSpace(key);
        if (text.starts_with(AssetReference::scheme))
            if (std::optional<AssetReference> reference = AssetReference::parse(text)) return reference;
        text = withoutAssetsFolder(text);
        std::optional<AssetID> id = idForPath(text);
        if (!id) return std::nullopt;
        return AssetReference(*id);
    };
    return MaterialGraphCompiler::compile(*material.graph, resolve).warnings;
}

} // namespace quarn
