/*
 * Edits the dock tree on behalf of callers and keeps the child widgets in step with it. An edit
 * changes the nodes first, through detach and insert, runs normalize once the change is complete,
 * and then has rebuild replace the widgets; focusPanel comes last because it needs the new tab
 * views. currentLayout copies the nodes into a plain DockLayout, and restoreLayout builds fresh
 * nodes from one. Most changing calls use shared_from_this, so the space must already be owned by
 * a std::shared_ptr, which rules them out in its constructor.
 */
#include "EngineUI/Docking/DockSpace.h"

#include "EngineUI/Containers/DockPanel.h"
#include "EngineUI/Containers/SplitView.h"
#include "EngineUI/Containers/TabView.h"
#include "EngineUI/Docking/DockFloatingWindow.h"
#include "EngineUI/UIContext.h"

#include <algorithm>
#include <set>

namespace quarn {

DockSpace::DockSpace(std::string name) : Widget(std::move(name)) { setHitTestable(false); }

DockSpace::~DockSpace() = default;

void DockSpace::setDividerThickness(float thickness) {
    const float old = dividerThickness_;
    dividerThickness_ = thickness;
    if (old != thickness) rebuild();
}

void DockSpace::setTabBarHeight(float height) {
    const float old = tabBarHeight_;
    tabBarHeight_ = height;
    if (old != height) rebuild();
}

void DockSpace::setGapColor(std::optional<UIColor> color) {
    gapColor_ = color;
    rebuild();
}

void DockSpace::addPanel(const std::shared_ptr<DockPanel>& panel) {
    if (!panel) return;
    auto keep = shared_from_this();
    auto it = panels_.find(panel->id());
    if (it != panels_.end() && it->second != panel && isOpen(panel->id())) {
        detach(panel->id());
        normalize();
    }
    panels_[panel->id()] = panel;
    rebuild();
}

void DockSpace::removePanel(std::string_view id) {
    auto it = panels_.find(id);
    if (it == panels_.end()) return;
    auto keep = shared_from_this();
    // Taken out of the tree before the registry entry goes, so no node is left naming an id that
    // panels_ lacks.
    detach(id);
    normalize();
    panels_.erase(it);
    rebuild();
}

std::shared_ptr<DockPanel> DockSpace::panel(std::string_view id) const {
    auto it = panels_.find(id);
    return it == panels_.end() ? nullptr : it->second;
}

bool DockSpace::isOpen(std::string_view id) const { return group(id) != nullptr; }

std::vector<std::string> DockSpace::openPanelIDs() const { return currentLayout().panelIDs(); }

std::shared_ptr<TabView> DockSpace::activeGroup() const {
    // Both links are weak: the result is null once the group's node or its view is gone.
    std::shared_ptr<DockNode> a = activeNode_.lock();
    if (!a) return nullptr;
    return std::dynamic_pointer_cast<TabView>(a->view.lock());
}

void DockSpace::dock(std::string_view idView, const DockPosition& position) {
    if (!panels_.contains(idView)) return;
    auto keep = shared_from_this();
    // An owned copy, since the caller's view may point into a string of the tree that the edits
    // below change or free.
    const std::string id(idView);
    if (const auto* p = std::get_if<DockPositions::Tab>(&position)) {
        if (std::shared_ptr<DockNode> g = group(p->with)) {
            move(id, DockDropTargets::Tab{g, p->index.value_or(int64_t(g->panels.size()))}, 0.5f);
        } else {
            // With the partner closed there is no group to join, so the panel gets a new one on
            // the right with a fraction of 0.25.
            dock(id, DockPositions::Edge{DockEdge::right, 0.25f});
        }
        return;
    }
    if (const auto* p = std::get_if<DockPositions::Split>(&position)) {
        std::shared_ptr<DockNode> g = group(p->beside);
        // A float holds a single group, not a split, so a panel placed beside a floating one
        // becomes its last tab. With the partner closed, the edge and fraction carry over to the
        // whole docked area.
        if (!g) dock(id, DockPositions::Edge{p->edge, p->fraction});
        else if (isFloating(*g)) move(id, DockDropTargets::Tab{g, int64_t(g->panels.size())}, 0.5f);
        else move(id, DockDropTargets::Split{g, p->edge}, p->fraction);
        return;
    }
    // Only Edge and Floating get here. Neither names a group, so the panel can leave its old place
    // before the target is worked out.
    detach(id);
    if (const auto* p = std::get_if<DockPositions::Edge>(&position)) {
        insert(id, DockDropTargets::Edge{p->edge}, p->fraction);
    } else {
        // A frame that is not finite could never be saved again.
        UIRect r = std::get<DockPositions::Floating>(position).frame;
        for (float* v : {&r.x, &r.y, &r.width, &r.height})
            if (!std::isfinite(*v)) *v = 0;
        insert(id, DockDropTargets::Floating{r}, 0.5f);
    }
    normalize();
    rebuild();
    focusPanel(id);
}

void DockSpace::move(std::string_view idView, DockDropTarget target, float fraction) {
    auto keep = shared_from_this();
    const std::string id(idView);
    // The index counts tabs while the panel is still in the group, and detach shifts those behind
    // it down by one. Moving A to index 2 in [A, B, C] therefore inserts at 1 in [B, C] and gives
    // [B, A, C].
    if (auto* t = std::get_if<DockDropTargets::Tab>(&target)) {
        auto it = std::find(t->group->panels.begin(), t->group->panels.end(), id);
        if (it != t->group->panels.end() && int64_t(it - t->group->panels.begin()) < t->index) --t->index;
    }
    detach(id);
    insert(id, target, fraction);
    normalize();
    rebuild();
    focusPanel(id);
}

void DockSpace::closePanel(std::string_view idView) {
    std::shared_ptr<DockPanel> p = panel(idView);
    if (!p || !isOpen(idView)) return;
    auto keep = shared_from_this();
    const std::string id(idView);
    detach(id);
    normalize();
    rebuild();
    // Runs after the rebuild, so the handler finds the panel closed and may dock it again;
    // tellLayoutChange below then reports the arrangement the handler left. Calling a copy lets
    // the handler replace onClose while it runs.
    if (p->onClose) {
        auto handler = p->onClose;
        handler();
    }
    setNeedsDisplay();
    tellLayoutChange();
}

void DockSpace::focusPanel(std::string_view id) {
    std::shared_ptr<DockNode> g = group(id);
    if (!g) return;
    auto keep = shared_from_this();
    // Stored in the node as well as selected in the view, so currentLayout reports this tab even
    // when the group has no live view.
    g->active = std::string(id);
    if (auto view = std::dynamic_pointer_cast<TabView>(g->view.lock()))
        if (std::optional<int64_t> i = view->index(id)) view->select(*i);
    for (size_t i = 0; i < floats_.size(); ++i)
        if (floats_[i]->group == g) {
            bringToFront(int64_t(i));
            break;
        }
    activeNode_ = g;
    setNeedsDisplay();
}

void DockSpace::bringToFront(int64_t index) {
    // The last float is already in front, so raising it changes nothing and reports nothing. With
    // [A, B, C], index 0 gives [B, C, A].
    if (index < 0 || index + 1 >= int64_t(floats_.size())) return;
    auto keep = shared_from_this();
    std::shared_ptr<DockFloat> f = floats_[size_t(index)];
    floats_.erase(floats_.begin() + index);
    floats_.push_back(f);
    // Matched by float rather than by index, because floats_ has just been reordered and the
    // windows have not.
    for (const auto& w : floatingWindows())
        if (w->state == f) bringChildToFront(*w);
    setNeedsDisplay();
    tellLayoutChange();
}

void DockSpace::tellLayoutChange() {
    if (!onLayoutChange) return;
    auto handler = onLayoutChange;
    handler(currentLayout());
}

void DockSpace::rebuild() {
    auto keep = shared_from_this();
    // The dragging tab view goes with the old widgets and no release would
    // reach us: the drag ends as Escape ends it.
    if (tabDrag_) {
        tabDrag_.reset();
        setNeedsDisplay();
    }
    std::shared_ptr<UIContext> context = this->context();
    std::shared_ptr<Widget> focused = context ? context->focusedWidget() : nullptr;
    // A copy, because removeFromParent changes the child list during the loop.
    const std::vector<std::shared_ptr<Widget>> old = children();
    for (const auto& c : old) c->removeFromParent();
    if (root_) addChild(makeView(root_));
    auto self = std::static_pointer_cast<DockSpace>(keep);
    // Added after the docked tree and in the back to front order of floats_, so the child order
    // matches the stacking.
    for (const auto& f : floats_) {
        auto view = std::dynamic_pointer_cast<TabView>(makeView(f->group));
        auto window = std::make_shared<DockFloatingWindow>(self, f, view);
        window->addChild(view);
        addChild(window);
    }
    // Focus returns only if the widget was carried over into the new tree and can still take it;
    // one that was dropped, hidden or disabled stays unfocused.
    if (focused && context && focused->isDescendant(*this) && focused->acceptsFocus() &&
        focused->contextPointer() == context.get() && focused->isEffectivelyEnabled() &&
        focused->isEffectivelyVisible())
        context->focus(focused, false);
    setNeedsLayout();
}

namespace {

DockLayout::Node dockLayoutNodeOf(const DockNode& node) {
    if (node.isGroup()) return DockLayout::Node{DockLayout::Tabs{node.panels, node.active}};
    DockLayout::Split s{*node.axis, node.fractions, {}};
    s.children.reserve(node.children.size());
    for (const auto& c : node.children) s.children.push_back(dockLayoutNodeOf(*c));
    return DockLayout::Node{std::move(s)};
}

// Turns layout nodes into live ones for a single restore. `used` is shared by the docked tree and
// the floats, so an id that occurs twice stays where it is met first.
struct DockRestoreIDs {
    const std::map<std::string, std::shared_ptr<DockPanel>, std::less<>>& panels;
    std::set<std::string, std::less<>> used;

