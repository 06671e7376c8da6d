// A dock space as the UI renderer draws it on the Vulkan device (lavapipe in
// CI, validation on), against the picture last looked at.
#include "DockRig.h"

#include "../Containers/Mount.h"
#include "../Controls/ControlRigPicture.h"
#include "EngineRenderingTests/ReferenceImage.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace dock_picture_test {

using DockSpacePictureTest = ControlRigPictureTest;

DockLayout::Node tabs(std::vector<std::string> panels, std::string active) {
    return {DockLayout::Tabs{std::move(panels), std::move(active)}};
}

} // namespace dock_picture_test

using namespace dock_picture_test;

// Three groups: a tab strip of two on the left, beside a vertical split of a
// lone panel over a strip of two whose selected tab has the keyboard focus.
TEST_F(DockSpacePictureTest, ThreeGroupsASplitAStripAndAFocusedTab) {
    ControlRig rig(UITheme::dark(), {400, 240});
    auto space = mount(rig, std::make_shared<DockSpace>("dock"), {0, 0, 400, 240});
    for (const char* id : {"Scene", "Assets", "Inspector", "Log", "Console"}) space->addPanel(dockLabelPanel(id));
    DockLayout::Split right{Axis::vertical, {0.4f, 0.6f}, {tabs({"Inspector"}, "Inspector"),
                                                           tabs({"Log", "Console"}, "Console")}};
    DockLayout::Split root{Axis::horizontal, {0.45f, 0.55f},
                           {tabs({"Scene", "Assets"}, "Scene"), DockLayout::Node{std::move(right)}}};
    space->restoreLayout(DockLayout(DockLayout::Node{std::move(root)}, {}));
    rig.context->layoutIfNeeded();
    auto focused = std::dynamic_pointer_cast<TabView>(space->group("Console")->view.lock());
    ASSERT_TRUE(focused);
    rig.context->focus(focused, true);
    ASSERT_EQ(space->openPanelIDs().size(), 5u);
    std::optional<Image> image = rootPicture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "dock_space_three_groups");
}
