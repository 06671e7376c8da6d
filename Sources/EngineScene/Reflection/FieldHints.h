#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

/// Editor hints a component type declares for one of its fields. An aggregate:
/// `FieldHints{}` means "no hints at all" (what a field gets when no hint key
/// matches it); declarations name what they set, as in
/// `FieldHints{.range = {{0, 10}}, .step = 0.1, .tooltip = "Width"}`.
struct FieldHints {
    /// Closed interval (lower, upper) that editors offer for a numeric field.
    std::optional<std::pair<double, double>> range = std::nullopt;
    /// Increment editors use for a numeric field.
    std::optional<double> step = std::nullopt;
    bool readOnly = false;
    bool hidden = false;
    /// A field of three or four floats is a colour (RGB, optionally alpha).
    bool color = false;
    /// With `color`: the stored values are sRGB-encoded; without it, linear.
    bool srgb = false;
    std::optional<std::string> displayName = std::nullopt;
    std::optional<std::string> tooltip = std::nullopt;

    /// All eight fields equal; numbers compare numerically.
    bool operator==(const FieldHints&) const = default;
};

/// Hints of a numeric field: its range, step and optional tooltip.
inline FieldHints rangeHints(double lower, double upper, double step, std::optional<std::string> tooltip = std::nullopt) {
    return FieldHints{.range = {{lower, upper}}, .step = step, .tooltip = std::move(tooltip)};
}
/// Hints that only give a tooltip.
inline FieldHints tipHints(std::string text) { return FieldHints{.tooltip = std::move(text)}; }

/// A component type's hints by dotted field path from the component root
/// ("speed", "tracks.0.frequency"); a segment "*" stands for every array index.
using FieldHintTable = std::map<std::string, FieldHints>;

} // namespace quarn
