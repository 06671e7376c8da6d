#include "EngineRendering/Probes/LightProbeBakeCache.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Files/PathStrings.h"
#include "EngineRendering/Probes/LightProbeBake.h"
#include "EngineRendering/Probes/LightProbeFile.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

namespace quarn {

namespace fs = std::filesystem;

namespace {

std::string fileName(const std::string& key) { return key + "." + std::string(LightProbeBakeCache::fileExtension); }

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
// listed nor pruned. The entries are read from the open folder and looked
// at by their own names there, never through a link.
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
        if (pathFileExtension(name) != LightProbeBakeCache::fileExtension) continue;
        CacheFile file{pathDeletingExtension(name), std::string(name)};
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

} // namespace

LightProbeBakeCache::LightProbeBakeCache(fs::path directory) : directory_(std::move(directory)) {}

LightProbeBakeCache::LightProbeBakeCache(std::shared_ptr<const AssetPack> pack) : pack_(std::move(pack)) {}

std::shared_ptr<LightProbeBakeCache> LightProbeBakeCache::forAssets(const AssetDatabase& database) {
    if (database.pack()) return std::make_shared<LightProbeBakeCache>(database.pack());
    return std::make_shared<LightProbeBakeCache>(database.project().libraryURL() / std::string(libraryFolder));
}

bool LightProbeBakeCache::isKey(std::string_view key) {
    std::string_view digits;
    for (std::string_view prefix : {std::string_view("reflection-"), std::string_view("irradiance-")})
        if (key.starts_with(prefix)) digits = key.substr(prefix.size());
    return digits.size() == 16 && std::all_of(digits.begin(), digits.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string LightProbeBakeCache::hash(std::span<const float> numbers) {
    std::vector<uint8_t> bytes;
    bytes.reserve(numbers.size() * 4);
    for (float number : numbers) {
        const uint32_t bits = std::bit_cast<uint32_t>(number);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(bits >> shift));
    }
    return ContentHash::hex(bytes);
}

std::optional<std::vector<uint8_t>> LightProbeBakeCache::packed(const std::string& key) const {
    if (!pack_ || !pack_->manifest().lighting) return std::nullopt;
    const auto& table = *pack_->manifest().lighting;
    auto entry = table.find(key);
    if (entry == table.end() || entry->second.decodedSize() > uint64_t(maxFileBytes)) return std::nullopt;
    try {
        return pack_->bytes(entry->second, "light-probe bake " + key).vector();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// The file read straight into its words: the size is checked against the
// cap and the header before anything that size is allocated.
std::optional<LightProbeFile> readCacheFile(const ConfinedFolder& folder, const std::string& name) {
    const FileDescriptor fd = folder.openForReading(name);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_size > LightProbeBakeCache::maxFileBytes) return std::nullopt;
    uint8_t head[LightProbeFile::headerSize];
    if (::pread(fd.get(), head, sizeof head, 0) != ssize_t(sizeof head)) return std::nullopt;
    const std::optional<LightProbeFile::Header> header = LightProbeFile::readHeader(head);
    if (!header || header->fileSize() != uint64_t(st.st_size)) return std::nullopt;
    if constexpr (std::endian::native != std::endian::little) {
        std::vector<uint8_t> bytes = readToEnd(fd.get(), folder.pathOf(name), size_t(LightProbeBakeCache::maxFileBytes));
        return LightProbeFile::read(bytes);
    }
    LightProbeFile file(header->kind, header->counts, std::vector<uint32_t>(header->wordCount));
    uint8_t* out = reinterpret_cast<uint8_t*>(file.words.data());
    const size_t wanted = 4 * file.words.size();
    size_t filled = 0;
    while (filled < wanted) {
        const ssize_t n = ::pread(fd.get(), out + filled, wanted - filled, off_t(LightProbeFile::headerSize + filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        filled += size_t(n);
    }
    // A file that grew while it was read is not the one the header describes.
    uint8_t more;
    if (::pread(fd.get(), &more, 1, off_t(LightProbeFile::headerSize + wanted)) != 0) return std::nullopt;
    return file;
}

} // namespace

std::optional<LightProbeFile> LightProbeBakeCache::fileOf(const std::string& key) const {
    if (!isKey(key)) return std::nullopt;
    if (!directory_) {
        std::optional<std::vector<uint8_t>> bytes = packed(key);
        return bytes ? LightProbeFile::read(*bytes) : std::nullopt;
    }
    try {
        return readCacheFile(openFolder(*directory_), fileName(key));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ReflectionProbeBake> LightProbeBakeCache::loadReflection(const std::string& key) const {
    std::optional<LightProbeFile> file = fileOf(key);
    return file ? std::move(*file).reflectionBake(key) : std::nullopt;
}

std::optional<IrradianceVolumeBake> LightProbeBakeCache::loadVolume(const std::string& key) const {
    std::optional<LightProbeFile> file = fileOf(key);
    return file ? file->volumeBake(key) : std::nullopt;
}

std::optional<std::string> LightProbeBakeCache::store(const ReflectionProbeBake& bake) {
    return write(bake.key, [&] { return LightProbeFile::dataOf(bake); });
}

std::optional<std::string> LightProbeBakeCache::store(const IrradianceVolumeBake& bake) {
    return write(bake.key, [&] { return LightProbeFile::dataOf(bake); });
}

std::optional<std::string> LightProbeBakeCache::write(const std::string& key,
                                                      const std::function<std::vector<uint8_t>()>& bytes) {
    if (!directory_) return std::nullopt;
    const std::string name = fileName(key);
    std::optional<ConfinedFolder> folder;
    try {
        if (!isKey(key)) throw std::invalid_argument("\"" + key + "\" is not a light-probe bake key");
        const std::vector<uint8_t> data = bytes();
        folder = makeFolder(*directory_);
        // The cache is made again by baking, so a crash may cost a file
        // but never leaves a torn one.
        folder->writeAtomically(name, data, false);
    } catch (const std::exception& error) {
        EngineLog::warning("Lighting: couldn't cache a probe bake in " + directory_->string() + ": " + error.what(),
                           EngineLog::Category::engine);
        return std::nullopt;
    }
    prune(*folder);
    return name;
}

void LightProbeBakeCache::prune(const ConfinedFolder& folder) const {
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

std::map<std::string, fs::path> LightProbeBakeCache::files(const fs::path& folder) {
    std::map<std::string, fs::path> table;
    try {
        const ConfinedFolder opened = openFolder(folder);
        for (const CacheFile& file : cacheFiles(opened)) table[file.key] = folder / file.name;
    } catch (const std::exception&) {
    }
    return table;
}

} // namespace quarn
