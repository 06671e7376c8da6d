#pragma once
// Turns a ".proctex" description into its rendered colour texture and, when
// the description asks for one, its normal map.
#include "EngineAssets/Import/AssetImporter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

struct ProceduralTextureImporter {
    struct Settings {
        /// Tag the colour texture as sRGB.
        bool sRGB = true;
        /// Generate mipmaps for both textures.
        bool mipmaps = true;

        /// Both keys.
        void encode(Encoder& encoder) const;
        /// Every key optional; a wrong type fails.
        static Settings decode(Decoder& decoder);
        bool operator==(const Settings&) const = default;
    };

    std::string name() const { return "proctex"; }
    std::vector<std::string> fileExtensions() const { return {"proctex"}; }
    int64_t version() const { return 2; }
    Settings defaultSettings() const { return {}; }
    /// "texture" named after the file, then "normal" (never sRGB) when the
    /// normal strength is above 0. AssetError::unreadable "not a procedural
    /// texture: <error>" when the source cannot be read or decoded.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
};

} // namespace quarn
