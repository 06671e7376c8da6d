#pragma once
#include "EngineCore/Coding.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace quarn {

// The JSON of enumerations with payloads: an object with exactly one key,
// the case name, whose value is an object holding labelled payloads under
// their labels, a single unlabelled payload under "_0", and nothing for a
// case without payload. Keys that name no case are ignored.

/// The position in `cases` of the one case key the object holds. Any other
/// number of case keys fails with a type mismatch described as "Invalid
/// number of keys found, expected one.".
std::size_t decodePayloadCase(const KeyedDecodingContainer& container, std::initializer_list<std::string_view> cases,
                              std::string_view typeName);

/// The key of an unlabelled payload.
inline constexpr std::string_view unlabelledPayloadKey = "_0";

} // namespace quarn
