/*
 * Shares out a stack's main-axis length among its items and turns the leftover into offsets and
 * gaps. The first `distribute` wraps the second, which clamps the base lengths and then repeats a
 * sharing pass until no item newly hits a limit. `justify` and `snap` are independent of it and
 * keep no state.
 */
#include "EngineUI/UILayout.h"

#include <cmath>

namespace quarn {

namespace {

// The larger of the value and the minimum, then the smaller of that and the
// maximum: a minimum above the maximum yields the maximum.
float clamped(const UILayout::FlexItem& item, float value) {
    float v = value > item.min ? value : item.min;
    return item.max < v ? item.max : v;
}

} // namespace

std::vector<float> UILayout::distribute(std::span<const FlexItem> items, float available) {
    std::vector<float> lengths;
    std::vector<uint8_t> frozen;
    distribute(items, available, lengths, frozen);
    return lengths;
}

void UILayout::distribute(std::span<const FlexItem> items, float available, std::vector<float>& lengths,
                          std::vector<uint8_t>& frozen) {
    const std::size_t n = items.size();
    lengths.resize(n);
    frozen.resize(n);
    if (n == 0) return;
    float sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        lengths[i] = clamped(items[i], items[i].base);
        sum += lengths[i];
    }
    const float free = available - sum;
    // An exact fit is already solved by the clamped bases.
    if (free == 0) return;
    const bool growing = free > 0;
    // Items without a weight in the chosen direction stay at their clamped base throughout.
    for (std::size_t i = 0; i < n; ++i) frozen[i] = growing ? !(items[i].grow > 0) : !(items[i].shrink > 0);
    // A pass that leads to another freezes at least one item, so n + 1 passes are enough. With 100
    // available and two items of base 0 and grow 1, the first limited to 30, pass one gives 30 and
    // 50; pass two shares the remaining 70 and gives 30 and 70.
    for (std::size_t pass = 0; pass <= n; ++pass) {
        float remaining = available, total = 0;
        bool anyActive = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (frozen[i]) {
                remaining -= lengths[i];
                continue;
            }
            anyActive = true;
            remaining -= clamped(items[i], items[i].base);
            total += growing ? items[i].grow : items[i].shrink * std::max(items[i].base, 0.0f);
        }
        if (!anyActive) return;
        bool marked = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (frozen[i]) continue;
            const float weight = growing ? items[i].grow : items[i].shrink * std::max(items[i].base, 0.0f);
            float target = clamped(items[i], items[i].base);
            if (total > 0) target += remaining * weight / total;
            lengths[i] = clamped(items[i], target);
            // An item held at a limit keeps it from the next pass on.
            if (lengths[i] != target) {
                frozen[i] = 1;
                marked = true;
            }
        }
        if (!marked) return;
    }
}

std::pair<float, float> UILayout::justify(MainAlignment alignment, float free, int64_t count) {
    if (!(free > 0)) free = 0;
    switch (alignment) {
    case MainAlignment::start: return {0, 0};
    case MainAlignment::center: return {free * 0.5f, 0};
    case MainAlignment::end: return {free, 0};
    // 30 free between 4 items gives gaps of 10; a single item would divide by zero.
    case MainAlignment::spaceBetween: return {0, count >= 2 ? free / float(count - 1) : 0};
    }
    return {0, 0};
}

float UILayout::snap(float value, float scale) {
    if (!(scale > 0) || !std::isfinite(value)) return value;
    return std::round(value * scale) / scale;
}

} // namespace quarn
