/*
 * Checks the questions a UIBuild answers about its flat widget list: lookup by id, children by
 * written parent, new ids, subtrees, and the parent a widget is finally placed under. The tests
 * fill layout.widgets through queryWidget, and list order matters, because duplicate ids resolve
 * to the first entry and a child may stand before its parent. The last test puts the same cases to
 * UIBuild and to a UIBuildIndex built over the same list, so a change to the placement rule has to
 * be made in both.
 */
#include "EngineAssets/UIBuild/UIBuild.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

UIBuildWidget queryWidget(std::string id, UIBuildWidgetType type, std::string parent = "") {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    w.parent = std::move(parent);
    return w;
}

} // namespace

TEST(UIBuildQueries, LookupsTakeTheFirstWidgetWithAnID) {
    using T = UIBuildWidgetType;
    UIBuild layout;
    layout.widgets = {queryWidget("a", T::panel), queryWidget("b", T::label, "a"), queryWidget("a", T::button),
                      queryWidget("c", T::label, "b")};
    EXPECT_EQ(layout.index("a"), std::optional<std::size_t>(0));
    EXPECT_EQ(layout.index("c"), std::optional<std::size_t>(3));
    EXPECT_EQ(layout.index("z"), std::nullopt);
    EXPECT_EQ(layout.widget("a")->type, T::panel);
    EXPECT_FALSE(layout.widget("z"));
    // Children follow the written parent, container or not.
    ASSERT_EQ(layout.children("b").size(), 1u);
    EXPECT_EQ(layout.children("b")[0].id, "c");
    // Both widgets named "a" have no parent and both are counted, so children doesn't drop
    // duplicate ids the way the lookups do.
    EXPECT_EQ(layout.children("").size(), 2u);
}

TEST(UIBuildQueries, UniqueIDsCountUpFromTwo) {
    UIBuild layout;
    EXPECT_EQ(layout.uniqueID(""), "widget");
    layout.widgets = {queryWidget("button", UIBuildWidgetType::button),
                      queryWidget("button2", UIBuildWidgetType::button),
                      queryWidget("widget", UIBuildWidgetType::panel)};
    // The bare name counts as the first, so numbering starts at 2: "button" and "button2" are
    // taken, which gives "button3". A free name such as "title" comes back unchanged.
    EXPECT_EQ(layout.uniqueID("button"), "button3");
    EXPECT_EQ(layout.uniqueID(""), "widget2");
    EXPECT_EQ(layout.uniqueID("title"), "title");
}

TEST(UIBuildQueries, SubtreesFindChildrenListedBeforeTheirParents) {
    using T = UIBuildWidgetType;
    UIBuild layout;
    layout.widgets = {queryWidget("leaf", T::label, "mid"), queryWidget("mid", T::vstack, "root"),
                      queryWidget("root", T::panel), queryWidget("other", T::panel),
                      // A cycle below the root ends like any other link.
                      queryWidget("x", T::panel, "y"), queryWidget("y", T::panel, "x"),
                      queryWidget("z", T::panel, "leaf")};
    using Ids = std::set<std::string, std::less<>>;
    // "leaf" stands before "mid" and "root" in the list, so one forward pass starting from "root"
    // would miss it. "z" belongs too, although its parent is a label.
    EXPECT_EQ(layout.subtree("root"), (Ids{"root", "mid", "leaf", "z"}));
    EXPECT_EQ(layout.subtree("x"), (Ids{"x", "y"}));
    EXPECT_EQ(layout.subtree("nobody"), (Ids{"nobody"}));
}

TEST(UIBuildQueries, EffectiveParentsFallBackToTheScreen) {
    using T = UIBuildWidgetType;
    UIBuild layout;
    layout.widgets = {
        queryWidget("label", T::label),
        queryWidget("underLabel", T::button, "label"),
        queryWidget("orphan", T::button, "missing"),
        queryWidget("self", T::panel, "self"),
        // w -> box -> w: w would be its own ancestor.
        queryWidget("w", T::panel, "box"),
        queryWidget("box", T::panel, "w"),
        // stack's own ancestors cycle without passing through "inner".
        queryWidget("inner", T::button, "stack"),
        queryWidget("stack", T::vstack, "p"),
        queryWidget("p", T::panel, "q"),
        queryWidget("q", T::panel, "p"),
        queryWidget("top", T::hstack),
        queryWidget("deep", T::label, "stack"),
        queryWidget("onScreen", T::label),
    };
    struct Case {
        std::string id, parent;
    };
    // A widget falls back to the screen when its parent is missing, can't hold widgets, or leads
    // back to the widget itself. "inner" and "deep" keep "stack", and "stack" keeps "p", because
    // the p and q cycle above them doesn't contain them.
    const std::vector<Case> cases{{"underLabel", ""}, {"orphan", ""}, {"self", ""},     {"w", ""},
                                  {"box", ""},        {"inner", "stack"}, {"stack", "p"}, {"deep", "stack"},
                                  {"onScreen", ""},   {"top", ""}};
    UIBuildIndex index(layout.widgets);
    for (const Case& c : cases) {
        EXPECT_EQ(layout.effectiveParent(*layout.widget(c.id)), c.parent) << c.id;
        EXPECT_EQ(index.effectiveParent(*index.widget(c.id)), c.parent) << c.id;
    }
}
