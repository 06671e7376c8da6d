/*
 * Keeps the database's records and library index in step with the project's files, and imports
 * what is stale. `scanFiles` is the shared core: it pairs sources with sidecars, repairs orphans
 * and duplicate ids, then replaces `records_` and updates `index_` in memory. `scan` stops there,
 * while `refresh` goes on to import each asset whose index entry no longer matches its inputs. The
 * steps of `scanFiles` depend on their order, since the old records must survive until everything
 * has been compared with them. The public operations then save the index and report changes
 * through `onChange`.
 */
#include "EngineAssets/AssetDatabase.h"

#include "EngineAssets/AssetFileStatus.h"
#include "EngineAssets/ContentHash.h"
#include "EngineCore/FileRead.h"
#include "EngineCore/MainThread.h"
#include "EngineCore/PathStrings.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <system_error>

namespace quarn {

namespace fs = std::filesystem;

// The first refresh runs before the caller holds the database and can set `onChange`, so its
// findings are handed back as the second half of the pair.
std::pair<std::shared_ptr<AssetDatabase>, AssetScanReport>
AssetDatabase::open(const fs::path& url, std::optional<AssetImporterRegistry> importers) {
    auto database = std::make_shared<AssetDatabase>(Project::open(url), std::move(importers));
    AssetScanReport report = database->refresh();
    return {database, std::move(report)};
}

// Updates records and index without importing anything. With a pack there is nothing to walk and
// the report is empty. Saving comes before `onChange`, so the callback runs after the index has
// been dealt with.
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
    // Only ids are kept for the import loop, which looks each record up again, so no reference to
    // a record is held across an import.
    std::vector<std::reference_wrapper<const AssetRecord>> sorted = allRecords();
    std::vector<AssetID> ids;
    ids.reserve(sorted.size());
    for (const AssetRecord& r : sorted)
        if (r.importer) ids.push_back(r.id);
    // Each manifest is looked up from the open artifacts folder, sparing the
    // walk down the whole path ten thousand times.
    std::string artifactsRoot = (project_.libraryURL() / "Artifacts").string();
    int artifactsFolder = ::open(artifactsRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string manifest;
    auto hasManifest = [&](const AssetID& id) {
        manifest = id.description() + "/import.json";
        struct stat status {};
        // If the folder could not be opened, for instance because nothing has been imported yet,
        // the full path is tried instead.
        if (artifactsFolder >= 0) return ::fstatat(artifactsFolder, manifest.c_str(), &status, 0) == 0;
        return ::stat((artifactsRoot + "/" + manifest).c_str(), &status) == 0;
    };
    for (const AssetID& id : ids) {
        const AssetRecord* r = record(id);
        if (!r) continue;
        const LibraryIndex::Entry* entry = libraryEntry(id);
        // Matching inputs are not enough: the artifacts may have been deleted, so the manifest
        // must exist too. A recorded error stands in for the manifest, which means a failed import
        // is not repeated on every refresh but only once one of its inputs changes.
        if (!needsImport(*r) && ((entry && entry->error) || hasManifest(id))) {
            ++report.upToDate;
            continue;
        }
        if (std::optional<AssetImportJob> job = importJob(id)) record(job->run(), report);
    }
    if (artifactsFolder >= 0) ::close(artifactsFolder);
    saveIndex(report);
    if (report.hasChanges() && onChange) onChange(report);
    return report;
}

// Runs the import without asking `needsImport`, so it also repeats an import that is up to date.
// An id that yields no job gives a report without changes.
AssetScanReport AssetDatabase::reimport(const AssetID& id) {
    assertMainThread("AssetDatabase::reimport");
    AssetScanReport report;
    if (std::optional<AssetImportJob> job = importJob(id)) record(job->run(), report);
    saveIndex(report);
    if (report.hasChanges() && onChange) onChange(report);
    return report;
}

// Compares the index entry of the last import with the present inputs. An asset whose importer is
// not registered answers false, as there is nothing to run. The cheap comparisons come first, and
// the dependencies last because they touch the file system.
bool AssetDatabase::needsImport(const AssetRecord& r) const {
    if (!r.importer) return false;
    const AnyAssetImporter* importer = importers.importerNamed(*r.importer);
    if (!importer) return false;
    const LibraryIndex::Entry* entry = libraryEntry(r.id);
    if (!entry) return true;
    if (entry->sourceHash != r.sourceHash) return true;
    // Step 9 of `scanFiles` writes entries without an importer for assets not yet imported; this
    // is where they are found to need one.
    if (!entry->importer || *entry->importer != *r.importer) return true;
    if (entry->importerVersion != importer->version) return true;
    // Effective settings are compared rather than the sidecar's text, so a change to the
    // importer's defaults counts as a change as well.
    if (normalizedSettingsText(*importer, r.sidecar.settings) != entry->settings) return true;
    return dependenciesChanged(entry->dependencies.value_or(std::vector<LibraryIndex::Dependency>()));
}

// The canonical text of the settings an import would use, memoised in `normalizedSettings_`. In
// the key, "\1" marks absent settings; JSON text cannot be that, so absent and stored settings
// never share an entry.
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
    // Bounds the cache by emptying it whole: it can grow to 4,097 entries, and the next miss
    // clears it and starts again at one.
    if (normalizedSettings_.size() > 4096) normalizedSettings_.clear();
    normalizedSettings_.emplace(std::move(key), text);
    return text;
}

