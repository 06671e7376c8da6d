#pragma once
// The escapes of one letter that JSON text shares between its readers.
#include <optional>

namespace quarn::json {

/// What a one-letter escape stands for (`n` for a newline, `"` for a quote);
/// none for `u`, whose code units follow it, or a letter with no escape.
constexpr std::optional<char> shortEscape(char letter) {
    switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return std::nullopt;
    }
}

} // namespace quarn::json
