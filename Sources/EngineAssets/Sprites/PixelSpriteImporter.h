#pragma once
#include "EngineAssets/Import/AssetImporter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The importer of ".sprite" documents: one texture "texture", named after
/// the file, holding the sheet of every frame with a one-pixel border
/// (sRGB, no mipmaps); the document's problems as warnings. The frame
/// rectangles and clips are not stored: whoever needs them builds the same
/// sheet from the document.
struct PixelSpriteImporter {
    using Settings = NoImportSettings;
    /// The importer name a sprite's record carries.
    static constexpr std::string_view importerName = "sprite";
    /// The sheet's border, so that filtering never reaches a neighbour.
    static constexpr int64_t sheetExtrusion = 1;

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"sprite"}; }
    int64_t version() const { return 1; }

    /// AssetError::unreadable "not a pixel sprite: <error>" when the file
    /// can't be read or decoded.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the source's bytes.
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);
};

} // namespace quarn
