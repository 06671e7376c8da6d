#pragma once
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineGraphics/TextureCodec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

/// The importer of image files: one texture object "texture" named after
/// the file, as 8-bit or float pixels, or as a block-compressed chain
/// through the compressed texture cache.
struct TextureImporter {
    struct Settings {
        bool sRGB = true;
        bool mipmaps = true;
        TextureCompression compression = TextureCompression::none;
        TextureCompressionQuality compressionQuality = TextureCompressionQuality::normal;
        bool normalMap = false;

        /// All five keys, the enumerations by name.
        void encode(Encoder& encoder) const;
        /// Every key optional; a wrong type or an unknown name fails.
        static Settings decode(Decoder& decoder);
        bool operator==(const Settings&) const = default;
    };
    /// "compression" and "compressionQuality" by name where present; an
    /// unknown name fails. Other importers that make textures read the same.
    static void decodeCompression(KeyedDecodingContainer& c, TextureCompression& compression,
                                  TextureCompressionQuality& quality);

    std::string name() const { return "texture"; }
    std::vector<std::string> fileExtensions() const { return {"png", "jpg", "jpeg", "tga", "hdr"}; }
    int64_t version() const { return 1; }
    Settings defaultSettings() const { return {}; }
    /// Reads, decodes (float for HDR content) and, with a format, compresses
    /// through the cache file named by the format in the cache folder.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
};

} // namespace quarn
