/*
 * Serves assets from a mounted pack instead of a project folder. The constructor takes the
 * project's root and settings from the pack, and mount turns the manifest's entries into records
 * and the path table. Objects are loaded on demand and kept in loaded_: loadFromPack throws on
 * failure, while packAsset wraps it and answers null.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <cstdio>
#include <unordered_set>

namespace quarn {

// The pack must not be null, since its url and manifest are read straight away. The project root
// becomes the folder that holds the pack.
AssetDatabase::AssetDatabase(std::shared_ptr<const AssetPack> pack)
    : pack_(std::move(pack)), loadQueue_(AssetLoadQueue::make(JobSystem::shared())) {
    assertMainThread("AssetDatabase");
    project_.root = standardizedPath(pack_->url()).parent_path();
    project_.settings = ProjectSettings(pack_->manifest().name);
    project_.settings.engineVersion = std::string(EngineVersion::current);
    mount();
}

void AssetDatabase::mount() {
    const std::vector<AssetPackManifest::Asset>& assets = pack_->manifest().assets;
    records_.reserve(assets.size());
    AssetPathTable::Map ids;
    ids.reserve(assets.size());
    std::unordered_set<AssetID> reported;
    for (const AssetPackManifest::Asset& entry : assets) {
        // The reader serves the first entry of a repeated id; the record
        // must describe the same bytes.
        if (records_.contains(entry.id)) {
            if (reported.insert(entry.id).second)
                printLine("AssetDatabase: " + pack_->name() + ": asset " + entry.id.description() +
                          " is listed more than once; the first entry is used");
            continue;
        }
        AssetRecord r;
        r.id = entry.id;
        r.path = entry.path;
        r.importer = entry.importer;
        r.objects = entry.objectInfos();
        r.sidecar = AssetSidecar(entry.id, entry.importer);
        r.sourceHash = entry.data ? entry.data->hash : std::string();
        r.size = int64_t(entry.byteCount());
        // Two ids may share a path: both get records, but the path leads to the id listed first.
        ids.try_emplace(r.path, r.id);
        records_.emplace(entry.id, std::move(r));
    }
    idsByPath_ = AssetPathTable(std::move(ids));
    ++recordsRevision_;
}

std::shared_ptr<const ImportedAsset> AssetDatabase::loadFromPack(const AssetID& id) {
    assertMainThread("AssetDatabase::loadFromPack");
    if (!pack_) throw AssetError::noSuchAsset(id.description() + ": no pack is mounted");
    if (auto found = loaded_.find(id); found != loaded_.end()) return found->second;
    auto imported = std::make_shared<const ImportedAsset>(pack_->asset(id));
    loaded_.emplace(id, imported);
    // Reached on the first load only; answers from loaded_ leave the revision alone.
    stampRevision(id);
    return imported;
}

std::shared_ptr<const ImportedAsset> AssetDatabase::packAsset(const AssetID& id) {
    try {
        return loadFromPack(id);
    } catch (const AssetPackError& error) {
        // An asset without objects is an ordinary answer, so nothing is printed. Other failures
        // are printed once for each id, but the load itself is tried again on the next call.
        if (error.kind == AssetPackError::Kind::noObjects) return nullptr;
        if (packLoadFailures_.insert(id).second) printLine(std::string("AssetDatabase: ") + error.what());
    } catch (const std::exception& error) {
        if (packLoadFailures_.insert(id).second) printLine(std::string("AssetDatabase: ") + error.what());
    }
    return nullptr;
}

} // namespace quarn
