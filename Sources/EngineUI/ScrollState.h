#pragma once
#include "EngineUI/LayoutValues.h"
#include "EngineUI/UIEvent.h"
#include "EngineUI/UIValues.h"

#include <optional>
#include <utility>

namespace quarn {

struct UITheme;

/// One axis of a scrolling widget: where the content is scrolled to, its
/// length and the visible length. The offset always lies in 0...maxOffset;
/// a value that is not finite becomes 0.
class ScrollState {
public:
    ScrollState() = default;

    float offset() const { return offset_; }
    float contentLength() const { return contentLength_; }
    float viewportLength() const { return viewportLength_; }
    float maxOffset() const;
    bool canScroll() const { return maxOffset() > 0; }

    /// Negative lengths are 0; the offset is clamped to the new range.
    void setLengths(float content, float viewport);
    /// True when the offset changed.
    bool scroll(float to);
    /// The least scrolling that shows the span (its start when it is longer
    /// than the viewport); true when the offset changed.
    bool reveal(float start, float end);
    /// The thumb on the track; none when nothing scrolls.
    std::optional<UIRect> thumb(const UIRect& track, Axis axis, float minLength) const;
    /// The offset that puts the thumb's start there (not clamped).
    float offsetForThumbTop(float start, const UIRect& track, Axis axis, float minLength) const;

    bool operator==(const ScrollState&) const = default;

private:
    float clamped(float value) const;

    float offset_ = 0, contentLength_ = 0, viewportLength_ = 0;
};

/// What the pointer does with one axis's scrollbar or with the content:
/// dragging the thumb, paging on the track, dragging the content, wheeling.
struct ScrollbarInteraction {
    struct ContentDrag {
        /// The pointer along the axis at the press (named for the vertical axis).
        float pointerY = 0;
        float offset = 0;
        bool operator==(const ContentDrag&) const = default;
    };
    struct Result {
        bool handled = false, changed = false;
        bool operator==(const Result&) const = default;
    };
    static constexpr float minThumbLength = 20;

    Axis axis = Axis::vertical;
    /// Kept free at the bar's far end, where two bars meet.
    float corner = 0;
    std::optional<float> thumbGrab;
    std::optional<ContentDrag> contentDrag;

    /// Where a press grabs the bar: 6 points wider than the thumb, along the
    /// right (vertical) or bottom (horizontal) edge.
    UIRect hitArea(const UIRect& viewport, const UITheme& theme) const;
    /// Where the thumb moves, 2 points in from the edges.
    UIRect track(const UIRect& viewport, const UITheme& theme) const;

    /// Updates the state for one event. A wheel at the end of the range is
    /// not handled, so an outer scrolling widget can take it.
    Result handle(const UIEvent& event, ScrollState& state, const UIRect& viewport, const UITheme& theme,
                  bool dragContent);

    bool operator==(const ScrollbarInteraction&) const = default;
};

} // namespace quarn
