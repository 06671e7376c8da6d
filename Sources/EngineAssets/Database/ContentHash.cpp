#include "EngineAssets/Database/ContentHash.h"

#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/MappedFile.h"
#include "EngineScene/JSON/HexText.h"

#include <algorithm>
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

// Mixes in `count` whole groups from `p`.
inline uint64_t mixGroups(uint64_t h, const uint8_t* p, std::size_t count) {
    for (const uint8_t* end = p + count * 8; p != end; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = mix(h, word);
    }
    return h;
}

inline uint64_t mixTail(uint64_t h, const uint8_t* p, std::size_t count) {
    uint64_t tail = 0;
    for (std::size_t i = 0; i < count; ++i) tail = tail << 8 | p[i];
    return mix(h, tail);
}
} // namespace

uint64_t value(std::span<const uint8_t> bytes) {
    const std::size_t n = bytes.size();
    uint64_t h = mixGroups(start ^ uint64_t(n), bytes.data(), n / 8);
    return mixTail(h, bytes.data() + n / 8 * 8, n % 8);
}

Hasher::Hasher(uint64_t length) : state_(start ^ length) {}

void Hasher::add(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    const uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    if (pendingCount_ > 0) {
        const std::size_t taken = std::min(n, 8 - pendingCount_);
        std::memcpy(pending_ + pendingCount_, p, taken);
        pendingCount_ += taken;
        p += taken;
        n -= taken;
        if (pendingCount_ < 8) return;
        state_ = mixGroups(state_, pending_, 1);
        pendingCount_ = 0;
    }
    state_ = mixGroups(state_, p, n / 8);
    pendingCount_ = n % 8;
    if (pendingCount_ > 0) std::memcpy(pending_, p + n / 8 * 8, pendingCount_);
}

uint64_t Hasher::value() const { return mixTail(state_, pending_, pendingCount_); }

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
