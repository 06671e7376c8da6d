/*
 * Turns pointer, scroll and key events into selecting, closing, reordering and docking tabs, and
 * answers hit tests, cursor, tooltip and accessibility queries. A press sets either pressedClose_
 * or drag_; moves advance the drag from pressed to reordering or docking, and the release or
 * Escape clears it. Handlers and the dock space can change the tabs during a call, so panels are
 * remembered by pointer and their index is looked up again afterwards.
 */
#include "EngineUI/Containers/TabView.h"
#include "EngineUI/Docking/DockSpace.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UITheme.h"

namespace quarn {

// The bar belongs to this view. Below it the selected content is asked first, so its widgets still
// get the pointer even if the panel lets the rest pass through to whatever lies behind.
std::shared_ptr<Widget> TabView::hitTest(Point point) {
    if (isHidden() || !tabFrame().contains(point)) return nullptr;
    if (point[1] < tabFrame().y + barHeight()) return shared_from_this();
    if (const std::shared_ptr<DockPanel> panel = selectedTab()) {
        if (panel->content())
            if (std::shared_ptr<Widget> hit = panel->content()->hitTest(point)) return hit;
        if (panel->passesPointerThrough) return nullptr;
    }
    return shared_from_this();
}

std::optional<UICursor> TabView::cursor(Point) {
    // A plain press keeps the normal cursor; it changes once the drag has passed its threshold.
    if (drag_ && drag_->phase != DragPhase::pressed) return UICursor::move;
    return std::nullopt;
}

void TabView::focusChanged(bool) { setNeedsDisplay(); }

std::optional<std::string> TabView::accessibilityValue() const {
    if (const std::shared_ptr<DockPanel> panel = selectedTab()) return panel->title();
    return std::nullopt;
}

std::vector<UIAccessibilityItem> TabView::accessibilityItems() const {
    std::vector<UIAccessibilityItem> items;
    const std::vector<UIRect> rects = tabRects();
    for (size_t i = 0; i < rects.size(); ++i) {
        const DockPanel& panel = *tabs_[i];
        // Keys are built from the panel's identifier, not its index, so they stay the same when
        // tabs are reordered.
        items.push_back({.key = "tab:" + panel.id(),
                         .role = UIAccessibilityRole::tab,
                         .label = panel.title(),
                         .frame = rects[i],
                         .isSelected = selectedIndex_ == int64_t(i),
                         .tooltip = panel.tooltip});
        if (const std::optional<UIRect> close = closeButtonRect(int64_t(i), rects[i]))
            items.push_back({.key = "close:" + panel.id(),
                             .role = UIAccessibilityRole::button,
                             .label = "Close " + panel.title(),
                             .frame = *close});
    }
    return items;
}

// A tolerance around the strip, so a slightly slanted drag still reorders. With a bar 28 high at y
// 0, the pointer may range from -28 to 56 vertically and 24 past either end.
bool TabView::leftBar(Point at) const {
    const UIRect f = tabFrame();
    const float b = barHeight();
    return at[1] < f.y - b || at[1] > f.y + 2 * b || at[0] < f.x - 24 || at[0] > f.x + f.width + 24;
}

bool TabView::handleEvent(const UIEvent& event) {
    // Handlers and the dock space may remove or discard this view mid-event.
    auto keep = weak_from_this().lock();
    if (const auto* down = std::get_if<UIPointerDown>(&event)) return pointerDown(down->pointer);
    if (const auto* up = std::get_if<UIPointerUp>(&event)) return pointerUp(up->pointer);
    if (const auto* moved = std::get_if<UIPointerDrag>(&event)) return pointerDrag(moved->pointer);
    if (const auto* scroll = std::get_if<UIScroll>(&event)) return scrollBy(*scroll);
    if (const auto* key = std::get_if<UIKeyPress>(&event)) return keyPress(key->key);
    return false;
}

bool TabView::pointerDown(const PointerEvent& e) {
    // A press outside the tabs or with the right button is left unhandled for others.
    const std::optional<int64_t> i = tab(e.position);
    if (!i || e.button == MouseButton::right) return false;
    const std::shared_ptr<DockPanel> panel = tabs_[size_t(*i)];
    if (e.button == MouseButton::middle) {
        // A middle press arms closing from anywhere on the tab, and is consumed even if the panel
        // cannot be closed.
        if (panel->isClosable()) pressedClose_ = panel;
        return true;
    }
    // Tested before selecting, so pressing the close button of a background tab does not switch to
    // it.
    if (const std::optional<UIRect> close = closeButtonRect(*i); close && close->contains(e.position)) {
        pressedClose_ = panel;
        setNeedsDisplay();
        return true;
    }
    if (selectedIndex_ != *i) {
        select(*i);
        if (onSelect) {
            // Called through a copy, so a handler that replaces onSelect does not destroy the
            // function it is running in.
            auto handler = onSelect;
            handler(*i);
        }
    }
    // The handler may have changed the tabs: find the pressed panel again.
    for (size_t k = 0; k < tabs_.size() && k < tabWidths_.size(); ++k)
        if (tabs_[k] == panel) {
            // The grab is measured from the tab's left edge: a press at 130 on a tab starting at
            // 100 stores 30. The loop bound keeps k within both lists, so tabRects has an entry
            // for it.
            drag_ = TabDrag{panel, e.position, e.position[0] - tabRects()[k].x, DragPhase::pressed};
            break;
        }
    return true;
}

bool TabView::pointerUp(const PointerEvent& e) {
    if (pressedClose_) {
        // Taken out of the member first, so no press is pending while closeTab runs handlers or
        // the dock space.
        const std::shared_ptr<DockPanel> panel = std::move(pressedClose_);
        pressedClose_.reset();
        setNeedsDisplay();
        std::optional<int64_t> i;
        for (size_t k = 0; k < tabs_.size(); ++k)
            if (tabs_[k] == panel) i = int64_t(k);
        // The panel left this view between press and release. The release is still consumed, since
        // the press was.
        if (!i) return true;
        bool closes = false;
        // Closing needs the release over the same tab for the middle button, or over the close
        // button otherwise; releasing elsewhere cancels.
        if (e.button == MouseButton::middle) closes = tab(e.position) == i;
        else if (const std::optional<UIRect> close = closeButtonRect(*i)) closes = close->contains(e.position);
        if (closes) closeTab(*i);
        return true;
    }
    if (drag_) {
        const DragPhase phase = drag_->phase;
        // Cleared before the dock space is told, so the drag is already over here when it drops
        // the tab.
        drag_.reset();
        setNeedsDisplay();
        if (phase == DragPhase::docking)
            if (std::shared_ptr<DockSpace> space = dock.lock()) space->endTabDrag(e.position, true);
        return true;
    }
    return false;
}

bool TabView::pointerDrag(const PointerEvent& e) {
    // A held close button swallows moves, so it never turns into a tab drag.
    if (!drag_) return pressedClose_ != nullptr;
    if (pressedClose_) return true;
    const Point at = e.position;
    // Docking is one-way: back over the strip, the dock space still receives the moves and
    // reordering does not resume.
    if (drag_->phase == DragPhase::docking) {
        if (std::shared_ptr<DockSpace> space = dock.lock()) space->updateTabDrag(at);
        return true;
    }
    if (drag_->phase == DragPhase::pressed) {
        const float dx = at[0] - drag_->start[0], dy = at[1] - drag_->start[1];
        // The drag starts at a distance of 4, compared as squares: (3, 2) gives 13 and stays a
        // press, (3, 3) gives 18 and starts.
        if (!(dx * dx + dy * dy >= 16)) return true;
    }
    std::shared_ptr<DockSpace> space = dock.lock();
    if (space && leftBar(at)) {
        drag_->phase = DragPhase::docking;
        // Held locally, because beginTabDrag can remove the panel from this view, which resets
        // drag_.
        const std::shared_ptr<DockPanel> panel = drag_->panel;
        auto self = std::static_pointer_cast<TabView>(shared_from_this());
        space->beginTabDrag(panel, self);
        // A begin that ended the drag (the panel left this view) calls no update.
        if (drag_ && drag_->phase == DragPhase::docking) space->updateTabDrag(at);
        return true;
    }
    drag_->phase = DragPhase::reordering;
    std::optional<int64_t> i;
    for (size_t k = 0; k < tabs_.size(); ++k)
        if (tabs_[k] == drag_->panel) i = int64_t(k);
    if (!i) return true;
    const float half = size_t(*i) < tabWidths_.size() ? tabWidths_[size_t(*i)] * 0.5f : 0;
    // The middle of the tab as it would sit under the pointer: pointer 250, grab 30 and width 100
    // give 270.
    const float centre = at[0] - drag_->grab + half;
    // The count leaves out the dragged tab, so it is the index after removal, which is what
    // moveTab expects.
    const int64_t j = insertionIndex(centre, drag_->panel);
    // The order changes during the drag, and onReorder is told at each change rather than once on
    // release.
    if (j != *i) {
        moveTab(*i, j);
        if (onReorder) {
            auto handler = onReorder;
            handler(tabs_);
        }
    }
    setNeedsDisplay();
    return true;
}

bool TabView::keyPress(const KeyEvent& key) {
    const KeyModifiers m = key.modifiers;
    switch (key.key) {
    case Key::escape: {
        // Without a drag Escape is left to others.
        if (!drag_) return false;
        const DragPhase phase = drag_->phase;
        drag_.reset();
        if (phase == DragPhase::docking)
            if (std::shared_ptr<DockSpace> space = dock.lock()) {
                const UIContext* context = contextPointer();
                space->endTabDrag(context ? context->pointerPosition() : Point{0, 0}, false);
            }
        setNeedsDisplay();
        return true;
    }
    // Control is the physical key here, not the shortcut modifier; Super
    // held means another binding.
    case Key::tab:
        if (!m.contains(KeyModifiers::control) || m.contains(KeyModifiers::command)) return false;
        selectNext(!m.contains(KeyModifiers::shift));
        return true;
    case Key::pageUp:
    case Key::pageDown:
        if (!m.contains(KeyModifiers::control)) return false;
        selectNext(key.key == Key::pageDown);
        return true;
    case Key::left:
    case Key::right: {
        const UIContext* context = contextPointer();
        // The arrows work only while the view itself has focus, so a focused widget inside the
        // content keeps them.
        if (!m.isEmpty() || !context || context->focusedWidget().get() != this) return false;
        selectNext(key.key == Key::right);
        return true;
    }
    default: return false;
    }
}

// The first match wins: the view's own tooltip, nothing during a drag, the close button, the
// panel's tooltip, then the full title if it is cut off.
std::optional<std::string> TabView::tooltipAt(Point at) {
    if (tooltip()) return tooltip();
    if (drag_) return std::nullopt;
    const std::optional<int64_t> i = tab(at);
    if (!i) return std::nullopt;
    const DockPanel& panel = *tabs_[size_t(*i)];
    const std::optional<UIRect> close = closeButtonRect(*i);
    if (close && close->contains(at)) return "Close " + panel.title();
    if (panel.tooltip) return panel.tooltip;
    const UIRect r = tabRects()[size_t(*i)];
    const UIRect t = titleRect(*i, r, close.has_value());
    // Compares the room left beside the close button with the full title width, allowing for
    // rounding.
    if (t.width + 1 / scale() < titleWidth(panel.title(), theme())) return panel.title();
    return std::nullopt;
}

} // namespace quarn
