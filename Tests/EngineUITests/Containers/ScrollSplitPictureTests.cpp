// Scroll views and split views as the UI renderer draws them on the Vulkan
// device (lavapipe in CI, validation on), against the pictures last looked at.
#include "Mount.h"

#include "../Controls/ControlRigPicture.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineUI/Containers/ScrollView.h"
#include "EngineUI/Containers/SplitView.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Stack.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace scroll_split_picture_test {

using ScrollSplitPictureTest = ControlRigPictureTest;

/// A column of labelled rows, `count` high and as wide as its longest label.
std::shared_ptr<Widget> rowsOf(const std::string& name, int count, const std::string& filler = "") {
    std::vector<std::shared_ptr<Widget>> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(std::make_shared<Label>("Row " + std::to_string(i + 1) + filler, LabelRole::body,
                                               name + std::to_string(i)));
    return std::make_shared<VStack>(4, CrossAlignment::start, EdgeInsets(6, 8, 6, 8), name, rows);
}

} // namespace scroll_split_picture_test

using namespace scroll_split_picture_test;

// Left: a list taller than its view with the idle thumb, scrolled a little.
// Middle: the same with the pointer on its bar, the thumb in its active
// colour. Right: content overflowing both ways, both thumbs idle.
TEST_F(ScrollSplitPictureTest, ScrollThumbsIdleAndHovered) {
    ControlRig rig(UITheme::dark(), {360, 140});
    auto idle = mount(rig, std::make_shared<ScrollView>(rowsOf("idle", 14), "idle"), {10, 10, 100, 120});
    auto hovered = mount(rig, std::make_shared<ScrollView>(rowsOf("hovered", 14), "hovered"), {130, 10, 100, 120});
    auto both = std::make_shared<ScrollView>(rowsOf("both", 14, " and a long tail"), "both");
    both->setScrollsHorizontally(true);
    mount(rig, both, {250, 10, 100, 120});
    idle->scrollTo(40);
    both->scrollTo(20);
    both->scrollToX(30);
    rig.context->layoutIfNeeded();
    const float sw = rig.theme().scrollbarWidth;
    rig.context->pointerMoved({230 - sw / 2 - 2, 30});
    ASSERT_EQ(rig.context->hoveredWidget(), hovered);
    std::optional<Image> image = rootPicture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "scroll_view_thumbs");
}

// Three panes side by side with the pointer on the first divider: only the
// hovered divider is drawn, in the accent colour.
TEST_F(ScrollSplitPictureTest, AHoveredSplitDivider) {
    ControlRig rig(UITheme::dark(), {320, 120});
    std::vector<std::shared_ptr<Widget>> panes{rowsOf("left", 3), rowsOf("middle", 3), rowsOf("right", 3)};
    auto split = mount(rig, std::make_shared<SplitView>(Axis::horizontal, panes, std::nullopt, std::nullopt, "split"),
                       {8, 8, 304, 104});
    const UIRect divider = split->dividerRect(0);
    rig.context->pointerMoved({divider.x + divider.width / 2, divider.y + divider.height / 2});
    ASSERT_EQ(rig.context->hoveredWidget(), split);
    std::optional<Image> image = rootPicture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "split_view_hovered_divider");
}
