/*
 * Runs one asset import and returns its outcome as a value: a cached or fresh ImportedAsset, or an
 * error text. The run holds the cache directory's lock from the cache lookup to the last write, so
 * two jobs on one folder take turns. A fresh import empties the artifacts folder, imports, sweeps
 * out stale entries and then writes the encoded manifest and files.
 */
#include "EngineAssets/AssetImportJob.h"

#include "EngineAssets/AssetArtifacts.h"
#include "EngineCore/AtomicWrite.h"

#include <algorithm>

#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// One lock per artifacts folder, so a synchronous import and a background
// job of the same asset cannot delete each other's files.
std::shared_ptr<std::mutex> folderLock(const fs::path& folder) {
    static std::mutex tableLock;
    static std::map<std::string, std::weak_ptr<std::mutex>> table;
    std::lock_guard lock(tableLock);
    // Normalising makes spellings such as a/./b and a/b share one mutex.
    std::weak_ptr<std::mutex>& slot = table[folder.lexically_normal().string()];
    std::shared_ptr<std::mutex> mutex = slot.lock();
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
        slot = mutex;
    }
    // Drops the entries whose mutex nobody holds any more, so the table does not grow with each
    // folder seen. The slot just used survives because the local shared pointer still owns its
    // mutex.
    for (auto it = table.begin(); it != table.end();) it = it->second.expired() ? table.erase(it) : std::next(it);
    return mutex;
}

void createFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw FileError(folder, ec.value(), "couldn't create " + folder.string() + ": " + ec.message());
}

// A real folder is emptied in place: removing and making it again would free
// and allocate a file-system entry for every import. Anything else there (a
// link above all, never followed) is removed and a folder made.
void emptyFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) {
        fs::remove_all(folder, ec);
        createFolder(folder);
        return;
    }
    // The entries are listed before the first is removed, so the removals cannot disturb the
    // iteration.
    std::vector<fs::path> items;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(it->path());
    for (const fs::path& item : items) fs::remove_all(item, ec);
}

} // namespace

AssetImportResult AssetImportJob::run() const {
    AssetImportResult result;
    result.id = context.assetID;
    result.importer = importer.name;
    result.settings = settings;
    result.sourceHash = sourceHash;

    std::shared_ptr<std::mutex> mutex = folderLock(cacheDirectory);
    std::lock_guard lock(*mutex);

    // Looked up under the lock, so a job that had to wait finds what the other one wrote. When
    // nothing can be read, the import below runs after all.
    if (cacheOnly) {
        if (std::optional<ImportedAsset> cached = AssetArtifacts::read(cacheDirectory)) {
            result.outcome = std::move(*cached);
            result.fromCache = true;
            return result;
        }
    }

    // A copy, because run is const and the import adds warnings to its context.
    ImportContext working = context;
    try {
        std::error_code ignored;
        emptyFolder(working.artifactsDirectory);
        ImportedAsset asset = importer.importAsset(working, settings);

        // Everything else directly in the cache directory goes. This has to come before the write,
        // whose new files would otherwise be swept away too.
        std::vector<std::string> kept = {working.artifactsDirectory.filename().string()};
        if (working.cacheDirectory) kept.push_back(working.cacheDirectory->filename().string());
        for (fs::directory_iterator it(cacheDirectory, ignored), end; !ignored && it != end; it.increment(ignored)) {
            std::string name = it->path().filename().string();
            if (std::find(kept.begin(), kept.end(), name) == kept.end()) fs::remove_all(it->path(), ignored);
        }

        AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);
        for (std::string& warning : encoded.warnings) working.warn(std::move(warning));
        AssetArtifacts::write(encoded.manifest, encoded.files, cacheDirectory);
        result.outcome = std::move(asset);
    } catch (const std::exception& error) {
        result.outcome = std::string(error.what());
    } catch (...) {
        result.outcome = std::string("unknown error");
    }
    // Reached after a failure as well, so warnings and dependencies gathered before the throw are
    // still reported.
    result.warnings = std::move(working.warnings);
    result.dependencies = working.dependencyLog->all();
    return result;
}

} // namespace quarn
