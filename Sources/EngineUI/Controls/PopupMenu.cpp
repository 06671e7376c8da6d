/*
 * Stacks rows of equal height and shifts them by one scroll offset; hit testing, painting and
 * accessibility frames all work from the same content box, row height and offset. Pointer and key
 * events either move the highlight or end in choose, which dismisses the overlay through the
 * context and then reports the index. Highlight changes go through setHighlightedIndex, which also
 * scrolls, and offset changes through setClampedOffset, which keeps the offset within the rows.
 * overlayFrame places the menu against its anchor and may make it shorter than its rows, which is
 * when scrolling begins.
 */
#include "EngineUI/Controls/PopupMenu.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Titles start this far right of the content edge, after the check mark.
constexpr float titleInset = 18;
// Gap between the anchor and the menu, and the margin kept from the
// viewport's edge when neither side has room.
constexpr float anchorGap = 2;
constexpr float edgeMargin = 4;
// Rows one unit of wheel delta moves.
constexpr float rowsPerWheelUnit = 3;

} // namespace

// The anchor is held weakly, so the menu does not keep it alive; overlayFrame locks it each time
// it is needed.
PopupMenu::PopupMenu(std::vector<std::string> items, const std::shared_ptr<Widget>& anchor, std::string name)
    : Widget(std::move(name)), items_(std::move(items)), anchor_(anchor) {
    setPadding(EdgeInsets(4));
    setClipsContent(true);
}

// Checks, disabled rows, icons and commands go by index and are left alone, so they apply to
// whatever rows now stand there. The offset is clamped again in layoutChildren.
void PopupMenu::setItems(std::vector<std::string> items) {
    items_ = std::move(items);
    setNeedsLayout();
}

// The index is not checked against the rows: draw and choose both ignore one that is out of range.
void PopupMenu::setHighlightedIndex(std::optional<int64_t> index) {
    highlightedIndex_ = index;
    setNeedsDisplay();
    revealHighlight();
}

void PopupMenu::setCheckedIndices(std::set<int64_t> indices) {
    checkedIndices_ = std::move(indices);
    setNeedsDisplay();
}

void PopupMenu::setDisabledIndices(std::set<int64_t> indices) {
    disabledIndices_ = std::move(indices);
    setNeedsDisplay();
    // Tested after the new set is stored. The highlight is cleared, not moved to a neighbouring
    // row.
    if (highlightedIndex_ && disabledIndices_.contains(*highlightedIndex_)) setHighlightedIndex(std::nullopt);
}

void PopupMenu::setAnchorRect(std::optional<UIRect> rect) {
    anchorRect_ = rect && rect->isFinite() ? rect : std::nullopt;
}

void PopupMenu::setItemIcons(std::vector<std::optional<VectorIcon>> icons) {
    itemIcons_ = std::move(icons);
    setNeedsLayout();
}

float PopupMenu::rowHeight() const { return theme().rowHeight + 2; }

// The width stops at 0 but the height may go negative when the padding exceeds the frame. item
// rejects such a view, while visibleHeight counts it as 0.
PopupMenu::Content PopupMenu::content() const {
    const UIRect f = frame();
    const EdgeInsets& p = padding();
    return {f.x + p.left, f.y + p.top, std::max(0.0f, f.width - p.left - p.right), f.height - p.top - p.bottom};
}

UIRect PopupMenu::rowRect(int64_t index) const {
    const Content c = content();
    const float h = rowHeight();
    // With the content at y 100, rows of 24 and an offset of 30, row 2 starts at 100 + 48 - 30 =
    // 118.
    return {c.x0, c.y0 + h * float(index) - scrollOffset_, c.width, h};
}

