#pragma once
// Small rules the ready-made controls share.
#include <cmath>
#include <optional>
#include <utility>

namespace quarn::controls {

/// A measured width rounded up to whole device pixels, so a control never
/// asks for a fraction of a pixel less than its glyphs cover.
inline float pixelCeiling(float width, float scale) { return scale > 0 ? std::ceil(width * scale) / scale : width; }

/// A length from a widget style when it is set and finite, else the theme's.
inline float styledLength(std::optional<float> styled, float fallback) {
    return styled && std::isfinite(*styled) ? *styled : fallback;
}

/// Calls a copy of the callback, so one that replaces or clears itself, or
/// releases the control holding it, finishes on a live object.
template <class Callback, class... Args>
void callOut(const Callback& callback, Args&&... args) {
    if (!callback) return;
    Callback copy = callback;
    copy(std::forward<Args>(args)...);
}

} // namespace quarn::controls
