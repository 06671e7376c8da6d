/*
 * Reads a source file as JSON into a procedural texture description and renders it into one or two
 * texture assets. The decoded description lives only for the length of an import: it draws the
 * colour texture first, then the normal map if its strength asks for one. Settings affect only how
 * the results are tagged and mipmapped, not what is drawn.
 */
#include "EngineMeshBuild/Textures/ProceduralTextureImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Materials/TextureAsset.h"
#include "EngineMeshBuild/Textures/ProceduralTexture.h"
#include "EngineScene/JSON/AssetJSON.h"

namespace quarn {

void ProceduralTextureImporter::Settings::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(sRGB, "sRGB");
    c.encode(mipmaps, "mipmaps");
}

ProceduralTextureImporter::Settings ProceduralTextureImporter::Settings::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Settings s;
    // A missing key keeps the default already in s, so settings saved without it still load.
    s.sRGB = c.decodeIfPresent<bool>("sRGB").value_or(s.sRGB);
    s.mipmaps = c.decodeIfPresent<bool>("mipmaps").value_or(s.mipmaps);
    return s;
}

namespace {

// The last path component without its extension.
std::string proctexObjectName(std::string_view assetPath) {
    if (const std::size_t slash = assetPath.rfind('/'); slash != std::string_view::npos)
        assetPath.remove_prefix(slash + 1);
    // A dot in first place is kept, so ".proctex" stays whole, while "art/wall.v2.proctex" becomes
    // "wall.v2".
    if (const std::size_t dot = assetPath.rfind('.'); dot != std::string_view::npos && dot > 0)
        assetPath = assetPath.substr(0, dot);
    return std::string(assetPath);
}

} // namespace

ImportedAsset ProceduralTextureImporter::importAsset(ImportContext& context, const Settings& settings) const {
    ProceduralTexture texture;
    try {
        // Held in a named variable because the string view below points into it.
        const std::vector<uint8_t> bytes = context.data();
        texture = AssetJSON::decodeFile<ProceduralTexture>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a procedural texture: ") + error.what());
    }
    ImportedAsset asset;
    asset.add("texture", proctexObjectName(context.assetPath),
              AssetObject::texture(TextureAsset(texture.render(), settings.sRGB, settings.mipmaps)));
    // A NaN strength fails this test too and adds no normal map.
    if (texture.normalStrength > 0)
        asset.add("normal", "normal",
                  AssetObject::texture(TextureAsset(texture.renderNormalMap(), false, settings.mipmaps)));
    return asset;
}

} // namespace quarn
