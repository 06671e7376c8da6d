#pragma once
#include "EngineText/TextLayout.h"
#include "EngineUI/UIValues.h"

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

class Widget;
struct UITheme;

/// When a tooltip shows: after `delay` on a new target, at once within
/// `switchWindow` of the last one shown (or when moving straight from one
/// tooltip to another).
struct TooltipController {
    struct Target {
        /// Identity only, never dereferenced.
        const Widget* widget = nullptr;
        std::string text;
        bool operator==(const Target&) const = default;
    };

    double delay = 0.5;
    double switchWindow = 0.4;
    std::optional<Target> target;
    bool isShown = false;
    double since = 0;
    double lastShown = -std::numeric_limits<double>::infinity();

    TooltipController() = default;
    TooltipController(double delay, double switchWindow) : delay(delay), switchWindow(switchWindow) {}

    /// True when the tooltip should show now.
    bool update(double time, const std::optional<Target>& next);
    void dismiss(double time);
    /// Forgets everything but the two durations.
    void reset();
};

/// Sizing and placement of the tooltip box.
namespace TooltipLayout {
/// Where the box goes from the pointer.
inline constexpr std::array<float, 2> offset{12, 18};
/// The least distance from the viewport's edges.
inline constexpr float margin = 4;

/// Wrapped to the theme's tooltip width less its padding (at least 20).
TextLayout textLayout(std::string_view text, const UITheme& theme);
/// The text width in whole pixels, plus the padding on both sides.
std::array<float, 2> boxSize(const TextLayout& layout, const UITheme& theme, float scale);
/// Right of and below the pointer, flipped to the other side at the far
/// edges, and kept within the viewport's margin.
UIRect frame(std::array<float, 2> size, std::array<float, 2> pointer, const UIRect& viewport);
} // namespace TooltipLayout

} // namespace quarn
