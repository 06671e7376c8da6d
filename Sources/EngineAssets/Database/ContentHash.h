#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

class ConfinedFolder;

/// The engine's 64-bit fingerprint of stored bytes, written as 16 lowercase
/// hexadecimal digits. Library indexes, cooked packs and cache keys store
/// it, so the algorithm is part of those formats and never changes. It finds
/// changed or damaged content; it is no defence against collisions made on
/// purpose.
namespace ContentHash {

/// The hash value: the length seeds the state, each little-endian 8-byte
/// group is mixed in, then the 0 to 7 remaining bytes (first byte most
/// significant) are mixed in as one final value.
uint64_t value(std::span<const uint8_t> bytes);

/// `value` of bytes given in pieces of any sizes, in order. The total
/// length seeds the state, so it is known before the first piece.
class Hasher {
public:
    explicit Hasher(uint64_t length);
    void add(std::span<const uint8_t> bytes);
    /// `value` of the bytes added, which are `length` in all.
    uint64_t value() const;

private:
    uint64_t state_;
    // The bytes after the last whole group.
    uint8_t pending_[8] = {};
    std::size_t pendingCount_ = 0;
};

/// `value` as 16 lowercase hexadecimal digits, zero-padded.
std::string hex(std::span<const uint8_t> bytes);
std::string hex(std::string_view bytes);

/// The hash of a whole file, read in pieces. Throws FileError when the file
/// cannot be read or its length changes while it is read.
std::string hexContentsOf(const std::filesystem::path& path);
/// The same for a regular file beneath an open folder, reached without a link.
std::string hexContentsOf(const ConfinedFolder& folder, std::string_view path);

} // namespace ContentHash
} // namespace quarn
