#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quarn {

/// A blackboard key as the ticker looks it up on every tick: the map is
/// searched with it as with the text, and finds the same entry. Its
/// comparisons run inline, in the order std::string compares (unsigned
/// bytes, then the shorter first), where a text's would call the library
/// twice for every entry passed: the keys are short and mostly differ early.
struct BehaviorBlackboardKey {
    std::string_view text;

    [[gnu::always_inline]] static int compare(std::string_view a, std::string_view b) {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        const char* x = a.data();
        const char* y = b.data();
        // Words read most significant byte first order as their bytes do. A
        // tail shorter than a word is read as the word that ends with it:
        // the bytes it shares with the word before are equal already.
        int order = 0;
        if (n >= 8) {
            std::size_t i = 0;
            for (; i + 8 <= n && order == 0; i += 8) order = words<uint64_t>(x + i, y + i);
            if (order == 0 && i < n) order = words<uint64_t>(x + n - 8, y + n - 8);
        } else if (n >= 4) {
            order = words<uint32_t>(x, y);
            if (order == 0) order = words<uint32_t>(x + n - 4, y + n - 4);
        } else if (n >= 2) {
            order = words<uint16_t>(x, y);
            if (order == 0) order = words<uint16_t>(x + n - 2, y + n - 2);
        } else if (n == 1) {
            order = words<uint8_t>(x, y);
        }
        if (order != 0) return order;
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }

private:
    template <class Word> static int words(const char* a, const char* b) {
        Word x, y;
        std::memcpy(&x, a, sizeof(Word));
        std::memcpy(&y, b, sizeof(Word));
        if (x == y) return 0;
        if constexpr (std::endian::native == std::endian::big || sizeof(Word) == 1) {
        } else if constexpr (sizeof(Word) == 8) x = __builtin_bswap64(x), y = __builtin_bswap64(y);
        else if constexpr (sizeof(Word) == 4) x = __builtin_bswap32(x), y = __builtin_bswap32(y);
        else if constexpr (sizeof(Word) == 2) x = __builtin_bswap16(x), y = __builtin_bswap16(y);
        return x < y ? -1 : 1;
    }
};

inline bool operator<(const std::string& a, BehaviorBlackboardKey b) { return BehaviorBlackboardKey::compare(a, b.text) < 0; }
inline bool operator<(BehaviorBlackboardKey a, const std::string& b) { return BehaviorBlackboardKey::compare(a.text, b) < 0; }

} // namespace quarn
