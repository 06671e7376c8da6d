/*
 * Lets the user move and resize a floating dock window. A press in a resize band or on the tab bar
 * strip stores an action, drags turn that action and the pointer position into a new frame, and
 * the release ends it. Frames are written to the shared float state relative to the dock space's
 * content corner, and the dock space is then asked to lay out again. The same band test serves hit
 * testing, the cursor and the press, so the three agree on where a resize starts.
 */
#include "EngineUI/Docking/DockFloatingWindow.h"

#include "EngineUI/Containers/TabView.h"
#include "EngineUI/Docking/DockSpace.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

DockFloatingWindow::DockFloatingWindow(const std::shared_ptr<DockSpace>& dock, const std::shared_ptr<DockFloat>& state,
                                       const std::shared_ptr<TabView>& group)
    : Widget("dockFloating"), dock(dock), state(state), group(group) {
    setPadding(EdgeInsets{1, 1, 1, 1});
}

// A point counts when it lies inside the frame grown by the band but outside the frame shrunk by
// it. For a frame at 100, 100 and a band of 5, the point 98, 97 gives left and top, while 98, 180
// gives left alone.
DockFloatingWindow::Edges DockFloatingWindow::edges(Point p) const {
    const UIRect& f = frame();
    const float b = resizeBand;
    if (!UIRect{f.x - b, f.y - b, f.width + 2 * b, f.height + 2 * b}.contains(p)) return {};
    if (UIRect{f.x + b, f.y + b, f.width - 2 * b, f.height - 2 * b}.contains(p)) return {};
    Edges e;
    if (p[0] < f.x + b) e = e | Edges::left;
    else if (p[0] >= f.x + f.width - b) e = e | Edges::right;
    if (p[1] < f.y + b) e = e | Edges::top;
    else if (p[1] >= f.y + f.height - b) e = e | Edges::bottom;
    return e;
}

std::shared_ptr<Widget> DockFloatingWindow::hitTest(Point point) {
    // Must come first, since the band test looks only at the frame and would let a hidden window
    // catch the pointer.
    if (isHidden()) return nullptr;
    if (!edges(point).isEmpty()) return shared_from_this();
    return Widget::hitTest(point);
}

std::optional<UICursor> DockFloatingWindow::cursor(Point at) {
    Edges e = edges(at);
    // A running action decides the cursor, so it stays the same when the pointer leaves the band,
    // as it does once the window reaches its least size.
    if (action_) {
        if (std::holds_alternative<Move>(*action_)) return UICursor::move;
        e = std::get<Resize>(*action_).edges;
    }
    if (e == Edges::left || e == Edges::right) return UICursor::resizeLeftRight;
    if (e == Edges::top || e == Edges::bottom) return UICursor::resizeUpDown;
    if (e == (Edges::left | Edges::top) || e == (Edges::right | Edges::bottom)) return UICursor::resizeDiagonal;
    if (e == (Edges::right | Edges::top) || e == (Edges::left | Edges::bottom)) return UICursor::resizeAntiDiagonal;
    return std::nullopt;
}

