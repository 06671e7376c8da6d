#pragma once
#include "EngineAssets/Import/AssetImporter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The importer of ".tilemap" documents: the tile set as the texture
/// "texture/tileset" (sRGB, no mipmaps), one material per visible layer,
/// chunk meshes and one mesh per animated tile and frame, and a prefab (the
/// main object) with a node per visible layer, the merged collision shapes
/// and the map's objects. Problems with the tile set and the map are
/// warnings; only an unreadable document fails.
struct TilemapImporter {
    using Settings = NoImportSettings;
    static constexpr std::string_view importerName = "tilemap";
    /// How far each edge of a tile's texture coordinates moves inward, in
    /// pixels, so a neighbour's texel never bleeds in.
    static constexpr float uvInset = 0.01f;

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"tilemap"}; }
    int64_t version() const { return 1; }

    /// AssetError::unreadable "not a tilemap: <error>" when the file can't
    /// be read or decoded.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;

    /// A path as written in a map, made relative to Assets: spaces and tabs
    /// trimmed at both ends, then one leading "Assets/" removed.
    static std::string normalized(std::string_view path);
};

} // namespace quarn
