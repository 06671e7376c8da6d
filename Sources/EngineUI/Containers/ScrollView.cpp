/*
 * Makes content larger than its viewport reachable by shifting the content's frame against one
 * scroll state per axis. Layout measures the content, gives the states their lengths, applies a
 * waiting offset request and then places the content. Events go to the scrollbar interactions, and
 * with sideways scrolling on, a press the bars leave alone starts a drag of the content on both
 * axes. Whatever moves an offset only marks the context dirty; the content itself moves at the
 * next layout.
 */
#include "EngineUI/Containers/ScrollView.h"

#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

bool isFiniteDelta(std::array<float, 2> v) { return std::isfinite(v[0]) && std::isfinite(v[1]); }

/// A requested offset: not finite is 0, then clamped into the state's range.
void applyPendingOffset(std::optional<float>& pending, ScrollState& state) {
    if (!pending) return;
    state.scroll(std::isfinite(*pending) ? *pending : 0);
    // Clearing it makes the request count once, so later layouts keep the offset the user has
    // scrolled to since.
    pending.reset();
}

} // namespace

ScrollView::ScrollView(std::shared_ptr<Widget> content, std::string name)
    : Widget(std::move(name)), content_(std::move(content)) {
    interaction_.axis = Axis::vertical;
    horizontalInteraction_.axis = Axis::horizontal;
    setClipsContent(true);
    addChild(content_);
}

// The content's frame is set only in layoutChildren, so a moved offset needs a layout as well as a
// repaint. Without a context nothing is marked, and a requested offset simply waits for a later
// layout.
void ScrollView::changed() {
    if (UIContext* context = contextPointer()) {
        context->layoutDirty = true;
        context->paintDirty = true;
    }
}

void ScrollView::setScrollsHorizontally(bool value) {
    if (value == scrollsHorizontally_) return;
    scrollsHorizontally_ = value;
    setNeedsLayout();
}

void ScrollView::setScrollsVertically(bool value) {
    if (value == scrollsVertically_) return;
    scrollsVertically_ = value;
    setNeedsLayout();
}

void ScrollView::scrollTo(float y) {
    pendingOffset_ = y;
    changed();
}

void ScrollView::scrollToX(float x) {
    pendingHorizontalOffset_ = x;
    changed();
}

Widget::Size ScrollView::measureContent(std::optional<float> width) {
    // With sideways scrolling the content reports its natural width, because it need not fit the
    // width on offer.
    return content_->measure(scrollsHorizontally_ ? std::nullopt : width);
}

void ScrollView::layoutChildren() {
    const UIRect v = contentRect();
    if (!scrollsHorizontally_) {
        const Size m = content_->measure(v.width);
        // Lengths come before the pending offset, which would otherwise be clamped to the range of
        // the previous layout.
        scroll_.setLengths(std::max(m[1], 0.0f), v.height);
        applyPendingOffset(pendingOffset_, scroll_);
        // The offset is subtracted, so scrolling down moves the content up: a viewport at y 10
        // with offset 30 puts it at -20. Content shorter than the viewport is stretched to its
        // height.
        content_->setFrame(snappedRect({v.x, v.y - snap(scroll_.offset()), v.width, std::max(v.height, m[1])}));
        content_->layoutChildren();
        return;
    }
    // The width is settled first because the height is measured for it. In a viewport 500 wide,
    // content 800 wide keeps 800 and content 300 wide is stretched to 500.
    const float cw = std::max(v.width, content_->measure(std::nullopt)[0]);
    const float ch = scrollsVertically_ ? std::max(v.height, content_->measure(cw)[1]) : v.height;
    horizontalScroll_.setLengths(std::max(cw, 0.0f), std::max(v.width, 0.0f));
    scroll_.setLengths(std::max(ch, 0.0f), v.height);
    applyPendingOffset(pendingOffset_, scroll_);
    applyPendingOffset(pendingHorizontalOffset_, horizontalScroll_);
    // Needs the new lengths set above, as canScroll depends on them. When both directions scroll,
    // each bar's zone is shortened at the shared corner; with one alone the corner is 0 and its
    // zone spans the whole side.
    const float corner = scroll_.canScroll() && horizontalScroll_.canScroll() ? theme().scrollbarWidth + 2 : 0;
    interaction_.corner = corner;
    horizontalInteraction_.corner = corner;
    content_->setFrame(snappedRect({v.x - snap(horizontalScroll_.offset()), v.y - snap(scroll_.offset()), cw, ch}));
    content_->layoutChildren();
}

