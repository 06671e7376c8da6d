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
    [[gnu::always_inline]] uint8_t byte() {
        if (offset >= bytes_.size()) truncated();
        return bytes_[offset++];
    }
    /// 2, 4 or 8 bytes, least significant first; "truncated" (with `offset`
    /// unchanged) when fewer are left.
    [[gnu::always_inline]] uint16_t little16() {
        if (remaining() < 2) truncated();
        const uint8_t* p = bytes_.data() + offset;
        offset += 2;
        return uint16_t(p[0] | p[1] << 8);
    }
    [[gnu::always_inline]] uint32_t little32() {
        if (remaining() < 4) truncated();
        const uint8_t* p = bytes_.data() + offset;
        offset += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    [[gnu::always_inline]] uint64_t little64() {
        if (remaining() < 8) truncated();
        const uint64_t low = little32();
        return low | uint64_t(little32()) << 32;
    }
    /// "truncated" when the input ends inside it, "varint" past 64 bits. A
    /// failure leaves `offset` after the last byte examined.
    [[gnu::always_inline]] uint64_t varint64() {
        // One byte is the usual case (counts, lengths, small distances);
        // two and three cover a transform's positions. Longer forms, and
        // any that run past the end, take the checked loop.
        const std::size_t left = bytes_.size() - offset;
        const uint8_t* p = bytes_.data() + offset;
        if (left >= 1 && p[0] < 0x80) return ++offset, p[0];
        if (left >= 2 && p[1] < 0x80) return offset += 2, uint64_t(p[0] & 0x7F) | uint64_t(p[1]) << 7;
        if (left >= 3 && p[2] < 0x80)
            return offset += 3, uint64_t(p[0] & 0x7F) | uint64_t(p[1] & 0x7F) << 7 | uint64_t(p[2]) << 14;
        return longVarint64();
    }
    /// `varint64()` that must not exceed `max` (a negative bound counts as
    /// 0), compared unsigned: "count <value> over <bound>".
    [[gnu::always_inline]] int64_t varint(int64_t max) {
        const uint64_t bound = max < 0 ? 0 : uint64_t(max);
        // Compared unsigned, so a value of 2^63 or more cannot pass as negative.
        const uint64_t value = varint64();
        if (value > bound) countOver(value, bound);
        return int64_t(value);
    }
    /// The next n bytes; "truncated" (offset unchanged) when fewer are left.
    std::vector<uint8_t> bytes(std::size_t count);
    /// A view of the next n bytes, as `bytes` checks them.
    [[gnu::always_inline]] std::span<const uint8_t> view(std::size_t count) {
        if (count > remaining()) truncated();
        std::span<const uint8_t> out = bytes_.subspan(offset, count);
        offset += count;
        return out;
    }
    /// Everything left; `offset` moves to the end.
    std::vector<uint8_t> rest();

private:
    std::span<const uint8_t> bytes_;
    // Small reads are forced inline, so a header costs no calls (a large
    // caller would otherwise call them through the library's table); the
    // throw is not.
    [[noreturn]] static void truncated();
    [[noreturn]] static void countOver(uint64_t value, uint64_t bound);
    uint64_t longVarint64();
};

/// "count <value> over <bound>", the text of a bounded count.
std::string countOverText(uint64_t value, uint64_t bound);

} // namespace quarn