bool DockFloatingWindow::handleEvent(const UIEvent& event) {
    auto keep = shared_from_this();
    // Without a dock space a press is refused, but a running action still takes its drags and is
    // cleared on release.
    std::shared_ptr<DockSpace> space = dock.lock();
    if (const auto* down = std::get_if<UIPointerDown>(&event)) {
        const PointerEvent& e = down->pointer;
        if (e.button != MouseButton::left || !space) return false;
        const Point p = e.position;
        const UIRect& f = frame();
        // Tested before the tab bar, because the top band reaches into it.
        if (const Edges sides = edges(p); !sides.isEmpty()) {
            const float cx = space->frame().x + space->padding().left, cy = space->frame().y + space->padding().top;
            // Keeps the frame relative to the content corner: with the corner at 14, a window at
            // 114 is stored as 100.
            action_ = Resize{sides, p, {f.x - cx, f.y - cy, f.width, f.height}};
            return true;
        }
        std::shared_ptr<TabView> v = group.lock();
        if (!v) return false;
        const UIRect& g = v->frame();
        // The strip is cut to the group's height when the group is shorter than its tab bar.
        if (UIRect{g.x, g.y, g.width, std::min(g.height, v->tabBarHeight())}.contains(p)) {
            action_ = Move{{p[0] - f.x, p[1] - f.y}};
            return true;
        }
        return false;
    }
    if (const auto* drag = std::get_if<UIPointerDrag>(&event)) {
        if (!action_) return false;
        const Point p = drag->pointer.position;
        // The drag is still consumed, and the window keeps its last frame.
        if (!space || !state || !std::isfinite(p[0]) || !std::isfinite(p[1])) return true;
        const float cx = space->frame().x + space->padding().left, cy = space->frame().y + space->padding().top;
        UIRect next;
        if (const auto* m = std::get_if<Move>(&*action_)) {
            next = space->clampedFloatingFrame(
                {snap(p[0] - m->grab[0] - cx), snap(p[1] - m->grab[1] - cy), frame().width, frame().height}, true);
        } else {
            const Resize& r = std::get<Resize>(*action_);
            const UIRect& f = r.frame;
            // Measured from the press and applied to the frame stored then, so rounding and limits
            // do not add up over many drags.
            const float dx = p[0] - r.start[0], dy = p[1] - r.start[1];
            const std::array<float, 2> least = space->minFloatingSize;
            next = f;
            if (r.edges.contains(Edges::right)) {
                next.width = std::max(least[0], f.width + dx);
            } else if (r.edges.contains(Edges::left)) {
                // The right edge stays fixed. With x 100, width 200 and a least width of 120,
                // dragging 90 to the right gives min(180, 190) = 180 and a width of 120.
                next.x = std::min(f.x + f.width - least[0], f.x + dx);
                next.width = f.x + f.width - next.x;
            }
            if (r.edges.contains(Edges::bottom)) {
                next.height = std::max(least[1], f.height + dy);
            } else if (r.edges.contains(Edges::top)) {
                next.y = std::min(f.y + f.height - least[1], f.y + dy);
                next.height = f.y + f.height - next.y;
            }
            next = {snap(next.x), snap(next.y), snap(next.width), snap(next.height)};
        }
        // A frame that is not finite could never be saved.
        if (std::isfinite(next.x) && std::isfinite(next.y) && std::isfinite(next.width) && std::isfinite(next.height))
            state->frame = next;
        space->setNeedsLayout();
        return true;
    }
    if (std::holds_alternative<UIPointerUp>(event)) {
        if (!action_) return false;
        // Reset before the dock space is told, so whoever reacts finds no action running. The
        // change is told once per gesture, not for each drag.
        action_.reset();
        if (space) {
            space->setNeedsDisplay();
            space->tellLayoutChange();
        }
        return true;
    }
    return false;
}

void DockFloatingWindow::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect& f = frame();
    const float r = theme.popupCornerRadius;
    // Three layers share the shadow's alpha, each wider and lower than the last, so the shade is
    // strongest where they overlap and fades outwards. The panel is painted over them.
    const UIColor shade = theme.shadow.withAlpha(theme.shadow.a / 3);
    list.fillRect({f.x - 1.5f, f.y + 3, f.width + 3, f.height}, shade, UICornerRadii(r + 2));
    list.fillRect({f.x - 3, f.y + 6, f.width + 6, f.height}, shade, UICornerRadii(r + 5));
    list.fillRect({f.x - 4.5f, f.y + 9, f.width + 9, f.height}, shade, UICornerRadii(r + 8));
    list.fillRect(f, theme.panelBackground, UICornerRadii(r));
}

// Uses the same corner radius as the panel fill in draw, so that border and background keep one
// outline.
void DockFloatingWindow::drawForeground(UIDrawList& list, const UITheme& theme) {
    list.strokeRect(frame(), theme.popupBorder, theme.borderWidth, UICornerRadii(theme.popupCornerRadius));
}

} // namespace quarn
