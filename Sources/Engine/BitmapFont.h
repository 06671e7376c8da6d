#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace quarn {

/// The overlay's built-in 5x7 pixel font: space, digits, capitals and
/// ". , : / - + = ( ) % _ ?". Each glyph is a picture of seven rows of five
/// columns; drawing uses its rows as runs of lit pixels. Tables are built
/// once, on first use, and shared by every thread.
namespace BitmapFont {

inline constexpr int64_t width = 5;
inline constexpr int64_t height = 7;

/// A horizontal run of lit pixels in one glyph row.
struct Run {
    int8_t start = 0;
    int8_t length = 0;
    bool operator==(const Run&) const = default;
};

/// The rows (top to bottom) of runs (left to right) of a character, upper-cased
/// first; a character outside the font gives the glyph of "?".
const std::vector<std::vector<Run>>& runs(char32_t character);
/// The picture of a character in the font ("#" lit, "." unlit, rows split by
/// "|"), or an empty view for one outside it (no upper-casing here).
std::string_view source(char32_t character);

} // namespace BitmapFont

} // namespace quarn
