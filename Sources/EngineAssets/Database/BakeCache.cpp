#include "EngineAssets/Database/BakeCache.h"

#include "EngineAssets/Packs/AssetPack.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <exception>
#include <limits>
#include <stdexcept>

namespace quarn {

namespace fs = std::filesystem;

namespace bakeCacheFiles {

// The folder's own name, opened beneath its parent so that a link in its
// place is refused; the parent's path is the caller's and may hold links.
std::pair<fs::path, std::string> split(fs::path folder) {
    if (!folder.has_filename()) folder = folder.parent_path();
    fs::path parent = folder.parent_path();
    return {parent.empty() ? fs::path(".") : parent, folder.filename().string()};
}

ConfinedFolder openFolder(const fs::path& folder) {
    auto [parent, leaf] = split(folder);
    if (leaf.empty() || leaf == "." || leaf == "..") return ConfinedFolder::open(folder);
    return ConfinedFolder::open(parent).folder(leaf);
}

ConfinedFolder makeFolder(const fs::path& folder) {
    // Most stores find the folder made: opened as a load opens it, without
    // the status and second opens of the making walk. Anything amiss takes
    // that walk, whose errors are the ones reported.
    try {
        return openFolder(folder);
    } catch (const FileError&) {
    }
    auto [parent, leaf] = split(folder);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        fs::create_directories(folder);
        return ConfinedFolder::open(folder);
    }
    fs::create_directories(parent);
    return ConfinedFolder::open(parent).makeFolders(leaf);
}

struct CacheFile {
    /// "<key>.<extension>".
    std::string name;
    /// As listed: tells a file replaced under its name from the one before.
    uint64_t inode = 0;
    /// Read only to prune; the distant past when unreadable.
    std::pair<int64_t, int64_t> modified{std::numeric_limits<int64_t>::min(), 0};
};

// Regular files only: a link, pipe or folder with the extension is neither
// listed nor pruned. Entries are read from the open folder and looked at by
// their own names there, never through a link.
std::vector<CacheFile> cacheFiles(const ConfinedFolder& folder, std::string_view extension) {
    std::vector<CacheFile> found;
    const int fd = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return found;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        // An entry's name holds no "/": its extension follows its last dot,
        // which neither starts nor ends the name. Looked at in place, since
        // a store at the limit goes through every name of the folder.
        const size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != extension || extension.empty())
            continue;
        CacheFile file{std::string(name), uint64_t(entry->d_ino)};
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        found.push_back(std::move(file));
    }
    ::closedir(dir);
    return found;
}

} // namespace bakeCacheFiles

using namespace bakeCacheFiles;

BakeCache::BakeCache(const BakeKind& kind, fs::path directory) : kind_(kind), directory_(std::move(directory)) {}

BakeCache::BakeCache(const BakeKind& kind, std::shared_ptr<const AssetPack> pack) : kind_(kind), pack_(std::move(pack)) {}

std::string BakeCache::fileName(const std::string& key) const { return key + "." + std::string(kind_.extension); }

ConfinedFolder BakeCache::openFolder() const {
    if (!directory_) throw std::logic_error("a pack's bake cache has no folder");
    return bakeCacheFiles::openFolder(*directory_);
}

FileDescriptor BakeCache::openFile(const std::string& name, struct stat& status) const {
    if (!directory_) throw std::logic_error("a pack's bake cache has no folder");
    auto [parent, leaf] = split(*directory_);
    if (leaf.empty() || leaf == "." || leaf == "..") return ConfinedFolder::open(*directory_).openForReading(name, status);
    return ConfinedFolder::open(parent).openForReading(leaf + "/" + name, status);
}

