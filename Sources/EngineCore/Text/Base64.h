#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Standard Base64: the RFC 4648 alphabet, "=" padding, no line breaks.
std::string base64Encode(std::span<const uint8_t> bytes);

/// The bytes of standard Base64 text in whole 4-character groups, padding
/// only at the end; nothing for any other text (line breaks included).
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

/// The bytes of Base64 text read leniently: every byte outside the alphabet
/// ("=", white space, any other character) is skipped and bits left over at
/// the end are dropped, so padding is optional and a truncated text gives
/// the whole bytes it holds. Never fails.
std::vector<uint8_t> base64DecodeLenient(std::string_view text);

} // namespace quarn
