#pragma once
#include "EngineUI/UIValues.h"

#include <limits>
#include <optional>
#include <variant>

// How a widget asks to be measured and placed. Values with memberwise
// equality; floats compare as floats, so a NaN field never equals anything,
// itself included (and assigning such a style always invalidates layout).

namespace quarn {

/// The direction of a stack.
enum class Axis { horizontal, vertical };
/// Placement across a stack's axis.
enum class CrossAlignment { start, center, end, stretch };
/// Where free space along a stack's axis goes.
enum class MainAlignment { start, center, end, spaceBetween };

/// Distances of a widget's edges from the same edges of the rectangle it is
/// placed in. Two opposite anchors stretch, one pins at the natural size,
/// none centres on that axis.
struct Anchors {
    std::optional<float> left = std::nullopt, top = std::nullopt, right = std::nullopt, bottom = std::nullopt;

    /// All four equal to `inset`: fill the rectangle less that margin.
    static Anchors fill(float inset = 0) { return {inset, inset, inset, inset}; }
    /// None: centred at the natural size.
    static Anchors centered() { return {}; }

    bool operator==(const Anchors&) const = default;
};

/// Placed by its anchors, out of the flow.
struct AbsolutePosition {
    Anchors anchors;
    bool operator==(const AbsolutePosition&) const = default;
};
/// Placed by the parent's layout.
struct FlowPosition {
    bool operator==(const FlowPosition&) const = default;
};
using Positioning = std::variant<FlowPosition, AbsolutePosition>;

/// A widget's own size wishes. Widths and heights are outer (padding
/// included); the maximum is applied after the minimum, so it wins.
struct LayoutStyle {
    std::optional<float> width = std::nullopt, height = std::nullopt;
    float minWidth = 0;
    float maxWidth = std::numeric_limits<float>::infinity();
    float minHeight = 0;
    float maxHeight = std::numeric_limits<float>::infinity();
    /// Share of a stack's free space; 0 takes none.
    float grow = 0;
    /// Share of a stack's overflow given back; 0 (not 1) gives none.
    float shrink = 0;
    /// Absent: the stack's alignment.
    std::optional<CrossAlignment> alignSelf = std::nullopt;
    Positioning position = FlowPosition{};

    bool operator==(const LayoutStyle&) const = default;
};

} // namespace quarn