float PopupMenu::maxScrollOffset() const {
    const float h = rowHeight();
    // A row height of 0 or less lays out no rows at all.
    if (!(h > 0) || !std::isfinite(h)) return 0;
    const float contentHeight = h * float(items_.size());
    const float view = content().viewHeight;
    // Ten rows of 24 in a view of 100 overflow by 140. A negative view gives no room, so the whole
    // content height counts.
    const float overflow = view >= 0 ? contentHeight - view : contentHeight;
    return std::max(0.0f, overflow);
}

void PopupMenu::setClampedOffset(float offset) {
    // A NaN would pass through std::clamp and stay in the offset, so a non-finite value leaves the
    // old one in place.
    if (!std::isfinite(offset)) return;
    scrollOffset_ = std::clamp(offset, 0.0f, maxScrollOffset());
}

bool PopupMenu::isEnabledRow(int64_t index) const {
    // An index outside the rows counts as disabled, which lets choose take any number.
    return index >= 0 && index < int64_t(items_.size()) && !disabledIndices_.contains(index);
}

bool PopupMenu::isCheckedRow(int64_t index) const { return checkedIndex_ == index || checkedIndices_.contains(index); }

float PopupMenu::iconColumn() const {
    // One icon anywhere reserves the column in every row, so the titles stay aligned.
    const bool any = std::any_of(itemIcons_.begin(), itemIcons_.end(), [](const auto& i) { return i.has_value(); });
    return any ? theme().iconSize + 6 : 0;
}

float PopupMenu::textWidth(const std::string& text, const UITheme& theme) const {
    if (UIContext* context = contextPointer()) return context->textLayout(text, theme.fontSize)->width();
    return TextLayout(text, theme.font, theme.fontSize).width();
}

// Scrolls by the least amount that shows the row. With rows of 24, a view of 100 and offset 0, row
// 5 ends at 144, so the offset becomes 44; a row already in full view moves nothing.
void PopupMenu::revealHighlight() {
    if (!highlightedIndex_ || maxScrollOffset() <= 0) return;
    const Content c = content();
    const float h = rowHeight();
    const float top = c.y0 + h * float(*highlightedIndex_) - scrollOffset_;
    float offset = scrollOffset_;
    if (top < c.y0) offset -= c.y0 - top;
    if (c.y0 + c.visibleHeight() < top + h) offset += (top + h) - (c.y0 + c.visibleHeight());
    setClampedOffset(offset);
}

// The rectangle is in the same coordinates as rowRect, with the current offset already taken off,
// so the distance it sticks out is added to that offset. The top edge wins when it sticks out at
// both ends. True means that the offset was set anew.
bool PopupMenu::scrollToReveal(const UIRect& rect) {
    if (maxScrollOffset() <= 0) return false;
    const Content c = content();
    float offset;
    if (rect.y < c.y0)
        offset = scrollOffset_ + (rect.y - c.y0);
    else if (rect.y + rect.height > c.y0 + c.visibleHeight())
        offset = scrollOffset_ + (rect.y + rect.height - (c.y0 + c.visibleHeight()));
    else
        return false;
    if (!std::isfinite(offset)) return false;
    setClampedOffset(offset);
    setNeedsDisplay();
    return true;
}

std::optional<int64_t> PopupMenu::item(Point p) const {
    const Content c = content();
    const float h = rowHeight();
    if (c.viewHeight < 0 || !(h > 0)) return std::nullopt;
    // The right and bottom edges are outside. The negated form also turns away a NaN position.
    if (!(c.x0 <= p[0] && p[0] < c.x0 + c.width && c.y0 <= p[1] && p[1] < c.y0 + c.viewHeight)) return std::nullopt;
    // The inverse of rowRect: with the content at y 100, an offset of 30 and rows of 24, y 130
    // gives 60 / 24 = 2.5, so row 2.
    const std::optional<int64_t> i = floorToInt64((p[1] - c.y0 + scrollOffset_) / h);
    // Empty space below the last row belongs to no row.
    if (!i || *i < 0 || *i >= int64_t(items_.size())) return std::nullopt;
    return i;
}

