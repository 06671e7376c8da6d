#include "Engine/GameUI/UIBuildView.h"
#include "EngineUI/UIDrawList.h"
#include "EngineTests/GameUI/GameUITestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace quarn;

namespace ui_build_view_hostile_test {

UIBuildWidget nested(std::string id, UIBuildWidgetType type, std::string parent) {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    w.parent = std::move(parent);
    return w;
}

std::string level(std::size_t i) { return "s" + std::to_string(i); }

} // namespace ui_build_view_hostile_test

using namespace ui_build_view_hostile_test;

// 40,000 nested stacks (listed deepest first) overflowed the stack in the
// layout pass. Past the nesting limit a widget goes to the screen, with a
// warning and a validation issue naming it, and the frame completes.
TEST(UIBuildViewHostile, DeepNestingIsCutAtTheLimitAndLaysOut) {
    constexpr std::size_t depth = 40000;
    UIBuild layout;
    for (std::size_t i = depth; i-- > 0;)
        layout.widgets.push_back(nested(level(i), UIBuildWidgetType::vstack, i == 0 ? "" : level(i - 1)));
    layout.widgets.push_back(nested("leaf", UIBuildWidgetType::label, level(depth - 1)));

    test::HeadlessUI ui;
    std::shared_ptr<UIBuildView> view = UIBuildView::make(layout, "deep");
    ui.root()->addChild(view);
    ui.context->update(ui.input, 1.0f / 60, {1280, 720}, 1);
    UIDrawList list;
    list.beginFrame(1280, 720, 1);
    ui.context->draw(list);

    const std::size_t limit = UIBuild::maxNesting;
    EXPECT_EQ(view->widget(level(limit))->parent().get(), view->widget(level(limit - 1)).get());
    // One more level and the chain starts again from the screen.
    const Widget* screen = view->widget(level(0))->parent().get();
    EXPECT_EQ(view->widget(level(limit + 1))->parent().get(), screen);
    EXPECT_EQ(view->widget(level(2 * (limit + 1)))->parent().get(), screen);
    EXPECT_EQ(view->widget("leaf")->parent().get(), view->widget(level(depth - 1)).get());

    const std::vector<UIBuildIssue> issues = layout.validate();
    ASSERT_EQ(issues.size(), (depth - 1) / (limit + 1));
    // In layout order, so the shallowest comes last.
    EXPECT_EQ(issues.back().description(),
              level(limit + 1) + ": is nested more than " + std::to_string(limit) +
                  " containers deep; shown on the screen instead");
}

// Building under a cycle or down a long chain walked every widget's
// ancestors: 10^5 widgets each, which took minutes.
TEST(UIBuildViewHostile, LoopedAndLongLayoutsBuildInOneWalk) {
    constexpr std::size_t count = 100000;
    UIBuild looped;
    looped.widgets.push_back(nested("self", UIBuildWidgetType::panel, "self"));
    for (std::size_t i = 1; i < count; ++i)
        looped.widgets.push_back(nested("l" + std::to_string(i), UIBuildWidgetType::label, "self"));
    std::shared_ptr<UIBuildView> view = UIBuildView::make(looped, "looped");
    const Widget* screen = view->widget("self")->parent().get();
    EXPECT_NE(screen, nullptr);
    EXPECT_EQ(view->widget("l1")->parent().get(), view->widget("self").get());
    EXPECT_EQ(view->widget("l" + std::to_string(count - 1))->parent().get(), view->widget("self").get());

    // A chain of panels each under the one listed after it, closed into a
    // ring: every widget is its own ancestor and sits on the screen.
    UIBuild ring;
    for (std::size_t i = 0; i < count; ++i)
        ring.widgets.push_back(nested(level(i), UIBuildWidgetType::panel, level((i + 1) % count)));
    view->load(ring);
    EXPECT_EQ(view->widget(level(0))->parent().get(), view->widget(level(count - 1))->parent().get());
    EXPECT_EQ(view->widget(level(0))->parent().get(), screen);
}
