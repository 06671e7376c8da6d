/*
 * Moves keyboard focus by direction. An explicit link on the focused widget wins, then the nearest
 * candidate in its navigation scope, then, with wrapping on, a second search from a shifted
 * starting rectangle. Layout is settled first because the search compares widget frames. Each move
 * goes through focus() with the visible flag set.
 */
#include "EngineUI/UIContext.h"

#include <algorithm>

namespace quarn {

bool UIContext::moveFocus(UINavDirection direction) {
    layoutIfNeeded();
    std::shared_ptr<Widget> focused = focusedWidget_;
    if (!focused) {
        const std::vector<std::shared_ptr<Widget>> order = focusOrder();
        if (order.empty()) return false;
        focus(order.front(), true);
        return true;
    }
    if (std::shared_ptr<Widget> link = focused->navigationTarget(direction);
        link && link->acceptsFocus() && link->contextPointer() == this && link->isEffectivelyEnabled() &&
        link->isEffectivelyVisible()) {
        focus(link, true);
        return true;
    }
    std::vector<std::shared_ptr<Widget>> candidates = focusableWidgets(navigationScope(focused));
    // Erased before frames is built: the two lists run in parallel, and the index that nearest()
    // finds in frames is used to pick from candidates.
    std::erase(candidates, focused);
    std::vector<UIRect> frames;
    frames.reserve(candidates.size());
    for (const auto& c : candidates) frames.push_back(c->frame());
    const UIRect from = focused->frame();
    std::optional<int64_t> found = UINavigation::nearest(from, direction, frames);
    if (!found && navigationWraps && !candidates.empty()) {
        // Continue from just outside the far edge of everything, so moving
        // left past the leftmost widget comes back in from the right.
        float minX = from.x, minY = from.y, maxX = from.maxX(), maxY = from.maxY();
        for (const UIRect& f : frames) {
            minX = std::min(minX, f.x);
            minY = std::min(minY, f.y);
            maxX = std::max(maxX, f.maxX());
            maxY = std::max(maxY, f.maxY());
        }
        UIRect substitute = from;
        switch (direction) {
        case UINavDirection::left: substitute.x = maxX + 1; break;
        // With a width of 50 and minX at 10, the substitute starts at -41 and ends at 9, one point
        // left of every candidate.
        case UINavDirection::right: substitute.x = minX - from.width - 1; break;
        case UINavDirection::up: substitute.y = maxY + 1; break;
        case UINavDirection::down: substitute.y = minY - from.height - 1; break;
        }
        found = UINavigation::nearest(substitute, direction, frames);
    }
    if (!found) return false;
    focus(candidates[std::size_t(*found)], true);
    return true;
}

} // namespace quarn
