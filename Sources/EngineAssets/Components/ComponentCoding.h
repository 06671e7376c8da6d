#pragma once
// Small helpers for hand-written coding (the render components, UI layouts,
// visual scripts) and editor hints.
#include "EngineCore/Coding.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <optional>

namespace quarn::componentCoding {

/// Reads `key` into `field` when it is present and not null; a missing or
/// null key keeps the field's default, a wrong type fails.
template <class T>
void readDefaulted(KeyedDecodingContainer& c, const CodingKey& key, T& field) {
    if (std::optional<T> value = c.decodeIfPresent<T>(key)) field = std::move(*value);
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
