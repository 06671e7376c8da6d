/*
 * Loads and stores probe bakes by key on top of a BakeCache, which works over either a folder or a
 * mounted pack. A load goes through fileOf, which turns away a malformed key, takes the pack's
 * bytes or reads the folder's file, and parses them into a LightProbeFile. That file is then
 * converted to the bake type asked for, and the conversion checks kind and size once more, so a
 * volume's file asked for as a reflection is a miss. A store runs the other way: the bake is
 * encoded to bytes and handed to the BakeCache.
 */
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
#include <sys/uio.h>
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

// A mounted pack wins over the project folder, so the library path is built only when there is no
// pack.
std::shared_ptr<LightProbeBakeCache> LightProbeBakeCache::forAssets(const AssetDatabase& database) {
    if (database.pack()) return std::make_shared<LightProbeBakeCache>(database.pack());
    return std::make_shared<LightProbeBakeCache>(database.project().libraryURL() / std::string(libraryFolder));
}

// A key with neither prefix leaves `digits` empty and fails the length test.
// "reflection-0123456789abcdef" leaves 16 digits and passes; the same key with "ABCDEF" fails,
// since only lowercase counts.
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

// The file read straight into its words with one read of its header, the
// words its size leaves and one byte more: a file that answers exactly its
// size has ended, one that fills the spare byte grew since its status and
// is not the one the header describes. The size is checked against the cap
// before anything that size is allocated.
std::optional<LightProbeFile> readCacheFile(int fd, const struct stat& st, const fs::path& displayPath) {
    // The lower bound also keeps the subtraction that sizes the word buffer from going negative.
    if (st.st_size > LightProbeBakeCache::maxFileBytes || st.st_size < LightProbeFile::headerSize) return std::nullopt;
    if constexpr (std::endian::native != std::endian::little) {
        std::vector<uint8_t> bytes = readToEnd(fd, displayPath, size_t(LightProbeBakeCache::maxFileBytes));
        return LightProbeFile::read(bytes);
    }
    uint8_t head[LightProbeFile::headerSize];
    // The division rounds down, so a size that is not the header plus whole words is caught later:
    // 29 bytes fill the header and the spare byte but fail the header's size check, and 30 bytes
    // can never be filled.
    std::vector<uint32_t> words(size_t(st.st_size - LightProbeFile::headerSize) / 4);
    uint8_t more;
    iovec pieces[3] = {{head, sizeof head}, {words.data(), 4 * words.size()}, {&more, 1}};
    iovec* next = pieces;
    int left = 3;
    const size_t wanted = size_t(st.st_size);
    size_t filled = 0;
    // Every read asks for the spare byte too, so reaching the size means
    // the last read came up short: the end.
    while (filled < wanted) {
        // The file offset is the count of bytes so far, so a short read resumes where it stopped.
        // An end or an error before the expected size gives up.
        const ssize_t n = ::preadv(fd, next, left, off_t(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        filled += size_t(n);
        size_t taken = size_t(n);
        // Moves the pieces past what was read. With a first read of 1028 bytes, 28 finish the
        // header and the words' piece then starts 1000 bytes further in. Testing with >= also
        // steps over an empty words piece.
        while (left > 0 && taken >= next->iov_len) {
            taken -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<uint8_t*>(next->iov_base) + taken;
            next->iov_len -= taken;
        }
    }
    if (filled != wanted) return std::nullopt;
    const std::optional<LightProbeFile::Header> header = LightProbeFile::readHeader(head);
    // The header must describe exactly the size on disk, or its word count would disagree with the
    // words just read.
    if (!header || header->fileSize() != uint64_t(st.st_size)) return std::nullopt;
    return LightProbeFile(header->kind, header->counts, std::move(words));
}

} // namespace

// The key is checked before it reaches the pack lookup or becomes a file name. In a folder, a
// standard exception from opening or reading counts as a miss.
std::optional<LightProbeFile> LightProbeBakeCache::fileOf(const std::string& key) const {
    if (!isKey(key)) return std::nullopt;
    if (!cache_.directory()) {
        std::optional<std::vector<uint8_t>> bytes = packed(key);
        return bytes ? LightProbeFile::read(*bytes) : std::nullopt;
    }
    try {
        const std::string name = cache_.fileName(key);
        struct stat st {};
        const FileDescriptor fd = cache_.openFile(name, st);
        return readCacheFile(fd.get(), st, *cache_.directory() / name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ReflectionProbeBake> LightProbeBakeCache::loadReflection(const std::string& key) const {
    std::optional<LightProbeFile> file = fileOf(key);
    // Moving the file picks the overload that hands its words over instead of copying them.
    return file ? std::move(*file).reflectionBake(key) : std::nullopt;
}

std::optional<IrradianceVolumeBake> LightProbeBakeCache::loadVolume(const std::string& key) const {
    std::optional<LightProbeFile> file = fileOf(key);
    return file ? file->volumeBake(key) : std::nullopt;
}

std::optional<std::string> LightProbeBakeCache::store(const ReflectionProbeBake& bake) {
    // Encoding runs inside the callback, so a count too large for the file throws within the
    // BakeCache's store call.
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