void PopupMenu::moveHighlight(int64_t delta) {
    const int64_t n = int64_t(items_.size());
    if (n == 0) return;
    // The start lies one place outside the list, so that the first step of 1 lands on row 0 and of
    // -1 on row n - 1.
    int64_t start = highlightedIndex_ ? *highlightedIndex_ : (delta <= 0 ? n : -1);
    // Reduced first, so a huge step or start cannot overflow.
    const int64_t step = delta % n;
    start %= n;
    // At most n tries, so a list whose rows are all disabled ends the search and keeps its
    // highlight. With 4 rows, row 0 disabled and the highlight on 3, Down tries 0 and then settles
    // on 1.
    for (int64_t tries = 0; tries < n; ++tries) {
        const int64_t candidate = (((start + step) % n) + n) % n;
        if (!disabledIndices_.contains(candidate)) {
            setHighlightedIndex(candidate);
            return;
        }
        start = candidate;
    }
}

void PopupMenu::highlightFirstEnabled(bool fromEnd) {
    std::optional<int64_t> found;
    const int64_t n = int64_t(items_.size());
    for (int64_t k = 0; k < n && !found; ++k) {
        const int64_t i = fromEnd ? n - 1 - k : k;
        if (!disabledIndices_.contains(i)) found = i;
    }
    // When no row is enabled this clears the highlight, unlike moveHighlight, which leaves it.
    setHighlightedIndex(found);
}

void PopupMenu::choose(int64_t index) {
    if (!isEnabledRow(index)) return;
    // Held while the callbacks run: they may drop the last other reference.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // Copied before the dismissal, whose callback may replace onSelect_ or drop the menu; the
    // handler set at the time of the choice is the one called.
    OnSelect select = onSelect_;
    if (std::shared_ptr<UIContext> context = this->context()) context->dismissOverlay(keep);
    if (select) select(index);
}

void PopupMenu::chooseHighlighted() {
    if (highlightedIndex_) choose(*highlightedIndex_);
}

void PopupMenu::overlayDismissed() {
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    controls::callOut(onDismiss_);
}

bool PopupMenu::handleEvent(const UIEvent& event) {
    // A press chooses nothing; the release does, so the user can press, drag to a row and let go.
    if (std::holds_alternative<UIPointerDown>(event)) return true;
    if (const auto* up = std::get_if<UIPointerUp>(&event)) {
        // item also returns disabled rows, which choose then ignores, so releasing on one leaves
        // the menu open.
        if (std::optional<int64_t> i = item(up->pointer.position)) choose(*i);
        return true;
    }
    // Moving and dragging share one path, so the highlight follows the pointer with or without a
    // button held.
    const PointerEvent* hover = nullptr;
    if (const auto* move = std::get_if<UIPointerMove>(&event)) hover = &move->pointer;
    if (const auto* drag = std::get_if<UIPointerDrag>(&event)) hover = &drag->pointer;
    if (hover) {
        std::optional<int64_t> i = item(hover->position);
        // Over a disabled row the highlight is cleared, just as it is outside the rows.
        if (i && !isEnabledRow(*i)) i.reset();
        // This also reveals the row, so hovering one that is cut off at the edge scrolls it into
        // full view.
        setHighlightedIndex(i);
        return true;
    }
    if (const auto* scroll = std::get_if<UIScroll>(&event)) {
        // A positive delta lowers the offset. With rows of 24, one unit takes 100 to 28, and the
        // next would give -44 and stops at 0.
        setClampedOffset(scrollOffset_ - scroll->delta[1] * rowHeight() * rowsPerWheelUnit);
        setNeedsDisplay();
        return true;
    }
    const auto* press = std::get_if<UIKeyPress>(&event);
    if (!press) return false;
    switch (press->key.key) {
    case Key::space:
    // Handled even when no enabled row is highlighted, in which case nothing is chosen.
    case Key::enter: chooseHighlighted(); return true;
    case Key::escape:
        // Closes the menu without reporting a choice.
        if (std::shared_ptr<UIContext> context = this->context()) context->dismissOverlay(shared_from_this());
        return true;
    case Key::home: highlightFirstEnabled(false); return true;
    case Key::end: highlightFirstEnabled(true); return true;
    case Key::up: moveHighlight(-1); return true;
    case Key::down: moveHighlight(1); return true;
    default: return false;
    }
}