bool AssetDatabase::dependenciesChanged(const std::vector<LibraryIndex::Dependency>& dependencies) const {
    for (const LibraryIndex::Dependency& d : dependencies) {
        fs::path file = project_.url(d.path);
        std::optional<AssetFileStatus> status = AssetFileStatus::of(file);
        if (!status) {
            // A dependency that is missing now counts as changed only if it had a hash when
            // recorded; one that was already absent then is still the same.
            if (!d.hash.empty()) return true;
            continue;
        }
        // Equal size and modification time are taken as unchanged without reading. Otherwise the
        // content decides, so a file that was merely touched does not cause an import.
        if (status->size == d.size && status->modified == d.modified) continue;
        try {
            if (ContentHash::hex(readWholeFile(file)) != d.hash) return true;
        } catch (const std::exception&) {
            // A file that exists but cannot be read counts as changed, leaving it to the import to
            // report the problem.
            return true;
        }
    }
    return false;
}

// Draws ids until one is unknown everywhere. The index is asked too because it can hold ids
// without a record, and a reused one would inherit that entry's objects and errors in step 7.
AssetID AssetDatabase::freshID(const std::unordered_map<AssetID, std::vector<std::string>>& claims) const {
    while (true) {
        AssetID id = AssetID::random();
        if (!claims.contains(id) && !records_.contains(id) && !index_.assets.contains(id.description())) return id;
    }
}

