#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::hex {

/// The value of a run of hex digits (either case), nothing when a character
/// is not a digit. At most 16 digits fit; callers check the length.
inline std::optional<uint64_t> value(std::string_view digits) {
    uint64_t result = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        result = result << 4 | uint64_t(d);
    }
    return result;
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
