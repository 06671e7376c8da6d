#pragma once
// Reading rules shared by the mesh-build types: lenient keys drop their own
// error and leave only their own field unset.
#include "EngineCore/Coding.h"

#include <optional>

namespace quarn::meshBuildCoding {

/// The key's value, or unset when it is absent, null or does not read.
template <class T>
void readLenient(KeyedDecodingContainer& c, const CodingKey& key, std::optional<T>& field) {
    try {
        field = c.decodeIfPresent<T>(key);
    } catch (const DecodingError&) {
        field.reset();
    }
}

/// The key's value, or the field's default when it is absent, null or does
/// not read.
template <class T>
void readLenientDefaulted(KeyedDecodingContainer& c, const CodingKey& key, T& field) {
    std::optional<T> value;
    readLenient(c, key, value);
    if (value) field = std::move(*value);
}

/// The key's value when present and not null; a wrong value fails.
template <class T>
void readStrict(KeyedDecodingContainer& c, const CodingKey& key, std::optional<T>& field) {
    field = c.decodeIfPresent<T>(key);
}

} // namespace quarn::meshBuildCoding
