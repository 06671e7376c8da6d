#pragma once
#include "EngineUI/Containers/DockPanel.h"
#include "EngineUI/UILayout.h"
#include "EngineUI/Widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class DockSpace;

/// One of several dock panels at a time, below a strip of tabs. Tabs take the
/// width their title needs within the tab width limits, shrink together when
/// the strip is narrow and scroll sideways beyond that; the selected panel's
/// content fills the area below and is scrolled vertically here when it is
/// taller. A press selects, a drag reorders along the strip or, away from
/// it, hands the tab to the linked dock space. Main thread only.
class TabView : public Widget {
public:
    enum class DragPhase : uint8_t { pressed, reordering, docking };
    /// The tab press or drag in progress.
    struct TabDrag {
        std::shared_ptr<DockPanel> panel;
        Point start{0, 0};
        /// Pointer x at the press less the pressed tab's left edge.
        float grab = 0;
        DragPhase phase = DragPhase::pressed;
    };

    /// The selected index is clamped; the panels are taken from the views
    /// they stand in.
    TabView(std::vector<std::shared_ptr<DockPanel>> tabs, int64_t selectedIndex, std::string name);
    ~TabView() override;
    std::string_view className() const override { return "TabView"; }

    const std::vector<std::shared_ptr<DockPanel>>& tabs() const { return tabs_; }
    /// None exactly when there are no tabs.
    std::optional<int64_t> selectedIndex() const { return selectedIndex_; }
    float tabBarHeight() const { return tabBarHeight_; }
    /// Values below 0 are 0; values that are not finite are ignored.
    void setTabBarHeight(float height);
    float minTabWidth() const { return minTabWidth_; }
    void setMinTabWidth(float width);
    float maxTabWidth() const { return maxTabWidth_; }
    void setMaxTabWidth(float width);

    /// Told the index the user selected; never by `select`.
    std::function<void(int64_t)> onSelect;
    /// Told the new order after a drag reordered the tabs.
    std::function<void(const std::vector<std::shared_ptr<DockPanel>>&)> onReorder;
    /// Told the closed panel when no dock space is linked.
    std::function<void(const std::shared_ptr<DockPanel>&)> onClose;
    /// The dock space that owns this group.
    std::weak_ptr<DockSpace> dock;
    /// The next layout with a selection scrolls the strip to show it.
    bool revealSelection = true;

    /// How far the strip is scrolled to the left.
    float barOffset() const { return barOffset_; }
    /// How far the selected content reaches below the content area; above 0
    /// the layout audit treats the children as scrolled content.
    float contentOverflow() const { return contentOverflow_; }
    /// How far the content is scrolled up, 0...`contentOverflow`.
    float contentOffset() const { return contentOffset_; }
    const std::optional<TabDrag>& drag() const { return drag_; }
    const std::shared_ptr<DockPanel>& pressedClose() const { return pressedClose_; }
    /// Each tab's width from the last layout; may be short between a change
    /// of the tabs and the next layout.
    const std::vector<float>& tabWidths() const { return tabWidths_; }

    /// The first tab whose panel has the identifier.
    std::optional<int64_t> index(std::string_view id) const;
    std::shared_ptr<DockPanel> selectedTab() const;
    /// Out-of-range and already selected indices are ignored. Tells no handler.
    void select(int64_t index);
    /// Wraps at both ends and tells `onSelect`.
    void selectNext(bool forward);
    /// The panel leaves the view it stands in first; the index (none: the
    /// end) is clamped.
    void addTab(const std::shared_ptr<DockPanel>& panel, std::optional<int64_t> index, bool select);
    /// None for an index out of range. Tells no handler.
    std::shared_ptr<DockPanel> removeTab(int64_t index);
    /// The target is clamped; the selected panel stays selected.
    void moveTab(int64_t from, int64_t to);
    /// Through the linked dock space; without one the tab is removed and
    /// `onClose`, then the panel's own handler, are told.
    void closeTab(int64_t index);

