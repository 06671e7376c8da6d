/*
 * Paints the tab strip, the area below it and a scroll thumb, using the widths and offsets that
 * the last layout stored. The area background, strip fill and bottom border go down first, then
 * the strip contents inside a clip, so scrolled-out tabs and the fades stay within the bar. Later
 * fills cover earlier ones, and the order of calls therefore decides what is seen. The thumb has
 * its own foreground pass and appears only while the selected content overflows.
 */
#include "EngineUI/Containers/TabView.h"
#include "EngineUI/Docking/DockSpace.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>

namespace quarn {

namespace {

// Interpolates each channel, alpha included: t 0 gives a, t 1 gives b, and 0.35 lies 35 % of the
// way to b. The factor is not clamped.
UIColor tabMixedColor(const UIColor& a, const UIColor& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The comparisons are strict, so rectangles that only share an edge do not overlap and a tab
// ending exactly at the strip's left edge is skipped.
bool tabRectsOverlap(const UIRect& r, const UIRect& s) {
    return r.x < s.x + s.width && r.x + r.width > s.x && r.y < s.y + s.height && s.y < r.y + r.height;
}

} // namespace

void TabView::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = tabFrame();
    const float b = barHeight();
    const std::shared_ptr<DockPanel> selected = selectedTab();
    // Only a selected panel that opts out leaves this area unpainted; with no selection it is
    // still filled.
    if (!selected || selected->drawsBackground)
        list.fillRect({f.x, f.y + b, f.width, f.height - b}, background().value_or(theme.panelBackground));
    const UIRect strip{f.x, f.y, f.width, b};
    list.fillRect(strip, theme.fieldBackground);
    // Drawn before the tabs on purpose: the selected tab fills its full height and covers this
    // line, so it joins the content below, while a hover fill stops one unit short and leaves the
    // line visible.
    list.fillRect({f.x, f.y + b - 1, f.width, 1}, theme.panelBorder);
    list.withClip(strip, [&] { drawStrip(list, theme, strip); });
}

void TabView::drawStrip(UIDrawList& list, const UITheme& theme, const UIRect& s) {
    const UIContext* context = contextPointer();
    std::optional<int64_t> hovered;
    // The pointer position counts only while this view itself is the hovered widget, so a pointer
    // over another widget highlights no tab.
    if (context && context->hoveredWidget().get() == this) hovered = tab(context->pointerPosition());
    const std::shared_ptr<DockPanel> dragged =
             drag_ && drag_->phase == DragPhase::reordering ? drag_->panel : nullptr;
    const float b = s.height;
    const float total = totalTabWidth();
    const std::vector<UIRect> rects = tabRects();
    std::optional<size_t> draggedIndex;
    // The dragged tab is held back and drawn after the loop, which puts it on top of its
    // neighbours. Its slot stays empty meanwhile.
    for (size_t i = 0; i < rects.size(); ++i) {
        if (dragged && tabs_[i] == dragged) {
            draggedIndex = i;
            continue;
        }
        if (tabRectsOverlap(rects[i], s)) drawTab(int64_t(i), rects[i], list, theme, hovered == int64_t(i));
    }
    if (context && draggedIndex) {
        const UIRect& r = rects[*draggedIndex];
        // The tab follows the pointer at the distance it was grabbed, but stays inside the strip.
        // With a strip from 0 to 300, a tab 100 wide, the pointer at 290 and a grab of 30, the
        // wanted 260 becomes 200.
        const float x = snap(std::min(s.x + s.width - r.width, std::max(s.x, context->pointerPosition()[0] - drag_->grab)));
        drawTab(int64_t(*draggedIndex), {x, s.y, r.width, b}, list, theme, true);
    }
    const std::shared_ptr<DockPanel> selected = selectedTab();
    if (selected && selected->caption() && !selected->caption()->empty() && !dragged) {
        // The right edge of the last tab, where the free part of the strip begins.
        const float x0 = s.x - barOffset_ + total;
        const float p = theme.controlPaddingX;
        // Padding is taken off both sides. The test against 48 must stay in step with
        // captionIsShown, which computes the same room: a strip of 400 with tabs of 300 and
        // padding 8 leaves 84.
        const float room = s.x + s.width - p - x0 - p;
        if (room >= 48) {
            const std::string& caption = *selected->caption();
            const float px = 1 / scale();
            auto drawCaption = [&](const TextLayout& layout) {
                // A caption that fits is pushed to the right edge; one that must be shortened
                // starts at the left. The small tolerance keeps rounding from turning a fitting
                // caption into a shortened one.
                const TextAlignment align = layout.width() <= room + px ? TextAlignment::right : TextAlignment::left;
                drawEllipsized(caption, layout, theme.smallFontSize, {x0 + p, s.y, room, b - 1}, align,
                               theme.secondaryTextColor, list);
            };
            if (UIContext* c = contextPointer()) drawCaption(*c->textLayout(caption, theme.smallFontSize));
            else drawCaption(TextLayout(caption, theme.font, theme.smallFontSize, std::nullopt, TextAlignment::left, 1));
        }
    }
    const UIColor clearField = theme.fieldBackground.withAlpha(0);
    // Each fade marks tabs hidden on that side. With tabs of 500 in a strip of 400, offset 0 shows
    // only the right fade, offset 50 both, and offset 100 only the left one; the half unit absorbs
    // rounding at that end.
    if (barOffset_ > 0)
        list.fillRect({s.x, s.y, 16, b - 1}, UIFill(UILinearGradient{theme.fieldBackground, clearField, 0}));
    if (s.width + 0.5f < total - barOffset_)
        list.fillRect({s.x + s.width - 16, s.y, 16, b - 1},
                      UIFill(UILinearGradient{clearField, theme.fieldBackground, 0}));
}

// Takes the rectangle instead of looking it up, because a dragged tab is drawn away from its slot.
// The index must be valid in tabs_, as it is used unchecked.
void TabView::drawTab(int64_t index, const UIRect& r, UIDrawList& list, const UITheme& theme, bool hovered) {
    const DockPanel& panel = *tabs_[size_t(index)];
    const bool isSelected = selectedIndex_ == index;
    const UIContext* context = contextPointer();
    if (!isSelected) {
        if (hovered) list.fillRect({r.x, r.y, std::max(r.width, 0.0f), std::max(r.height - 1, 0.0f)}, theme.rowHover);
        // The divider is left out when the tab to the right is selected, since that tab's own fill
        // already marks the edge.
        if (selectedIndex_ != index + 1)
            list.fillRect({r.x + r.width - 1, r.y + 7, 1, std::max(r.height - 14, 0.0f)}, theme.panelBorder);
    } else {
        list.fillRect(r, theme.panelBackground);
        bool active = false;
        // The top stripe takes the accent colour when the dock space names this group active or
        // when focus lies within the group.
        if (const std::shared_ptr<DockSpace> space = dock.lock()) active = space->activeGroup().get() == this;
        const Widget* focused = context ? context->focusedWidget().get() : nullptr;
        if (focused && focused->isDescendant(*this)) active = true;
        list.fillRect({r.x, r.y, r.width, 2}, active ? theme.accent : theme.controlBorder);
        if (focused == this && context->focusVisible())
            list.strokeRect({r.x + 2, r.y + 3, std::max(r.width - 4, 0.0f), std::max(r.height - 5, 0.0f)},
                            theme.focusRing, theme.focusRingWidth, UICornerRadii(theme.rowCornerRadius));
    }
    // Measured on the rectangle drawn, so a dragged tab carries its button.
    const std::optional<UIRect> button = closeButtonRect(index, r);
    const bool pending = pressedClose_ && pressedClose_.get() == &panel;
    // A pressed close button stays visible after the pointer leaves the tab, until the press ends.
    const bool showClose = button && (isSelected || hovered || pending);
    const UIRect t = titleRect(index, r, showClose);
    const bool enabled = isEffectivelyEnabled();
    const UIColor textColor =
             !enabled ? theme.disabledTextColor : (isSelected ? theme.textColor : theme.secondaryTextColor);
    if (panel.icon()) {
        // The same size as in iconSpace, which reserves it plus a gap of 6 before the title;
        // change both together.
        const float q = theme.iconSize - 2;
        const UIColor iconColor = !enabled   ? theme.disabledTextColor
                                  : isSelected ? tabMixedColor(theme.accent, theme.textColor, 0.35f)
                                               : theme.secondaryTextColor;
        list.drawIcon(*panel.icon(), {r.x + theme.controlPaddingX, r.y + r.height * 0.5f + 1 - q * 0.5f, q, q},
                      iconColor);
    }
    if (UIContext* c = contextPointer())
        drawEllipsized(panel.title(), *c->textLayout(panel.title(), theme.fontSize), theme.fontSize, t,
                       TextAlignment::left, textColor, list);
    else
        drawEllipsized(panel.title(),
                       TextLayout(panel.title(), theme.font, theme.fontSize, std::nullopt, TextAlignment::left, 1),
                       theme.fontSize, t, TextAlignment::left, textColor, list);
    const std::optional<UIRect> g = closeGlyphRect(index, r);
    if (!showClose || !g) return;
    // While another tab's close button is held down, this one does not light up under the pointer,
    // because releasing here would not close this tab.
    const bool otherPending = pressedClose_ && !pending;
    if (context && button->contains(context->pointerPosition()) && !otherPending)
        list.fillRect({g->x - 2, g->y - 2, std::max(g->width + 4, 0.0f), std::max(g->height + 4, 0.0f)},
                      pending ? theme.controlPressed : theme.controlHover, UICornerRadii(theme.rowCornerRadius));
    const float cx = g->x + g->width * 0.5f, cy = g->y + g->height * 0.5f;
    const UIColor cross = isSelected ? theme.secondaryTextColor : theme.placeholderColor;
    list.drawLine({cx - 3.5f, cy - 3.5f}, {cx + 3.5f, cy + 3.5f}, theme.iconStrokeWidth, cross, UILineCap::round);
    list.drawLine({cx - 3.5f, cy + 3.5f}, {cx + 3.5f, cy - 3.5f}, theme.iconStrokeWidth, cross, UILineCap::round);
}

void TabView::drawForeground(UIDrawList& list, const UITheme& theme) {
    const UIRect f = tabFrame();
    const float b = barHeight();
    const float h = f.height - b;
    // Written as negated comparisons so that NaN also returns early. It also keeps the division by
    // contentOverflow_ below away from zero.
    if (!(contentOverflow_ > 0) || !(h > 0)) return;
    // The thumb takes the visible share of the content, but at least 20. With h 300 and an
    // overflow of 100 it is 300 * 300 / 400 = 225 long, and at offset 50 it sits 75 * 50 / 100 =
    // 37.5 below the bar.
    const float length = std::max(h * h / (contentOverflow_ + h), 20.0f);
    const float y = snap(f.y + b + (h - length) * contentOffset_ / contentOverflow_);
    list.fillRect({f.x + f.width - theme.scrollbarWidth - 2, y, theme.scrollbarWidth, snap(length)},
                  theme.scrollbarThumb, UICornerRadii(theme.scrollbarWidth * 0.5f));
}

} // namespace quarn
