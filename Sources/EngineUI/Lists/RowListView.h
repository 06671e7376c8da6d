#pragma once
#include "EngineUI/ScrollState.h"
#include "EngineUI/Widget.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarn {

/// The base of every row-based view: a focusable, vertically scrolling
/// column of rows of one height with a single selected row, keyboard
/// navigation, a hover highlight, a scrollbar, per-row tooltips and one
/// accessibility item per labelled row. Rows are known only by index; a
/// derived class answers the row hooks below. The layout audit treats its
/// children as scrolled content. Main thread only.
class RowListView : public Widget {
public:
    explicit RowListView(std::string name);
    std::string_view className() const override { return "RowListView"; }

    /// None: the theme's row height. Every write re-lays out.
    std::optional<float> rowHeight() const { return rowHeight_; }
    void setRowHeight(std::optional<float> height);
    int64_t preferredVisibleRows() const { return preferredVisibleRows_; }
    void setPreferredVisibleRows(int64_t rows);
    std::optional<int64_t> selectedRow() const { return selectedRow_; }
    const ScrollState& scroll() const { return scroll_; }

    float effectiveRowHeight() const;
    /// Clamps the row into the rows (none with no rows); reveals the target
    /// when asked, also when it is already selected.
    void selectRow(std::optional<int64_t> row, bool reveal);
    void revealRow(int64_t row);
    /// Not finite is 0; clamped to the scroll range.
    void scrollTo(float offset);
    std::optional<int64_t> rowAt(Point point) const;
    /// Only y is snapped to device pixels.
    UIRect rowRect(int64_t row) const;
    struct RowRange {
        int64_t first = 0, end = 0;
        bool empty() const { return end <= first; }
        bool operator==(const RowRange&) const = default;
    };
    RowRange visibleRows() const;
    void updateScrollLengths();

    bool acceptsFocus() const override { return true; }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::list; }
    std::vector<UIAccessibilityItem> accessibilityItems() const override;
    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    void drawForeground(UIDrawList& list, const UITheme& theme) override;
    std::optional<std::string> tooltipAt(Point at) override;

protected:
    // The row interface.
    virtual int64_t rowCount() const { return 0; }
    virtual std::optional<std::string> rowAccessibilityLabel(int64_t) const { return std::nullopt; }
    virtual std::optional<std::string> rowAccessibilityValue(int64_t) const { return std::nullopt; }
    virtual UIAccessibilityRole rowAccessibilityRole() const { return UIAccessibilityRole::listItem; }
    /// Once per visible row per paint, after its background, inside the
    /// content clip.
    virtual void drawRow(int64_t, const UIRect&, UIDrawList&, const UITheme&, bool) {}
    /// A double click on a row, or Enter or Space with a selection.
    virtual void rowActivated(int64_t) {}
    /// After every actual change of the selection.
    virtual void selectionChanged() {}
    /// Every left press on a row first; true consumes it.
    virtual bool rowPressed(int64_t, Point, const PointerEvent&) { return false; }
    virtual std::optional<std::string> rowTooltip(int64_t, const UIRect&) { return std::nullopt; }
    /// Every key first; true consumes it.
    virtual bool handleRowKey(const KeyEvent&) { return false; }
    virtual bool isRowSelected(int64_t row) const { return selectedRow_ && *selectedRow_ == row; }

public:
    /// Public callers of the row interface, for owners and tests.
    int64_t numberOfRows() const { return rowCount(); }

private:
    bool usableRowHeight(float h) const { return std::isfinite(h) && h > 0; }
    float viewportHeight() const;
    std::optional<int64_t> hoverRow() const;

    std::optional<float> rowHeight_;
    int64_t preferredVisibleRows_ = 8;
    std::optional<int64_t> selectedRow_;
    ScrollState scroll_;
    ScrollbarInteraction interaction_;
};

} // namespace quarn
