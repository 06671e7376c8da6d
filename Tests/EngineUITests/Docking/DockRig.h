/*
 * Supplies the docking tests with a mounted space, access to its internals and a one-line text
 * form of its arrangement. DockRig sends pointer input through the context and lays out after it,
 * so a test reads settled frames, while reported layouts collect in told. dockShape turns the tree
 * and the floats into a string, which lets a test compare a whole arrangement at once.
 */
#pragma once
// A dock space on a real context filling an 800 x 600 viewport, with label
// panels A... registered, and a reach into its private tree edits.
#include "../Containers/TabRig.h"

#include "EngineUI/Containers/DockPanel.h"
#include "EngineUI/Containers/SplitView.h"
#include "EngineUI/Containers/TabView.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Docking/DockFloatingWindow.h"
#include "EngineUI/Docking/DockSpace.h"

#include <memory>
#include <string>
#include <vector>

namespace quarn {

// root and floats hand out references to the space's own members, so a test can replace parts of
// the tree as well as read them. Such writes skip normalize(), which the test then has to call
// itself if it needs it.
class DockSpaceTestAccess {
public:
    static std::shared_ptr<DockNode>& root(DockSpace& s) { return s.root_; }
    static std::vector<std::shared_ptr<DockFloat>>& floats(DockSpace& s) { return s.floats_; }
    static void setActive(DockSpace& s, const std::shared_ptr<DockNode>& n) { s.activeNode_ = n; }
    static void detach(DockSpace& s, std::string_view id) { s.detach(id); }
    static void insert(DockSpace& s, const std::string& id, const DockDropTarget& t, float f) { s.insert(id, t, f); }
    static void normalize(DockSpace& s) { s.normalize(); }
    // Measures with the space's current tab bar height, so the result follows setTabBarHeight.
    static std::array<float, 2> minSize(DockSpace& s, const DockNode& n) { return s.minSize(n, s.tabBarHeight()); }
    static void move(DockSpace& s, std::string_view id, DockDropTarget t) { s.move(id, std::move(t), 0.5f); }
    static DockFloatingWindow::Edges edges(const DockFloatingWindow& w, Widget::Point p) { return w.edges(p); }
};

namespace test {

// The id doubles as the title. The label gets a suffixed id so that it differs from the panel's
// own.
inline std::shared_ptr<DockPanel> dockLabelPanel(const std::string& id, std::array<float, 2> minSize = {0, 0}) {
    return std::make_shared<DockPanel>(id, id, std::make_shared<Label>(id, LabelRole::body, id + "Content"), true,
                                       minSize);
}

// The layout callback captures this, so a rig has to stay where it was built.
struct DockRig {
    explicit DockRig(const std::vector<std::string>& ids = {"A", "B", "C", "D", "E"}) {
        space = std::make_shared<DockSpace>("dock");
        rig.context->root()->addChild(space);
        resize(800, 600);
        for (const std::string& id : ids) space->addPanel(dockLabelPanel(id));
        // Installed after the panels are registered, so registration cannot add to told.
        space->onLayoutChange = [this](const DockLayout& l) { told.push_back(l); };
        layout();
    }
    void layout() { rig.context->layoutIfNeeded(); }
    // Pins the space by zero insets and lets width and height decide its size, so points in the
    // space equal points in the context.
    void resize(float width, float height) {
        space->setStyle(LayoutStyle{.width = width,
                                    .height = height,
                                    .position = AbsolutePosition{{0.0f, 0.0f, std::nullopt, std::nullopt}}});
        layout();
    }
    // The button call carries no position, so the pointer has to be moved there first.
    void press(std::array<float, 2> at) {
        rig.context->pointerMoved(at);
        rig.context->pointerButton(MouseButton::left, true);
        layout();
    }
    // The move comes before the button goes up, so during a gesture it acts as a last drag to this
    // point.
    void release(std::array<float, 2> at) {
        rig.context->pointerMoved(at);
        rig.context->pointerButton(MouseButton::left, false);
        layout();
    }
    void click(std::array<float, 2> at) {
        press(at);
        release(at);
    }
    // Null while nothing is docked in the tree, even if floats are open.
    std::shared_ptr<DockNode>& root() { return DockSpaceTestAccess::root(*space); }
    std::vector<std::shared_ptr<DockFloat>>& floats() { return DockSpaceTestAccess::floats(*space); }
    // Null for a closed panel or when the group's view is gone. A rebuild replaces the view, so
    // fetch it again after a change.
    std::shared_ptr<TabView> viewOf(const std::string& id) {
        auto g = space->group(id);
        return g ? std::dynamic_pointer_cast<TabView>(g->view.lock()) : nullptr;
    }

    ControlRig rig;
    std::shared_ptr<DockSpace> space;
    std::vector<DockLayout> told;
};

using Ids = std::vector<std::string>;

/// The arrangement in one line: groups as "[A B*]" (active starred), splits
/// as "h(0.5 ... | 0.5 ...)", floats after " / ".
inline std::string dockShape(const DockNode& n) {
    if (n.isGroup()) {
        std::string s = "[";
        for (size_t i = 0; i < n.panels.size(); ++i)
            s += (i ? " " : "") + n.panels[i] + (n.active == n.panels[i] ? "*" : "");
        return s + "]";
    }
    std::string s = n.axis == Axis::horizontal ? "h(" : "v(";
    for (size_t i = 0; i < n.children.size(); ++i) {
        char share[16];
        // A missing fraction prints as -1, so a list shorter than its children shows up in the
        // string. %g keeps six digits, which makes a third read 0.333333.
        std::snprintf(share, sizeof share, "%g", i < n.fractions.size() ? double(n.fractions[i]) : -1.0);
        s += std::string(i ? " | " : "") + share + " " + dockShape(*n.children[i]);
    }
    return s + ")";
}

// Floats are listed from back to front, so the last one is the frontmost window.
inline std::string dockShape(DockSpace& space) {
    std::string s = DockSpaceTestAccess::root(space) ? dockShape(*DockSpaceTestAccess::root(space)) : "-";
    for (const auto& f : DockSpaceTestAccess::floats(space)) s += " / " + dockShape(*f->group);
    return s;
}

} // namespace test
} // namespace quarn