std::optional<std::vector<uint8_t>> BakeCache::packed(const std::string& key) const {
    if (!pack_ || !(pack_->manifest().*kind_.table)) return std::nullopt;
    const auto& table = *(pack_->manifest().*kind_.table);
    auto entry = table.find(key);
    if (entry == table.end() || entry->second.decodedSize() > uint64_t(kind_.maxFileBytes)) return std::nullopt;
    try {
        return pack_->bytes(entry->second, std::string(kind_.blobName) + " " + key).vector();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> BakeCache::bytes(const std::string& key) const {
    if (!directory_) return packed(key);
    if (!kind_.isKey(key)) return std::nullopt;
    try {
        const std::string name = fileName(key);
        struct stat st {};
        const FileDescriptor fd = openFile(name, st);
        if (st.st_size > kind_.maxFileBytes) return std::nullopt;
        // The cap holds for a file that grows while it is read as well.
        return readToEnd(fd.get(), *directory_ / name, size_t(kind_.maxFileBytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <class Bytes>
std::optional<std::string> BakeCache::write(const std::string& key, int64_t maxFiles,
                                            const std::function<Bytes()>& encode) const {
    if (!directory_) return std::nullopt;
    const std::string name = fileName(key);
    std::optional<ConfinedFolder> folder;
    try {
        if (!kind_.isKey(key)) throw std::invalid_argument("\"" + key + "\" is not a " + std::string(kind_.keyName));
        const Bytes data = encode();
        folder = makeFolder(*directory_);
        // The cache is made again by baking, so a crash may cost a file but
        // never leaves a torn one.
        folder->writeAtomically(name, data, false);
    } catch (const std::exception& error) {
        EngineLog::warning(std::string(kind_.storeFailure) + directory_->string() + ": " + error.what(),
                           EngineLog::Category::engine);
        return std::nullopt;
    }
    prune(*folder, maxFiles);
    return name;
}

std::optional<std::string> BakeCache::store(const std::string& key, int64_t maxFiles,
                                            const std::function<std::vector<uint8_t>()>& encode) const {
    return write(key, maxFiles, encode);
}

std::optional<std::string> BakeCache::store(const std::string& key, int64_t maxFiles,
                                            const std::function<std::string()>& encode) const {
    return write(key, maxFiles, encode);
}

void BakeCache::prune(int64_t maxFiles) const {
    if (!directory_) return;
    try {
        prune(openFolder(), maxFiles);
    } catch (const std::exception&) {
        // No folder, or one that is a link: nothing of ours to remove.
    }
}

void BakeCache::prune(const ConfinedFolder& folder, int64_t maxFiles) const {
    try {
        std::vector<CacheFile> found = cacheFiles(folder, kind_.extension);
        const size_t keep = size_t(std::max<int64_t>(maxFiles, 0));
        if (found.size() <= keep) return;
        // Dates read now, not taken from the record: what the record lacks.
        std::vector<bool> fresh;
        fresh.reserve(found.size());
        std::erase_if(found, [&](CacheFile& file) {
            auto known = knownDates_.find(file.name);
            if (known != knownDates_.end() && known->second.inode == file.inode) {
                file.modified = known->second.modified;
                fresh.push_back(false);
                return false;
            }
            struct stat st {};
            if (::fstatat(folder.descriptor(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                // Swapped for something else since the listing: not ours to delete.
                if (!S_ISREG(st.st_mode)) return true;
                file.modified = {int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
            }
            fresh.push_back(true);
            return false;
        });
        if (found.size() <= keep) return;
        // The oldest first, ties in listing order: the start of a stable
        // sort, without sorting the files that stay.
        const size_t removed = found.size() - keep;
        std::vector<uint32_t> order(found.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
        std::partial_sort(order.begin(), order.begin() + long(removed), order.end(), [&](uint32_t a, uint32_t b) {
            return found[a].modified != found[b].modified ? found[a].modified < found[b].modified : a < b;
        });
        std::vector<bool> gone(found.size(), false);
        for (size_t i = 0; i < removed; ++i) {
            const CacheFile& file = found[order[i]];
            gone[order[i]] = true;
            knownDates_.erase(file.name);
            try {
                folder.removeFile(file.name);
            } catch (const std::exception&) {
                // Another process may have taken it first; the rest still go.
            }
        }
        // The record is what is left: the dates read now join it, and it is
        // made again when it holds more, so it never outgrows the folder and
        // forgets what others removed.
        for (size_t i = 0; i < found.size(); ++i)
            if (fresh[i] && !gone[i]) knownDates_.insert_or_assign(found[i].name, KnownDate{found[i].inode, found[i].modified});
        if (knownDates_.size() != keep) {
            knownDates_.clear();
            knownDates_.reserve(keep);
            for (size_t i = 0; i < found.size(); ++i)
                if (!gone[i]) knownDates_.emplace(std::move(found[i].name), KnownDate{found[i].inode, found[i].modified});
        }
    } catch (const std::exception&) {
        // An unreadable folder keeps its files until the next store.
    }
}

std::vector<std::pair<std::string, fs::path>> BakeCache::files(const fs::path& folder, std::string_view extension) {
    std::vector<std::pair<std::string, fs::path>> listed;
    try {
        const ConfinedFolder opened = bakeCacheFiles::openFolder(folder);
        for (CacheFile& file : cacheFiles(opened, extension))
            listed.emplace_back(file.name.substr(0, file.name.size() - extension.size() - 1), folder / file.name);
    } catch (const std::exception&) {
    }
    return listed;
}

} // namespace quarn
