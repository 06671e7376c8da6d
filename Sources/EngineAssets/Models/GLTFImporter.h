#pragma once
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineGraphics/TextureCodec.h"
#include "EngineScene/Files/AssetReference.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quarn {

/// The importer of glTF 2.0 models (JSON with resources beside it or
/// embedded, and GLB): texture, material and mesh objects under stable
/// sub-asset ids, one prefab reproducing the scene (the main object) with
/// skins on prefab node numbers, and one animation per clip. Every file the
/// reader opens goes through the context's confined dependency read.
struct GLTFImporter {
    struct Settings {
        bool smoothNormals = false;
        /// Material sub-asset id to the material used in its place.
        std::map<std::string, AssetReference> materialRemap;
        TextureCompression compression = TextureCompression::none;
        TextureCompressionQuality compressionQuality = TextureCompressionQuality::normal;
        /// Animation sub-asset id to extra events of that clip.
        std::map<std::string, std::vector<AnimationEvent>> clipEvents;

        /// "smoothNormals", "compression" and "compressionQuality" always;
        /// the two maps only when not empty.
        void encode(Encoder& encoder) const;
        /// Every key optional; a wrong type, an unknown name or a bad
        /// reference fails.
        static Settings decode(Decoder& decoder);
        bool operator==(const Settings&) const = default;
    };

    std::string name() const { return "gltf"; }
    std::vector<std::string> fileExtensions() const { return {"gltf", "glb"}; }
    int64_t version() const { return 5; }
    Settings defaultSettings() const { return {}; }
    /// Reader failures pass through as GLTFError; a model without roots
    /// fails with AssetError::unreadable "the scene has no nodes". Textures
    /// that cannot be decoded or compressed and animation channels outside
    /// the scene become warnings, after the reader's own.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
};

} // namespace quarn
