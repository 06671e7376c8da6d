#pragma once
#include "EngineText/VectorIcon.h"
#include "EngineUI/Widget.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarn {

/// A list of single-line rows shown as an overlay: each row has a title, an
/// optional icon and check mark and may be disabled. One row may be
/// highlighted; the pointer and the arrow keys move it, the rows scroll when
/// taller than their room, and choosing an enabled row closes the menu and
/// reports its index. The menu never takes the focus: its opener presents
/// it, forwards keys to it and dismisses it.
class PopupMenu : public Widget {
public:
    using OnSelect = std::function<void(int64_t)>;
    using OnDismiss = std::function<void()>;

    /// Padding 4 on every side; the content is clipped.
    PopupMenu(std::vector<std::string> items, const std::shared_ptr<Widget>& anchor, std::string name);
    std::string_view className() const override { return "PopupMenu"; }

    const std::vector<std::string>& items() const { return items_; }
    /// Re-measures; the highlight and the offset stay as they are.
    void setItems(std::vector<std::string> items);
    const std::optional<int64_t>& highlightedIndex() const { return highlightedIndex_; }
    /// Repaints, then scrolls the row into view.
    void setHighlightedIndex(std::optional<int64_t> index);
    /// How far the rows are scrolled up, in points.
    float scrollOffset() const { return scrollOffset_; }
    const std::optional<int64_t>& checkedIndex() const { return checkedIndex_; }
    void setCheckedIndex(std::optional<int64_t> index) { checkedIndex_ = index; }
    const std::set<int64_t>& checkedIndices() const { return checkedIndices_; }
    void setCheckedIndices(std::set<int64_t> indices);
    const std::set<int64_t>& disabledIndices() const { return disabledIndices_; }
    /// Clears the highlight when its row becomes disabled.
    void setDisabledIndices(std::set<int64_t> indices);
    std::shared_ptr<Widget> anchor() const { return anchor_.lock(); }
    void setAnchor(const std::shared_ptr<Widget>& anchor) { anchor_ = anchor; }
    /// Used while the anchor is gone; a rectangle with a non-finite value is
    /// taken as none.
    const std::optional<UIRect>& anchorRect() const { return anchorRect_; }
    void setAnchorRect(std::optional<UIRect> rect);
    const OnSelect& onSelect() const { return onSelect_; }
    void setOnSelect(OnSelect onSelect) { onSelect_ = std::move(onSelect); }
    const OnDismiss& onDismiss() const { return onDismiss_; }
    void setOnDismiss(OnDismiss onDismiss) { onDismiss_ = std::move(onDismiss); }
    /// Per-row accessibility commands; a missing or empty entry falls back
    /// to the menu's effective command.
    const std::vector<std::optional<std::string>>& itemCommandIDs() const { return itemCommandIDs_; }
    void setItemCommandIDs(std::vector<std::optional<std::string>> ids) { itemCommandIDs_ = std::move(ids); }
    /// Need not be as long as `items`. Re-measures.
    const std::vector<std::optional<VectorIcon>>& itemIcons() const { return itemIcons_; }
    void setItemIcons(std::vector<std::optional<VectorIcon>> icons);

    /// Chooses an enabled row: dismisses the menu (so `onDismiss` runs
    /// first), then reports the index, also when already dismissed.
    void choose(int64_t index);
    /// To the next enabled row in the step's direction, wrapping; with no
    /// highlight Down starts at the first row and Up at the last.
    void moveHighlight(int64_t delta);
    /// The row under a point in frame coordinates, disabled rows included.
    std::optional<int64_t> item(Point at) const;

    /// The theme's row height plus 2.
    float rowHeight() const;
    /// Row i's rectangle, whether or not it is scrolled into view.
    UIRect rowRect(int64_t index) const;
    /// The largest scroll offset the rows allow.
    float maxScrollOffset() const;

    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::menu; }
    std::vector<UIAccessibilityItem> accessibilityItems() const override;
    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;
    bool handleEvent(const UIEvent& event) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    bool scrollToReveal(const UIRect& rect) override;
    UIRect overlayFrame(const UIRect& viewport) override;
    void overlayDismissed() override;

private:
    struct Content {
        float x0, y0, width, viewHeight;
        float visibleHeight() const { return viewHeight > 0 ? viewHeight : 0; }
    };
    Content content() const;
    bool isEnabledRow(int64_t index) const;
    bool isCheckedRow(int64_t index) const;
    float iconColumn() const;
    float textWidth(const std::string& text, const UITheme& theme) const;
    void revealHighlight();
    void setClampedOffset(float offset);
    /// Space and Enter: the highlighted enabled row.
    void chooseHighlighted();
    void highlightFirstEnabled(bool fromEnd);

    std::vector<std::string> items_;
    std::optional<int64_t> highlightedIndex_;
    float scrollOffset_ = 0;
    std::optional<int64_t> checkedIndex_;
    std::set<int64_t> checkedIndices_;
    std::set<int64_t> disabledIndices_;
    WeakWidget anchor_;
    std::optional<UIRect> anchorRect_;
    OnSelect onSelect_;
    OnDismiss onDismiss_;
    std::vector<std::optional<std::string>> itemCommandIDs_;
    std::vector<std::optional<VectorIcon>> itemIcons_;
};

} // namespace quarn
