#pragma once
// Shared by the look catalogues: how an author's word is reduced before it
// is matched, and the name lists that messages print.
#include "EngineCore/Text/UTF8.h"

#include <string>
#include <string_view>

namespace quarn::meshbuild {

/// The text lower-cased with only its letters kept: "Brushed-Metal 2"
/// becomes "brushedmetal".
inline std::string lookWordLetters(std::string_view text) {
    const std::string lower = utf8::lowercased(text);
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        const char32_t scalar = utf8::decode(lower, i);
        if (utf8::isLetter(scalar)) utf8::append(out, scalar);
    }
    return out;
}

template <class Names> std::string joinedLookNames(const Names& names) {
    std::string out;
    for (std::string_view name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

} // namespace quarn::meshbuild