Widget::Size PopupMenu::measureContent(std::optional<float>) {
    const UITheme& theme = this->theme();
    float widest = 0;
    for (const std::string& title : items_) widest = std::max(widest, textWidth(title, theme));
    const float h = rowHeight();
    // A row height of 0 or less gives no height, in step with maxScrollOffset.
    const float height = h > 0 ? h * float(items_.size()) : 0;
    return {iconColumn() + 2 * theme.controlPaddingX + controls::pixelCeiling(widest, scale()) + 16, height};
}

void PopupMenu::layoutChildren() {
    Widget::layoutChildren();
    // Fewer rows or a taller frame lower the limit. At offset 140, going from ten rows of 24 to
    // six in a view of 100 pulls it back to 44.
    setClampedOffset(scrollOffset_);
}

UIRect PopupMenu::overlayFrame(const UIRect& viewport) {
    const Size size = measure(std::nullopt);
    const float wm = size[0], hm = size[1];
    // With neither a live anchor nor a rectangle, the menu hangs from a point at the viewport's
    // centre. A live anchor takes precedence over the rectangle.
    UIRect a{viewport.x + viewport.width * 0.5f, viewport.y + viewport.height * 0.5f, 0, 0};
    if (std::shared_ptr<Widget> anchor = anchor_.lock())
        a = anchor->frame();
    else if (anchorRect_)
        a = *anchorRect_;

    const float below = a.y + a.height + anchorGap;
    const float above = a.y - anchorGap - hm;
    float y, height;
    // Below is preferred whenever the full height fits. In a viewport from 0 to 600, an anchor at
    // y 500, 20 high, and a menu of 200 would end at 722, so it goes above, at 298.
    if (viewport.y + viewport.height >= below + hm) {
        y = below;
        height = hm;
    } else if (viewport.y <= above) {
        y = above;
        height = hm;
    } else {
        // Neither side holds the full menu, so the roomier one is used and the rows scroll. In a
        // viewport from 0 to 300 with an anchor at y 100, 20 high, there is 174 below and 94
        // above: a menu of 400 becomes 174 high at y 122.
        const float spaceBelow = (viewport.y + viewport.height - edgeMargin) - below;
        const float spaceAbove = (a.y - anchorGap) - (viewport.y + edgeMargin);
        const float oneRow = std::max(0.0f, rowHeight()) + padding().top + padding().bottom;
        // One row and the padding are kept as a minimum, even if that reaches past the viewport.
        height = std::max(oneRow, std::min(std::max(spaceBelow, spaceAbove), hm));
        y = spaceAbove > spaceBelow ? a.y - anchorGap - height : below;
    }
    const float width = std::max(wm, a.width);
    // Shifts the menu left to fit: 120 wide at x 350 in a viewport of 400 goes to 280. One wider
    // than the viewport starts at its left edge.
    const float x = std::min(std::max(viewport.x, viewport.x + viewport.width - width), std::max(viewport.x, a.x));
    return {x, y, width, height};
}

