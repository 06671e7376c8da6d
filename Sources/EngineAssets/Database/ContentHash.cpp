#include "EngineAssets/Database/ContentHash.h"

#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/MappedFile.h"
#include "EngineScene/JSON/HexText.h"

#include <bit>
#include <cstring>

namespace quarn::ContentHash {

static_assert(std::endian::native == std::endian::little, "the 8-byte groups are read as little-endian words");

namespace {
constexpr uint64_t m1 = 0xbf58476d1ce4e5b9ULL;
constexpr uint64_t m2 = 0x94d049bb133111ebULL;
constexpr uint64_t start = 0x9e3779b97f4a7c15ULL;

inline uint64_t mix(uint64_t h, uint64_t x) {
    h = (h ^ x) * m1;
    h ^= h >> 31;
    h *= m2;
    h ^= h >> 29;
    return h;
}
} // namespace

uint64_t value(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    uint64_t h = start ^ uint64_t(n);
    std::size_t whole = n / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = mix(h, word);
    }
    uint64_t tail = 0;
    for (std::size_t i = whole; i < n; ++i) tail = tail << 8 | p[i];
    return mix(h, tail);
}

std::string hex(std::span<const uint8_t> bytes) { return hex::text64(value(bytes)); }

std::string hex(std::string_view bytes) {
    return hex::text64(value({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
}

std::string hexContentsOf(const std::filesystem::path& path) { return hex(MappedFile::open(path)->bytes()); }

std::string hexContentsOf(const ConfinedFolder& folder, std::string_view path) {
    FileDescriptor fd = folder.openForReading(path);
    return hex(MappedFile::map(fd.get(), folder.pathOf(path))->bytes());
}

} // namespace quarn::ContentHash
