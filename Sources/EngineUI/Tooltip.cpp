/*
 * Decides from frame to frame whether a tooltip is showing, then wraps, sizes and places its box.
 * TooltipController is a small state machine fed with the current time and the target under the
 * pointer; a change of target restarts its clock. The layout functions hold no state and run in
 * order: the wrapped text gives the box size, and the size gives the frame.
 */
#include "EngineUI/Tooltip.h"

#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

bool TooltipController::update(double time, const std::optional<Target>& next) {
    if (next && target && *next == *target) {
        if (!isShown) {
            if (!(time - since >= delay)) return false;
            isShown = true;
        }
        lastShown = time;
        return true;
    }
    if (!next && !target) {
        if (!isShown) return false;
        lastShown = time;
        return true;
    }
    const bool wasShown = isShown;
    // Refreshed on leaving too, so the switch window counts from the moment the tooltip went away.
    if (wasShown) lastShown = time;
    target = next;
    since = time;
    if (!next) {
        isShown = false;
        return false;
    }
    if (wasShown)
        isShown = true;
    else
        isShown = time - lastShown <= switchWindow;
    if (!isShown) return false;
    lastShown = time;
    return true;
}

void TooltipController::dismiss(double time) {
    if (isShown) lastShown = time;
    isShown = false;
    target.reset();
}

void TooltipController::reset() {
    target.reset();
    isShown = false;
    since = 0;
    lastShown = -std::numeric_limits<double>::infinity();
}

TextLayout TooltipLayout::textLayout(std::string_view text, const UITheme& theme) {
    const float maxWidth = std::max(theme.tooltipMaxWidth - 2 * theme.tooltipPadding[0], 20.0f);
    return TextLayout(text, theme.font, theme.tooltipFontSize, maxWidth, TextAlignment::left, 1);
}

std::array<float, 2> TooltipLayout::boxSize(const TextLayout& layout, const UITheme& theme, float scale) {
    // Rounded up in pixels: a width of 50.3 at scale 2 becomes 101 pixels, or 50.5.
    return {std::ceil(layout.width() * scale) / scale + 2 * theme.tooltipPadding[0],
            layout.height() + 2 * theme.tooltipPadding[1]};
}

UIRect TooltipLayout::frame(std::array<float, 2> size, std::array<float, 2> pointer, const UIRect& viewport) {
    const float origin[2] = {viewport.x, viewport.y};
    const float extent[2] = {viewport.width, viewport.height};
    const float flip[2] = {-4, -6};
    float o[2];
    for (int i = 0; i < 2; ++i) {
        o[i] = pointer[i] + offset[i];
        const float limit = origin[i] + extent[i] - margin;
        // In a viewport 800 wide with the pointer at 780, a box 100 wide would end at 892, past
        // 796, so it flips to 676.
        if (o[i] + size[i] > limit) o[i] = pointer[i] + flip[i] - size[i];
        if (o[i] > limit - size[i]) o[i] = limit - size[i];
        // Checked last, so a box too large for the viewport keeps its left or top edge inside and
        // overflows at the far side.
        if (o[i] <= origin[i] + margin) o[i] = origin[i] + margin;
    }
    return {o[0], o[1], size[0], size[1]};
}

} // namespace quarn
