#include "EngineAssets/Import/AssetImportJob.h"

#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/ConfinedFolder.h"

#include <algorithm>
#include <cerrno>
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
    std::weak_ptr<std::mutex>& slot = table[folder.lexically_normal().string()];
    std::shared_ptr<std::mutex> mutex = slot.lock();
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
        slot = mutex;
    }
    for (auto it = table.begin(); it != table.end();) it = it->second.expired() ? table.erase(it) : std::next(it);
    return mutex;
}

// A folder of the job as a path beneath the confining folder, or none when
// it does not lie below it.
std::optional<std::string> beneath(const fs::path& folder, const fs::path& base) {
    fs::path relative = folder.lexically_normal().lexically_relative(base.lexically_normal());
    std::string text = relative.generic_string();
    if (relative.empty() || relative.is_absolute() || text == "." || text == ".." || text.starts_with("../"))
        return std::nullopt;
    return text;
}

// Everything in the folder but the kept names; files and links go as
// names, folders with what they hold, nothing through a link.
void removeAllBut(const ConfinedFolder& folder, const std::vector<std::string>& kept) {
    std::vector<std::string> names;
    try {
        names = folder.names();
    } catch (const FileError&) {
        return;
    }
    for (const std::string& name : names) {
        if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
        try {
            folder.remove(name);
        } catch (const FileError&) {
            // What stays is left for the next import's clean-up.
        }
    }
}

} // namespace

std::optional<ImportedAsset> AssetImportJob::readCached() const {
    fs::path base = projectRoot.empty() ? cacheDirectory.parent_path() : projectRoot;
    std::optional<std::string> artifactsPath = beneath(cacheDirectory, base);
    if (!artifactsPath) return std::nullopt;
    try {
        return AssetArtifacts::read(ConfinedFolder::open(base).folder(*artifactsPath));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

AssetImportResult AssetImportJob::run() const {
    AssetImportResult result;
    result.id = context.assetID;
    result.importer = importer.name;
    result.settings = settings;
    result.sourceHash = sourceHash;

    std::shared_ptr<std::mutex> mutex = folderLock(cacheDirectory);
    std::lock_guard lock(*mutex);

    if (cacheOnly) {
        if (std::optional<ImportedAsset> cached = readCached()) {
            result.outcome = std::move(*cached);
            result.fromCache = true;
            return result;
        }
    }

    ImportContext working = context;
    try {
        fs::path base = projectRoot.empty() ? cacheDirectory.parent_path() : projectRoot;
        std::optional<std::string> artifactsPath = beneath(cacheDirectory, base);
        std::optional<std::string> filesPath = beneath(working.artifactsDirectory, base);
        if (!artifactsPath || !filesPath)
            throw FileError(cacheDirectory, EXDEV, "couldn't write " + cacheDirectory.string() + ": it lies outside " +
                                                       base.string());
        ConfinedFolder root = ConfinedFolder::open(base);
        // A real "files" folder is emptied in place: removing and making it
        // again would free and allocate a folder entry for every import.
        ConfinedFolder files = root.makeFolders(*filesPath, ConfinedFolder::InTheWay::replace);
        removeAllBut(files, {});
        ImportedAsset asset = importer.importAsset(working, settings);

        ConfinedFolder artifacts = root.makeFolders(*artifactsPath, ConfinedFolder::InTheWay::replace);
        std::vector<std::string> kept = {working.artifactsDirectory.filename().string()};
        if (working.cacheDirectory) kept.push_back(working.cacheDirectory->filename().string());
        removeAllBut(artifacts, kept);

        AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);
        for (std::string& warning : encoded.warnings) working.warn(std::move(warning));
        AssetArtifacts::write(encoded.manifest, encoded.files, artifacts);
        result.outcome = std::move(asset);
    } catch (const std::exception& error) {
        result.outcome = std::string(error.what());
    } catch (...) {
        result.outcome = std::string("unknown error");
    }
    result.warnings = std::move(working.warnings);
    result.dependencies = working.dependencyLog->all();
    return result;
}

} // namespace quarn
