#pragma once
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace quarn {

/// The 64-bit FNV-1a hash, fed in pieces: each byte is XORed in, then the
/// state is multiplied by the prime, wrapping. For keys and tags, not for
/// anything that must resist collisions on purpose.
struct FNV1a64 {
    static constexpr uint64_t offsetBasis = 0xcbf29ce484222325ull;
    static constexpr uint64_t prime = 0x100000001b3ull;

    uint64_t value = offsetBasis;

    void add(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            value ^= bytes[i];
            value *= prime;
        }
    }
    void add(std::string_view text) { add(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    /// A value's bytes as they lie in memory: for state hashes that must
    /// match between runs on one machine, not across machines.
    template <class T> void addValue(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        add(bytes, sizeof(T));
    }

    /// Lowercase hexadecimal without leading zeros.
    std::string hex() const {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%" PRIx64, value);
        return digits;
    }
};

/// The 32-bit FNV-1a hash of a text's bytes; "" gives the offset basis.
struct FNV1a32 {
    static constexpr uint32_t offsetBasis = 2166136261u;
    static constexpr uint32_t prime = 16777619u;

    static constexpr uint32_t hash(std::string_view text) {
        uint32_t value = offsetBasis;
        for (char c : text) {
            value ^= uint32_t(uint8_t(c));
            value *= prime;
        }
        return value;
    }
};

} // namespace quarn
