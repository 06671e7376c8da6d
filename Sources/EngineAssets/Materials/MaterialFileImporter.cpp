#include "EngineAssets/Materials/MaterialFileImporter.h"

#include "EngineAssets/Materials/MaterialGraphCompiler.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/AssetJSON.h"

namespace quarn {

namespace {

// The file name of the asset path without its folder and extension.
std::string materialObjectName(const std::string& assetPath) {
    std::size_t slash = assetPath.find_last_of('/');
    std::string name = slash == std::string::npos ? assetPath : assetPath.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

void MaterialFileImporter::compileGraph(MaterialAsset& material, ImportContext& context) {
    if (!material.graph) return;
    for (MaterialGraphNode& node : material.graph->nodes) {
        auto entry = node.fields.find("texture");
        if (entry == node.fields.end()) continue;
        const std::string* text = entry->second.asString();
        if (!text || text->empty()) continue;
        std::string_view trimmed = utf8::trimmingHorizontalWhiteSpace(*text);
        if (std::optional<AssetReference> reference = AssetReference::parse(trimmed)) {
            entry->second = JSONValue(reference->description());
            continue;
        }
        std::string_view path = trimmed;
        if (path.starts_with("Assets/")) path.remove_prefix(7);
        if (std::optional<AssetID> asset = context.assetsByPath.find(path))
            entry->second = JSONValue(AssetReference(*asset).description());
    }
    MaterialGraphCompilation compilation = MaterialGraphCompiler::compile(*material.graph);
    for (std::string& warning : compilation.warnings) context.warn(std::move(warning));
    std::vector<AssetReference> textures;
    if (compilation.program) textures = compilation.program->textures;
    auto slot = [&](std::size_t i) {
        return i < textures.size() ? std::optional<AssetReference>(textures[i]) : std::nullopt;
    };
    material.shading = ShadingModel::pbr;
    material.texture = slot(0);
    material.metallicRoughnessTexture = slot(1);
    material.normalTexture = slot(2);
    material.occlusionTexture = slot(3);
    material.emissiveTexture = slot(4);
}

ImportedAsset MaterialFileImporter::importAsset(ImportContext& context, const Settings&) const {
    const std::vector<uint8_t> bytes = context.data();
    MaterialAsset material =
        AssetJSON::decodeFile<MaterialAsset>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (material.graph) compileGraph(material, context);
    ImportedAsset asset;
    asset.add("material", materialObjectName(context.assetPath), AssetObject::material(std::move(material)));
    return asset;
}

} // namespace quarn
