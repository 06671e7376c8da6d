/*
 * Builds the job that imports one asset and later files the job's result in the database. A
 * finished result reaches record(), which updates the loaded assets, the asset's record, the
 * library index and the caller's report. It changes the index only in memory, so the caller saves
 * it afterwards: apply() does so for a single result, and a caller with many results can save
 * once.
 */
#include "EngineAssets/Database/AssetDatabase.h"

#include "EngineCore/Threads/MainThread.h"

namespace quarn {

std::optional<AssetImportJob> AssetDatabase::importJob(const AssetID& id) const {
    // No job exists for a database that reads from a pack, for an unknown ID, or for a record
    // whose importer is unset or not registered.
    if (pack_) return std::nullopt;
    const AssetRecord* r = record(id);
    if (!r || !r->importer) return std::nullopt;
    const AnyAssetImporter* importer = importers.importerNamed(*r->importer);
    if (!importer) return std::nullopt;
    std::filesystem::path folder = artifactsURL(id);
    AssetImportJob job{*importer,
                       ImportContext(id, project_.url(r->path), r->path, folder / "files", folder / "cache", idsByPath_),
                       r->sidecar.settings,
                       folder,
                       r->sourceHash,
                       false,
                       project_.root};
    return job;
}

void AssetDatabase::record(const AssetImportResult& result, AssetScanReport& report) {
    auto found = records_.find(result.id);
    if (found == records_.end()) return;
    AssetRecord& r = found->second;
    // Callers may pass a report that already holds warnings of other assets. If it holds 3 and
    // this result adds 2, firstWarning is 3 and only entries 3 and 4 are printed below.
    const std::size_t firstWarning = report.warnings.size();
    for (const std::string& warning : result.warnings) report.warnings.push_back(r.path + ": " + warning);
    const AnyAssetImporter* importer = importers.importerNamed(result.importer);
    if (!result.fromCache && result.asset() && importer && importer->mainActorChecks)
        for (const std::string& warning : importer->mainActorChecks(result.id, *this))
            report.warnings.push_back(r.path + ": " + warning);
    if (printsImportProblems && !result.fromCache) {
        std::vector<std::string> problems(report.warnings.begin() + std::ptrdiff_t(firstWarning), report.warnings.end());
        if (const AssetRecord* named = record(result.id); named && result.failure())
            problems.push_back(named->path + ": " + *result.failure());
        tellImportProblems(result.id, result.sourceHash, problems);
    }
    // The checks may have changed the records.
    found = records_.find(result.id);
    if (found == records_.end()) return;
    AssetRecord& current = found->second;

    LibraryIndex::Entry entry;
    entry.path = current.path;
    entry.importer = result.importer;
    entry.importerVersion = importer ? importer->version : 0;
    entry.sourceHash = result.sourceHash;
    entry.size = current.size;
    entry.modified = current.modified;
    entry.settings = AssetJSON::canonical(importer ? importer->effectiveSettings(result.settings) : JSONValue());
    // Starts from the objects known so far, so a failed import keeps the previous object list in
    // the index.
    entry.objects = current.objects;
    entry.dependencies = result.dependencies;

    // A cached result leaves the index entry as it is and is not listed as imported; it only fills
    // loaded_ and clears the error.
    if (result.fromCache) {
        if (const ImportedAsset* asset = result.asset()) {
            loaded_[result.id] = std::make_shared<const ImportedAsset>(*asset);
            stampRevision(result.id);
            current.importError.reset();
        }
        return;
    }
    // A failure does not touch loaded_, so an asset loaded earlier stays in use while the error is
    // recorded.
    if (const std::string* failure = result.failure()) {
        entry.error = *failure;
        current.importError = *failure;
        report.errors.push_back({current.path, *failure});
    } else {
        const ImportedAsset& asset = *result.asset();
        loaded_[result.id] = std::make_shared<const ImportedAsset>(asset);
        std::vector<AssetObjectInfo> objects;
        objects.reserve(asset.objects.size());
        for (const ImportedObject& object : asset.objects) objects.push_back({object.id, object.name, object.kind()});
        current.objects = objects;
        entry.objects = std::move(objects);
        current.importError.reset();
        stampRevision(result.id);
        report.imported.push_back(result.id);
    }
    index_.assets.insert_or_assign(result.id.description(), std::move(entry));
}

void AssetDatabase::tellImportProblems(const AssetID& id, const std::string& sourceHash,
                                       const std::vector<std::string>& lines) {
    if (!printsImportProblems || lines.empty()) return;
    auto told = toldImportProblems_.find(id);
    // Only the last source hash told is kept for each asset: importing the same contents again
    // stays quiet, while contents going from A to B and back to A print three times.
    if (told != toldImportProblems_.end() && told->second == sourceHash) return;
    toldImportProblems_.insert_or_assign(id, sourceHash);
    for (const std::string& line : lines) printLine("AssetDatabase: " + line);
}

AssetScanReport AssetDatabase::apply(const AssetImportResult& result) {
    assertMainThread("AssetDatabase::apply");
    AssetScanReport report;
    // The callback comes last, so it sees the updated records after the index has been saved.
    record(result, report);
    saveIndex(report);
    if (report.hasChanges() && onChange) onChange(report);
    return report;
}

} // namespace quarn