// Works in ten steps and returns what it found; the caller saves the index. A file ends up with a
// record only if it has an entry in `sidecars` by step 7.
AssetScanReport AssetDatabase::scanFiles() {
    AssetScanReport report;
    if (pack_) return report;

    // 1. The walk.
    Listing listing = listAssets();

    // 2. Sidecars: beside a source, or orphaned.
    std::map<std::string, AssetSidecar> sidecars;
    std::unordered_set<std::string> unreadable;
    std::vector<std::pair<std::string, std::optional<AssetSidecar>>> orphans;
    std::vector<std::string> sidecarPaths(listing.sidecars.begin(), listing.sidecars.end());
    std::sort(sidecarPaths.begin(), sidecarPaths.end());
    for (const std::string& sidecarPath : sidecarPaths) {
        // Drops the five characters of ".meta": "a/tree.png.meta" belongs to "a/tree.png".
        std::string assetPath = sidecarPath.substr(0, sidecarPath.size() - 5);
        if (auto source = listing.files.find(assetPath); source != listing.files.end()) {
            // Beside its source, as the walk spelled it: no path is built up
            // from the project's root ten thousand times.
            try {
                sidecars.insert_or_assign(assetPath, AssetSidecar::read(fs::path(source->second.url + ".meta")));
            } catch (const std::exception& error) {
                // Keeps the file out of steps 3 and 6, which would otherwise treat it as having no
                // sidecar and write a new one over the unread one.
                unreadable.insert(assetPath);
                report.errors.push_back({sidecarPath, error.what()});
            }
        } else {
            // Stays empty when reading fails. Such an orphan has no id to look up, so step 4 goes
            // straight to the policy.
            std::optional<AssetSidecar> sidecar;
            try {
                sidecar = AssetSidecar::read(project_.url(sidecarPath));
            } catch (const std::exception&) {
            }
            orphans.emplace_back(sidecarPath, std::move(sidecar));
        }
    }

    // 3. Hash the sidecar-less files.
    std::unordered_map<std::string, std::string> hashCache;
    // The content hash of a file, read at most once per scan. With a known id, the index entry or
    // old record supplies it when size and modification time still match. The index is trusted
    // whatever the path, so a moved file need not be read again; the old record must also have the
    // same path.
    auto hashOf = [&](const FoundFile& file, const std::optional<AssetID>& known) -> std::string {
        if (auto cached = hashCache.find(file.path); cached != hashCache.end()) return cached->second;
        if (known) {
            // Known hashes are not cached: taking them again reads nothing.
            const LibraryIndex::Entry* entry = libraryEntry(*known);
            const AssetRecord* old = record(*known);
            if (entry && entry->size == file.size && entry->modified == file.modified) return entry->sourceHash;
            if (old && old->path == file.path && old->size == file.size && old->modified == file.modified)
                return old->sourceHash;
        }
        std::string hash;
        try {
            hash = ContentHash::hexContentsOf(file.url);
        } catch (const std::exception&) {
        }
        // A failed read is cached as well, as an empty hash, so the file is not tried twice.
        hashCache[file.path] = hash;
        return hash;
    };
    std::vector<std::string> foundPaths;
    foundPaths.reserve(listing.files.size());
    for (const auto& [path, file] : listing.files) foundPaths.push_back(path);
    std::sort(foundPaths.begin(), foundPaths.end());
    // Files without a sidecar, grouped by content hash. An orphan can only be matched against
    // these.
    std::unordered_map<std::string, std::vector<std::string>> candidates;
    for (const std::string& path : foundPaths)
        if (!sidecars.contains(path) && !unreadable.contains(path))
            candidates[hashOf(listing.files.at(path), std::nullopt)].push_back(path);

    // 4. Orphans: re-attached to the one file with their indexed content, or
    // handled by the policy.
    for (const auto& [sidecarPath, sidecar] : orphans) {
        if (sidecar) {
            const LibraryIndex::Entry* entry = libraryEntry(sidecar->id);
            // The sidecar supplies the id and the index the content hash last seen for it. If
            // a.png was renamed to b.png and a.png.meta stayed behind, b.png has the indexed hash,
            // so the sidecar becomes b.png.meta and the id survives. With two files of that
            // content the choice would be a guess, so neither is taken.
            auto found = entry ? candidates.find(entry->sourceHash) : candidates.end();
            if (found != candidates.end() && found->second.size() == 1 && !sidecars.contains(found->second[0])) {
                std::string target = found->second[0];
                std::error_code ec;
                fs::rename(project_.url(sidecarPath), AssetSidecar::url(listing.files.at(target).url), ec);
                if (!ec) {
                    sidecars.insert_or_assign(target, *sidecar);
                    // Taken out so that a second orphan with the same hash cannot claim this file
                    // too. `target` is a copy because this destroys the string it came from.
                    candidates.erase(found);
                    continue;
                }
                report.errors.push_back({sidecarPath, "Couldn't move the sidecar to " + target + ": " + ec.message()});
            }
        }
        // Reached by every orphan not re-attached, including after a failed move. It is reported
        // whatever the policy says.
        report.orphanedSidecars.push_back(sidecarPath);
        if (orphanPolicy == OrphanSidecarPolicy::remove) {
            std::error_code ignored;
            fs::remove(project_.url(sidecarPath), ignored);
        }
    }

    // 5. Duplicate ids: the indexed owner (or the first claimant) keeps it.
    std::unordered_map<AssetID, std::vector<std::string>> claims;
    // `sidecars` is ordered by path, so each list of claimants is too, and `paths.front()` below
    // is the first path in that order.
    for (const auto& [path, sidecar] : sidecars) claims[sidecar.id].push_back(path);
    std::vector<AssetID> claimed;
    for (const auto& [id, paths] : claims)
        if (paths.size() > 1) claimed.push_back(id);
    std::sort(claimed.begin(), claimed.end());
    for (const AssetID& id : claimed) {
        std::vector<std::string> paths = claims[id];
        std::optional<std::string> owner;
        if (const LibraryIndex::Entry* entry = libraryEntry(id))
            owner = entry->path;
        else if (const AssetRecord* old = record(id))
            owner = old->path;
        // If tree.png and its sidecar are copied to copy.png, both claim one id. The index names
        // tree.png as owner, so it keeps the id although copy.png sorts first. If the owner's path
        // is not among the claimants, the first one keeps it.
        std::string keeper =
            owner && std::find(paths.begin(), paths.end(), *owner) != paths.end() ? *owner : paths.front();
        for (const std::string& path : paths) {
            if (path == keeper) continue;
            AssetID newID = freshID(claims);
            // Recorded at once, so that the next `freshID` call cannot hand out the same id.
            claims[newID] = {path};
            // Only the id changes: the copy keeps its importer and settings.
            AssetSidecar rewritten(newID, sidecars.at(path).importer, sidecars.at(path).settings);
            try {
                rewritten.write(AssetSidecar::url(listing.files.at(path).url));
                sidecars.insert_or_assign(path, rewritten);
                report.reassigned.push_back({path, id, newID});
            } catch (const std::exception& error) {
                sidecars.erase(path);
                report.errors.push_back({path, std::string("Couldn't write a new id to its sidecar: ") + error.what()});
            }
        }
    }

    // 6. New sidecars for sources without one.
    std::unordered_set<AssetID> used;
    // Starts with the ids settled in step 5 and grows with each sidecar written below.
    for (const auto& [path, sidecar] : sidecars) used.insert(sidecar.id);
    for (const std::string& path : foundPaths) {
        if (sidecars.contains(path) || unreadable.contains(path)) continue;
        const AnyAssetImporter* importer = importers.importerForExtension(pathFileExtension(path));
        AssetID id = AssetID::random();
        while (used.contains(id) || records_.contains(id)) id = AssetID::random();
        // A file that no importer handles still gets an id. Its record has no importer, and
        // `refresh` passes over it.
        AssetSidecar sidecar = importer ? AssetSidecar(id, importer->name, importer->defaultSettings) : AssetSidecar(id);
        try {
            sidecar.write(AssetSidecar::url(listing.files.at(path).url));
            used.insert(id);
            // Entered only after the write succeeded, so no record is made under an id that was
            // never stored on disk.
            sidecars.insert_or_assign(path, sidecar);
            report.createdSidecars.push_back(path);
        } catch (const std::exception& error) {
            report.errors.push_back({path, std::string("Couldn't write its sidecar: ") + error.what()});
        }
    }

    // 7. The new records.
    std::unordered_map<AssetID, AssetRecord> fresh;
    fresh.reserve(sidecars.size());
    // Built beside `records_`, which still holds the previous records that this step and step 8
    // compare against.
    for (const auto& [path, sidecar] : sidecars) {
        const FoundFile& file = listing.files.at(path);
        const AssetRecord* old = record(sidecar.id);
        const LibraryIndex::Entry* entry = libraryEntry(sidecar.id);
        const AnyAssetImporter* importer = sidecar.importer ? importers.importerNamed(*sidecar.importer) : nullptr;
        // A sidecar that names no importer, or one that is not registered, falls back to the
        // importer for the file's extension.
        if (!importer) importer = importers.importerForExtension(pathFileExtension(path));
        std::optional<std::string> importerName;
        if (importer) importerName = importer->name;

        AssetRecord r;
        r.id = sidecar.id;
        r.path = path;
        r.importer = importerName;
        // Earlier import results are carried over so that a scan does not lose them. Without an
        // old record the indexed objects serve, but only if the same importer made them.
        if (old)
            r.objects = old->objects;
        else if (entry && entry->importer == importerName)
            r.objects = entry->objects;
        r.importError = old && old->importError ? old->importError : entry ? entry->error : std::nullopt;
        r.sidecar = sidecar;
        r.sourceHash = hashOf(file, sidecar.id);
        r.size = file.size;
        r.modified = file.modified;

        // An asset counts as added only if neither the records nor the index knew its id. For the
        // renamed a.png above, the previous path is a.png and the new one b.png, so it is reported
        // as moved.
        std::optional<std::string> previous = old ? std::optional(old->path) : entry ? std::optional(entry->path) : std::nullopt;
        if (!previous)
            report.added.push_back(r.id);
        else if (*previous != path)
            report.moved.push_back({r.id, *previous, path});
        fresh.emplace(r.id, std::move(r));
    }

    // 8. Forget what is gone.
    std::vector<AssetID> removed;
    for (const auto& [id, r] : records_)
        if (!fresh.contains(id)) removed.push_back(id);
    // The index can name assets that have no record, such as ones deleted while the database was
    // not open. Keys that do not parse as ids are left alone.
    for (const auto& [key, entry] : index_.assets)
        if (std::optional<AssetID> id = AssetID::parse(key); id && !fresh.contains(*id) && !records_.contains(*id))
            removed.push_back(*id);
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    for (const AssetID& id : removed) {
        // The path for the report has to be read first, as the index entry is erased just below.
        std::string path;
        if (const AssetRecord* r = record(id))
            path = r->path;
        else if (const LibraryIndex::Entry* entry = libraryEntry(id))
            path = entry->path;
        report.removed.push_back({id, path});
        index_.assets.erase(id.description());
        loaded_.erase(id);
        stampRevision(id);
        std::error_code ignored;
        fs::remove_all(artifactsURL(id), ignored);
    }

    // 9. The index in step with the records.
    for (const auto& [id, r] : fresh) {
        std::string key = id.description();
        auto found = index_.assets.find(key);
        // An entry with an importer describes an import, so only its path is always updated. Size
        // and time follow only if the content is the same, which spares reading a touched file
        // again. If the content differs they must stay old: with new stamps beside the old hash,
        // `hashOf` would answer the old hash next time and the change would go unnoticed.
        if (found != index_.assets.end() && found->second.importer) {
            found->second.path = r.path;
            if (found->second.sourceHash == r.sourceHash) {
                found->second.size = r.size;
                found->second.modified = r.modified;
            }
            continue;
        }
        // An entry with no import behind it has nothing to protect and is written afresh.
        LibraryIndex::Entry entry;
        entry.path = r.path;
        entry.sourceHash = r.sourceHash;
        entry.size = r.size;
        entry.modified = r.modified;
        index_.assets.insert_or_assign(key, std::move(entry));
    }

    // 10. Take the new records.
    records_ = std::move(fresh);
    AssetPathTable::Map ids;
    ids.reserve(records_.size());
    for (const auto& [id, r] : records_) ids.emplace(r.path, id);
    idsByPath_ = AssetPathTable(std::move(ids));
    // `fresh` was filled in path order, but ids and moves are reported in sorted order, by id and
    // by new path.
    std::sort(report.added.begin(), report.added.end());
    std::sort(report.moved.begin(), report.moved.end(),
              [](const AssetScanReport::Move& a, const AssetScanReport::Move& b) { return a.to < b.to; });
    return report;
}

} // namespace quarn
