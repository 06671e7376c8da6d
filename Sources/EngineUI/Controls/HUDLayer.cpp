/*
 * Pins widgets to the corners, edges or centre of a safe area inside the layer's frame. `add`
 * stores the pinning in the widget's own style, and `layoutChildren` later resolves it against
 * `safeRect`, so pinned widgets follow changes of frame and insets at the next layout.
 */
#include "EngineUI/Controls/HUDLayer.h"

#include "EngineCore/Math/Finite.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

// Only the named sides are set, and an offset along an axis without one is dropped: {10, 20} sets
// right 10 and top 20 for `topRight`, just top 20 for `top`, and nothing for `center`.
Anchors anchors(UIAnchor anchor, std::array<float, 2> offset) {
    Anchors a;
    switch (anchor) {
    case UIAnchor::topLeft: a.left = offset[0], a.top = offset[1]; break;
    case UIAnchor::top: a.top = offset[1]; break;
    case UIAnchor::topRight: a.right = offset[0], a.top = offset[1]; break;
    case UIAnchor::left: a.left = offset[0]; break;
    case UIAnchor::center: break;
    case UIAnchor::right: a.right = offset[0]; break;
    case UIAnchor::bottomLeft: a.left = offset[0], a.bottom = offset[1]; break;
    case UIAnchor::bottom: a.bottom = offset[1]; break;
    case UIAnchor::bottomRight: a.right = offset[0], a.bottom = offset[1]; break;
    }
    return a;
}

HUDLayer::HUDLayer(std::string name) : Widget(std::move(name)) { setHitTestable(false); }

// No value means the theme's insets, which differs from explicit zeros. Cleaning comes before the
// comparison because a NaN would never equal the stored insets and force a layout on each call.
void HUDLayer::setSafeArea(std::optional<EdgeInsets> insets) {
    if (insets)
        insets = EdgeInsets{finiteOrZero(insets->top), finiteOrZero(insets->left), finiteOrZero(insets->bottom),
                            finiteOrZero(insets->right)};
    if (insets == safeArea_) return;
    safeArea_ = insets;
    setNeedsLayout();
    setNeedsDisplay();
}

UIRect HUDLayer::safeRect() const {
    const EdgeInsets insets = safeArea_.value_or(theme().hudSafeArea);
    const UIRect& f = frame();
    const float width = f.width - insets.left - insets.right;
    const float height = f.height - insets.top - insets.bottom;
    // Insets wider than the frame give an empty area, not a negative one: 100 wide with 60 on both
    // sides yields 0.
    return {f.x + insets.left, f.y + insets.top, width > 0 ? width : 0, height > 0 ? height : 0};
}

void HUDLayer::add(const std::shared_ptr<Widget>& widget, UIAnchor at, std::array<float, 2> offset) {
    const Anchors pinned = anchors(at, {finiteOrZero(offset[0]), finiteOrZero(offset[1])});
    // A copy, taken before the style is modified in place, so that a repaint is requested only
    // when the pinning really changed.
    const LayoutStyle before = widget->style();
    widget->modifyStyle([&](LayoutStyle& style) { style.position = AbsolutePosition{pinned}; });
    if (!(widget->style() == before)) widget->setNeedsDisplay();
    insertChild(widget, int64_t(children().size()));
}

void HUDLayer::layoutChildren() {
    const UIRect area = safeRect();
    // A copy: a child laying out its subtree may change this list.
    const std::vector<std::shared_ptr<Widget>> list = children();
    for (const std::shared_ptr<Widget>& child : list) {
        if (child->isHidden()) continue;
        // A child whose style is not absolute fills the whole safe area.
        if (const auto* absolute = std::get_if<AbsolutePosition>(&child->style().position))
            child->setFrame(child->snappedRect(child->anchoredRect(absolute->anchors, area)));
        else
            child->setFrame(child->snappedRect(area));
        // Comes after `setFrame`, because a child arranges its own children within the frame it
        // has just been given.
        child->layoutChildren();
    }
}

} // namespace quarn
