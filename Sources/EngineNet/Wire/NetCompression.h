#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace quarn::NetCompression {

/// The largest size an inflated payload may declare.
inline constexpr int64_t maxInflatedSize = 4194304;

/// The varint of the byte count, then the zlib stream of `compress2` at
/// `level` (clamped to zlib's -1 … 9). Only running out of memory fails it
/// (std::bad_alloc).
std::vector<uint8_t> deflate(std::span<const uint8_t> bytes, int32_t level);
/// The bytes of such a payload. A declared size over `maxInflatedSize`
/// fails with the count text before anything is allocated; any zlib error
/// or a stream of another size fails with "compressed payload".
std::vector<uint8_t> inflate(std::span<const uint8_t> payload);

} // namespace quarn::NetCompression
