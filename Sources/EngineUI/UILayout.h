#pragma once
#include "EngineUI/LayoutValues.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quarn {

/// The flex arithmetic of stacks, shared by containers that line items up.
namespace UILayout {

/// One item along a main axis: its preferred length, the limits of its
/// final length and its shares of positive and negative free length.
struct FlexItem {
    float base = 0, min = 0, max = 0, grow = 0, shrink = 0;
    bool operator==(const FlexItem&) const = default;
};

/// One final length per item. Free length is shared by grow weights (or, on
/// overflow, by shrink × base); an item that hits a limit keeps it and its
/// share goes to the others. Nothing is rounded.
std::vector<float> distribute(std::span<const FlexItem> items, float available);
/// The same into `lengths`, with `frozen` as scratch; both are resized, so
/// reused vectors allocate nothing once warm.
void distribute(std::span<const FlexItem> items, float available, std::vector<float>& lengths,
                std::vector<uint8_t>& frozen);

/// (start offset, extra gap) for the free length; negative free is 0.
std::pair<float, float> justify(MainAlignment alignment, float free, int64_t count);

/// Rounded to the pixel grid of the scale (halves away from zero);
/// unchanged for a scale that is not positive or a value that is not finite.
float snap(float value, float scale);

} // namespace UILayout

} // namespace quarn
