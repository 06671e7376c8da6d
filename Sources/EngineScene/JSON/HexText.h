#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::hex {

namespace detail {
// Each byte's digit value, or -1.
struct DigitTable {
    int8_t values[256];
    constexpr DigitTable() : values() {
        for (int c = 0; c < 256; ++c)
            values[c] = int8_t(c >= '0' && c <= '9' ? c - '0'
                               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1);
    }
};
inline constexpr DigitTable digitTable;
} // namespace detail

/// The value of a run of hex digits (either case), nothing when a character
/// is not a digit. At most 16 digits fit; callers check the length.
inline std::optional<uint64_t> value(std::string_view digits) {
    // Without branches per digit: letters and digits mix at random in IDs.
    uint64_t result = 0;
    int bad = 0;
    if (digits.size() == 16) {
        // The common case unrolled, each digit shifted to its place on its
        // own, so the digits do not wait on one another.
        for (std::size_t i = 0; i < 16; ++i) {
            const int d = detail::digitTable.values[static_cast<unsigned char>(digits[i])];
            bad |= d;
            result |= uint64_t(d & 0xF) << (60 - 4 * i);
        }
    } else if (digits.size() < 16) {
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const int d = detail::digitTable.values[static_cast<unsigned char>(digits[i])];
            bad |= d;
            result |= uint64_t(d & 0xF) << (4 * (digits.size() - 1 - i));
        }
    } else {
        for (char c : digits) {
            const int d = detail::digitTable.values[static_cast<unsigned char>(c)];
            bad |= d;
            result = result << 4 | uint64_t(d & 0xF);
        }
    }
    if (bad < 0) return std::nullopt;
    return result;
}

/// "#rrggbb" or "#rrggbbaa" (either case) as 0xrrggbbaa, the alpha 0xff when
/// the text has none; nothing for any other text.
inline std::optional<uint32_t> rgba(std::string_view text) {
    if (text.empty() || text.front() != '#') return std::nullopt;
    text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    std::optional<uint64_t> bits = value(text);
    if (!bits) return std::nullopt;
    return text.size() == 6 ? uint32_t(*bits << 8 | 0xFF) : uint32_t(*bits);
}

/// Writes the value as 16 lowercase hex digits, zero-padded on the left.
inline void write64(char* to, uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 15; i >= 0; --i, value >>= 4) to[i] = digits[value & 0xF];
}

/// A 64-bit value as 16 lowercase hex digits, zero-padded on the left.
inline std::string text64(uint64_t value) {
    std::string text(16, '0');
    write64(text.data(), value);
    return text;
}

/// Two 64-bit halves as 32 lowercase hex digits, high half first.
inline std::string text128(uint64_t high, uint64_t low) {
    std::string text(32, '0');
    write64(text.data(), high);
    write64(text.data() + 16, low);
    return text;
}

} // namespace quarn::hex
