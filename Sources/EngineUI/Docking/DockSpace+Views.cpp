/*
 * Builds widgets for the dock tree, places them, and carries changes made in them back to the
 * nodes. makeView creates tab views for groups and split views for splits, and their callbacks
 * write the selection, tab order and fractions into the node. Each node remembers its widget
 * weakly, and nodeFor searches those links in the opposite direction. Layout spreads the docked
 * child over the content area and sets floating windows on top at clamped frames, which
 * pointerWillPress then uses to find the group that becomes active.
 */
#include "EngineUI/Containers/DockPanel.h"
#include "EngineUI/Containers/SplitView.h"
#include "EngineUI/Containers/TabView.h"
#include "EngineUI/Docking/DockFloatingWindow.h"
#include "EngineUI/Docking/DockSpace.h"

#include <algorithm>

namespace quarn {

namespace {

UIRect dockContentRect(const Widget& w) {
    const UIRect& f = w.frame();
    const EdgeInsets& p = w.padding();
    // Padding larger than the widget gives a size of zero instead of a negative one.
    return {f.x + p.left, f.y + p.top, std::max(0.0f, f.width - p.left - p.right),
            std::max(0.0f, f.height - p.top - p.bottom)};
}

// The right and bottom borders are excluded, so a point on a shared border belongs to one
// rectangle: of 0 to 100 and 100 to 200, x = 100 falls in the second.
bool dockRectHolds(const UIRect& r, Widget::Point p) {
    return r.x <= p[0] && p[0] < r.x + r.width && r.y <= p[1] && p[1] < r.y + r.height;
}

// Visits a node before its children, and splits as well as groups; visitors that want only groups
// have to filter.
template <class Visit>
void dockWalk(const std::shared_ptr<DockNode>& node, Visit&& visit) {
    if (!node) return;
    visit(node);
    for (const auto& c : node->children) dockWalk(c, visit);
}

} // namespace

std::shared_ptr<Widget> DockSpace::makeView(const std::shared_ptr<DockNode>& node) {
    // The callbacks below are stored in widgets that the space itself holds, so strong pointers
    // here could form a cycle. Once the node or the space is gone, the callback skips its part.
    std::weak_ptr<DockNode> weakNode = node;
    std::weak_ptr<DockSpace> weakSpace = std::static_pointer_cast<DockSpace>(shared_from_this());
    if (node->isGroup()) {
        // The first tab is chosen when no active id is set or when it is not in the list.
        int64_t selected = 0;
        if (node->active) {
            auto it = std::find(node->panels.begin(), node->panels.end(), *node->active);
            if (it != node->panels.end()) selected = int64_t(it - node->panels.begin());
        }
        std::vector<std::shared_ptr<DockPanel>> tabs;
        tabs.reserve(node->panels.size());
        for (const std::string& id : node->panels)
            if (std::shared_ptr<DockPanel> p = panel(id)) tabs.push_back(std::move(p));
        auto view = std::make_shared<TabView>(std::move(tabs), selected, "dockGroup");
        view->dock = weakSpace;
        view->setTabBarHeight(tabBarHeight_);
        std::weak_ptr<TabView> weakView = view;
        view->onSelect = [weakNode, weakView, weakSpace](int64_t i) {
            std::shared_ptr<DockNode> n = weakNode.lock();
            std::shared_ptr<TabView> v = weakView.lock();
            if (!n || !v || i < 0 || size_t(i) >= v->tabs().size()) return;
            // The index counts the view's tabs, so the id is read from there. The node's list may
            // be longer, because an id without a panel gets no tab.
            n->active = v->tabs()[size_t(i)]->id();
            if (std::shared_ptr<DockSpace> s = weakSpace.lock()) {
                s->setNeedsDisplay();
                s->tellLayoutChange();
            }
        };
        view->onReorder = [weakNode, weakSpace](const std::vector<std::shared_ptr<DockPanel>>& order) {
            if (std::shared_ptr<DockNode> n = weakNode.lock()) {
                // Only the order is rewritten. The active tab is stored by id and not by position,
                // so it stays right.
                n->panels.clear();
                for (const auto& p : order) n->panels.push_back(p->id());
            }
            if (std::shared_ptr<DockSpace> s = weakSpace.lock()) {
                s->setNeedsDisplay();
                s->tellLayoutChange();
            }
        };
        // The node does not keep the widget alive, so the caller must hold on to the returned
        // pointer.
        node->view = view;
        return view;
    }
    std::vector<float> mins;
    std::vector<std::shared_ptr<Widget>> panes;
    mins.reserve(node->children.size());
    panes.reserve(node->children.size());
    for (const auto& c : node->children) {
        // Of each child's minimum only the extent along the split's axis counts here, as that is
        // the direction in which dividers move.
        const std::array<float, 2> m = minSize(*c, tabBarHeight_);
        mins.push_back(node->axis == Axis::horizontal ? m[0] : m[1]);
    }
    for (const auto& c : node->children) panes.push_back(makeView(c));
    auto split = std::make_shared<SplitView>(*node->axis, std::move(panes), node->fractions, std::move(mins),
                                             "dockSplit");
    split->setDividerThickness(dividerThickness_);
    split->setDividerColor(gapColor_);
    split->setDividerUsesThemeColor(true);
    split->defaultFractions = SplitLayout::normalized({}, int64_t(node->children.size()));
    split->onResize = [weakNode, weakSpace](const std::vector<float>& fractions) {
        if (std::shared_ptr<DockNode> n = weakNode.lock()) n->fractions = fractions;
        if (std::shared_ptr<DockSpace> s = weakSpace.lock()) {
            s->setNeedsDisplay();
            s->tellLayoutChange();
        }
    };
    // Set after the children's views exist, since the recursive calls above fill in their own
    // nodes first.
    node->view = split;
    return split;
}

std::array<float, 2> DockSpace::minSize(const DockNode& node, float tabBar) const {
    if (node.isGroup()) {
        // A group must fit its largest panel plus the tab bar. With a bar of 24 and panels of 100
        // by 50 and 80 by 90, the result is 100 by 114. An id without a panel adds nothing.
        std::array<float, 2> size{0, tabBar};
        for (const std::string& id : node.panels) {
            std::shared_ptr<DockPanel> p = panel(id);
            const std::array<float, 2> m = p ? p->minSize : std::array<float, 2>{0, 0};
            size[0] = std::max(size[0], m[0]);
            size[1] = std::max(size[1], tabBar + m[1]);
        }
        return size;
    }
    // Minimums add up along the axis and the largest counts across it. Children of 100 by 114 and
    // 60 by 40 side by side, with a divider of 4, need 164 by 114.
    const size_t along = node.axis == Axis::horizontal ? 0 : 1, across = 1 - along;
    std::array<float, 2> size{0, 0};
    // The check matters because size() is unsigned, and subtracting 1 from 0 would wrap to a huge
    // number.
    if (!node.children.empty()) size[along] = dividerThickness_ * float(node.children.size() - 1);
    for (const auto& c : node.children) {
        const std::array<float, 2> m = minSize(*c, tabBar);
        size[along] += m[along];
        size[across] = std::max(size[across], m[across]);
    }
    return size;
}

std::vector<std::shared_ptr<DockFloatingWindow>> DockSpace::floatingWindows() const {
    std::vector<std::shared_ptr<DockFloatingWindow>> out;
    for (const auto& c : children())
        if (auto w = std::dynamic_pointer_cast<DockFloatingWindow>(c)) out.push_back(std::move(w));
    return out;
}

UIRect DockSpace::windowFrame(const DockFloat& f) const {
    const UIRect c = dockContentRect(*this);
    // The size is limited to the content area, but the limit does not go below minFloatingSize.
    // Only the returned rectangle shrinks; the stored frame is untouched, so the window regains
    // its size when the dock grows again.
    const float width = std::min(std::max(c.width, minFloatingSize[0]), f.frame.width);
    const float height = std::min(std::max(c.height, minFloatingSize[1]), f.frame.height);
    const UIRect r = clampedFloatingFrame({f.frame.x, f.frame.y, width, height}, true);
    return {r.x + c.x, r.y + c.y, r.width, r.height};
}

// Takes and returns coordinates relative to the content area and raises the size to the minimum.
// windowFrame adds the area's origin afterwards.
UIRect DockSpace::clampedFloatingFrame(const UIRect& r, bool fullyVisible) const {
    const UIRect c = dockContentRect(*this);
    const float aw = std::max(c.width, 0.0f), ah = std::max(c.height, 0.0f);
    const float width = std::max(r.width, minFloatingSize[0]), height = std::max(r.height, minFloatingSize[1]);
    float x = r.x, y = r.y;
    if (fullyVisible) {
        // In an area 800 wide, a window 300 wide asked to stand at 700 moves to 500. If it is
        // wider than the area, the outer max pins it to 0, so its left side stays in view.
        x = std::max(0.0f, std::min(r.x, aw - width));
        y = std::max(0.0f, std::min(r.y, ah - height));
    }
    // Applies in both modes and keeps a strip within reach: 60 at the left or right and 30 at the
    // bottom. A window 300 wide at -500 moves to -240.
    x = std::max(x, 60 - width);
    y = std::max(y, 0.0f);
    // These upper limits come last and so win in a tiny area: with a height of 20, y ends at -10
    // despite the limit of 0 above.
    x = std::min(x, aw - 60);
    y = std::min(y, ah - 30);
    return {x, y, width, height};
}

Widget::Size DockSpace::measureContent(std::optional<float> width) {
    Size size{0, 0};
    const std::vector<std::shared_ptr<Widget>> kids = children();
    for (const auto& c : kids) {
        // Floating windows lie over the docked content and must not make the dock ask for more
        // room; hidden children are left out too.
        if (c->isHidden() || dynamic_cast<const DockFloatingWindow*>(c.get())) continue;
        const Size m = c->measure(width);
        size = {std::max(size[0], m[0]), std::max(size[1], m[1])};
    }
    return size;
}

void DockSpace::layoutChildren() {
    const UIRect c = dockContentRect(*this);
    // A copy of the list, so the loop stays valid and the widgets stay alive if laying out a child
    // changes the children.
    const std::vector<std::shared_ptr<Widget>> kids = children();
    for (const auto& child : kids) {
        if (auto* w = dynamic_cast<DockFloatingWindow*>(child.get())) {
            if (w->state) w->setFrame(snappedRect(windowFrame(*w->state)));
            // The qualified name calls Widget's own version directly, without virtual dispatch.
            w->Widget::layoutChildren();
        } else {
            child->setFrame(snappedRect(c));
            child->layoutChildren();
        }
    }
}

void DockSpace::pointerWillPress(const PointerEvent& event) {
    auto keep = shared_from_this();
    const Point p = event.position;
    const std::vector<std::shared_ptr<DockFloatingWindow>> windows = floatingWindows();
    bool hitWindow = false;
    // Tests the last window first, so a press where two overlap goes to the later one only.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (!dockRectHolds((*it)->frame(), p)) continue;
        hitWindow = true;
        const std::shared_ptr<DockFloat> f = (*it)->state;
        // bringToFront wants an index into floats_, so the window's state is looked up there by
        // identity.
        for (size_t i = 0; f && i < floats_.size(); ++i)
            if (floats_[i] == f) {
                bringToFront(int64_t(i));
                break;
            }
        if (f) activeNode_ = f->group;
        break;
    }
    // Docked groups are considered only when no window was hit, so pressing a window does not
    // activate the group under it. A press that hits neither leaves the active group as it was.
    if (!hitWindow)
        for (const auto& v : dockedGroups())
            if (dockRectHolds(v->frame(), p)) {
                activeNode_ = nodeFor(*v);
                break;
            }
    setNeedsDisplay();
}

// Compares addresses, first through the docked tree and then through the floats. A view that
// belongs to neither gives null, and callers rely on that to ignore it.
std::shared_ptr<DockNode> DockSpace::nodeFor(const TabView& view) const {
    std::shared_ptr<DockNode> found;
    dockWalk(root_, [&](const std::shared_ptr<DockNode>& n) {
        if (!found && n->view.lock().get() == &view) found = n;
    });
    if (found) return found;
    for (const auto& f : floats_)
        if (f->group->view.lock().get() == &view) return f->group;
    return nullptr;
}

std::vector<std::shared_ptr<TabView>> DockSpace::dockedGroups() const {
    std::vector<std::shared_ptr<TabView>> out;
    dockWalk(root_, [&](const std::shared_ptr<DockNode>& n) {
        if (!n->isGroup()) return;
        // A group whose view is gone, or is not a tab view, is left out, so the result can be
        // shorter than the number of groups.
        if (auto v = std::dynamic_pointer_cast<TabView>(n->view.lock())) out.push_back(std::move(v));
    });
    return out;
}

} // namespace quarn
