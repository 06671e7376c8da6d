#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarn {

/// The signed value of a zigzag varint.
inline int64_t zigzagDecoded(uint64_t u) { return int64_t((u >> 1) ^ (0 - (u & 1))); }

/// A reader over bytes it does not own (they must outlive it) that checks
/// every bound: each read returns its value and moves `offset` past it, or
/// throws `NetError` malformed.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::span<const uint8_t> bytes() const { return bytes_; }
    /// The next unread byte's index; 0 ≤ offset ≤ size.
    std::size_t offset = 0;

    std::size_t remaining() const { return bytes_.size() - offset; }
    bool atEnd() const { return offset == bytes_.size(); }

    /// "truncated" at the end.
    uint8_t byte();
    /// 2, 4 or 8 bytes, least significant first; "truncated" (with `offset`
    /// unchanged) when fewer are left.
    uint16_t little16();
    uint32_t little32();
    uint64_t little64();
    /// "truncated" when the input ends inside it, "varint" past 64 bits. A
    /// failure leaves `offset` after the last byte examined.
    uint64_t varint64();
    /// `varint64()` that must not exceed `max` (a negative bound counts as
    /// 0), compared unsigned: "count <value> over <bound>".
    int64_t varint(int64_t max);
    /// The next n bytes; "truncated" (offset unchanged) when fewer are left.
    std::vector<uint8_t> bytes(std::size_t count);
    /// A view of the next n bytes, as `bytes` checks them.
    std::span<const uint8_t> view(std::size_t count);
    /// Everything left; `offset` moves to the end.
    std::vector<uint8_t> rest();

private:
    std::span<const uint8_t> bytes_;
    uint64_t littleBytes(std::size_t width);
};

/// "count <value> over <bound>", the text of a bounded count.
std::string countOverText(uint64_t value, uint64_t bound);

} // namespace quarn
