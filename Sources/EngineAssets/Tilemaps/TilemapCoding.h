#pragma once
// Reading helpers shared by the tilemap records.
#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Math/Vector.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace quarn::tilemapCoding {

inline bool finite(float value) { return std::isfinite(value); }
inline bool finite(vec2 value) { return std::isfinite(value.x) && std::isfinite(value.y); }
inline bool finite(const vec4& value) {
    return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) && std::isfinite(value.w);
}
template <class T> bool finite(const std::optional<T>& value) { return !value || finite(*value); }
template <class T> bool finite(const std::vector<T>& values) {
    for (const T& value : values)
        if (!finite(value)) return false;
    return true;
}

/// Reads a present, non-null key like `readDefaulted`, and refuses numbers
/// that are not finite ("inf" and "nan" texts read as numbers), so that no
/// such value reaches the grid arithmetic.
template <class T> void readFinite(KeyedDecodingContainer& c, const CodingKey& key, T& field) {
    T value = field;
    if constexpr (requires { typename T::value_type; value.has_value(); }) {
        value = c.decodeIfPresent<typename T::value_type>(key);
    } else {
        componentCoding::readDefaulted(c, key, value);
    }
    if (!finite(value)) {
        CodingPath path = c.codingPath();
        path.push_back(key);
        throw DecodingError::dataCorrupted(std::move(path), "A number here must be finite.");
    }
    field = std::move(value);
}

} // namespace quarn::tilemapCoding
