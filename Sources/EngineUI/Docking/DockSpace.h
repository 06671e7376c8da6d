#pragma once
#include "EngineUI/Docking/DockLayout.h"
#include "EngineUI/Docking/DockTree.h"
#include "EngineUI/Widget.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class DockFloatingWindow;
class DockPanel;
class TabView;

/// Hosts dock panels: a registry by identifier, a tree of splits and tab
/// groups, and floating groups. Every structural change normalises the tree
/// and builds the child widgets anew: one tab view per group, split views
/// for the splits and a window per floating group. Main thread only.
class DockSpace : public Widget {
public:
    explicit DockSpace(std::string name);
    ~DockSpace() override;
    std::string_view className() const override { return "DockSpace"; }

    /// Every panel that can be docked, by its id.
    const std::map<std::string, std::shared_ptr<DockPanel>, std::less<>>& panels() const { return panels_; }
    /// Told the arrangement after closes, raised floats and the user's
    /// changes inside the groups and splits.
    std::function<void(const DockLayout&)> onLayoutChange;

    float dividerThickness() const { return dividerThickness_; }
    /// Rebuilds when different (NaN always is).
    void setDividerThickness(float thickness);
    float tabBarHeight() const { return tabBarHeight_; }
    void setTabBarHeight(float height);
    const std::optional<UIColor>& gapColor() const { return gapColor_; }
    /// Rebuilds on every assignment.
    void setGapColor(std::optional<UIColor> color);
    /// The band along the edges in which a dragged tab targets an edge.
    float edgeDropBand = 24;
    /// The smallest size of a floating window.
    std::array<float, 2> minFloatingSize{160, 100};

    const std::shared_ptr<DockNode>& root() const { return root_; }
    /// Back to front.
    const std::vector<std::shared_ptr<DockFloat>>& floats() const { return floats_; }
    std::shared_ptr<DockNode> activeNode() const { return activeNode_.lock(); }

    /// Registers a panel, closed until docked; another object under an open
    /// id closes that id first.
    void addPanel(const std::shared_ptr<DockPanel>& panel);
    /// Unregisters and closes, telling no handler.
    void removePanel(std::string_view id);
    std::shared_ptr<DockPanel> panel(std::string_view id) const;
    bool isOpen(std::string_view id) const;
    std::vector<std::string> openPanelIDs() const;
    /// The tab view of the group the user worked in last.
    std::shared_ptr<TabView> activeGroup() const;

    /// Opens or moves a registered panel.
    void dock(std::string_view id, const DockPosition& position);
    void closePanel(std::string_view id);
    /// Selects the panel's tab and raises its group; moves no keyboard focus.
    void focusPanel(std::string_view id);
    void rebuild();

    DockLayout currentLayout() const;
    /// Registered ids only, each once; tells no handler and focuses nothing.
    void restoreLayout(const DockLayout& layout);

    /// The group holding the id: the docked tree depth first, then the floats.
    std::shared_ptr<DockNode> group(std::string_view id) const;
    /// Where a float's window is shown, in frame coordinates.
    UIRect windowFrame(const DockFloat& f) const;
    /// A floating frame (from the content corner) made large enough and
    /// pulled back into reach.
    UIRect clampedFloatingFrame(const UIRect& rect, bool fullyVisible) const;

    /// Starts dragging a panel out of one of this space's tab views,
    /// replacing a drag in progress; a view that belongs to no group starts none.
    void beginTabDrag(const std::shared_ptr<DockPanel>& panel, const std::shared_ptr<TabView>& from);
    void updateTabDrag(Point at);
    /// With `commit` the panel goes to the target under `at`; without, nothing changes.
    void endTabDrag(Point at, bool commit);
    bool isDraggingTab() const { return tabDrag_.has_value(); }
    /// Where the current target's preview is drawn, in frame coordinates.
    std::optional<UIRect> dropPreview() const;
    /// The target under a point for the current drag; none without a drag or
    /// for a point that is not finite.
    std::optional<DockDropTarget> dropTarget(Point at) const;
    /// The target inside one group's tab view for a point of the current drag.
    std::optional<DockDropTarget> groupTarget(const TabView& view, bool allowSplit, Point at) const;

    Size measureContent(std::optional<float> width) override;
    void layoutChildren() override;
    void pointerWillPress(const PointerEvent& event) override;
    void drawForeground(UIDrawList& list, const UITheme& theme) override;

private:
    friend class DockSpaceTestAccess;
    friend class DockFloatingWindow;

    /// A tab on its way out of its group; the panel and group are kept alive
    /// for the drag.
    struct TabDrag {
        std::shared_ptr<DockPanel> panel;
        std::shared_ptr<DockNode> source;
        std::optional<DockDropTarget> target;
    };

    bool isFloating(const DockNode& node) const;
    void detach(std::string_view id);
    void insert(const std::string& id, const DockDropTarget& target, float fraction);
    void normalize();
    void move(std::string_view id, DockDropTarget target, float fraction);
    void bringToFront(int64_t index);
    void tellLayoutChange();

    std::shared_ptr<Widget> makeView(const std::shared_ptr<DockNode>& node);
    std::array<float, 2> minSize(const DockNode& node, float tabBar) const;
    std::vector<std::shared_ptr<DockFloatingWindow>> floatingWindows() const;
    std::shared_ptr<DockNode> nodeFor(const TabView& view) const;
    std::vector<std::shared_ptr<TabView>> dockedGroups() const;
    DockDropTarget floatingTarget(Point at) const;
    UIRect previewRect(const DockDropTarget& target) const;
    /// The float whose only tab is the dragged panel.
    std::shared_ptr<DockFloat> loneSourceFloat() const;

    std::map<std::string, std::shared_ptr<DockPanel>, std::less<>> panels_;
    float dividerThickness_ = 4;
    std::optional<UIColor> gapColor_;
    float tabBarHeight_ = 28;
    std::shared_ptr<DockNode> root_;
    std::vector<std::shared_ptr<DockFloat>> floats_;
    std::weak_ptr<DockNode> activeNode_;
    std::optional<TabDrag> tabDrag_;
};

} // namespace quarn
