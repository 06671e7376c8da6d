#pragma once
#include "EngineAssets/BehaviorTree/BehaviorTree.h"
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/Files/AssetReference.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Behaviour trees kept as ".behavior" files under Assets/. The importer only
// checks them; the runtime reads the file (or a pack's copy of it) through
// the functions below, so nothing of a tree goes into the Library.

namespace quarn {

class AssetDatabase;

/// The importer of ".behavior" files: validation issues as warnings, no objects.
struct BehaviorTreeImporter {
    using Settings = NoImportSettings;
    /// The importer name a tree's record carries.
    static constexpr std::string_view importerName = "behavior";

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"behavior"}; }
    int64_t version() const { return 1; }

    /// AssetError::unreadable "not a behavior tree: <error>" when the file
    /// can't be read or decoded, with the context's warnings unchanged.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    /// What `importAsset` does with the source's bytes.
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);
};

// MARK: Behaviour-tree assets
//
// Keys reach files only through the database's records; readers answer none
// on every failure, silently. Main thread only.

/// Whether the asset's record names the "behavior" importer.
bool isBehaviorTree(const AssetDatabase& database, const AssetID& id);
/// The tree asset a key names: an "asset:" reference (its sub-asset plays no
/// part) or a path with at most one leading "Assets/" dropped, looked up
/// exactly. None for any other asset.
std::optional<AssetID> behaviorTreeID(const AssetDatabase& database, std::string_view key);
/// The key's load revision, after making sure the asset is loaded; 0 with a
/// pack mounted or for an asset never loaded.
std::optional<int64_t> behaviorTreeRevision(AssetDatabase& database, std::string_view key);
/// The tree in a "behavior" asset's file (the pack's bytes when one is mounted).
std::optional<BehaviorTree> behaviorTreeContents(const AssetDatabase& database, const AssetID& id);

struct BehaviorTreeWithRevision {
    BehaviorTree tree;
    int64_t revision = 0;
};
/// The tree a key names with its revision.
std::optional<BehaviorTreeWithRevision> behaviorTree(AssetDatabase& database, std::string_view key);
/// Every tree asset, by path ascending, without a sub-asset.
std::vector<AssetReference> behaviorTreeReferences(const AssetDatabase& database);

/// Writes a new tree file at the path and rescans: the new asset's id.
/// Throws AssetFileError::invalidPath or exists (nothing written),
/// AssetError::noSuchAsset with the normalised path when the path's
/// extension belongs to another importer (nothing written) or the rescan
/// made no tree of it; file and encoding errors pass through.
AssetID createBehaviorTree(AssetDatabase& database, const BehaviorTree& tree, std::string_view path);
/// Writes the tree over a "behavior" asset's file and rescans: that asset's
/// warnings, then "import failed: <message>" for its failures. Throws
/// AssetError::noSuchAsset with the id's digits, before writing, when there
/// is no record or it names another importer.
std::vector<std::string> writeBehaviorTree(AssetDatabase& database, const BehaviorTree& tree, const AssetID& id);

} // namespace quarn
