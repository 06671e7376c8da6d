/*
 * Builds the project database and serves its lookups, its lazy loading and the saving of its
 * Library index. A request for an object goes through `asset`, which tries memory, then a mounted
 * pack, then the artifacts on disk, and last an import on the calling thread; the typed getters
 * narrow that result while sharing its ownership. The records, the index, the loaded objects and
 * the revisions are shared state keyed by asset id, so a result has to be folded into them before
 * the index is saved. Folders are opened from the project root, and the index and sidecars are
 * written through those open folders.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineScene/JSON/HexText.h"

#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineCore/Files/FileRead.h"

#include <cstring>
#include <fcntl.h>
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Jobs/JobSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quarn {

namespace fs = std::filesystem;

// Inside the initializer's parentheses `importers` is the parameter, outside it the member. The
// project is set before the body runs, which `projectFolder` relies on.
AssetDatabase::AssetDatabase(Project project, std::optional<AssetImporterRegistry> importers, JobSystem* jobs,
                             std::optional<int64_t> maxConcurrentLoads)
    : importers(importers ? std::move(*importers) : AssetImporterRegistry::standard()), project_(std::move(project)),
      loadQueue_(AssetLoadQueue::make(jobs ? *jobs : JobSystem::shared(), maxConcurrentLoads)) {
    assertMainThread("AssetDatabase");
    try {
        index_ = LibraryIndex::parse(projectFolder().read("Library/AssetDatabase.json"));
    } catch (const std::exception&) {
        // Missing, a link or no file: an empty index imports everything again.
    }
    // Has to come before the first lookup: `entryOf` probes with one spelling only and would miss
    // an entry stored under another.
    respellIndexKeys();
    const char* hotReload = std::getenv("ENGINE_HOT_RELOAD");
    // Only an unset variable, "" and "0" leave watching off; "false" turns it on.
    if (hotReload && *hotReload && std::string_view(hotReload) != "0") startWatching(0.5);
}

// Flushed line by line, so the text shows at once even when standard output is a pipe or a file
// and would be buffered.
void AssetDatabase::printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void AssetDatabase::startWatching(double interval) {
    // A second call keeps the first watcher and its interval; to change the interval, call
    // `stopWatching` first.
    if (watcher_ || pack_) return;
    watcher_ = std::make_unique<FileWatcher>(project_.assetsURL());
    watcher_->startCollecting(interval);
}

void AssetDatabase::stopWatching() {
    if (!watcher_) return;
    watcher_->stop();
    watcher_.reset();
}

AssetDatabase::~AssetDatabase() = default;

// MARK: Lookups

std::optional<AssetID> AssetDatabase::idForPath(std::string_view path) const {
    return idsByPath_.find(path);
}

const AssetRecord* AssetDatabase::record(const AssetID& id) const {
    auto found = records_.find(id);
    return found == records_.end() ? nullptr : &found->second;
}

std::optional<std::string> AssetDatabase::path(const AssetID& id) const {
    if (const AssetRecord* r = record(id)) return r->path;
    return std::nullopt;
}

// `stampRevision` counts up before it stores, so the first stamp is 1 and 0 can't be mistaken for
// a load.
int64_t AssetDatabase::revision(const AssetID& id) const {
    auto found = revisions_.find(id);
    return found == revisions_.end() ? 0 : found->second;
}

namespace {

// Looked up by a key on the stack: scans ask for every asset's entry.
template <class Index> auto* entryOf(Index& index, const AssetID& id) {
    // The two halves fill 16 characters each. Nothing terminates the key, so the view below is
    // given its length.
    char key[32];
    hex::write64(key, id.high);
    hex::write64(key + 16, id.low);
    auto found = index.assets.find(std::string_view(key, sizeof key));
    return found == index.assets.end() ? nullptr : &found->second;
}

} // namespace

const LibraryIndex::Entry* AssetDatabase::libraryEntry(const AssetID& id) const { return entryOf(index_, id); }

LibraryIndex::Entry* AssetDatabase::indexEntry(const AssetID& id) { return entryOf(index_, id); }

fs::path AssetDatabase::artifactsURL(const AssetID& id) const {
    return project_.libraryURL() / "Artifacts" / id.description();
}

fs::path AssetDatabase::indexURL() const { return project_.libraryURL() / "AssetDatabase.json"; }

void AssetDatabase::respellIndexKeys() {
    // An id written in capitals or with dashes is the same id: under its own
    // spelling the scan finds it, reports its path when it is gone and
    // removes it, instead of missing it on every scan. Where both spellings
    // are there, the id's own entry wins.
    std::vector<std::pair<std::string, AssetID>> respelled;
    // Keys are collected first and changed afterwards, as extracting a node during the loop would
    // invalidate the iterator standing on it.
    for (const auto& [key, entry] : index_.assets)
        if (std::optional<AssetID> id = AssetID::parse(key); id && id->description() != key)
            respelled.emplace_back(key, *id);
    for (const auto& [key, id] : respelled) {
        // Extracting the node lets its key change without copying the entry.
        auto node = index_.assets.extract(key);
        node.key() = id.description();
        // Inserting a node does nothing when its key is already there, which is how the id's own
        // entry wins; of two odd spellings of one id, the first one handled stays.
        index_.assets.insert(std::move(node));
    }
}

ConfinedFolder AssetDatabase::projectFolder() const { return ConfinedFolder::open(project_.root); }

ConfinedFolder AssetDatabase::assetsFolder() const { return projectFolder().folder(Project::assetsFolder); }

std::optional<ConfinedFolder> AssetDatabase::artifactsFolder() const {
    try {
        return projectFolder().folder("Library/Artifacts");
    } catch (const FileError&) {
        // No folder is an answer here and not an error: `hasManifest` takes the empty optional and
        // says false.
        return std::nullopt;
    }
}

bool AssetDatabase::hasManifest(const std::optional<ConfinedFolder>& artifacts, const AssetID& id) {
    if (!artifacts) return false;
    // Two looks from the open folder, each refusing a link as its last
    // piece: the asset's folder, then its manifest.
    char name[32 + 12 + 1];
    hex::write64(name, id.high);
    hex::write64(name + 16, id.low);
    name[32] = '\0';
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW covers only the last piece of a path. Asking for the manifest alone
    // would follow a link that stands where the asset's folder belongs.
    if (::fstatat(artifacts->descriptor(), name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
        return false;
    // Overwrites the NUL at index 32. The 13 bytes are the 12 characters of the text and its own
    // NUL, so the 45-byte array is exactly full.
    std::memcpy(name + 32, "/import.json", 13);
    return ::fstatat(artifacts->descriptor(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

std::optional<AssetFileStatus> AssetDatabase::indexStatus() const {
    try {
        if (std::optional<struct stat> status = projectFolder().status("Library/AssetDatabase.json"))
            return AssetFileStatus::of(*status);
    } catch (const FileError&) {
    }
    // A missing file and a refused folder both end here. An empty status never equals a saved one,
    // so `saveIndex` then writes.
    return std::nullopt;
}

std::optional<ImportedAsset> AssetDatabase::readArtifacts(const AssetID& id) const {
    try {
        // Artifacts that can't be opened or decoded count as absent, whatever was thrown, and
        // `asset` goes on towards an import.
        return AssetArtifacts::read(projectFolder().folder("Library/Artifacts/" + id.description()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::reference_wrapper<const AssetRecord>> AssetDatabase::allRecords() const {
    assertMainThread("AssetDatabase::allRecords");
    // One key per record, the composed text only where a path is not ASCII;
    // UTF-8 byte order is code point order.
    struct Keyed {
        std::string_view key;
        const AssetRecord* record;
    };
    std::vector<std::string> composed;
    std::vector<Keyed> list;
    list.reserve(records_.size());
    // The keys are views into the records' own paths, so an ASCII path costs no copy.
    for (const auto& [id, r] : records_) list.push_back({r.path, &r});
    for (Keyed& k : list)
        if (!utf8::isASCII(k.key)) {
            composed.push_back(utf8::nfc(k.key));
            // A default view has a null data pointer, which marks the key as waiting for its
            // composed text. Testing for an empty key instead would also catch an empty path.
            k.key = {};
        }
    // Composed keys are looked up after `composed` stops growing.
    std::size_t next = 0;
    // Marked keys are met in the order their texts were added, so `next` keeps step: for "a", "é",
    // "b", "ü" the second takes composed[0] and the fourth composed[1]. Views taken while the
    // vector still grew could dangle, as short strings hold their characters inside themselves.
    for (Keyed& k : list)
        if (k.key.data() == nullptr) k.key = composed[next++];
    // Two paths that differ only in composition have equal keys and keep the order the hash map
    // gave them.
    std::stable_sort(list.begin(), list.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    std::vector<std::reference_wrapper<const AssetRecord>> sorted;
    sorted.reserve(list.size());
    for (const Keyed& k : list) sorted.push_back(std::cref(*k.record));
    return sorted;
}

std::vector<AssetReference> AssetDatabase::references(AssetKind kind) const {
    std::vector<AssetReference> refs;
    for (const AssetRecord& r : allRecords())
        for (const AssetObjectInfo& object : r.objects)
            if (object.kind == kind) refs.emplace_back(r.id, object.id);
    return refs;
}

std::vector<AssetReference> AssetDatabase::audioReferences() const {
    std::vector<AssetReference> refs;
    // The importer is optional; a record without one compares unequal and is passed over.
    for (const AssetRecord& r : allRecords())
        if (r.importer == "audio") refs.emplace_back(r.id);
    return refs;
}

std::string AssetDatabase::displayName(const AssetReference& reference) const {
    const AssetRecord* r = record(reference.asset);
    if (!r) return "Missing asset " + reference.asset.description().substr(0, 8);
    if (!reference.subAsset) return r->path;
    // A lone object goes by the path: "a.glb" with the single object "Body" reads "a.glb", with
    // two objects "a.glb › Body".
    for (const AssetObjectInfo& object : r->objects)
        if (object.id == *reference.subAsset)
            return r->objects.size() == 1 ? r->path : r->path + " \u203A " + object.name;
    return r->path + " \u203A " + *reference.subAsset + " (missing)";
}

std::optional<JSONValue> AssetDatabase::settings(const AssetID& id) const {
    // With a pack the registry is empty, so the importer route below could not answer; the
    // manifest's settings are returned as they stand.
    if (pack_) {
        const AssetPackManifest::Asset* entry = pack_->entry(id);
        if (!entry) return std::nullopt;
        return entry->settings;
    }
    const AssetRecord* r = record(id);
    if (!r || !r->importer) return std::nullopt;
    const AnyAssetImporter* importer = importers.importerNamed(*r->importer);
    if (!importer) return std::nullopt;
    return importer->effectiveSettings(r->sidecar.settings);
}

// MARK: Objects

std::shared_ptr<const ImportedAsset> AssetDatabase::asset(const AssetID& id) {
    assertMainThread("AssetDatabase::asset");
    // A loaded asset is answered without a look at its source. An edited file shows only after
    // something else has replaced or dropped this entry.
    if (auto found = loaded_.find(id); found != loaded_.end()) return found->second;
    if (pack_) return packAsset(id);
    auto r = records_.find(id);
    if (r == records_.end() || !r->second.importer) return nullptr;
    if (!needsImport(r->second)) {
        // An up-to-date index entry doesn't promise readable artifacts, so a failed read falls
        // through to the checks below.
        if (std::optional<ImportedAsset> read = readArtifacts(id)) {
            auto imported = std::make_shared<const ImportedAsset>(std::move(*read));
            loaded_[id] = imported;
            // Reading the same artifacts back is not a change: an asset stamped before keeps its
            // number, so consumers don't rebuild what they made from it.
            if (!revisions_.contains(id)) stampRevision(id);
            return imported;
        }
        // A failure stands until its source changes: something drawn every
        // frame would otherwise import it again on every frame.
        const LibraryIndex::Entry* entry = libraryEntry(id);
        // The source check comes last because it looks at the disk; it runs only for an entry that
        // holds an error.
        if (entry && entry->error && !sourceChangedSinceImport(r->second)) {
            tellImportProblems(id, r->second.sourceHash, {r->second.path + ": " + *entry->error});
            return nullptr;
        }
    }
    // Import on this thread; the report is dropped (no onChange), its
    // failure printed once (with its warnings, when problems are told).
    AssetScanReport report;
    // This `record` is the overload that folds a result in, not the lookup. Without a registered
    // importer there is no job, and the call ends in null.
    if (std::optional<AssetImportJob> job = importJob(id)) record(job->run(), report);
    saveIndex(report);
    if (!printsImportProblems)
        for (const AssetScanReport::Failure& failure : report.errors)
            printLine("AssetDatabase: " + failure.path + ": " + failure.message);
    // Success is read from the loaded objects and not from the report, so a failed import answers
    // null here.
    auto found = loaded_.find(id);
    return found == loaded_.end() ? nullptr : found->second;
}

std::shared_ptr<const ImportedObject> AssetDatabase::object(const AssetReference& reference, AssetKind kind) {
    std::shared_ptr<const ImportedAsset> imported = asset(reference.asset);
    if (!imported) return nullptr;
    const ImportedObject* found = imported->object(reference.subAsset, kind);
    if (!found) return nullptr;
    // Shares ownership with the asset, so the object outlives a reload.
    return std::shared_ptr<const ImportedObject>(imported, found);
}

namespace {

template <class T, class Get>
std::shared_ptr<const T> payload(std::shared_ptr<const ImportedObject> object, Get get) {
    // The pointer returned shares ownership with the object, which shares it with the asset:
    // holding one mesh keeps the whole imported asset alive. A getter that finds another type of
    // value answers null, and so does this.
    if (!object) return nullptr;
    const T* value = get(*object);
    if (!value) return nullptr;
    return std::shared_ptr<const T>(object, value);
}


} // namespace

// Here and in the getters below, the kind selects the object and the lambda takes the value out of
// it, so the two must name the same type.
std::shared_ptr<const MeshGeometry> AssetDatabase::mesh(const AssetReference& reference) {
    return payload<MeshGeometry>(object(reference, AssetKind::mesh),
                                 [](const ImportedObject& o) { return o.value.mesh(); });
}

std::shared_ptr<const TextureAsset> AssetDatabase::texture(const AssetReference& reference) {
    return payload<TextureAsset>(object(reference, AssetKind::texture),
                                 [](const ImportedObject& o) { return o.value.texture(); });
}

std::shared_ptr<const MaterialAsset> AssetDatabase::material(const AssetReference& reference) {
    return payload<MaterialAsset>(object(reference, AssetKind::material),
                                  [](const ImportedObject& o) { return o.value.material(); });
}

std::shared_ptr<const PrefabAsset> AssetDatabase::prefab(const AssetReference& reference) {
    return payload<PrefabAsset>(object(reference, AssetKind::prefab),
                                [](const ImportedObject& o) { return o.value.prefab(); });
}

std::shared_ptr<const AnimationClip> AssetDatabase::animationClip(const AssetReference& reference) {
    return payload<AnimationClip>(object(reference, AssetKind::animation),
                                  [](const ImportedObject& o) { return o.value.animation(); });
}

std::shared_ptr<const AnimationGraph> AssetDatabase::animationGraph(const AssetReference& reference) {
    return payload<AnimationGraph>(object(reference, AssetKind::animationGraph),
                                   [](const ImportedObject& o) { return o.value.animationGraph(); });
}

// MARK: Loading

void AssetDatabase::stampRevision(const AssetID& id) {
    ++revision_;
    // All assets draw from one counter, so a stamp is never used twice: a mesh loaded at 7, a
    // texture at 8, the mesh again at 9.
    revisions_[id] = revision_;
    // A pack's tables stand at revision 0 whatever it loads.
    if (!pack_) dropTableReader(id);
}

// MARK: Changes and saving

void AssetDatabase::setSettings(const JSONValue& settings, const AssetID& id) {
    assertMainThread("AssetDatabase::setSettings");
    auto found = records_.find(id);
    if (found == records_.end()) throw AssetError::noSuchAsset(id.description());
    if (pack_) throw AssetError::unreadable(pack_->name() + " is a cooked pack: its import settings can't change");
    AssetRecord& r = found->second;
    AssetSidecar sidecar(r.sidecar.id, r.sidecar.importer, settings);
    // Written before the record changes: when the write throws, the record still matches the
    // sidecar on disk.
    sidecar.write(assetsFolder(), r.path + ".meta");
    r.sidecar.settings = settings;
    AssetScanReport report;
    // The job is asked for by id alone, so the record must already hold the new settings.
    if (std::optional<AssetImportJob> job = importJob(id)) record(job->run(), report);
    if (report.hasChanges() && onChange) onChange(report);
}

void AssetDatabase::saveProjectSettings(const ProjectSettings& settings) {
    // Saving works on a copy, and the member is replaced only after that has succeeded.
    Project changed = project_;
    changed.settings = settings;
    changed.saveSettings();
    project_ = std::move(changed);
}

// The write is skipped only when an earlier one is remembered, the index still gives the same text
// and the file on disk is as that write left it. A file edited or deleted from outside is
// therefore written again.
void AssetDatabase::saveIndex(AssetScanReport& report) {
    if (pack_) return;
    // Most scans change nothing; thousands of entries are then not written again.
    if (savedIndexStatus_ && indexText_.isTextOf(index_) && indexStatus() == savedIndexStatus_) return;
    try {
        // Forgotten before the attempt, so a write that throws leaves no status behind and the
        // next save tries again.
        savedIndexStatus_.reset();
        // A link where the Library belongs is removed, never written through.
        ConfinedFolder library = projectFolder().makeFolders("Library", ConfinedFolder::InTheWay::replace);
        // A damaged index reads as empty, which imports everything again.
        library.writeAtomically("AssetDatabase.json", indexText_.text(index_), false);
        if (std::optional<struct stat> status = library.status("AssetDatabase.json"))
            savedIndexStatus_ = AssetFileStatus::of(*status);
    } catch (const std::exception& error) {
        // A failed write doesn't undo anything in memory; records and loaded objects stay usable,
        // and the caller learns of it from the report.
        report.warnings.push_back(std::string("Couldn't write the Library index: ") + error.what());
    }
}

AssetDatabase::Listing AssetDatabase::listAssets() const {
    try {
        return listAssets(assetsFolder());
    } catch (const FileError&) {
        // The same answer as for a folder without files. A caller that must tell the two apart
        // opens the folder itself and uses the overload below.
        return Listing();
    }
}

AssetDatabase::Listing AssetDatabase::listAssets(const ConfinedFolder& assets) const {
    Listing listing;
    std::error_code ec;
    fs::path base = fs::weakly_canonical(standardizedPath(project_.assetsURL()), ec);
    // On an error `weakly_canonical` answers an empty path, so the unresolved location stands in.
    if (ec) base = standardizedPath(project_.assetsURL());
    walkAssetTree(assets.descriptor(), base, [&](const AssetTreeItem& item) {
        // Links are never listed, so nothing outside Assets/ is reached through one.
        if (!S_ISREG(item.status.st_mode)) return;
        // Tested before the sidecar suffix, though either order would drop "a.png.meta~", which
        // ends in "~" and not in ".meta".
        if (item.name.ends_with("~")) return;
        // The suffix is matched in exact case: "a.png.meta" is a sidecar, "a.png.META" is listed
        // as a file. Sidecars keep their full path, suffix included.
        if (item.name.ends_with(".meta")) {
            listing.sidecars.insert(item.path);
            return;
        }
        AssetFileStatus status = AssetFileStatus::of(item.status);
        listing.files.insert_or_assign(item.path, FoundFile{item.path, item.url, status.size, status.modified});
    });
    return listing;
}

} // namespace quarn
