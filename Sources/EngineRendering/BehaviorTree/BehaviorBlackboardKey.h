#pragma once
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

    static int compare(std::string_view a, std::string_view b) {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        std::size_t i = 0;
        // Eight bytes at a time while they agree; the bytes decide the order.
        for (; i + 8 <= n; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) break;
        }
        for (; i < n; ++i) {
            const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            if (x != y) return x < y ? -1 : 1;
        }
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
};

inline bool operator<(const std::string& a, BehaviorBlackboardKey b) { return BehaviorBlackboardKey::compare(a, b.text) < 0; }
inline bool operator<(BehaviorBlackboardKey a, const std::string& b) { return BehaviorBlackboardKey::compare(a.text, b) < 0; }

} // namespace quarn
