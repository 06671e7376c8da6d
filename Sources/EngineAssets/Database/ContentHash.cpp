/*
 * Turns bytes in memory or a whole file into one 64-bit hash. The one-call form and the piecewise
 * Hasher share the same seed and the same group and tail mixing, so how the input is cut up does
 * not change the result. File hashing takes the length from the open descriptor first, seeds a
 * Hasher with it, then feeds it read by read and fails unless exactly that many bytes arrive.
 */
#include "EngineAssets/Database/ContentHash.h"

#include "EngineCore/Files/ConfinedFolder.h"
#include "EngineCore/Files/FileDescriptor.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineScene/JSON/HexText.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn::ContentHash {

static_assert(std::endian::native == std::endian::little, "the 8-byte groups are read as little-endian words");

namespace {
constexpr uint64_t m1 = 0xbf58476d1ce4e5b9ULL;
constexpr uint64_t m2 = 0x94d049bb133111ebULL;
constexpr uint64_t start = 0x9e3779b97f4a7c15ULL;

// For a fixed `h`, different words give different results: the multipliers are odd and each shift
// step can be undone. The shifts bring high bits down, which multiplication alone never does.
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

// Runs even for no bytes, mixing in 0. The bytes 01 02 03 become 0x010203; 01 and 00 01 both
// become 1 and differ only by the length in the seed.
inline uint64_t mixTail(uint64_t h, const uint8_t* p, std::size_t count) {
    uint64_t tail = 0;
    for (std::size_t i = 0; i < count; ++i) tail = tail << 8 | p[i];
    return mix(h, tail);
}
} // namespace

uint64_t value(std::span<const uint8_t> bytes) {
    const std::size_t n = bytes.size();
    // For 20 bytes: two groups, then a tail of 4 starting at offset 16.
    uint64_t h = mixGroups(start ^ uint64_t(n), bytes.data(), n / 8);
    return mixTail(h, bytes.data() + n / 8 * 8, n % 8);
}

Hasher::Hasher(uint64_t length) : state_(start ^ length) {}

void Hasher::add(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    const uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    // With 5 bytes pending and 10 arriving, 3 complete the group and the other 7 become the new
    // pending bytes.
    if (pendingCount_ > 0) {
        const std::size_t taken = std::min(n, 8 - pendingCount_);
        std::memcpy(pending_ + pendingCount_, p, taken);
        pendingCount_ += taken;
        p += taken;
        n -= taken;
        // Going on with nothing left would set the pending count to 0 and lose these bytes.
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

namespace {
[[noreturn]] void failHashRead(const std::filesystem::path& path, int code, const char* reason = nullptr) {
    throw FileError(path, code, "couldn't read " + path.string() + ": " + (reason ? reason : std::strerror(code)));
}

// Reads the file in pieces rather than through a mapping: a source another
// program cuts short while it is hashed (an editor saving in place) would
// fault a mapped reader. A file whose length changes while read fails.
std::string hexOfDescriptor(int fd, const std::filesystem::path& path) {
    requireRegularFile(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) failHashRead(path, errno);
    const uint64_t length = uint64_t(info.st_size);
    Hasher hasher(length);
    // One byte beyond the length, up to 1 MiB, so an empty file still gets a buffer that can
    // notice growth.
    std::vector<uint8_t> buffer(std::size_t(std::min<uint64_t>(length + 1, uint64_t(1) << 20)));
    uint64_t done = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failHashRead(path, errno);
        if (n == 0) break;
        if (done + uint64_t(n) > length) failHashRead(path, EAGAIN, "it grew while read");
        hasher.add({buffer.data(), std::size_t(n)});
        done += uint64_t(n);
    }
    if (done != length) failHashRead(path, EAGAIN, "it was cut short while read");
    return hex::text64(hasher.value());
}
} // namespace

std::string hexContentsOf(const std::filesystem::path& path) {
    // Non-blocking: a pipe with no writer would otherwise hold the open.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) failHashRead(path, errno);
    return hexOfDescriptor(fd.get(), path);
}

std::string hexContentsOf(const ConfinedFolder& folder, std::string_view path) {
    FileDescriptor fd = folder.openForReading(path);
    return hexOfDescriptor(fd.get(), folder.pathOf(path));
}

} // namespace quarn::ContentHash
