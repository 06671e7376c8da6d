#include "EngineCore/Input/TextInput.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>

namespace quarn {

std::string TextOffsets::sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t c = utf8::decode(text, i);
        if (utf8::isControl(c) || (c >= 0xF700 && c <= 0xF8FF)) continue;
        if (c == 0xFFFD && !(i - start == 3 && text.compare(start, 3, "\xEF\xBF\xBD") == 0))
            utf8::append(out, c);
        else
            out.append(text.substr(start, i - start));
    }
    return out;
}

int64_t TextOffsets::utf16Offset(int64_t n, std::string_view text) {
    if (n <= 0) return 0;
    int64_t offset = 0, count = 0;
    for (auto cluster : utf8::graphemeClusters(text)) {
        if (count == n) break;
        offset += int64_t(utf8::utf16Length(cluster));
        ++count;
    }
    return offset;
}

int64_t TextOffsets::characterOffset(int64_t u, std::string_view text, bool roundUp) {
    int64_t i = 0, d = 0;
    for (auto cluster : utf8::graphemeClusters(text)) {
        if (d >= u) return i;
        int64_t g = d + int64_t(utf8::utf16Length(cluster));
        if (u < g) return roundUp ? i + 1 : i;
        ++i;
        d = g;
    }
    return i;
}

IndexRange TextOffsets::utf16Range(IndexRange characters, std::string_view text) {
    return {utf16Offset(characters.lowerBound, text), utf16Offset(characters.upperBound, text)};
}

TextOffsets::Substring TextOffsets::substring(IndexRange utf16, std::string_view text) {
    int64_t cs = characterOffset(utf16.lowerBound, text, false);
    int64_t ce = utf16.lowerBound == utf16.upperBound ? cs : characterOffset(utf16.upperBound, text, true);
    ce = std::max(ce, cs);
    Substring result;
    auto clusters = utf8::graphemeClusters(text);
    for (int64_t c = cs; c < ce && c < int64_t(clusters.size()); ++c) result.text.append(clusters[std::size_t(c)]);
    result.range = {utf16Offset(cs, text), utf16Offset(ce, text)};
    return result;
}

} // namespace quarn
