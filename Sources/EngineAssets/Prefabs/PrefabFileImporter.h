#pragma once
#include "EngineAssets/Import/AssetImporter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

/// The importer of ".prefab" files: a variant file becomes a prefab holding
/// the variant; a scene file, checked by its header alone (tag, version, at
/// least one entity), becomes a prefab holding the file's bytes unchanged.
struct PrefabFileImporter {
    using Settings = NoImportSettings;
    std::string name() const { return "prefab"; }
    std::vector<std::string> fileExtensions() const { return {"prefab"}; }
    int64_t version() const { return 1; }
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
};

} // namespace quarn
