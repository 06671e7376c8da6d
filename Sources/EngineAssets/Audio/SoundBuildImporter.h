#pragma once
#include "EngineAssets/Import/AssetImporter.h"

#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The importer of ".sfx" sound builds: the build's problems become
/// warnings; no objects, since the build is rendered from its file.
struct SoundBuildImporter {
    using Settings = NoImportSettings;
    static constexpr std::string_view importerName = "sfx";

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"sfx"}; }
    int64_t version() const { return 1; }

    /// AssetError::unreadable "not a sound build: <error>" when the source
    /// cannot be read or decoded.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
};

} // namespace quarn
