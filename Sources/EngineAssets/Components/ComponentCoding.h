#pragma once
// Small helpers for hand-written coding (the render components, UI layouts,
// visual scripts) and editor hints.
#include "EngineCore/Coding.h"
#include "EngineCore/CodingDefaults.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace quarn::componentCoding {

using quarn::readDefaulted;

/// Writes `field` under `key` unless it is empty: readers take a missing key
/// as the empty default.
template <class T>
void writeUnlessEmpty(KeyedEncodingContainer& c, const T& field, const char* key) {
    if (!field.empty()) c.encode(field, key);
}

inline bool finite(float value) { return std::isfinite(value); }
inline bool finite(vec2 value) { return std::isfinite(value.x) && std::isfinite(value.y); }
inline bool finite(const vec3& value) {
    return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z);
}
inline bool finite(const vec4& value) {
    return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) && std::isfinite(value.w);
}
template <class T>
    requires requires(const T& t) { finite(t); }
bool finite(const std::optional<T>& value) {
    return !value || finite(*value);
}
template <class T>
    requires requires(const T& t) { finite(t); }
bool finite(const std::vector<T>& values) {
    for (const T& value : values)
        if (!finite(value)) return false;
    return true;
}

/// Reads a present, non-null key like `readDefaulted`, and refuses numbers
/// that are not finite ("inf" and "nan" texts read as numbers), so that no
/// such value reaches what the record drives. Types without numbers of
/// their own (texts, enumerations, records that check themselves) read as
/// `readDefaulted` does.
template <class T>
void readFinite(KeyedDecodingContainer& c, const CodingKey& key, T& field) {
    T value = field;
    if constexpr (requires { typename T::value_type; value.has_value(); }) {
        value = c.decodeIfPresent<typename T::value_type>(key);
    } else {
        readDefaulted(c, key, value);
    }
    if constexpr (requires { finite(value); }) {
        if (!finite(value)) {
            CodingPath path = c.codingPath();
            path.push_back(key);
            throw DecodingError::dataCorrupted(std::move(path), "A number here must be finite.");
        }
    }
    field = std::move(value);
}

/// A range and step hint, with an optional tooltip.
inline FieldHints ranged(double lower, double upper, double step, const char* tooltip = nullptr) {
    FieldHints hints{.range = {{lower, upper}}, .step = step};
    if (tooltip) hints.tooltip = tooltip;
    return hints;
}

/// A tooltip and nothing else.
inline FieldHints tooltip(const char* text) { return FieldHints{.tooltip = text}; }

} // namespace quarn::componentCoding
