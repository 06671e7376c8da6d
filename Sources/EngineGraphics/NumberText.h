#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::detail {

// Number texts of the render settings syntax, the same for every caller.

/// A whole text as a float: an optional sign, then a decimal or exponent
/// form, or "inf"/"infinity"/"nan"; nothing for anything else, for trailing
/// characters and for values out of float range.
std::optional<float> parseFloat(std::string_view text);

/// A whole text as a decimal integer with an optional sign; nothing when it
/// does not fit in 64 bits.
std::optional<int64_t> parseInteger(std::string_view text);

/// The text without leading and trailing white space, ASCII letters lowered.
std::string lowercasedTrimmed(std::string_view text);

} // namespace quarn::detail
