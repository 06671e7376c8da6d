/*
 * Checks behaviour-tree files at import and gives the rest of the engine its way to find, read,
 * list and write them. An import decodes the bytes and turns validation issues into warnings, then
 * returns an empty asset, so the tree itself is read from the authored file on request. Lookups go
 * from a key to an asset id, then to a load revision and the decoded contents. The database holds
 * all the state; the importer name on a record decides whether an asset counts as a tree.
 */
#include "EngineAssets/BehaviorTree/BehaviorTreeImporter.h"

#include "EngineAssets/BehaviorTree/BehaviorTree+Validation.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineCore/Threads/MainThread.h"

#include <algorithm>

namespace quarn {

ImportedAsset BehaviorTreeImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = context.data();
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a behavior tree: ") + error.what());
    }
    // The view borrows from the local vector, so it is valid only during this call.
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset BehaviorTreeImporter::importBytes(std::string_view bytes, ImportContext& context) {
    BehaviorTree tree;
    try {
        tree = BehaviorTree::fromFileData(bytes);
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a behavior tree: ") + error.what());
    }
    // Runs only once decoding has succeeded. A tree with issues still imports, each issue becoming
    // one warning.
    for (const BehaviorTreeIssue& issue : tree.validate()) context.warn(issue.description());
    return ImportedAsset();
}

// MARK: Behaviour-tree assets

bool isBehaviorTree(const AssetDatabase& database, const AssetID& id) {
    const AssetRecord* record = database.record(id);
    return record && record->importer == BehaviorTreeImporter::importerName;
}

std::optional<AssetID> behaviorTreeID(const AssetDatabase& database, std::string_view key) {
    assertMainThread("behaviorTreeID");
    if (key.empty()) return std::nullopt;
    // A key with the scheme is settled here: when it doesn't parse or names another kind of asset,
    // it is not tried again as a path.
    if (key.starts_with(AssetReference::scheme)) {
        std::optional<AssetReference> reference = AssetReference::parse(key);
        if (!reference || !isBehaviorTree(database, reference->asset)) return std::nullopt;
        return reference->asset;
    }
    constexpr std::string_view assetsPrefix = "Assets/";
    // One prefix goes at most: "Assets/Assets/a.behavior" is looked up as "Assets/a.behavior".
    if (key.starts_with(assetsPrefix)) key.remove_prefix(assetsPrefix.size());
    std::optional<AssetID> id = database.idForPath(key);
    if (!id || !isBehaviorTree(database, *id)) return std::nullopt;
    return id;
}

namespace {

// The load revision once the asset is loaded; loading failures leave the
// revision the database already had.
int64_t behaviorTreeLoadRevision(AssetDatabase& database, const AssetID& id) {
    if (database.isMounted()) return 0;
    try {
        (void)database.asset(id);
    } catch (const std::exception&) {
    }
    // Read after the load attempt, whether or not it threw, so a broken file still answers a
    // number.
    return database.revision(id);
}

} // namespace

std::optional<int64_t> behaviorTreeRevision(AssetDatabase& database, std::string_view key) {
    std::optional<AssetID> id = behaviorTreeID(database, key);
    if (!id) return std::nullopt;
    return behaviorTreeLoadRevision(database, *id);
}

std::optional<BehaviorTree> behaviorTreeContents(const AssetDatabase& database, const AssetID& id) {
    assertMainThread("behaviorTreeContents");
    return database.readAuthored<BehaviorTree>(id, BehaviorTreeImporter::importerName, true);
}

std::optional<BehaviorTreeWithRevision> behaviorTree(AssetDatabase& database, std::string_view key) {
    std::optional<AssetID> id = behaviorTreeID(database, key);
    if (!id) return std::nullopt;
    // Taken before the contents, so a change between the two steps can't pair an old tree with a
    // newer number.
    const int64_t revision = behaviorTreeLoadRevision(database, *id);
    std::optional<BehaviorTree> tree = behaviorTreeContents(database, *id);
    if (!tree) return std::nullopt;
    return BehaviorTreeWithRevision{std::move(*tree), revision};
}

std::vector<AssetReference> behaviorTreeReferences(const AssetDatabase& database) {
    assertMainThread("behaviorTreeReferences");
    std::vector<std::pair<std::string, AssetID>> found;
    for (const auto& [id, record] : database.records())
        if (record.importer == BehaviorTreeImporter::importerName) found.emplace_back(record.path, id);
    // Pairs compare by path first, then by id, which makes the order independent of how the
    // records are stored.
    std::sort(found.begin(), found.end());
    std::vector<AssetReference> references;
    references.reserve(found.size());
    for (const auto& [path, id] : found) references.emplace_back(id);
    return references;
}

AssetID createBehaviorTree(AssetDatabase& database, const BehaviorTree& tree, std::string_view path) {
    return database.createAuthored(tree, path, BehaviorTreeImporter::importerName);
}

std::vector<std::string> writeBehaviorTree(AssetDatabase& database, const BehaviorTree& tree, const AssetID& id) {
    return database.writeAuthored(tree, id, BehaviorTreeImporter::importerName);
}

} // namespace quarn
