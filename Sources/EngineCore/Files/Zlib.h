#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quarn {

/// zlib streams (header, deflate data, Adler-32 trailer), not raw deflate or gzip.
namespace Zlib {

/// Compresses the whole input at `level` (-1 to 9). Cannot fail for those
/// levels short of running out of memory; a failure stops the program.
std::vector<uint8_t> deflate(std::span<const uint8_t> bytes, int32_t level = 9);

/// Decompresses to exactly `size` bytes. Damaged or truncated data, a
/// different decompressed length, or a negative size answer nothing. The
/// size is a limit, not an allocation: bytes without a zlib header, or a
/// size beyond what zlib could make of them, are refused before anything is
/// allocated, and the output grows only as the stream fills it.
std::optional<std::vector<uint8_t>> inflate(std::span<const uint8_t> bytes, int64_t size);

/// Whether the bytes begin with a zlib header this reader takes: deflate,
/// a window of at most 32 KiB, the check bits right, no preset dictionary.
bool hasStreamHeader(std::span<const uint8_t> bytes);

} // namespace Zlib
} // namespace quarn
