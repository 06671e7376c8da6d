#pragma once
#include "EngineAssets/AnimationGraph/AnimationGraph.h"
#include "EngineAssets/Import/AssetImporter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The importer of ".animgraph" files: the decoded graph as the asset's one
/// main object ("animgraph/<name>"), its problems as the import's warnings.
/// A graph with problems is never refused.
struct AnimationGraphImporter {
    using Settings = NoImportSettings;
    static constexpr std::string_view importerName = "animgraph";

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"animgraph"}; }
    int64_t version() const { return 1; }

    /// AssetError::unreadable "not an animgraph file: <error>" when the file
    /// can't be read or decoded, with the context's warnings unchanged.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the source's bytes.
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);
};

} // namespace quarn
