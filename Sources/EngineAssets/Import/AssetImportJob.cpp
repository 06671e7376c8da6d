#include "EngineAssets/Import/AssetImportJob.h"

#include "EngineAssets/Database/AssetArtifacts.h"
#include "EngineCore/Files/AtomicWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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

void createFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw FileError(folder, ec.value(), "couldn't create " + folder.string() + ": " + ec.message());
}

struct FolderItem {
    std::string name;
    /// DT_UNKNOWN where the file system does not say.
    unsigned char type;
};

// The entries of an open folder, read straight from its descriptor: a
// directory stream would check the descriptor again first, once per import.
std::vector<FolderItem> itemsOf(int folder) {
    std::vector<FolderItem> items;
    alignas(dirent64) char buffer[8192];
    for (;;) {
        ssize_t size = ::getdents64(folder, buffer, sizeof buffer);
        if (size <= 0) break;
        for (ssize_t at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name != "." && name != "..") items.push_back({std::string(name), entry->d_type});
        }
    }
    return items;
}

// Files and links go at once, unfollowed; folders with what they hold.
void removeItem(int folder, const fs::path& folderPath, const FolderItem& item) {
    if (item.type != DT_DIR && item.type != DT_UNKNOWN && ::unlinkat(folder, item.name.c_str(), 0) == 0) return;
    std::error_code ignored;
    fs::remove_all(folderPath / item.name, ignored);
}

// A real folder is emptied in place: removing and making it again would free
// and allocate a file-system entry for every import. Anything else there (a
// link above all, never followed) is removed and a folder made.
void emptyFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        std::error_code ignored;
        if (errno != ENOENT) fs::remove_all(folder, ignored);
        createFolder(folder);
        return;
    }
    for (const FolderItem& item : itemsOf(fd)) removeItem(fd, folder, item);
    ::close(fd);
}

// Everything in the artifacts folder but the importer's two folders.
void removeAllBut(const fs::path& folder, const std::vector<std::string>& kept) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    for (const FolderItem& item : itemsOf(fd))
        if (std::find(kept.begin(), kept.end(), item.name) == kept.end()) removeItem(fd, folder, item);
    ::close(fd);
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

    if (cacheOnly) {
        if (std::optional<ImportedAsset> cached = AssetArtifacts::read(cacheDirectory)) {
            result.outcome = std::move(*cached);
            result.fromCache = true;
            return result;
        }
    }

    ImportContext working = context;
    try {
        emptyFolder(working.artifactsDirectory);
        ImportedAsset asset = importer.importAsset(working, settings);

        std::vector<std::string> kept = {working.artifactsDirectory.filename().string()};
        if (working.cacheDirectory) kept.push_back(working.cacheDirectory->filename().string());
        removeAllBut(cacheDirectory, kept);

        AssetArtifacts::Encoded encoded = AssetArtifacts::encode(asset);
        for (std::string& warning : encoded.warnings) working.warn(std::move(warning));
        AssetArtifacts::write(encoded.manifest, encoded.files, cacheDirectory);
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
