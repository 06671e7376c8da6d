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
#include <bit>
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
    struct stat status;
};

// Regular files only: a link, pipe or folder with the extension is neither
// listed nor pruned.
std::vector<CacheFile> cacheFiles(const ConfinedFolder& folder) {
    std::vector<CacheFile> found;
    for (std::string& name : folder.names()) {
        if (pathFileExtension(name) != LightProbeBakeCache::fileExtension) continue;
        std::optional<struct stat> status = folder.status(name);
        if (!status || !S_ISREG(status->st_mode)) continue;
        found.push_back({pathDeletingExtension(name), std::move(name), *status});
    }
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

std::optional<std::vector<uint8_t>> LightProbeBakeCache::bytesOf(const std::string& key) const {
    if (!isKey(key)) return std::nullopt;
    if (!directory_) return packed(key);
    try {
        const ConfinedFolder folder = openFolder(*directory_);
        const std::string name = fileName(key);
        FileDescriptor fd = folder.openForReading(name);
        return readToEnd(fd.get(), folder.pathOf(name), size_t(maxFileBytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ReflectionProbeBake> LightProbeBakeCache::loadReflection(const std::string& key) const {
    std::optional<std::vector<uint8_t>> bytes = bytesOf(key);
    if (!bytes) return std::nullopt;
    std::optional<LightProbeFile> file = LightProbeFile::read(*bytes);
    return file ? file->reflectionBake(key) : std::nullopt;
}

std::optional<IrradianceVolumeBake> LightProbeBakeCache::loadVolume(const std::string& key) const {
    std::optional<std::vector<uint8_t>> bytes = bytesOf(key);
    if (!bytes) return std::nullopt;
    std::optional<LightProbeFile> file = LightProbeFile::read(*bytes);
    return file ? file->volumeBake(key) : std::nullopt;
}

std::optional<std::string> LightProbeBakeCache::store(const ReflectionProbeBake& bake) {
    return write(bake.key, [&] { return LightProbeFile::of(bake).data(); });
}

std::optional<std::string> LightProbeBakeCache::store(const IrradianceVolumeBake& bake) {
    return write(bake.key, [&] { return LightProbeFile::of(bake).data(); });
}

std::optional<std::string> LightProbeBakeCache::write(const std::string& key,
                                                      const std::function<std::vector<uint8_t>()>& bytes) {
    if (!directory_) return std::nullopt;
    const std::string name = fileName(key);
    try {
        if (!isKey(key)) throw std::invalid_argument("\"" + key + "\" is not a light-probe bake key");
        const std::vector<uint8_t> data = bytes();
        const ConfinedFolder folder = makeFolder(*directory_);
        // The cache is made again by baking, so a crash may cost a file
        // but never leaves a torn one.
        folder.writeAtomically(name, data, false);
    } catch (const std::exception& error) {
        EngineLog::warning("Lighting: couldn't cache a probe bake in " + directory_->string() + ": " + error.what(),
                           EngineLog::Category::engine);
        return std::nullopt;
    }
    prune();
    return name;
}

void LightProbeBakeCache::prune() const {
    try {
        const ConfinedFolder folder = openFolder(*directory_);
        std::vector<CacheFile> found = cacheFiles(folder);
        const size_t keep = size_t(std::max<int64_t>(maxFiles, 0));
        if (found.size() <= keep) return;
        std::stable_sort(found.begin(), found.end(), [](const CacheFile& a, const CacheFile& b) {
            return std::pair(a.status.st_mtim.tv_sec, a.status.st_mtim.tv_nsec) <
                   std::pair(b.status.st_mtim.tv_sec, b.status.st_mtim.tv_nsec);
        });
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
