#include "EngineCore/Text/LogText.h"

#include <algorithm>

namespace quarn {

std::string loggable(std::string_view value, size_t limit) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::min(value.size(), limit) + 3);
    for (unsigned char c : value) {
        // Cut only where a character starts, so the line stays valid UTF-8.
        if (out.size() >= limit && (c & 0xC0) != 0x80) {
            out += "...";
            break;
        }
        if (c < 0x20 || c == 0x7F || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace quarn