void PopupMenu::draw(UIDrawList& list, const UITheme& theme) {
    const UIRect f = frame();
    const UIColor shadow = theme.shadow.fading(1.0f / 3);
    // Three overlapping layers, each wider and lower than the last, build a shadow that is densest
    // near the menu. They come first so that the background covers their middle.
    for (int k = 1; k <= 3; ++k) {
        const float kf = float(k);
        list.fillRect({f.x - kf, f.y + 2 * kf, f.width + 2 * kf, f.height}, shadow,
                      UICornerRadii(theme.popupCornerRadius - 1 + 2 * kf));
    }
    list.fillRect(f, theme.popupBackground, UICornerRadii(theme.popupCornerRadius));
    list.strokeRect(f, theme.popupBorder, theme.borderWidth, UICornerRadii(theme.popupCornerRadius));

    const Content c = content();
    const float h = rowHeight();
    const float visible = c.visibleHeight();
    // Cuts rows that are partly scrolled out. The matching popClip stands outside the row test, so
    // the pair stays balanced for an empty menu.
    list.pushClip({c.x0, c.y0, c.width, visible});
    const int64_t n = int64_t(items_.size());
    if (h > 0 && n > 0) {
        // Only the rows that meet the view: a long menu costs its visible rows.
        const int64_t first = std::clamp<int64_t>(floorToInt64(scrollOffset_ / h).value_or(0), 0, n);
        const float column = iconColumn();
        UIContext* context = contextPointer();
        for (int64_t i = first; i < n; ++i) {
            const float top = c.y0 + h * float(i) - scrollOffset_;
            // Rows go downwards, so the first one below the view ends the loop.
            if (top >= c.y0 + visible) break;
            if (top + h <= c.y0) continue;
            const float mid = top + h * 0.5f;
            const float x = c.x0;
            const bool enabled = isEnabledRow(i);
            UIColor text = enabled ? theme.textColor : theme.disabledTextColor;
            // A disabled row is not painted as highlighted even if the index names it.
            const bool highlighted = enabled && highlightedIndex_ == i;
            if (highlighted) {
                list.fillRect({x, top, c.width, h}, theme.accent, UICornerRadii(theme.cornerRadius - 1));
                text = theme.accentText;
            }
            if (isCheckedRow(i)) {
                const UIColor mark = highlighted ? theme.accentText : text;
                list.drawLine({x + 5.5f, mid}, {x + 8, mid + 2.5f}, theme.iconStrokeWidth, mark, UILineCap::round);
                list.drawLine({x + 8, mid + 2.5f}, {x + 13, mid - 3}, theme.iconStrokeWidth, mark, UILineCap::round);
            }
            // The icon list may be shorter than the rows, so the index is tested before it is
            // used.
            if (column > 0 && std::size_t(i) < itemIcons_.size() && itemIcons_[std::size_t(i)]) {
                const UIColor tint =
                    highlighted ? theme.accentText : (enabled ? theme.secondaryTextColor : theme.disabledTextColor);
                list.drawIcon(*itemIcons_[std::size_t(i)],
                              {x + titleInset, mid - theme.iconSize * 0.5f, theme.iconSize, theme.iconSize}, tint);
            }
            const std::string& title = items_[std::size_t(i)];
            std::shared_ptr<const TextLayout> layout =
                context ? context->textLayout(title, theme.fontSize)
                        : std::make_shared<const TextLayout>(title, theme.font, theme.fontSize);
            list.drawText(*layout, theme.font, {x + titleInset + column, top + (h - layout->height()) * 0.5f}, text);
        }
    }
    list.popClip();
}

// Lists each row, including those scrolled out of view, whose frames then lie outside the menu's
// visible part.
std::vector<UIAccessibilityItem> PopupMenu::accessibilityItems() const {
    std::vector<UIAccessibilityItem> out;
    out.reserve(items_.size());
    const std::optional<std::string> fallback = effectiveCommand();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        UIAccessibilityItem item;
        item.key = "item:" + items_[i];
        item.role = UIAccessibilityRole::menuItem;
        item.label = items_[i];
        item.frame = rowRect(int64_t(i));
        // Selected here means checked; the highlight is not reported.
        item.isSelected = isCheckedRow(int64_t(i));
        item.isEnabled = isEnabledRow(int64_t(i));
        item.command = i < itemCommandIDs_.size() && itemCommandIDs_[i] ? itemCommandIDs_[i] : fallback;
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace quarn
