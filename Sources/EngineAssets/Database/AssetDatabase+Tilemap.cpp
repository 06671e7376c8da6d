/*
 * Creates and rewrites tilemaps, and serves them in two forms. tilemapContents reads the map as
 * stored, while tilemap normalizes it, adds the animations from its tileset sprite's tags and
 * caches the result by revision. tileset builds on that: it joins the prepared map with the
 * imported tileset image to work out the tile layout.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Sprites/PixelSprite.h"
#include "EngineAssets/Sprites/PixelSpriteImporter.h"
#include "EngineAssets/Tilemaps/Tilemap.h"
#include "EngineAssets/Tilemaps/TilemapImporter.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

AssetID AssetDatabase::createTilemap(const Tilemap& map, std::string_view path) {
    return createFile(path, [&] { return map.fileData(); }, std::nullopt);
}

std::vector<std::string> AssetDatabase::writeTilemap(const Tilemap& map, const AssetID& id) {
    return writeFile(id, [&] { return map.fileData(); }, TilemapImporter::importerName);
}

std::optional<Tilemap> AssetDatabase::tilemapContents(const AssetID& id) const {
    assertMainThread("AssetDatabase::tilemapContents");
    return readAuthored<Tilemap>(id, TilemapImporter::importerName, true);
}

std::optional<Tilemap> AssetDatabase::tilemap(const AssetID& id) {
    assertMainThread("AssetDatabase::tilemap");
    const AssetRecord* r = record(id);
    if (!r || r->importer != TilemapImporter::importerName) return std::nullopt;
    // Stays 0 with a pack mounted, so a map prepared once is then served from the cache.
    int64_t current = 0;
    if (!pack_) {
        // Loading is what moves the revision on after the source changed.
        (void)asset(id);
        current = revision(id);
    }
    auto cached = tilemaps_.find(id);
    // A map that couldn't be read is cached too, as a null pointer, and is not read again until
    // the revision changes.
    if (cached == tilemaps_.end() || cached->second.revision != current) {
        std::shared_ptr<const Tilemap> ready;
        if (std::optional<Tilemap> map = tilemapContents(id)) {
            map->normalize();
            if (std::optional<PixelSprite> sprite = tilesetSprite(*map))
                map = map->addingAnimations(Tilemap::spriteTagAnimations(*sprite));
            ready = std::make_shared<const Tilemap>(std::move(*map));
        }
        cached = tilemaps_.insert_or_assign(id, TilemapEntry{current, std::move(ready)}).first;
    }
    if (!cached->second.map) return std::nullopt;
    // Returns a copy, so callers may edit their map without changing the cached one.
    return *cached->second.map;
}

std::optional<Tilemap> AssetDatabase::tilemap(std::string_view path) {
    assertMainThread("AssetDatabase::tilemap");
    std::optional<AssetID> id = idForPath(TilemapImporter::normalized(path));
    return id ? tilemap(*id) : std::nullopt;
}

// Empty when the tileset doesn't come from a sprite, or when the sprite's path is unknown or can't
// be read as a sprite.
std::optional<PixelSprite> AssetDatabase::tilesetSprite(const Tilemap& map) const {
    const auto* source = std::get_if<TilesetSource::Sprite>(&map.tileset.source.form);
    if (!source) return std::nullopt;
    std::optional<AssetID> id = idForPath(TilemapImporter::normalized(source->path));
    return id ? pixelSprite(*id) : std::nullopt;
}

std::optional<TilesetBuild> AssetDatabase::tileset(const AssetID& of) {
    assertMainThread("AssetDatabase::tileset");
    std::optional<Tilemap> map = tilemap(of);
    if (!map) return std::nullopt;
    std::shared_ptr<const ImportedAsset> imported = asset(of);
    if (!imported) return std::nullopt;
    const ImportedObject* object = imported->object("texture/tileset");
    const TextureAsset* texture = object ? object->value.texture() : nullptr;
    const Image* image = texture ? std::get_if<Image>(&texture->pixels) : nullptr;
    if (!image) return std::nullopt;
    // Set only for a sprite tileset, to its number of frames. For other sources it stays empty,
    // and the layout gets just the image's width and height.
    std::optional<int64_t> tileCount;
    if (std::optional<PixelSprite> sprite = tilesetSprite(*map)) tileCount = int64_t(sprite->frames.size());
    return TilesetBuild{*image, map->tilesetLayout(image->width(), image->height(), tileCount)};
}

} // namespace quarn
