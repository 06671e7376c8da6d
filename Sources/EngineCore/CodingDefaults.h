#pragma once
// Reading a keyed value over a field's default, for hand-written decoders.
#include "EngineCore/Coding.h"

#include <optional>
#include <utility>

namespace quarn {

/// Reads `key` into `field` when it is present and not null; a missing or
/// null key keeps the field's default, a wrong type fails.
template <class T>
void readDefaulted(KeyedDecodingContainer& c, const CodingKey& key, T& field) {
    if (std::optional<T> value = c.decodeIfPresent<T>(key)) field = std::move(*value);
}

} // namespace quarn
