// Tab views as the UI renderer draws them on the Vulkan device (lavapipe in
// CI, validation on), against the pictures last looked at.
#include "TabRig.h"

#include "../Controls/ControlRigPicture.h"
#include "EngineRenderingTests/ReferenceImage.h"
#include "EngineUI/Stack.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

using TabViewPictureTest = ControlRigPictureTest;

} // namespace

// Above: the focused selected tab with its ring and accent bar, a hovered
// closable tab showing its cross, icons, the caption after the last tab and
// a content taller than its area with the scroll indicator. Below: a narrow
// strip scrolled to its middle, with both fades.
TEST_F(TabViewPictureTest, AStripWithItsTabsCaptionFadesFocusAndScrollIndicator) {
    ControlRig rig(UITheme::dark(), {360, 200});
    std::vector<std::shared_ptr<Widget>> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back(std::make_shared<Label>("Entry " + std::to_string(i + 1), LabelRole::body, "row" + std::to_string(i)));
    auto column = std::make_shared<VStack>(4, CrossAlignment::stretch, EdgeInsets(6, 10, 6, 10), "column", rows);
    auto scene = std::make_shared<DockPanel>("scene", "Scene", column, false, std::array<float, 2>{0, 0});
    scene->setIcon(*VectorIcon::named("box"));
    scene->setCaption("8 items");
    auto log = labelPanel("log", "Log", true);
    log->setIcon(*VectorIcon::named("search"));
    auto assets = labelPanel("assets", "Assets", true);
    auto top = rig.place(std::make_shared<TabView>(std::vector{scene, log, assets}, 0, "top"), {0, 0, 360, 110});

    auto bottom = rig.place(std::make_shared<TabView>(labelPanels({"One", "Two", "Three", "Four", "Five"}), 2, "bottom"),
                            {0, 120, 200, 80});
    rig.context->layoutIfNeeded();
    rig.context->synthesizeScroll({100, 134}, {-40, 0});
    top->layout({0, 0, 360, 110});
    bottom->layout({0, 120, 200, 80});
    ASSERT_GT(bottom->barOffset(), 0);
    ASSERT_GT(top->contentOverflow(), 0);
    ASSERT_TRUE(top->captionIsShown());

    rig.context->focus(top, true);
    const UIRect logTab = top->tabRects()[1];
    rig.context->pointerMoved({logTab.x + 12, 14});
    ASSERT_EQ(rig.context->hoveredWidget(), top);
    std::optional<Image> image = picture(rig);
    ASSERT_TRUE(image);
    expectMatchesReference(*image, "tab_view_strip");
}
