/*
 * Turns the bytes of a sprite file into an asset with one texture, the sheet of its composited
 * frames. Failures to read or parse become an `AssetError` and end the import, while problems
 * found in a parsed document are only passed on as warnings.
 */
#include "EngineAssets/Sprites/PixelSpriteImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineCore/Files/PathStrings.h"

namespace quarn {

namespace {

AssetError notASprite(const std::exception& error) {
    return AssetError::unreadable(std::string("not a pixel sprite: ") + error.what());
}

} // namespace

ImportedAsset PixelSpriteImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = context.data();
    } catch (const std::exception& error) {
        throw notASprite(error);
    }
    // The view borrows `bytes`, which stays alive until the call returns.
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset PixelSpriteImporter::importBytes(std::string_view bytes, ImportContext& context) {
    PixelSprite sprite;
    // Only parsing is wrapped here; errors from the later steps leave unchanged.
    try {
        sprite = PixelSprite::fromFileData(bytes);
    } catch (const std::exception& error) {
        throw notASprite(error);
    }
    for (std::string& problem : sprite.problems()) context.warn(std::move(problem));
    ImportedAsset asset;
    // Named after the file: "art/hero.sprite" gives "hero".
    asset.add("texture", pathDeletingExtension(pathLastComponent(context.assetPath)),
              AssetObject::texture(TextureAsset(sprite.sheet(sheetExtrusion).image, true, false)));
    return asset;
}

} // namespace quarn
