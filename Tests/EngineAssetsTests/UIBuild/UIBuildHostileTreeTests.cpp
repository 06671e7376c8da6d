#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineAssets/UIBuild/UIBuildEdit.h"

#include <gtest/gtest.h>

#include <random>

using namespace quarn;

namespace hostileTree {

UIBuildWidget node(std::string id, UIBuildWidgetType type, std::string parent = "") {
    UIBuildWidget w;
    w.id = std::move(id);
    w.type = type;
    w.parent = std::move(parent);
    return w;
}

using Ids = std::set<std::string, std::less<>>;

// The tree rules walked the slow way, step by step with their budgets: the
// oracle for the linear walks.
Ids slowSubtree(const UIBuild& layout, std::string_view id) {
    Ids ids{std::string(id)};
    for (bool added = true; added;) {
        added = false;
        for (const UIBuildWidget& w : layout.widgets)
            if (!ids.count(w.id) && ids.count(w.parent)) added = ids.insert(w.id).second;
    }
    return ids;
}

const UIBuildWidget* firstWith(const UIBuild& layout, std::string_view id) {
    for (const UIBuildWidget& w : layout.widgets)
        if (w.id == id) return &w;
    return nullptr;
}

std::string slowEffectiveParent(const UIBuild& layout, const UIBuildWidget& w) {
    if (w.parent.empty()) return "";
    const UIBuildWidget* current = firstWith(layout, w.parent);
    if (!current || !isContainer(current->type)) return "";
    for (std::size_t budget = layout.widgets.size() + 1; budget > 0; --budget) {
        if (current->parent.empty()) break;
        const UIBuildWidget* next = firstWith(layout, current->parent);
        if (!next) break;
        if (next->id == w.id) return "";
        current = next;
    }
    return w.parent;
}

std::vector<std::string> slowCycleIssues(const UIBuild& layout) {
    std::vector<std::string> found;
    for (const UIBuildWidget& w : layout.widgets) {
        if (w.parent.empty()) continue;
        const UIBuildWidget* own = firstWith(layout, w.id);
        const UIBuildWidget* reached = firstWith(layout, w.parent);
        for (std::size_t steps = layout.widgets.size() + 1; steps > 0 && reached; --steps) {
            if (reached->parent.empty()) break;
            if (reached == own) {
                found.push_back(w.id);
                break;
            }
            reached = firstWith(layout, reached->parent);
        }
    }
    return found;
}

std::vector<std::string> cycleIssues(const UIBuild& layout) {
    std::vector<std::string> found;
    for (const UIBuildIssue& issue : layout.validate())
        if (issue.message == "is inside itself (parent cycle); shown on the screen instead") found.push_back(*issue.widget);
    return found;
}

// A chain of `depth` vstacks, the deepest listed first, so every pass of a
// document-order walk finds one more.
UIBuild reversedChain(std::size_t depth) {
    UIBuild layout;
    for (std::size_t i = depth; i-- > 0;)
        layout.widgets.push_back(node("s" + std::to_string(i), UIBuildWidgetType::vstack,
                                      i == 0 ? "" : "s" + std::to_string(i - 1)));
    return layout;
}

} // namespace hostileTree

using namespace hostileTree;

// Small random layouts with few ids, so repeated ids, missing parents,
// non-container parents and cycles of every length all turn up.
TEST(UIBuildHostileTrees, LinearWalksAgreeWithTheStepwiseRules) {
    std::mt19937 random(235);
    const UIBuildWidgetType types[] = {UIBuildWidgetType::panel, UIBuildWidgetType::vstack,
                                       UIBuildWidgetType::hstack, UIBuildWidgetType::label};
    for (int round = 0; round < 400; ++round) {
        UIBuild layout;
        const int count = 1 + int(random() % 12), names = 1 + int(random() % 10);
        auto name = [&] { return random() % 5 == 0 ? std::string() : "n" + std::to_string(random() % names); };
        for (int i = 0; i < count; ++i) layout.widgets.push_back(node(name(), types[random() % 4], name()));
        const UIBuildIndex index(layout.widgets);
        const std::vector<std::string_view> parents = index.effectiveParents();
        for (std::size_t i = 0; i < layout.widgets.size(); ++i) {
            const UIBuildWidget& w = layout.widgets[i];
            const std::string expected = slowEffectiveParent(layout, w);
            EXPECT_EQ(parents[i], expected) << round << " widget " << i;
            EXPECT_EQ(layout.effectiveParent(w), expected) << round << " widget " << i;
            EXPECT_EQ(layout.subtree(w.id), slowSubtree(layout, w.id)) << round << " widget " << i;
        }
        EXPECT_EQ(cycleIssues(layout), slowCycleIssues(layout)) << round;
    }
}

