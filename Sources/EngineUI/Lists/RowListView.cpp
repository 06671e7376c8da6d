/*
 * Turns rows known only by index into a scrolling, selectable list. Hit testing, painting and
 * accessibility frames all derive from one row height, the content rectangle and the scroll
 * offset, so they agree on where a row is. The row count is asked of the derived class each time
 * instead of being stored, which is why scrolling, event handling and painting refresh the scroll
 * lengths first. An event goes to the scrollbar, then to the derived class's hook, and only then
 * to the built-in selection and key handling.
 */
#include "EngineUI/Lists/RowListView.h"

#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <algorithm>
#include <cmath>

namespace quarn {

RowListView::RowListView(std::string name) : Widget(std::move(name)) {
    setPadding(EdgeInsets(2));
    setClipsContent(true);
}

void RowListView::setRowHeight(std::optional<float> height) {
    rowHeight_ = height;
    setNeedsLayout();
}

void RowListView::setPreferredVisibleRows(int64_t rows) {
    preferredVisibleRows_ = rows;
    setNeedsLayout();
}

float RowListView::effectiveRowHeight() const { return rowHeight_ ? *rowHeight_ : theme().rowHeight; }

// Padding larger than the frame gives 0, not a negative length.
float RowListView::viewportHeight() const {
    const float v = frame().height - padding().top - padding().bottom;
    return v > 0 ? v : 0;
}

void RowListView::updateScrollLengths() {
    const int64_t n = rowCount();
    const float h = effectiveRowHeight();
    // No rows, a useless row height or a product that overflows all end as a content length of 0
    // below.
    const float product = h * float(n);
    // setLengths clamps the offset into the new range.
    scroll_.setLengths(product > 0 && std::isfinite(product) ? product : 0, viewportHeight());
}

// The new selection is stored before selectionChanged runs, so the hook reads the current value
// and may itself select again. Nothing is touched after the hook returns.
void RowListView::selectRow(std::optional<int64_t> row, bool reveal) {
    if (!row) {
        if (!selectedRow_) return;
        selectedRow_.reset();
        setNeedsDisplay();
        selectionChanged();
        return;
    }
    const int64_t n = rowCount();
    // Stays empty when there are no rows, so asking for a row in an empty list clears a leftover
    // selection and reports that.
    std::optional<int64_t> target;
    if (n > 0) {
        // With 5 rows, -3 becomes 0 and 9 becomes 4. The arrow and page keys depend on this and
        // pass unclamped rows.
        target = *row < 0 ? 0 : (*row > n - 1 ? n - 1 : *row);
        if (reveal) revealRow(*target);
    }
    if (target == selectedRow_) return;
    selectedRow_ = target;
    setNeedsDisplay();
    selectionChanged();
}

void RowListView::revealRow(int64_t row) {
    updateScrollLengths();
    const float h = effectiveRowHeight();
    if (!usableRowHeight(h)) return;
    // A row covers the span from its own top to the next row's top: at height 20, row 3 is 60 to
    // 80.
    if (scroll_.reveal(h * float(row), h * float(row + 1))) setNeedsDisplay();
}

void RowListView::scrollTo(float offset) {
    updateScrollLengths();
    if (scroll_.scroll(std::isfinite(offset) ? offset : 0)) setNeedsDisplay();
}

std::optional<int64_t> RowListView::rowAt(Point point) const {
    const UIRect content = contentRect();
    if (!content.contains(point)) return std::nullopt;
    const float h = effectiveRowHeight();
    if (!usableRowHeight(h)) return std::nullopt;
    // Goes from window to content coordinates, then divides. With the content at y 10, an offset
    // of 30 and a height of 20, a point at y 25 gives 45 / 20 = 2.25, so row 2.
    const double r = std::floor((double(point[1]) - content.y + scroll_.offset()) / h);
    const int64_t n = rowCount();
    // Written as a negation so that a NaN fails too; the range is checked before the cast because
    // converting an out-of-range double is undefined.
    if (!(r >= 0) || r >= double(n)) return std::nullopt;
    return int64_t(r);
}

UIRect RowListView::rowRect(int64_t row) const {
    const UIRect content = contentRect();
    const float h = effectiveRowHeight();
    return {content.x, snap(content.y + h * float(row) - scroll_.offset()), content.width, h};
}

// Half-open, and rows cut by an edge count as visible. At height 20, offset 30 and a viewport of
// 50, first is floor(1.5) = 1 and end is ceil(4) = 4, so rows 1 to 3 are painted.
RowListView::RowRange RowListView::visibleRows() const {
    const float h = effectiveRowHeight();
    const int64_t n = rowCount();
    if (!usableRowHeight(h) || n <= 0) return {};
    const double offset = scroll_.offset();
    const double first = std::max(0.0, std::floor(offset / h));
    const double end = std::max(first, std::min(double(n), std::ceil((viewportHeight() + offset) / h)));
    return {int64_t(std::min(first, double(n))), int64_t(end)};
}

std::vector<UIAccessibilityItem> RowListView::accessibilityItems() const {
    std::vector<UIAccessibilityItem> items;
    const int64_t n = rowCount();
    // Rows are asked for their tooltips through a non-const hook.
    auto& self = const_cast<RowListView&>(*this);
    // Goes through all rows, not just the visible ones, so a row scrolled away is listed with a
    // frame outside the content rectangle.
    for (int64_t r = 0; r < n; ++r) {
        std::optional<std::string> label = rowAccessibilityLabel(r);
        if (!label) continue;
        const UIRect rect = rowRect(r);
        items.push_back({.key = "row:" + *label,
                         .role = rowAccessibilityRole(),
                         .label = *label,
                         .value = rowAccessibilityValue(r),
                         .frame = rect,
                         .isSelected = isRowSelected(r),
                         .isEnabled = true,
                         .tooltip = self.rowTooltip(r, rect),
                         .command = std::nullopt});
    }
    return items;
}

Widget::Size RowListView::measureContent(std::optional<float>) {
    // Depends on the preferred number of rows and not on the actual one: 8 rows at height 20 ask
    // for 160 even when the list is empty.
    return {180, effectiveRowHeight() * float(preferredVisibleRows_)};
}

void RowListView::layoutChildren() { updateScrollLengths(); }

bool RowListView::handleEvent(const UIEvent& event) {
    // Held while the hooks run: they may remove the list.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // The row count may have changed since the last layout, and both the scrollbar and rowAt work
    // from the offset this clamps.
    updateScrollLengths();
    const ScrollbarInteraction::Result bar = interaction_.handle(event, scroll_, contentRect(), theme(), false);
    if (bar.changed) setNeedsDisplay();
    if (bar.handled) return true;

    if (const auto* down = std::get_if<UIPointerDown>(&event)) {
        if (down->pointer.button != MouseButton::left) return false;
        const std::optional<int64_t> row = rowAt(down->pointer.position);
        // A press below the last row is consumed but leaves the selection alone.
        if (!row) return true;
        if (rowPressed(*row, down->pointer.position, down->pointer)) return true;
        selectRow(*row, true);
        // Tests for exactly 2, so a third quick click does not activate again. The pressed row is
        // passed on even if selectionChanged has just selected another.
        if (down->pointer.clickCount == 2) rowActivated(*row);
        return true;
    }
    if (std::holds_alternative<UIPointerUp>(event) || std::holds_alternative<UIPointerDrag>(event)) return true;
    const auto* press = std::get_if<UIKeyPress>(&event);
    if (!press) return false;
    if (handleRowKey(press->key)) return true;

    const std::optional<int64_t> s = selectedRow_;
    const int64_t n = rowCount();
    const float h = effectiveRowHeight();
    int64_t page = 1;
    if (usableRowHeight(h)) {
        // A page is one row less than fits, so one row stays in view as context: a viewport of 100
        // at height 20 moves by 4. The cap at 1e15 keeps the cast and the later addition within
        // int64_t.
        const double rows = std::trunc(double(viewportHeight()) / h) - 1;
        page = rows > 1 ? int64_t(std::min(rows, 1e15)) : 1;
    }
    switch (press->key.key) {
    case Key::space:
    case Key::enter:
        // Not consumed without a selection, so the caller can still use the key.
        if (!s) return false;
        rowActivated(*s);
        return true;
    // Without a selection Up starts at the last row and Down at the first. In an empty list n - 1
    // is -1, which selectRow turns into no selection.
    case Key::up: selectRow(s ? *s - 1 : n - 1, true); return true;
    case Key::down: selectRow(s ? *s + 1 : 0, true); return true;
    // Without a selection paging counts from row 0, so Page Down with a page of 4 selects row 4.
    case Key::pageUp: selectRow(s.value_or(0) - page, true); return true;
    case Key::pageDown: selectRow(s.value_or(0) + page, true); return true;
    case Key::home: selectRow(0, true); return true;
    case Key::end: selectRow(n - 1, true); return true;
    default: return false;
    }
}

// Paints only the field behind the rows; the rows and the scrollbar follow in drawForeground.
void RowListView::draw(UIDrawList& list, const UITheme& theme) {
    const UICornerRadii radii(theme.cornerRadius);
    list.fillRect(frame(), theme.fieldBackground, radii);
    UIColor border = theme.controlBorder;
    if (isFocused()) border = UIColor(theme.accent.r, theme.accent.g, theme.accent.b, 0.8f);
    list.strokeRect(frame(), border, theme.borderWidth, radii);
}

std::optional<int64_t> RowListView::hoverRow() const {
    const UIContext* context = contextPointer();
    if (!context) return std::nullopt;
    // While some widget holds the capture, only a capture by this list can highlight a row, so
    // dragging from elsewhere across the list lights nothing up.
    const auto& captured = context->capturedWidget();
    const Point p = context->pointerPosition();
    bool hovering = false;
    if (captured)
        hovering = captured.get() == this && frame().contains(p);
    else if (const auto& hovered = context->hoveredWidget())
        hovering = hovered->isDescendant(*this);
    return hovering ? rowAt(p) : std::nullopt;
}

void RowListView::drawForeground(UIDrawList& list, const UITheme& theme) {
    // Must come before visibleRows, which takes the offset as it stands; rows may have gone since
    // the last layout.
    updateScrollLengths();
    const std::optional<int64_t> hover = hoverRow();
    const UIRect content = contentRect();
    const bool focused = isFocused();
    const UICornerRadii rowRadii(theme.rowCornerRadius);
    // Paired with the popClip at the end; an early return in between would leave the clip on the
    // list's stack.
    list.pushClip(content);
    const RowRange rows = visibleRows();
    for (int64_t r = rows.first; r < rows.end; ++r) {
        const UIRect rect = rowRect(r);
        const bool selected = isRowSelected(r);
        if (selected)
            list.fillRect(rect, focused ? theme.rowSelectedFocused : theme.rowSelected, rowRadii);
        else if (hover == r)
            list.fillRect(rect, theme.rowHover, rowRadii);
        drawRow(r, rect, list, theme, selected);
    }
    // The thumb is painted after the rows and so lies over them, and only when the content is
    // longer than the viewport.
    if (scroll_.contentLength() > scroll_.viewportLength()) {
        const UIRect track = interaction_.track(content, theme);
        if (const std::optional<UIRect> thumb = scroll_.thumb(track, Axis::vertical, ScrollbarInteraction::minThumbLength)) {
            bool active = interaction_.thumbGrab || interaction_.contentDrag;
            if (const UIContext* context = contextPointer()) {
                const float w = theme.scrollbarWidth;
                // The strip along the right edge that lights the thumb is 6 units wider than the
                // bar: 14 for a scrollbar width of 8.
                const UIRect band(content.x + content.width - (w + 6), content.y, w + 6, content.height);
                active = active || band.contains(context->pointerPosition());
            }
            list.fillRect(*thumb, active ? theme.scrollbarThumbActive : theme.scrollbarThumb,
                          UICornerRadii(std::min(thumb->width, thumb->height) / 2));
        }
    }
    list.popClip();
}

std::optional<std::string> RowListView::tooltipAt(Point at) {
    // A tooltip set on the widget itself wins over those of the rows.
    if (tooltip()) return tooltip();
    const std::optional<int64_t> row = rowAt(at);
    if (!row) return std::nullopt;
    return rowTooltip(*row, rowRect(*row));
}

} // namespace quarn
