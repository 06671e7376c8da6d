#include "ProbeWidget.h"

#include "EngineUI/UIDrawList.h"
#include "EngineUI/UITheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace quarn;
using namespace quarn::test;

TEST(Widget, InsertionClampsTheIndexAndMovesAWidgetOutOfItsFormerPlace) {
    auto parent = probe("parent");
    auto a = probe("a"), b = probe("b"), c = probe("c");
    parent->insertChild(b, 5);
    parent->insertChild(a, -3);
    parent->addChild(c);
    EXPECT_EQ(names(parent->children()), (std::vector<std::string>{"a", "b", "c"}));
    // Removed first, so the index counts without it.
    parent->insertChild(a, 2);
    EXPECT_EQ(names(parent->children()), (std::vector<std::string>{"b", "c", "a"}));
    parent->addChild(b);
    EXPECT_EQ(names(parent->children()), (std::vector<std::string>{"c", "a", "b"}));

    auto other = probe("other");
    other->addChild(a);
    EXPECT_EQ(names(parent->children()), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(a->parent(), other);
    a->removeFromParent();
    EXPECT_EQ(a->parent(), nullptr);
    a->removeFromParent();
    EXPECT_TRUE(other->children().empty());
}

TEST(Widget, InsertingAWidgetIntoItsOwnSubtreeStopsTheProgram) {
    auto top = probe("top");
    auto middle = probe("middle");
    top->addChild(middle);
    EXPECT_DEATH(top->addChild(top), "own subtree");
    EXPECT_DEATH(middle->addChild(top), "own subtree");
}

TEST(Widget, QueriesStartWithTheWidgetItself) {
    auto top = probe("x");
    auto child = probe("x");
    auto grandchild = probe("deep");
    top->addChild(child);
    child->addChild(grandchild);
    EXPECT_EQ(top->descendant("x"), top);
    EXPECT_EQ(top->descendant("deep"), grandchild);
    EXPECT_EQ(top->descendant("none"), nullptr);
    EXPECT_TRUE(top->isDescendant(*top));
    EXPECT_TRUE(grandchild->isDescendant(*top));
    EXPECT_FALSE(top->isDescendant(*grandchild));
}

TEST(Widget, WeakLinksReadAsAbsentOnceTheirWidgetIsGone) {
    auto w = probe("w");
    std::map<std::string, WeakWidget> saved;
    {
        auto target = probe("target");
        w->setNavigation(UINavDirection::left, target);
        saved["menu"] = target;
        EXPECT_EQ(w->navigationTarget(UINavDirection::left), target);
        EXPECT_EQ(w->navigationTarget(UINavDirection::right), nullptr);
    }
    EXPECT_EQ(w->navigationTarget(UINavDirection::left), nullptr);
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved["menu"].lock(), nullptr);

    // A child kept elsewhere outlives its parent and reads it as gone.
    auto kept = probe("kept");
    {
        auto parent = probe("parent");
        parent->addChild(kept);
    }
    EXPECT_EQ(kept->parent(), nullptr);
    EXPECT_EQ(kept->parentPointer(), nullptr);

    w->setNavigation(UINavDirection::up, kept);
    w->setNavigation(UINavDirection::up, nullptr);
    EXPECT_EQ(w->navigationTarget(UINavDirection::up), nullptr);
}

// Each setter against what it must invalidate: the measure caches up the
// ancestry with layout and paint, or paint alone, or nothing.
TEST(Widget, PropertySettersInvalidateAsTheirKindAsks) {
    enum Effect { layout, paint, none };
    struct Case {
        const char* name;
        std::function<void(Widget&)> set;
        Effect effect;
    };
    UITheme light = UITheme::light();
    const Case cases[] = {
        {"style", [](Widget& w) { w.modifyStyle([](LayoutStyle& s) { s.grow = 1; }); }, layout},
        {"same style", [](Widget& w) { w.setStyle(LayoutStyle{}); }, none},
        {"NaN style", [](Widget& w) { w.modifyStyle([](LayoutStyle& s) { s.minWidth = NAN; }); }, layout},
        {"padding", [](Widget& w) { w.setPadding(EdgeInsets(2)); }, layout},
        {"same padding", [](Widget& w) { w.setPadding(EdgeInsets::zero); }, none},
        {"style class", [](Widget& w) { w.setStyleClass("big"); }, layout},
        {"no style class", [](Widget& w) { w.setStyleClass(std::nullopt); }, none},
        {"hidden", [](Widget& w) { w.setHidden(true); }, layout},
        {"shown", [](Widget& w) { w.setHidden(false); }, none},
        {"disabled", [](Widget& w) { w.setEnabled(false); }, paint},
        {"enabled", [](Widget& w) { w.setEnabled(true); }, none},
        {"background", [](Widget& w) { w.setBackground(std::nullopt); }, paint},
        {"border colour", [](Widget& w) { w.setBorderColor(UIColor::white); }, paint},
        {"border width", [](Widget& w) { w.setBorderWidth(1); }, paint},
        {"corner radius", [](Widget& w) { w.setCornerRadius(0); }, paint},
        {"visual offset", [](Widget& w) { w.setVisualOffset({0, 0}); }, paint},
        {"visual scale", [](Widget& w) { w.setVisualScale(1); }, paint},
        {"opacity", [](Widget& w) { w.setOpacity(1); }, paint},
        {"frame", [](Widget& w) { w.setFrame({1, 2, 3, 4}); }, none},
        {"name", [](Widget& w) { w.setName("renamed"); }, none},
        {"hit testable", [](Widget& w) { w.setHitTestable(false); }, none},
        {"clips", [](Widget& w) { w.setClipsContent(true); }, none},
        {"tooltip", [](Widget& w) { w.setTooltip("tip"); }, none},
        {"navigation scope", [](Widget& w) { w.setNavigationScope(true); }, none},
        {"sort", [](Widget& w) { w.sortChildren([](const Widget&, const Widget&) { return false; }); }, paint},
    };
    for (const Case& c : cases) {
        auto context = makeContext();
        auto parent = probe("parent");
        auto w = probe("w");
        parent->addChild(w);
        context->root()->addChild(parent);
        context->draw(*std::make_unique<UIDrawList>());
        parent->measure(100);
        ASSERT_FALSE(context->layoutDirty);
        ASSERT_FALSE(context->paintDirty);
        const int parentBefore = parent->measured;
        c.set(*w);
        parent->measure(100);
        EXPECT_EQ(parent->measured > parentBefore, c.effect == layout) << c.name;
        EXPECT_EQ(context->layoutDirty, c.effect == layout) << c.name;
        EXPECT_EQ(context->paintDirty, c.effect != none) << c.name;
    }
}

