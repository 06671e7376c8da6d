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

/// A 64-bit value as 16 lowercase hex digits, zero-padded on the left.
inline std::string text64(uint64_t value) {
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return std::string(buffer, 16);
}

/// Two 64-bit halves as 32 lowercase hex digits, high half first.
inline std::string text128(uint64_t high, uint64_t low) {
    char buffer[33];
    std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return std::string(buffer, 32);
}

} // namespace quarn::hex
