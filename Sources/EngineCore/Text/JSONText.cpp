/*
 * Writes text as a quoted JSON string in one pass, copying stretches that need no escape in whole
 * runs and not byte by byte.
 */
#include "EngineCore/Text/JSONText.h"

namespace quarn {

void appendJSONQuoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // The tail after the last escape; the whole text when there was none.
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

} // namespace quarn
