/*
 * Draws a clickable header line and turns a left click on it into one of two callbacks. The
 * setters store a value and ask for a redraw only when it differs from the one held, so an owner
 * may push the same state repeatedly at little cost. removeRect and titleRect derive the geometry
 * from the current frame; drawing, hit testing, the tooltip and the accessibility item all share
 * them, so what is seen and what reacts stay in step.
 */
#include "EngineUI/PropertyGrid/GridHeader.h"

#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>

namespace quarn {

GridHeader::GridHeader(std::string title, bool isComponent, std::string name)
    : Widget(std::move(name)), title_(std::move(title)), isComponent_(isComponent) {}

void GridHeader::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    setNeedsDisplay();
}

// Changes the chevron and the accessibility value without calling onToggle_. A click does the
// reverse: it calls onToggle_ and leaves isCollapsed_ alone, so the chevron turns only once this
// is called.
void GridHeader::setCollapsed(bool collapsed) {
    if (collapsed == isCollapsed_) return;
    isCollapsed_ = collapsed;
    setNeedsDisplay();
}

void GridHeader::setShowsRemove(bool shows) {
    if (shows == showsRemove_) return;
    showsRemove_ = shows;
    setNeedsDisplay();
}

bool GridHeader::sameIcon(const std::optional<VectorIcon>& a, const std::optional<VectorIcon>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->name() == b->name() && a->svg() == b->svg() && a->viewBox() == b->viewBox() &&
           a->strokeWidth() == b->strokeWidth();
}

void GridHeader::setIcon(std::optional<VectorIcon> icon) {
    if (sameIcon(icon, icon_)) return;
    icon_ = std::move(icon);
    setNeedsDisplay();
}

void GridHeader::setIndent(float indent) {
    if (indent == indent_) return;
    indent_ = indent;
    setNeedsDisplay();
}

UIRect GridHeader::removeRect() const {
    const UIRect f = frame();
    return {f.x + f.width - removeWidth, f.y, removeWidth, f.height};
}

// The space between the chevron or icon and the right end, less a 4 point gap. A frame at x 0, 200
// wide, with indent 12, no icon and a remove button gives left 36, right 174 and width 134. A
// header too narrow for its parts gets width 0, not a negative one.
UIRect GridHeader::titleRect() const {
    const UIRect f = frame();
    float left = f.x + indent_ + 24;
    if (icon_) left += theme().iconSize + 6;
    const float right = hasRemoveButton() ? f.x + f.width - removeWidth : f.x + f.width;
    return {left, f.y, std::max(0.0f, right - left - 4), f.height};
}

bool GridHeader::isTitleCut() const {
    const UITheme& t = theme();
    float width;
    if (UIContext* context = contextPointer())
        width = context->textLayout(title_, t.fontSize)->width();
    else
        width = TextLayout(title_, t.font, t.fontSize).width();
    // One device pixel of slack keeps rounding from counting as a cut: at scale 2, a title 100.4
    // wide still fits a rectangle 100 wide, since 100.5 is not less than 100.4.
    return titleRect().width + 1 / scale() < width;
}

std::vector<UIAccessibilityItem> GridHeader::accessibilityItems() const {
    if (!hasRemoveButton()) return {};
    return {UIAccessibilityItem{.key = "remove:" + title_,
                                .role = UIAccessibilityRole::button,
                                .label = "Remove " + title_,
                                .frame = removeRect()}};
}

Widget::Size GridHeader::measureContent(std::optional<float>) { return {80, isComponent_ ? 26.0f : 22.0f}; }

bool GridHeader::handleEvent(const UIEvent& event) {
    if (const auto* down = std::get_if<UIPointerDown>(&event)) return down->pointer.button == MouseButton::left;
    if (const auto* up = std::get_if<UIPointerUp>(&event)) {
        // A release outside the frame is consumed without a callback, so dragging off the header
        // abandons the click.
        if (!frame().contains(up->pointer.position)) return true;
        // A handler may drop this header (a rebuild, a removed component).
        std::shared_ptr<Widget> keep = weak_from_this().lock();
        // The remove strip lies inside the frame, so it is tested first; otherwise a click on it
        // would toggle the header.
        if (hasRemoveButton() && removeRect().contains(up->pointer.position))
            controls::callOut(onRemove_);
        else
            controls::callOut(onToggle_);
        return true;
    }
    return false;
}

void GridHeader::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const UIContext* context = contextPointer();
    const bool hovered = isHovered();
    if (isComponent_)
        list.fillRect(f, hovered ? theme.controlHover : theme.controlBackground, UICornerRadii(theme.smallCornerRadius));
    else if (hovered)
        list.fillRect(f, theme.rowHover, UICornerRadii(theme.rowCornerRadius));

    const float midY = f.y + f.height * 0.5f;
    const float cx = f.x + indent_ + 12, cy = midY;
    const float stroke = theme.iconStrokeWidth;
    const UIColor chevron = theme.secondaryTextColor;
    if (isCollapsed_) {
        list.drawLine({cx - 1.75f, cy - 3.5f}, {cx + 1.75f, cy}, stroke, chevron, UILineCap::round);
        list.drawLine({cx + 1.75f, cy}, {cx - 1.75f, cy + 3.5f}, stroke, chevron, UILineCap::round);
    } else {
        list.drawLine({cx - 3.5f, cy - 1.75f}, {cx, cy + 1.75f}, stroke, chevron, UILineCap::round);
        list.drawLine({cx, cy + 1.75f}, {cx + 3.5f, cy - 1.75f}, stroke, chevron, UILineCap::round);
    }

    if (icon_) {
        const float size = theme.iconSize;
        // Must agree with the offsets in titleRect: with an icon size of 16 the icon spans 22 to
        // 38 past the indent and the title starts at 46.
        list.drawIcon(*icon_, {f.x + indent_ + 22, midY - size / 2, size, size},
                      theme.accent.mixed(theme.textColor, 0.35f));
    }

    const TextLayout& layout = cache_.layoutFor(title_, theme.font, theme.fontSize);
    drawEllipsized(title_, layout, theme.fontSize, titleRect(), TextAlignment::left,
                   isComponent_ ? theme.textColor : theme.secondaryTextColor, list);

    if (hasRemoveButton()) {
        const Point pointer = context ? context->pointerPosition() : Point{-1, -1};
        const bool onButton = hovered && removeRect().contains(pointer);
        // Half of removeWidth, which centres the cross in removeRect; change the two together.
        const float x = f.x + f.width - 13;
        const UIColor cross = onButton ? theme.textColor : theme.secondaryTextColor;
        list.drawLine({x - 3.5f, midY - 3.5f}, {x + 3.5f, midY + 3.5f}, stroke, cross, UILineCap::round);
        list.drawLine({x + 3.5f, midY - 3.5f}, {x - 3.5f, midY + 3.5f}, stroke, cross, UILineCap::round);
    }
}

// The first match wins: the remove button's own text, then a tooltip set on the widget, then the
// full title when it is drawn cut.
std::optional<std::string> GridHeader::tooltipAt(Point at) {
    if (hasRemoveButton() && removeRect().contains(at)) return "Remove " + title_;
    if (tooltip()) return tooltip();
    if (isTitleCut()) return title_;
    return std::nullopt;
}

} // namespace quarn