TEST(Widget, ThemeOverrideAlwaysReLaysOutTheWholeSubtreeAndResolvesDownward) {
    auto top = probe("top");
    auto child = probe("child");
    top->addChild(child);
    EXPECT_EQ(child->theme().name, "Dark");
    EXPECT_EQ(child->theme().font, UIDrawList::defaultFont());

    top->setThemeOverride(UITheme::light());
    EXPECT_EQ(child->theme().name, "Light");
    child->measure(50);
    const int before = child->measured;
    top->setThemeOverride(*top->themeOverride());
    child->measure(50);
    EXPECT_EQ(child->measured, before + 1);

    auto context = makeContext();
    context->root()->addChild(top);
    top->setThemeOverride(std::nullopt);
    EXPECT_EQ(child->theme().name, context->theme().name);
    context->setTheme(UITheme::highContrast());
    EXPECT_EQ(child->theme().name, "High Contrast");
}

TEST(Widget, StyleResolutionFallsBackFromTheStyleClassToTheClassName) {
    UITheme theme = UITheme::dark();
    auto w = probe("w");
    w->setStyleClass("missing");
    EXPECT_EQ(theme.style(*w), UIWidgetStyle{});
    theme.styles["Widget"].fontSize = 20;
    theme.styles["big"].fontSize = 30;
    EXPECT_EQ(theme.style(*w).fontSize, 20);
    w->setStyleClass("big");
    EXPECT_EQ(theme.style(*w).fontSize, 30);
}

TEST(Widget, BringingToFrontMovesOnlyAChildAndKeepsMeasurements) {
    auto context = makeContext();
    auto a = probe("a"), b = probe("b"), stranger = probe("stranger");
    context->root()->addChildren({a, b});
    context->draw(*std::make_unique<UIDrawList>());
    context->root()->bringChildToFront(*stranger);
    context->root()->bringChildToFront(*b);
    EXPECT_FALSE(context->paintDirty);
    context->root()->bringChildToFront(*a);
    EXPECT_EQ(names(context->root()->children()), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(context->paintDirty);
    EXPECT_FALSE(context->layoutDirty);
}

TEST(Widget, MovingHidingOrDisablingTheFocusedSubtreeDropsTheFocus) {
    for (const char* how : {"move in place", "move away", "hide", "disable"}) {
        auto context = makeContext();
        auto panel = probe("panel");
        auto field = probe("field");
        field->focusable = true;
        panel->addChild(field);
        context->root()->addChild(panel);
        context->focus(field, true);
        ASSERT_TRUE(field->isFocused());
        std::string what = how;
        if (what == "move in place") context->root()->insertChild(panel, 0);
        if (what == "move away") probe("elsewhere")->addChild(panel);
        if (what == "hide") panel->setHidden(true);
        if (what == "disable") panel->setEnabled(false);
        EXPECT_EQ(context->focusedWidget(), nullptr) << how;
        EXPECT_FALSE(context->focusVisible()) << how;
        EXPECT_EQ(*field->log, (std::vector<std::string>{"field focused", "field unfocused"})) << how;
        // Doing it again tells nobody anything.
        if (what == "hide") panel->setHidden(true);
        EXPECT_EQ(field->log->size(), 2u) << how;
    }
}

TEST(Widget, RemovingADetachedWidgetLeavesTheContextAlone) {
    auto context = makeContext();
    auto field = probe("field");
    field->focusable = true;
    context->root()->addChild(field);
    context->focus(field, false);
    // The root has no parent: removing it changes nothing.
    context->root()->removeFromParent();
    EXPECT_EQ(context->focusedWidget(), field);
    EXPECT_EQ(field->context(), context);
}
