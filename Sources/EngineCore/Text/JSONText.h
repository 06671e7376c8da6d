#pragma once
#include <string>
#include <string_view>

namespace quarn {

/// Appends `text` as a JSON string literal with its quotes: quote, backslash
/// and the short control escapes by name, other control bytes as \u00XX,
/// everything else (slashes and UTF-8 included) as it is.
void appendJSONQuoted(std::string& out, std::string_view text);

} // namespace quarn
