/*
 * Keeps records and index in step with the project's Assets folder. scanFiles walks the folder,
 * pairs files with sidecars, settles ids and replaces the records; it changes the index in memory
 * only, so scan and refresh save it afterwards and then call onChange if the report has changes.
 * Between the two, refresh also runs the imports that needsImport asks for, judged by what the
 * index stored at the last import. With a pack mounted, scan and refresh return an empty report.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineAssets/Database/AssetFileStatus.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/JSON/HexText.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <system_error>

namespace quarn {

namespace fs = std::filesystem;

// The first refresh has already run when the caller receives the database, and the report returned
// beside it is the one from that refresh.
std::pair<std::shared_ptr<AssetDatabase>, AssetScanReport>
AssetDatabase::open(const fs::path& url, std::optional<AssetImporterRegistry> importers) {
    auto database = std::make_shared<AssetDatabase>(Project::open(url), std::move(importers));
    AssetScanReport report = database->refresh();
    return {database, std::move(report)};
}

AssetScanReport AssetDatabase::scan() {
    assertMainThread("AssetDatabase::scan");
    if (pack_) return AssetScanReport();
    AssetScanReport report = scanFiles();
    saveIndex(report);
    if (report.hasChanges() && onChange) onChange(report);
    return report;
}

AssetScanReport AssetDatabase::refresh() {
    assertMainThread("AssetDatabase::refresh");
    if (pack_) return AssetScanReport();
    AssetScanReport report = scanFiles();
    std::vector<std::reference_wrapper<const AssetRecord>> sorted = allRecords();
    // Ids are copied out first, so the loop holds no reference into the records while an import
    // runs; each id is looked up again when its turn comes.
    std::vector<AssetID> ids;
    ids.reserve(sorted.size());
    for (const AssetRecord& r : sorted)
        if (r.importer) ids.push_back(r.id);
    // Each manifest is looked up from the open artifacts folder, sparing the
    // walk down the whole path ten thousand times.
    std::optional<ConfinedFolder> artifacts = artifactsFolder();
    for (const AssetID& id : ids) {
        const AssetRecord* r = record(id);
        if (!r) continue;
        const LibraryIndex::Entry* entry = libraryEntry(id);
        // Up to date means that no input changed and the last import left a result, either a
        // stored error or a manifest. A failed import is therefore not repeated until one of its
        // inputs changes, while an asset whose manifest has gone missing is imported again.
        if (!needsImport(*r, entry) && ((entry && entry->error) || hasManifest(artifacts, id))) {
            ++report.upToDate;
            if (entry && entry->error) tellImportProblems(id, r->sourceHash, {r->path + ": " + *entry->error});
            continue;
        }
        if (std::optional<AssetImportJob> job = importJob(id)) record(job->run(), report);
    }
    saveIndex(report);
    if (report.hasChanges() && onChange) onChange(report);
    return report;
}

// Does not ask needsImport, so an asset that is up to date is imported again. The index is saved
// even when importJob gives no job.
AssetScanReport AssetDatabase::reimport(const AssetID& id) {
    assertMainThread("AssetDatabase::reimport");
    AssetScanReport report;
    if (std::optional<AssetImportJob> job = importJob(id)) record(job->run(), report);
    saveIndex(report);
    if (report.hasChanges() && onChange) onChange(report);
    return report;
}

bool AssetDatabase::needsImport(const AssetRecord& r) const { return needsImport(r, libraryEntry(r.id)); }

// Compares the asset with its index entry, the cheap checks first and the dependencies, which may
// have to be read from disk, last. Without a registered importer the answer is false, because no
// import could run; without an entry it is true.
bool AssetDatabase::needsImport(const AssetRecord& r, const LibraryIndex::Entry* entry) const {
    if (!r.importer) return false;
    const AnyAssetImporter* importer = importers.importerNamed(*r.importer);
    if (!importer) return false;
    if (!entry) return true;
    if (entry->sourceHash != r.sourceHash) return true;
    // Step 9 of scanFiles makes entries without setting an importer, so an asset that has only
    // been scanned counts as not imported here.
    if (!entry->importer || *entry->importer != *r.importer) return true;
    if (entry->importerVersion != importer->version) return true;
    if (normalizedSettingsText(*importer, r.sidecar.settings) != entry->settings) return true;
    return dependenciesChanged(entry->dependencies.value_or(std::vector<LibraryIndex::Dependency>()));
}

std::string AssetDatabase::normalizedSettingsText(const AnyAssetImporter& importer,
                                                  const std::optional<JSONValue>& stored) const {
    // Most sidecars hold the same few settings, so one normalisation serves
    // many assets; the key names everything the answer depends on.
    std::string key = importer.name + '\0' + std::to_string(importer.version) + '\0' +
                      AssetJSON::canonical(importer.defaultSettings) + '\0' +
                      (stored ? AssetJSON::canonical(*stored) : std::string("\1"));
    auto found = normalizedSettings_.find(key);
    if (found != normalizedSettings_.end()) return found->second;
    std::string text = AssetJSON::canonical(importer.effectiveSettings(stored));
    // Bounds the cache at 4097 entries. Dropping all of them costs only the work of normalizing
    // again.
    if (normalizedSettings_.size() > 4096) normalizedSettings_.clear();
    normalizedSettings_.emplace(std::move(key), text);
    return text;
}

// Tells whether a file that the import depended on differs from what it was then. If the Assets
// folder can't be opened, the dependencies are all treated as missing.
bool AssetDatabase::dependenciesChanged(const std::vector<LibraryIndex::Dependency>& dependencies) const {
    if (dependencies.empty()) return false;
    std::optional<ConfinedFolder> assets;
    try {
        assets = assetsFolder();
    } catch (const FileError&) {
    }
    for (const LibraryIndex::Dependency& d : dependencies) {
        // Looked at as the import read it: beneath Assets, without a link, a
        // regular file or nothing. Otherwise a refused file would count as
        // changed on every scan.
        std::optional<struct stat> found = assets ? assets->status(d.path) : std::nullopt;
        if (!found || !S_ISREG(found->st_mode)) {
            // An empty hash stands for a file that was not there at import. If it is still missing
            // nothing changed, but a file that had a hash and is now gone is a change.
            if (!d.hash.empty()) return true;
            continue;
        }
        AssetFileStatus status = AssetFileStatus::of(*found);
        // Equal size and time are taken as unchanged without reading the file. Otherwise the hash
        // decides, so a file that was touched but holds the same bytes does not cause an import.
        if (status.size == d.size && status.modified == d.modified) continue;
        try {
            if (ContentHash::hexContentsOf(*assets, d.path) != d.hash) return true;
        } catch (const std::exception&) {
            return true;
        }
    }
    return false;
}

// Checks one asset without a full scan, and updates the record and its index entry on the way. No
// index entry counts as changed; a file that can't be read counts as unchanged.
bool AssetDatabase::sourceChangedSinceImport(AssetRecord& r) {
    LibraryIndex::Entry* entry = indexEntry(r.id);
    if (!entry) return true;
    try {
        ConfinedFolder assets = assetsFolder();
        std::optional<struct stat> found = assets.status(r.path);
        // Gone or refused: there is nothing new to import.
        if (!found || !S_ISREG(found->st_mode)) return false;
        AssetFileStatus status = AssetFileStatus::of(*found);
        if (status.size == entry->size && status.modified == entry->modified) return false;
        // Hashed before anything is assigned, so a failed read leaves both the record and the
        // entry as they were.
        std::string hash = ContentHash::hexContentsOf(assets, r.path);
        // Touched only: the new time is kept, so the bytes are not hashed again.
        r.size = entry->size = status.size;
        r.modified = entry->modified = status.modified;
        if (hash == entry->sourceHash) return false;
        // Only the record takes the new hash. The entry keeps that of the imported bytes, and
        // needsImport finds the change by the difference between the two.
        r.sourceHash = std::move(hash);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Draws random ids until one is unknown to the caller's test, the records and the index. The index
// counts too, as an id found there would tie a new file to another asset's import history.
AssetID AssetDatabase::freshID(const std::function<bool(const AssetID&)>& claimed) const {
    while (true) {
        AssetID id = AssetID::random();
        if (!claimed(id) && !records_.contains(id) && !index_.assets.contains(id.description())) return id;
    }
}

AssetScanReport AssetDatabase::scanFiles() {
    AssetScanReport report;
    if (pack_) return report;

    // 1. The walk. Every later read and write of the scan goes through the
    // open Assets folder, never through a link.
    std::optional<ConfinedFolder> assetsOpened;
    // A folder that can't be opened is scanned as an empty one.
    try {
        assetsOpened = assetsFolder();
    } catch (const FileError&) {
    }
    Listing listing = assetsOpened ? listAssets(*assetsOpened) : Listing();
    // Null only when the listing is empty, so the loops below that dereference it then have
    // nothing to visit.
    const ConfinedFolder* assets = assetsOpened ? &*assetsOpened : nullptr;

    // Every later step works on the found files in path order, sorted once.
    struct Slot {
        // Points into listing.files, which must stay unchanged until the scan ends.
        const FoundFile* file;
        std::optional<AssetSidecar> sidecar;
        bool unreadable = false;
        /// Taken for a file without a sidecar in step 3.
        std::optional<std::string> hash;
    };
    std::vector<Slot> slots;
    slots.reserve(listing.files.size());
    for (const auto& [path, file] : listing.files) slots.push_back({&file, std::nullopt, false, std::nullopt});
    // Sorted before any pointer to a slot is taken. candidates and claims hold such pointers
    // later, so slots must not grow or be reordered after this.
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.file->path < b.file->path; });

    // 2. Sidecars: beside a source, or orphaned. Problems are reported in
    // the order of the sidecars' own paths.
    std::vector<AssetScanReport::Failure> sidecarErrors;
    std::size_t besideSources = 0;
    std::string sidecarPath;
    for (Slot& slot : slots) {
        sidecarPath.assign(slot.file->path).append(".meta");
        if (!listing.sidecars.contains(sidecarPath)) continue;
        ++besideSources;
        // Beside its source, as the walk spelled it: no path is built up
        // from the project's root ten thousand times.
        try {
            slot.sidecar = AssetSidecar::read(*assets, sidecarPath);
        } catch (const std::exception& error) {
            // Keeps the file out of steps 3 and 6, so that a sidecar which can't be read is not
            // overwritten with a new id. The file gets no record in this scan.
            slot.unreadable = true;
            sidecarErrors.push_back({sidecarPath, error.what()});
        }
    }
    std::sort(sidecarErrors.begin(), sidecarErrors.end(),
              [](const AssetScanReport::Failure& a, const AssetScanReport::Failure& b) { return a.path < b.path; });
    report.errors = std::move(sidecarErrors);
    std::vector<std::string> orphanPaths;
    // Each match above counted one sidecar, so equal counts mean there are no orphans and the
    // search is skipped. Otherwise the five characters of ".meta" are cut off: "a.png.meta" is an
    // orphan if "a.png" was not found.
    if (besideSources < listing.sidecars.size())
        for (const std::string& path : listing.sidecars)
            if (!listing.files.contains(path.substr(0, path.size() - 5))) orphanPaths.push_back(path);
    std::sort(orphanPaths.begin(), orphanPaths.end());
    std::vector<std::pair<std::string, std::optional<AssetSidecar>>> orphans;
    for (std::string& path : orphanPaths) {
        // Stays empty when the orphan can't be read; without an id it can't be matched to a file
        // and is left to the policy.
        std::optional<AssetSidecar> sidecar;
        try {
            sidecar = AssetSidecar::read(*assets, path);
        } catch (const std::exception&) {
        }
        orphans.emplace_back(std::move(path), std::move(sidecar));
    }

    // 3. Hash the sidecar-less files.
    std::unordered_map<std::string, std::vector<Slot*>> candidates;
    // A file that can't be read gets an empty hash instead of ending the scan.
    auto contentHash = [&](const FoundFile& file) {
        try {
            return ContentHash::hexContentsOf(*assets, file.path);
        } catch (const std::exception&) {
            return std::string();
        }
    };
    for (Slot& slot : slots)
        if (!slot.sidecar && !slot.unreadable) {
            slot.hash = contentHash(*slot.file);
            // Files with equal content share one list, which lets step 4 tell a single match from
            // several copies.
            candidates[*slot.hash].push_back(&slot);
        }

    // 4. Orphans: re-attached to the one file with their indexed content, or
    // handled by the policy.
    for (const auto& [orphanPath, sidecar] : orphans) {
        if (sidecar) {
            // Follows a file that was renamed without its sidecar. If a.png became b.png, the id
            // in a.png.meta leads to the indexed hash, and the hash to b.png; the sidecar then
            // becomes b.png.meta and the asset keeps its id. With two files of that content the
            // choice would be a guess, so neither is taken.
            const LibraryIndex::Entry* entry = libraryEntry(sidecar->id);
            auto found = entry ? candidates.find(entry->sourceHash) : candidates.end();
            if (found != candidates.end() && found->second.size() == 1 && !found->second[0]->sidecar) {
                Slot& target = *found->second[0];
                try {
                    assets->rename(orphanPath, target.file->path + ".meta", false);
                    target.sidecar = *sidecar;
                    // The file is taken now, so a second orphan with the same content can't claim
                    // it as well.
                    candidates.erase(found);
                    continue;
                } catch (const FileError& error) {
                    report.errors.push_back(
                        {orphanPath, "Couldn't move the sidecar to " + target.file->path + ": " + error.reason});
                }
            }
        }
        // Reported under either policy, also when the sidecar is removed just below.
        report.orphanedSidecars.push_back(orphanPath);
        if (orphanPolicy == OrphanSidecarPolicy::remove) {
            try {
                assets->removeFile(orphanPath);
            } catch (const FileError&) {
                // A failed removal is reported again by the next scan.
            }
        }
    }

    // 5. Duplicate ids: the indexed owner (or the first claimant) keeps it.
    // Claims sorted by id, each id's claimants in path order.
    std::vector<std::pair<AssetID, Slot*>> claims;
    claims.reserve(slots.size());
    for (Slot& slot : slots)
        if (slot.sidecar) claims.emplace_back(slot.sidecar->id, &slot);
    // The slots lie in one vector sorted by path, so comparing their addresses compares their
    // paths.
    std::sort(claims.begin(), claims.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    // Answers for the ids the sidecars held before any were reassigned. claims is not updated with
    // new ids, which is why newIDs and writtenIDs are kept beside it.
    auto claimedBefore = [&](const AssetID& id) {
        auto found = std::lower_bound(claims.begin(), claims.end(), id,
                                      [](const auto& claim, const AssetID& key) { return claim.first < key; });
        return found != claims.end() && found->first == id;
    };
    // New ids handed out here, and those of them now in a sidecar.
    std::unordered_set<AssetID> newIDs, writtenIDs;
    // Equal ids are neighbours after the sort, so each turn takes one run of them, from first up
    // to but not including last.
    for (std::size_t first = 0; first < claims.size();) {
        std::size_t last = first + 1;
        while (last < claims.size() && claims[last].first == claims[first].first) ++last;
        const AssetID id = claims[first].first;
        std::vector<Slot*> claimants;
        for (std::size_t k = first; k < last; ++k) claimants.push_back(claims[k].second);
        first = last;
        if (claimants.size() < 2) continue;
        // The path at which the id was last known. If a.png was indexed and then copied to b.png
        // together with its sidecar, a.png keeps the id and b.png gets a new one. When no claimant
        // is at that path, the first in path order keeps it.
        std::optional<std::string> owner;
        if (const LibraryIndex::Entry* entry = libraryEntry(id))
            owner = entry->path;
        else if (const AssetRecord* old = record(id))
            owner = old->path;
        Slot* keeper = claimants.front();
        for (Slot* slot : claimants)
            if (owner && slot->file->path == *owner) {
                keeper = slot;
                break;
            }
        for (Slot* slot : claimants) {
            if (slot == keeper) continue;
            AssetID newID = freshID([&](const AssetID& c) { return claimedBefore(c) || newIDs.contains(c); });
            newIDs.insert(newID);
            // Only the id changes; the copy keeps the importer and settings of its sidecar.
            AssetSidecar rewritten(newID, slot->sidecar->importer, slot->sidecar->settings);
            try {
                rewritten.write(*assets, slot->file->path + ".meta");
                slot->sidecar = std::move(rewritten);
                writtenIDs.insert(newID);
                report.reassigned.push_back({slot->file->path, id, newID});
            } catch (const std::exception& error) {
                // The slot must not go on with the shared id, since an id can have only one
                // record. Left without a sidecar, it gets another try in step 6.
                slot->sidecar.reset();
                report.errors.push_back(
                    {slot->file->path, std::string("Couldn't write a new id to its sidecar: ") + error.what()});
            }
        }
    }

    // 6. New sidecars for sources without one.
    for (Slot& slot : slots) {
        if (slot.sidecar || slot.unreadable) continue;
        const std::string& path = slot.file->path;
        const AnyAssetImporter* importer = importers.importerForExtension(pathFileExtension(path));
        AssetID id = AssetID::random();
        while (claimedBefore(id) || writtenIDs.contains(id) || records_.contains(id)) id = AssetID::random();
        // A file that no importer handles still gets an id, so it is tracked like the others.
        AssetSidecar sidecar = importer ? AssetSidecar(id, importer->name, importer->defaultSettings) : AssetSidecar(id);
        try {
            sidecar.write(*assets, path + ".meta");
            writtenIDs.insert(id);
            // Set only after the write succeeded: a file whose sidecar couldn't be written gets no
            // record, rather than an id that the next scan would not find.
            slot.sidecar = std::move(sidecar);
            report.createdSidecars.push_back(path);
        } catch (const std::exception& error) {
            report.errors.push_back({path, std::string("Couldn't write its sidecar: ") + error.what()});
        }
    }

    // 7. The new records. An asset's old record is taken over and updated:
    // ten thousand records are not built and freed again on every scan.
    std::unordered_map<AssetID, AssetRecord> fresh;
    fresh.reserve(slots.size());
    struct Kept {
        const AssetRecord* record;
        LibraryIndex::Entry* entry;
    };
    std::vector<Kept> kept;
    kept.reserve(slots.size());
    // Counts that spare work later: withEntry tells step 8 whether the index holds entries nobody
    // claimed, and samePath tells step 10 whether the path table still fits.
    std::size_t withEntry = 0, samePath = 0;
    for (Slot& slot : slots) {
        if (!slot.sidecar) continue;
        AssetSidecar& sidecar = *slot.sidecar;
        const FoundFile& file = *slot.file;
        const std::string& path = file.path;
        auto oldRecord = records_.find(sidecar.id);
        const AssetRecord* old = oldRecord == records_.end() ? nullptr : &oldRecord->second;
        LibraryIndex::Entry* entry = indexEntry(sidecar.id);
        if (entry) ++withEntry;
        const AnyAssetImporter* importer = sidecar.importer ? importers.importerNamed(*sidecar.importer) : nullptr;
        // The importer named in the sidecar comes first; the file extension decides only when none
        // is named or the name is not registered.
        if (!importer) importer = importers.importerForExtension(pathFileExtension(path));
        std::optional<std::string> importerName;
        if (importer) importerName = importer->name;

        // Reading the file is the last resort. The index entry is trusted on size and time alone,
        // whatever its path, so a file moved along with its sidecar is not hashed again; the old
        // record must match in path as well.
        std::string hash;
        if (slot.hash)
            hash = std::move(*slot.hash);
        else if (entry && entry->size == file.size && entry->modified == file.modified)
            hash = entry->sourceHash;
        else if (old && old->path == path && old->size == file.size && old->modified == file.modified)
            hash = old->sourceHash;
        else
            hash = contentHash(file);

        // The first scan of a session has no old records, so the index supplies the path. A file
        // moved while the project was closed is then reported as moved, not as added.
        std::optional<std::string> previous = old ? std::optional(old->path) : entry ? std::optional(entry->path) : std::nullopt;
        if (!previous)
            report.added.push_back(sidecar.id);
        else if (*previous != path)
            report.moved.push_back({sidecar.id, *previous, path});
        else if (old)
            ++samePath;

        AssetRecord* r;
        // extract moves the record out of records_ without copying it. What is left there after
        // the loop is exactly the records whose asset is gone, and steps 8 and 10 rely on that.
        if (old) {
            // Its objects stay; its message stays unless it had none.
            auto node = records_.extract(oldRecord);
            r = &fresh.insert(std::move(node)).position->second;
            if (!r->importError) r->importError = entry ? entry->error : std::nullopt;
            if (r->path != path) r->path = path;
        } else {
            r = &fresh.try_emplace(sidecar.id).first->second;
            r->id = sidecar.id;
            r->path = path;
            // Objects listed by a different importer would not describe this asset, so they are
            // not taken over.
            if (entry && entry->importer == importerName) r->objects = entry->objects;
            r->importError = entry ? entry->error : std::nullopt;
        }
        r->importer = std::move(importerName);
        r->sidecar = std::move(sidecar);
        r->sourceHash = std::move(hash);
        r->size = file.size;
        r->modified = file.modified;
        kept.push_back({r, entry});
    }

    // 8. Forget what is gone: the old records not taken over, and index
    // entries of neither (all of them are taken when every entry is).
    std::vector<AssetID> removed;
    for (const auto& [id, r] : records_)
        if (!fresh.contains(id)) removed.push_back(id);
    if (index_.assets.size() != withEntry)
        for (const auto& [key, entry] : index_.assets)
            if (std::optional<AssetID> id = AssetID::parse(key); id && !fresh.contains(*id) && !records_.contains(*id))
                removed.push_back(*id);
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    std::optional<ConfinedFolder> artifacts = removed.empty() ? std::nullopt : artifactsFolder();
    for (const AssetID& id : removed) {
        // Looked up before the index entry is erased. The old record, if there was one, is still
        // in records_ until step 10.
        std::string path;
        if (const AssetRecord* r = record(id))
            path = r->path;
        else if (const LibraryIndex::Entry* entry = libraryEntry(id))
            path = entry->path;
        report.removed.push_back({id, path});
        index_.assets.erase(id.description());
        loaded_.erase(id);
        stampRevision(id);
        if (artifacts) {
            try {
                // A link in its place goes as the link.
                artifacts->remove(id.description());
            } catch (const FileError&) {
                // Missing already, or left for a later scan.
            }
        }
    }

    // 9. The index in step with the records (the entries found in step 7
    // are still there: only entries of removed assets went).
    for (const Kept& k : kept) {
        const AssetRecord& r = *k.record;
        if (k.entry && k.entry->importer) {
            if (k.entry->path != r.path) k.entry->path = r.path;
            // Size and time may move on only while the hash matches. If the entry holds hash A and
            // the file now has hash B, storing the file's new time beside A would make step 7 of
            // the next scan take A for the current content and miss the change.
            if (k.entry->sourceHash == r.sourceHash) {
                k.entry->size = r.size;
                k.entry->modified = r.modified;
            }
            continue;
        }
        // For an asset not yet imported. The importer is left unset, which makes needsImport
        // answer true wherever one is registered.
        LibraryIndex::Entry entry;
        entry.path = r.path;
        entry.sourceHash = r.sourceHash;
        entry.size = r.size;
        entry.modified = r.modified;
        index_.assets.insert_or_assign(r.id.description(), std::move(entry));
    }

    // 10. Take the new records; the path table stays when no path changed.
    bool samePaths = removed.empty() && records_.empty() && samePath == fresh.size();
    records_ = std::move(fresh);
    // Moves on with each completed scan, even one that found no change.
    ++recordsRevision_;
    if (!samePaths) {
        AssetPathTable::Map ids;
        ids.reserve(records_.size());
        for (const auto& [id, r] : records_) ids.emplace(r.path, id);
        idsByPath_ = AssetPathTable(std::move(ids));
    }
    std::sort(report.added.begin(), report.added.end());
    std::sort(report.moved.begin(), report.moved.end(),
              [](const AssetScanReport::Move& a, const AssetScanReport::Move& b) { return a.to < b.to; });
    return report;
}

} // namespace quarn
