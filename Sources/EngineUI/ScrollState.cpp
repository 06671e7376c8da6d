/*
 * Keeps a clamped scroll offset for one axis and turns pointer and wheel events into changes of
 * it. Offset changes pass through clamped(), which depends on the two lengths, so setLengths()
 * must run before a scroll can have an effect. The thumb geometry and its inverse share the same
 * length formula, which lets a dragged thumb stay under the pointer. The interaction holds only
 * the state of a drag between press and release; the offset itself lives in the ScrollState passed
 * to each call.
 */
#include "EngineUI/ScrollState.h"

#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

float ScrollState::maxOffset() const { return std::max(contentLength_ - viewportLength_, 0.0f); }

float ScrollState::clamped(float value) const {
    // Infinity also becomes 0, not the maximum, so scrolling to the end needs a finite value such
    // as maxOffset().
    if (!std::isfinite(value) || value <= 0) return 0;
    return std::min(value, maxOffset());
}

void ScrollState::setLengths(float content, float viewport) {
    // The comparison is false for NaN too, so a NaN length is stored as 0.
    contentLength_ = content > 0 ? content : 0;
    viewportLength_ = viewport > 0 ? viewport : 0;
    // Must follow both assignments, because the clamp reads the new lengths: at offset 300,
    // shrinking to content 400 and viewport 200 gives 200.
    offset_ = clamped(offset_);
}

bool ScrollState::scroll(float to) {
    const float before = offset_;
    offset_ = clamped(to);
    return offset_ != before;
}

// With offset 0 and viewport 100, the span 150 to 180 scrolls to 80, so its end just fits. The
// span 50 to 250 is too long, so the smaller candidate, its start at 50, wins.
bool ScrollState::reveal(float start, float end) {
    float target;
    if (start < offset_)
        target = start;
    else if (end > offset_ + viewportLength_)
        target = std::min(end - viewportLength_, start);
    else
        return false;
    return scroll(target);
}

std::optional<UIRect> ScrollState::thumb(const UIRect& track, Axis axis, float minLength) const {
    if (contentLength_ <= 0 || maxOffset() <= 0) return std::nullopt;
    const float fraction = offset_ / (contentLength_ - viewportLength_);
    const bool vertical = axis == Axis::vertical;
    const float length = vertical ? track.height : track.width;
    // Content 400, viewport 100 and a track of 100 give a thumb of 25. Content 1000 would give 10,
    // which a minimum of 20 raises to 20. The outer limit keeps the thumb inside a track shorter
    // than the minimum.
    const float thumbLength = std::min(std::max(minLength, length * viewportLength_ / contentLength_), length);
    const float start = (vertical ? track.y : track.x) + fraction * (length - thumbLength);
    return vertical ? UIRect{track.x, start, track.width, thumbLength} : UIRect{start, track.y, thumbLength, track.height};
}

// Inverts thumb(): with content 400, viewport 100 and track 100 the thumb is 25 and its travel 75,
// so a start 37.5 into the track gives 300 * 37.5 / 75 = 150.
float ScrollState::offsetForThumbTop(float start, const UIRect& track, Axis axis, float minLength) const {
    if (contentLength_ <= 0 || maxOffset() <= 0) return 0;
    const bool vertical = axis == Axis::vertical;
    const float length = vertical ? track.height : track.width;
    const float thumbLength = std::max(minLength, length * viewportLength_ / contentLength_);
    const float travel = length - std::min(thumbLength, length);
    // A thumb that fills the track has no travel, and the division below would be by zero.
    if (!(travel > 0)) return 0;
    return (contentLength_ - viewportLength_) * (start - (vertical ? track.y : track.x)) / travel;
}

// The strip reaches 4 points past the track on the content side and 2 on the edge side.
UIRect ScrollbarInteraction::hitArea(const UIRect& v, const UITheme& theme) const {
    const float t = theme.scrollbarWidth;
    if (axis == Axis::vertical) return {v.x + v.width - (t + 6), v.y, t + 6, std::max(v.height - corner, 0.0f)};
    return {v.x, v.y + v.height - (t + 6), std::max(v.width - corner, 0.0f), t + 6};
}

UIRect ScrollbarInteraction::track(const UIRect& v, const UITheme& theme) const {
    const float t = theme.scrollbarWidth;
    if (axis == Axis::vertical) return {v.x + v.width - t - 2, v.y + 2, t, std::max(v.height - 4 - corner, 0.0f)};
    return {v.x + 2, v.y + v.height - t - 2, std::max(v.width - 4 - corner, 0.0f), t};
}

ScrollbarInteraction::Result ScrollbarInteraction::handle(const UIEvent& event, ScrollState& state,
                                                          const UIRect& viewport, const UITheme& theme,
                                                          bool dragContent) {
    const bool vertical = axis == Axis::vertical;
    auto along = [&](std::array<float, 2> p) { return vertical ? p[1] : p[0]; };
    if (const auto* down = std::get_if<UIPointerDown>(&event)) {
        const PointerEvent& e = down->pointer;
        if (e.button != MouseButton::left || state.maxOffset() <= 0) return {};
        const float a = along(e.position);
        const UIRect trackRect = track(viewport, theme);
        // The bar is tested before the content, so a press on it never starts a content drag.
        if (hitArea(viewport, theme).contains(e.position))
            if (std::optional<UIRect> thumb = state.thumb(trackRect, axis, minThumbLength)) {
                const float start = vertical ? thumb->y : thumb->x;
                const float end = start + (vertical ? thumb->height : thumb->width);
                if (a >= start && a < end) {
                    // Remembers where within the thumb the press landed, so the thumb doesn't jump
                    // to the pointer on the first drag.
                    thumbGrab = a - start;
                    return {true, false};
                }
                // Paging on the track, towards the press.
                const float page = 0.9f * state.viewportLength();
                thumbGrab.reset();
                return {true, state.scroll(start > a ? state.offset() - page : state.offset() + page)};
            }
        if (dragContent) {
            contentDrag = ContentDrag{a, state.offset()};
            return {true, false};
        }
        return {};
    }
    if (std::holds_alternative<UIPointerUp>(event)) {
        const bool active = thumbGrab || contentDrag;
        thumbGrab.reset();
        contentDrag.reset();
        return {active, false};
    }
    if (const auto* drag = std::get_if<UIPointerDrag>(&event)) {
        const float a = along(drag->pointer.position);
        if (thumbGrab) {
            // If the content stopped being scrollable during the drag, the offset goes to 0.
            float to = 0;
            if (state.contentLength() > 0 && state.canScroll())
                to = state.offsetForThumbTop(a - *thumbGrab, track(viewport, theme), axis, minThumbLength);
            return {true, state.scroll(to)};
        }
        // Measured from the press, not the last event, so clamping adds no drift: pressed at 100
        // with offset 40, a pointer at 70 gives 70.
        if (contentDrag) return {true, state.scroll(contentDrag->offset - (a - contentDrag->pointerY))};
        return {};
    }
    if (const auto* wheel = std::get_if<UIScroll>(&event)) {
        if (!state.canScroll()) return {};
        const float delta = vertical ? wheel->delta[1] : wheel->delta[0];
        if (delta == 0) return {};
        if (!state.scroll(state.offset() - delta)) return {};
        return {true, true};
    }
    return {};
}

} // namespace quarn