// Layouts that took minutes (or for ever) when each widget walked its
// ancestors or each pass found one more widget: 10^5 widgets each.
TEST(UIBuildHostileTrees, DeepAndLoopedLayoutsAnswerInOneWalk) {
    constexpr std::size_t count = 100000;
    const UIBuild chain = reversedChain(count);
    EXPECT_EQ(chain.subtree("s0").size(), count);
    EXPECT_EQ(chain.subtree("s50000").size(), count - 50000);
    const std::vector<std::string_view> chainParents = UIBuildIndex(chain.widgets).effectiveParents();
    EXPECT_EQ(chainParents.front(), "s" + std::to_string(count - 2));
    EXPECT_EQ(chainParents.back(), "");
    EXPECT_TRUE(cycleIssues(chain).empty());
    // Removing the root takes the whole chain with it.
    UIBuildEdit remove;
    remove.removeWidgets = std::vector<std::string>{"s0"};
    EXPECT_TRUE(chain.applying(remove).widgets.empty());
    // Moving the root under its deepest descendant is refused.
    UIBuild moved = chain;
    EXPECT_THROW(moved.move("s0", "s" + std::to_string(count - 1)), UIBuildError);

    // Labels under a panel that is its own parent: each stays under it (the
    // cycle does not pass through them); only the panel is reported.
    UIBuild looped;
    looped.widgets.push_back(node("self", UIBuildWidgetType::panel, "self"));
    for (std::size_t i = 1; i < count; ++i)
        looped.widgets.push_back(node("l" + std::to_string(i), UIBuildWidgetType::label, "self"));
    const std::vector<std::string_view> loopedParents = UIBuildIndex(looped.widgets).effectiveParents();
    EXPECT_EQ(loopedParents[0], "");
    EXPECT_EQ(loopedParents[1], "self");
    EXPECT_EQ(cycleIssues(looped), std::vector<std::string>{"self"});

    // One cycle through every widget: all of them go to the screen.
    UIBuild ring = reversedChain(count);
    ring.widgets.back().parent = "s" + std::to_string(count - 1);
    const std::vector<std::string_view> ringParents = UIBuildIndex(ring.widgets).effectiveParents();
    EXPECT_EQ(std::count(ringParents.begin(), ringParents.end(), std::string_view()), std::ptrdiff_t(count));
    EXPECT_EQ(cycleIssues(ring).size(), count);
    EXPECT_EQ(ring.subtree("s7").size(), count);
}

// Past the nesting limit a widget is placed on the screen and its own
// children count again from there; validation names each such widget.
TEST(UIBuildHostileTrees, NestingPastTheLimitGoesToTheScreen) {
    constexpr std::size_t limit = UIBuild::maxNesting;
    const UIBuild chain = reversedChain(2 * (limit + 1) + 1);
    // Listed deepest first: position p holds level count - 1 - p.
    const std::size_t count = chain.widgets.size();
    auto at = [&](std::size_t level) { return count - 1 - level; };
    std::vector<std::size_t> tooDeep;
    const std::vector<std::string_view> placed = UIBuildIndex(chain.widgets).placedParents(&tooDeep);
    EXPECT_EQ(tooDeep, (std::vector<std::size_t>{at(2 * (limit + 1)), at(limit + 1)}));
    EXPECT_EQ(placed[at(limit)], "s" + std::to_string(limit - 1));
    EXPECT_EQ(placed[at(limit + 1)], "");
    EXPECT_EQ(placed[at(limit + 2)], "s" + std::to_string(limit + 1));
    std::vector<std::string> found;
    for (const UIBuildIssue& issue : chain.validate()) found.push_back(issue.description());
    const std::string message = ": is nested more than " + std::to_string(limit) +
                                " containers deep; shown on the screen instead";
    EXPECT_EQ(found, (std::vector<std::string>{"s" + std::to_string(2 * (limit + 1)) + message,
                                               "s" + std::to_string(limit + 1) + message}));
}
