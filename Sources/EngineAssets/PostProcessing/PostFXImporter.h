#pragma once
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/PostProcessing/PostFX.h"
#include "EngineScene/Files/AssetID.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class AssetDatabase;

/// The importer of ".postfx" profiles: the settings checked (problems become
/// warnings), a LUT path turned into its asset's reference, and the whole
/// wrapped in a one-node prefab whose root carries them.
struct PostFXImporter {
    using Settings = NoImportSettings;
    static constexpr std::string_view importerName = "postfx";

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"postfx"}; }
    int64_t version() const { return 2; }

    /// AssetError::unreadable "not a post-fx profile: <error>" when the
    /// source cannot be read or decoded.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the bytes of the context's asset.
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);
};

// The profile operations on a database. Main thread only.

/// Writes a new ".postfx" asset and rescans: the new asset's id. Throws
/// AssetFileError::invalidPath or exists (nothing written), and
/// AssetError::noSuchAsset with the path for another extension (nothing
/// written) or when the rescan made no profile of the file.
AssetID createPostFX(AssetDatabase& database, const PostProcessSettings& settings, std::string_view path);
/// The settings in the file of a "postfx" asset, as written (a LUT path
/// stays a path); none on every failure.
std::optional<PostProcessSettings> postFX(const AssetDatabase& database, const AssetID& id);
/// Writes the settings over a "postfx" asset's file and rescans: that
/// asset's warnings, then "import failed: <message>" for its failures.
/// Throws AssetError::noSuchAsset with the id's digits, before writing, when
/// there is no record or its importer is another.
std::vector<std::string> writePostFX(AssetDatabase& database, const PostProcessSettings& settings, const AssetID& id);

} // namespace quarn