    std::shared_ptr<DockNode> group(const std::vector<std::string>& ids, const std::optional<std::string>& active) {
        std::vector<std::string> kept;
        for (const std::string& id : ids)
            if (panels.contains(id) && used.insert(id).second) kept.push_back(id);
        std::optional<std::string> a;
        // An active id that was filtered out is dropped, and the group falls back to its first
        // panel. With X unregistered, [A, X, B, A] with X active becomes [A, B] showing A.
        if (active && std::find(kept.begin(), kept.end(), *active) != kept.end()) a = active;
        return DockNode::makeGroup(std::move(kept), std::move(a));
    }
    std::shared_ptr<DockNode> node(const DockLayout::Node& n) {
        if (const auto* t = std::get_if<DockLayout::Tabs>(&n.value)) return group(t->panels, t->active);
        const auto& s = std::get<DockLayout::Split>(n.value);
        std::vector<std::shared_ptr<DockNode>> children;
        children.reserve(s.children.size());
        // Groups left empty by the filter are kept here so that children and fractions still pair
        // up by position; normalize runs after the whole tree is built.
        for (const auto& c : s.children) children.push_back(node(c));
        return DockNode::makeSplit(s.axis, std::move(children), s.fractions);
    }
};

} // namespace

DockLayout DockSpace::currentLayout() const {
    DockLayout layout;
    if (root_) layout.root = dockLayoutNodeOf(*root_);
    layout.floating.reserve(floats_.size());
    for (const auto& f : floats_)
        layout.floating.push_back(DockLayout::Floating{f->frame, f->group->panels, f->group->active});
    return layout;
}

void DockSpace::restoreLayout(const DockLayout& layout) {
    auto keep = shared_from_this();
    DockRestoreIDs ids{panels_, {}};
    root_ = layout.root ? ids.node(*layout.root) : nullptr;
    if (root_) root_->parent.reset();
    // Built after the root, so a docked place wins over a floating one for the same id.
    std::vector<std::shared_ptr<DockFloat>> floats;
    floats.reserve(layout.floating.size());
    for (const auto& f : layout.floating)
        floats.push_back(std::make_shared<DockFloat>(DockFloat{f.frame, ids.group(f.panels, f.active)}));
    floats_ = std::move(floats);
    activeNode_.reset();
    normalize();
    rebuild();
}

} // namespace quarn