    UIRect barRect() const;
    UIRect contentArea() const;
    /// One rectangle per tab that has a width, scrolled-out ones included.
    std::vector<UIRect> tabRects() const;
    std::optional<int64_t> tab(Point at) const;
    /// How many tabs, not counting `excluding`, have their middle left of x.
    int64_t insertionIndex(float x, const std::shared_ptr<DockPanel>& excluding) const;
    /// The area of a closable tab's close button that takes the pointer.
    std::optional<UIRect> closeButtonRect(int64_t index) const;
    bool captionIsShown() const;
    /// The largest bottom edge of the widget and its visible flow
    /// descendants, stopping at views that scroll their own content.
    static float bottom(const Widget& widget);

    bool acceptsFocus() const override { return !tabs_.empty(); }
    UIAccessibilityRole accessibilityRole() const override { return UIAccessibilityRole::tabGroup; }
    std::optional<std::string> accessibilityValue() const override;
    std::vector<UIAccessibilityItem> accessibilityItems() const override;
    bool showsFocusRing() const override { return false; }
    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;
    bool handleEvent(const UIEvent& event) override;
    void focusChanged(bool focused) override;
    void draw(UIDrawList& list, const UITheme& theme) override;
    void drawForeground(UIDrawList& list, const UITheme& theme) override;
    std::shared_ptr<Widget> hitTest(Point point) override;
    bool scrollToReveal(const UIRect& rect) override;
    std::optional<UICursor> cursor(Point at) override;
    std::optional<std::string> tooltipAt(Point at) override;
    UIRect childClipRect() const override { return contentArea(); }

private:
    /// The frame with sizes that are not finite or negative as 0.
    UIRect tabFrame() const;
    float barHeight() const;
    std::optional<UIRect> closeGlyphRect(int64_t index) const;
    /// The same for the tab drawn or tested in `r`, without the whole strip.
    std::optional<UIRect> closeGlyphRect(int64_t index, const UIRect& r) const;
    std::optional<UIRect> closeButtonRect(int64_t index, const UIRect& r) const;
    UIRect titleRect(int64_t index, const UIRect& r, bool showClose) const;
    static float iconSpace(const DockPanel& panel, const UITheme& theme);
    float titleWidth(const std::string& title, const UITheme& theme) const;
    float totalTabWidth() const;
    void refreshVisibility();
    bool scrollBy(const UIScroll& scroll);
    bool leftBar(Point at) const;
    bool pointerDown(const PointerEvent& e);
    bool pointerUp(const PointerEvent& e);
    bool pointerDrag(const PointerEvent& e);
    bool keyPress(const KeyEvent& key);
    void drawStrip(UIDrawList& list, const UITheme& theme, const UIRect& strip);
    void drawTab(int64_t index, const UIRect& r, UIDrawList& list, const UITheme& theme, bool hovered);

    std::vector<std::shared_ptr<DockPanel>> tabs_;
    std::optional<int64_t> selectedIndex_;
    float tabBarHeight_ = 28;
    float minTabWidth_ = 64;
    float maxTabWidth_ = 220;
    float barOffset_ = 0;
    float contentOverflow_ = 0;
    float contentOffset_ = 0;
    std::optional<TabDrag> drag_;
    std::shared_ptr<DockPanel> pressedClose_;
    std::vector<float> tabWidths_;
    // Reused by every layout so a steady strip allocates nothing.
    std::vector<UILayout::FlexItem> flexItems_;
    std::vector<uint8_t> flexFrozen_;
    /// Title widths of the last layout, so an unchanged title is not looked
    /// up again.
    struct TitleWidth {
        std::string title;
        float size = 0, scale = 0;
        std::shared_ptr<const Font> font;
        float width = 0;
    };
    std::vector<TitleWidth> titleWidths_;
    /// Expires first when the view goes, so its panels read no owner.
    std::shared_ptr<void> alive_;
};

} // namespace quarn
