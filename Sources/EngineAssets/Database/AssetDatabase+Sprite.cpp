/*
 * Creates, reads and rewrites pixel sprites, and works out the sprite sheet for one, by id or by
 * path. The sheet is computed from the sprite's source through pixelSprite, not read from the
 * import.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineAssets/Sprites/PixelSpriteImporter.h"
#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

AssetID AssetDatabase::createPixelSprite(const PixelSprite& sprite, std::string_view path) {
    return createAuthored(sprite, path);
}

std::optional<PixelSprite> AssetDatabase::pixelSprite(const AssetID& id) const {
    assertMainThread("AssetDatabase::pixelSprite");
    return readAuthored<PixelSprite>(id, PixelSpriteImporter::importerName, true);
}

std::vector<std::string> AssetDatabase::writePixelSprite(const PixelSprite& sprite, const AssetID& id) {
    return writeAuthored(sprite, id, PixelSpriteImporter::importerName);
}

std::optional<SpriteSheet> AssetDatabase::spriteSheet(const AssetID& id) {
    assertMainThread("AssetDatabase::spriteSheet");
    if (!pack_) {
        // The imported texture is what the sheet's rectangles point into:
        // an out-of-date import is run first.
        const AssetRecord* r = record(id);
        // Called for its effect only; the returned asset is not used. Ids of other importers are
        // left alone, and pixelSprite is given the same importer name below.
        if (r && r->importer == PixelSpriteImporter::importerName) (void)asset(id);
    }
    std::optional<PixelSprite> sprite = pixelSprite(id);
    if (!sprite) return std::nullopt;
    // The extrusion has to be the importer's own constant: with another value the rectangles would
    // not line up with the imported texture.
    return sprite->sheet(PixelSpriteImporter::sheetExtrusion);
}

std::optional<SpriteSheet> AssetDatabase::spriteSheet(std::string_view path) {
    assertMainThread("AssetDatabase::spriteSheet");
    path = withoutAssetsFolder(path);
    std::optional<AssetID> id = idForPath(path);
    return id ? spriteSheet(*id) : std::nullopt;
}

} // namespace quarn
