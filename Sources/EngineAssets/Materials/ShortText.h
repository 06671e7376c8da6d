#pragma once
#include <cstddef>
#include <string_view>

namespace quarn {

/// Equal texts, compared letter by letter: the names a material graph walk
/// compares are a few letters long, where a library comparison costs more
/// in its call than in its work.
inline bool sameShortText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

} // namespace quarn