bool ScrollView::handleEvent(const UIEvent& event) {
    // A wheel or drag that is not a number moves nothing.
    if (const auto* wheel = std::get_if<UIScroll>(&event); wheel && !isFiniteDelta(wheel->delta)) return false;
    const UIRect viewport = contentRect();
    const UITheme& t = theme();
    ScrollbarInteraction::Result result;
    if (!scrollsHorizontally_) {
        result = interaction_.handle(event, scroll_, viewport, t, true);
    } else {
        // Both bars get the event even when the first has handled it, and the results are merged.
        const auto both = [&](const UIEvent& e) {
            const ScrollbarInteraction::Result a = interaction_.handle(e, scroll_, viewport, t, false);
            const ScrollbarInteraction::Result b = horizontalInteraction_.handle(e, horizontalScroll_, viewport, t, false);
            return ScrollbarInteraction::Result{a.handled || b.handled, a.changed || b.changed};
        };
        if (const auto* down = std::get_if<UIPointerDown>(&event)) {
            if (down->pointer.button != MouseButton::left) return false;
            result = both(event);
            // Reached when neither bar took the press. If no axis can scroll, the press stays
            // unhandled and no drag begins.
            if (!result.handled && (scroll_.canScroll() || horizontalScroll_.canScroll())) {
                contentDrag_ = ContentDrag{down->pointer.position, {horizontalScroll_.offset(), scroll_.offset()}};
                result.handled = true;
            }
        } else if (std::holds_alternative<UIPointerUp>(event)) {
            // Noted before the reset, so the release that ends a content drag counts as handled
            // even when neither bar claims it.
            const bool dragging = contentDrag_.has_value();
            contentDrag_.reset();
            result = both(event);
            result.handled = result.handled || dragging;
        } else if (const auto* drag = std::get_if<UIPointerDrag>(&event)) {
            if (contentDrag_) {
                const auto target = [&](int lane) {
                    // Measured from the press, not from the previous event, so clamped steps do
                    // not add up. An offset of 100 with the pointer pressed at 50 and now at 30
                    // gives 100 - (30 - 50) = 120.
                    const float to = contentDrag_->offset[lane] - (drag->pointer.position[lane] - contentDrag_->pointer[lane]);
                    return std::isfinite(to) ? to : 0.0f;
                };
                // Two statements on purpose: joined in one || expression, a horizontal move would
                // skip the vertical one.
                const bool movedX = horizontalScroll_.scroll(target(0));
                const bool movedY = scroll_.scroll(target(1));
                result = {true, movedX || movedY};
            } else {
                result = both(event);
            }
        } else if (const auto* wheel = std::get_if<UIScroll>(&event)) {
            UIScroll turned = *wheel;
            const UIContext* context = contextPointer();
            // Only a purely vertical wheel is turned. If the content cannot move sideways, the
            // wheel keeps its direction and can still scroll vertically.
            if (wheel->delta[0] == 0 && context && context->modifiers().contains(KeyModifiers::shift) && horizontalScroll_.canScroll())
                turned.delta = {wheel->delta[1], 0};
            result = both(UIEvent(turned));
        } else {
            return false;
        }
    }
    if (result.changed) changed();
    return result.handled || result.changed;
}

bool ScrollView::scrollToReveal(const UIRect& rect) {
    const UIRect& f = frame();
    // Adding the offset turns a laid-out position into one within the content: a viewport top at
    // 100, a rectangle at 150 and an offset of 40 give 90. The rectangle must therefore come from
    // a layout at the current offset.
    const float top = rect.y - (f.y + padding().top) + scroll_.offset();
    bool moved = scroll_.reveal(top, top + rect.height);
    if (scrollsHorizontally_) {
        const float left = rect.x - (f.x + padding().left) + horizontalScroll_.offset();
        // The call stands before the || so that it runs even when the vertical axis has already
        // moved.
        moved = horizontalScroll_.reveal(left, left + rect.width) || moved;
    }
    if (moved) changed();
    return moved;
}

bool ScrollView::inVerticalZone(Point p, const UITheme& theme) const {
    const UIRect v = contentRect();
    const float sw = theme.scrollbarWidth;
    // A viewport shorter than the corner would give the zone a negative height, so it has none.
    if (!scroll_.canScroll() || v.height - interaction_.corner < 0) return false;
    // Reaches 6 further in than the bar's width, a wider target for a thin thumb. With a bar width
    // of 8 and a viewport ending at x 300, it starts at 286.
    return UIRect(v.x + v.width - (sw + 6), v.y, sw + 6, v.height - interaction_.corner).contains(p);
}

bool ScrollView::inHorizontalZone(Point p, const UITheme& theme) const {
    const UIRect v = contentRect();
    const float sw = theme.scrollbarWidth;
    if (!scrollsHorizontally_ || !horizontalScroll_.canScroll() || v.width - horizontalInteraction_.corner < 0)
        return false;
    return UIRect(v.x, v.y + v.height - (sw + 6), v.width - horizontalInteraction_.corner, sw + 6).contains(p);
}

bool ScrollView::overScrollbar(Point p, const UITheme& theme) const {
    return inVerticalZone(p, theme) || inHorizontalZone(p, theme);
}

std::shared_ptr<Widget> ScrollView::hitTest(Point point) {
    if (isHidden()) return nullptr;
    // The bars take the point before any child, hit-testable or not.
    if (overScrollbar(point, theme())) return shared_from_this();
    return Widget::hitTest(point);
}

void ScrollView::drawForeground(UIDrawList& list, const UITheme& theme) {
    const UIRect v = contentRect();
    const UIContext* context = contextPointer();
    const auto hovered = [&](bool vertical) {
        if (!context) return false;
        return vertical ? inVerticalZone(context->pointerPosition(), theme)
                        : inHorizontalZone(context->pointerPosition(), theme);
    };
    const auto drawThumb = [&](const ScrollbarInteraction& bar, const ScrollState& state, bool vertical) {
        const std::optional<UIRect> thumb =
            state.thumb(bar.track(v, theme), bar.axis, ScrollbarInteraction::minThumbLength);
        if (!thumb) return;
        // A held thumb stays lit even after the pointer has left its zone.
        const bool active = bar.thumbGrab || bar.contentDrag || hovered(vertical);
        const float radius = std::min(thumb->width, thumb->height) / 2;
        list.fillRect(*thumb, active ? theme.scrollbarThumbActive : theme.scrollbarThumb, UICornerRadii(radius));
    };
    drawThumb(interaction_, scroll_, true);
    if (scrollsHorizontally_) drawThumb(horizontalInteraction_, horizontalScroll_, false);
}

} // namespace quarn
