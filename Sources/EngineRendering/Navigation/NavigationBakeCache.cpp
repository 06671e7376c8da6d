#include "EngineRendering/Navigation/NavigationBakeCache.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quarn {

namespace fs = std::filesystem;

// Named apart from the probe cache's helpers: both files may share a unity
// translation unit.
namespace navigationCacheFiles {

std::string fileName(const std::string& key) { return key + "." + std::string(NavigationBakeCache::fileExtension); }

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
    auto [parent, leaf] = split(folder);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        fs::create_directories(folder);
        return ConfinedFolder::open(folder);
    }
    fs::create_directories(parent);
    return ConfinedFolder::open(parent).makeFolders(leaf);
}

struct CacheFile {
    std::string key;
    std::string name;
    /// Read only to prune; the distant past when unreadable.
    std::pair<int64_t, int64_t> modified{std::numeric_limits<int64_t>::min(), 0};
};

// Regular files only: a link, pipe or folder with the extension is neither
// listed nor pruned. Entries are read from the open folder and looked at by
// their own names there, never through a link.
std::vector<CacheFile> cacheFiles(const ConfinedFolder& folder) {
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
        if (pathFileExtension(name) != NavigationBakeCache::fileExtension) continue;
        CacheFile file{pathDeletingExtension(name), std::string(name)};
        if (file.key.empty()) continue;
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

} // namespace navigationCacheFiles

using namespace navigationCacheFiles;

NavigationBakeCache::NavigationBakeCache(fs::path directory) : directory_(std::move(directory)) {}

NavigationBakeCache::NavigationBakeCache(std::shared_ptr<const AssetPack> pack) : pack_(std::move(pack)) {}

std::shared_ptr<NavigationBakeCache> NavigationBakeCache::forAssets(const AssetDatabase& database) {
    if (database.pack()) return std::make_shared<NavigationBakeCache>(database.pack());
    return std::make_shared<NavigationBakeCache>(database.project().libraryURL() / std::string(libraryFolder));
}

bool NavigationBakeCache::isKey(std::string_view key) {
    return key.size() == 16 &&
           std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::vector<uint8_t>> NavigationBakeCache::packed(const std::string& key) const {
    if (!pack_ || !pack_->manifest().navigation) return std::nullopt;
    const auto& table = *pack_->manifest().navigation;
    auto entry = table.find(key);
    if (entry == table.end() || entry->second.decodedSize() > uint64_t(maxFileBytes)) return std::nullopt;
    try {
        return pack_->bytes(entry->second, "navigation mesh " + key).vector();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> NavigationBakeCache::bytes(const std::string& key) const {
    if (!directory_) return packed(key);
    if (!isKey(key)) return std::nullopt;
    try {
        const ConfinedFolder folder = openFolder(*directory_);
        const std::string name = fileName(key);
        const FileDescriptor fd = folder.openForReading(name);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || st.st_size > maxFileBytes) return std::nullopt;
        // The cap holds for a file that grows while it is read as well.
        return readToEnd(fd.get(), folder.pathOf(name), size_t(maxFileBytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<NavMesh> NavigationBakeCache::decode(std::span<const uint8_t> bytes) {
    try {
        return AssetJSON::decodeFile<NavMesh>(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string NavigationBakeCache::encode(const NavMesh& mesh) { return JSONWriter::compact(AssetJSON::value(mesh)); }

std::optional<NavMesh> NavigationBakeCache::load(const std::string& key) const {
    std::optional<std::vector<uint8_t>> stored = bytes(key);
    return stored ? decode(*stored) : std::nullopt;
}

void NavigationBakeCache::store(const NavMesh& mesh, const std::string& key) {
    if (!directory_) return;
    std::optional<ConfinedFolder> folder;
    try {
        if (!isKey(key)) throw std::invalid_argument("\"" + key + "\" is not a navigation bake key");
        folder = makeFolder(*directory_);
        const std::string text = encode(mesh);
        // The cache is made again by baking, so a crash may cost a file but
        // never leaves a torn one.
        folder->writeAtomically(fileName(key), text, false);
    } catch (const std::exception& error) {
        EngineLog::warning("Navigation: couldn't cache the navmesh in " + directory_->string() + ": " + error.what(),
                           EngineLog::Category::engine);
        return;
    }
    prune(*folder);
}

void NavigationBakeCache::prune() const {
    if (!directory_) return;
    try {
        prune(openFolder(*directory_));
    } catch (const std::exception&) {
        // No folder, or one that is a link: nothing of ours to remove.
    }
}

void NavigationBakeCache::prune(const ConfinedFolder& folder) const {
    try {
        std::vector<CacheFile> found = cacheFiles(folder);
        const size_t keep = size_t(std::max<int64_t>(maxFiles, 0));
        if (found.size() <= keep) return;
        std::erase_if(found, [&](CacheFile& file) {
            struct stat st {};
            if (::fstatat(folder.descriptor(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
            file.modified = {int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
            // Swapped for something else since the listing: not ours to delete.
            return !S_ISREG(st.st_mode);
        });
        if (found.size() <= keep) return;
        std::stable_sort(found.begin(), found.end(),
                         [](const CacheFile& a, const CacheFile& b) { return a.modified < b.modified; });
        for (size_t i = 0; i < found.size() - keep; ++i) {
            try {
                folder.removeFile(found[i].name);
            } catch (const std::exception&) {
                // Another process may have taken it first; the rest still go.
            }
        }
    } catch (const std::exception&) {
        // An unreadable folder keeps its files until the next store.
    }
}

std::unordered_map<std::string, fs::path> NavigationBakeCache::files(const fs::path& folder) {
    std::unordered_map<std::string, fs::path> table;
    try {
        const ConfinedFolder opened = openFolder(folder);
        for (const CacheFile& file : cacheFiles(opened)) table[file.key] = folder / file.name;
    } catch (const std::exception&) {
    }
    return table;
}

} // namespace quarn
