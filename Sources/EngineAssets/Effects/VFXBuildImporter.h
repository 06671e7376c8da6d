#pragma once
#include "EngineAssets/Effects/VFXBuild.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineCore/Images/Image.h"
#include "EngineScene/Files/AssetReference.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct PixelSprite;
struct SubAssetNamer;

/// The importer of ".vfx" effect descriptions: a prefab of a root named
/// after the file with one child per emitter carrying its placement and its
/// `ParticleEmitter`, links turned into spawn indices, and one flipbook
/// texture per emitter whose texture is a ".sprite". The checks' problems
/// and every texture that cannot be resolved become warnings; only an
/// unreadable file fails.
struct VFXBuildImporter {
    using Settings = NoImportSettings;
    static constexpr std::string_view importerName = "vfx";
    /// Frames of a sprite that reach a flipbook.
    static constexpr int64_t maxFlipbookFrames = 4096;
    static constexpr int64_t maxFlipbookColumns = 64;
    /// A sprite read from a file larger than these gets no sheet.
    static constexpr int64_t maxSpriteSide = 16384;
    static constexpr int64_t maxSheetBytes = int64_t(256) << 20;

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"vfx"}; }
    int64_t version() const { return 2; }

    /// AssetError::unreadable "not a vfx file: <error>" when the source
    /// cannot be read or decoded.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the bytes of the context's asset.
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);

    /// The texture `emitter` (at `index` in its effect) uses, or none; a
    /// ".sprite" texture adds its sheet to `asset` and sets the flipbook of
    /// `converted`. Names resolve through the context's table only.
    static std::optional<AssetReference> texture(const VFXEmitter& emitter, int64_t index,
                                                 ParticleEmitter& converted, ImportedAsset& asset,
                                                 SubAssetNamer& namer, ImportContext& context);

    /// A sprite's frames `first` … `last` laid out left to right, top to
    /// bottom, in a grid of ceil(√n) columns (1 … 64): 8-bit RGBA, empty
    /// cells transparent. None past the side and size limits.
    struct Flipbook {
        Image sheet;
        int64_t columns = 1;
        int64_t rows = 1;
        int64_t frames = 0;
    };
    static std::optional<Flipbook> flipbook(const PixelSprite& sprite, int64_t first, int64_t last);
};

} // namespace quarn
