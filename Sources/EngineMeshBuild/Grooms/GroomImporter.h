#pragma once
// Turns a ".groom" description into its fur material and a preview prefab
// that shows the fur on a mesh build, a referenced mesh or a simple shape.
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Import/ImportContext.h"
#include "EngineAssets/Import/ImportedAsset.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Images/Image.h"
#include "EngineScene/Files/AssetReference.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

struct GroomImporter {
    using Settings = NoImportSettings;

    std::string name() const { return std::string(BuiltInImporterName::groom); }
    std::vector<std::string> fileExtensions() const { return {"groom"}; }
    int64_t version() const { return 1; }

    /// The fur material "material/fur", the preview mesh and material when
    /// the preview is a shape, and the prefab named after the file as the
    /// main object. AssetError::unreadable "not a groom: <error>" when the
    /// source cannot be read or decoded; everything else warns.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;

    /// A mask or flow texture: the texture asset it names and, when its
    /// file reads as an 8-bit image or a procedural texture, the image.
    struct TextureLookup {
        std::optional<AssetReference> reference;
        std::optional<Image> image;
    };
    /// The texture a text names ("asset:" reference or project path), read
    /// as a dependency of the import; none for a blank text. Warnings start
    /// with `label`.
    static std::optional<TextureLookup> texture(std::string_view text, std::string_view label,
                                                ImportContext& context);

    /// The preview shape a name gives (sphere, cube or box, capsule, plane
    /// or ground, in any case; blank is the sphere), or none.
    static std::optional<MeshGeometry> previewGeometry(std::string_view name);
};

} // namespace quarn
