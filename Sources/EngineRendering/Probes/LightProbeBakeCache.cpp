#include "EngineRendering/Probes/LightProbeBakeCache.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineRendering/Probes/LightProbeBake.h"
#include "EngineRendering/Probes/LightProbeFile.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <bit>
#include <cerrno>
#include <exception>
#include <utility>

namespace quarn {

namespace fs = std::filesystem;

namespace {

const BakeKind lightProbeKind{
    .extension = LightProbeBakeCache::fileExtension,
    .maxFileBytes = LightProbeBakeCache::maxFileBytes,
    .isKey = &LightProbeBakeCache::isKey,
    .table = &AssetPackManifest::lighting,
    .blobName = "light-probe bake",
    .keyName = "light-probe bake key",
    .storeFailure = "Lighting: couldn't cache a probe bake in ",
};

} // namespace

LightProbeBakeCache::LightProbeBakeCache(fs::path directory) : cache_(lightProbeKind, std::move(directory)) {}

LightProbeBakeCache::LightProbeBakeCache(std::shared_ptr<const AssetPack> pack) : cache_(lightProbeKind, std::move(pack)) {}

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
    return cache_.packed(key);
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
    if (!cache_.directory()) {
        std::optional<std::vector<uint8_t>> bytes = packed(key);
        return bytes ? LightProbeFile::read(*bytes) : std::nullopt;
    }
    try {
        return readCacheFile(cache_.openFolder(), cache_.fileName(key));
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
    return cache_.store(bake.key, maxFiles, [&] { return LightProbeFile::dataOf(bake); });
}

std::optional<std::string> LightProbeBakeCache::store(const IrradianceVolumeBake& bake) {
    return cache_.store(bake.key, maxFiles, [&] { return LightProbeFile::dataOf(bake); });
}

std::map<std::string, fs::path> LightProbeBakeCache::files(const fs::path& folder) {
    std::map<std::string, fs::path> table;
    for (auto& [key, path] : BakeCache::files(folder, fileExtension)) table[key] = std::move(path);
    return table;
}

} // namespace quarn
