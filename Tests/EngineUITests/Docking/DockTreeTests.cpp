/*
 * Checks the dock tree as plain data: inserting and detaching panels, and the normalising that
 * tidies the result. The tests build nodes by hand, put them into a space through its test access
 * and compare the text from dockShape, so no widgets or layout are needed. Inserting and detaching
 * change the tree locally, and a detach may leave an empty group behind; normalising is the step
 * that removes such groups, merges splits and clears an active node that is no longer in the tree.
 */
#include "DockRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;
using namespace quarn::test;

namespace {

using Access = DockSpaceTestAccess;

// An empty list gives a group without panels, the state a detach leaves behind. The active id is
// not checked here, which lets tests set one that is not in the group.
std::shared_ptr<DockNode> treeGroup(Ids ids, std::optional<std::string> active = std::nullopt) {
    return DockNode::makeGroup(std::move(ids), std::move(active));
}

} // namespace

TEST(DockTree, EdgesCodeAsTheirNamesAndNothingElse) {
    EXPECT_EQ(allDockEdges.size(), 4u);
    // Names have to survive the way out and back for each edge; the lookup is exact, so a capital
    // letter already gives no edge.
    for (DockEdge e : allDockEdges) EXPECT_EQ(dockEdgeFromName(name(e)), e);
    EXPECT_EQ(axis(DockEdge::left), Axis::horizontal);
    EXPECT_EQ(axis(DockEdge::bottom), Axis::vertical);
    EXPECT_EQ(dockEdgeFromName("Left"), std::nullopt);
}

TEST(DockTree, InsertedFractionsAreSanitised) {
    const float inf = std::numeric_limits<float>::infinity();
    // Values that are not finite become 0.5, and finite ones are limited to 0.05 through 0.95. The
    // finite check has to come first: limiting minus infinity directly would give 0.05 and not
    // 0.5.
    const std::vector<std::pair<float, float>> cases = {{std::nanf(""), 0.5f}, {inf, 0.5f}, {-inf, 0.5f},
                                                        {0, 0.05f},          {1, 0.95f},   {0.05f, 0.05f},
                                                        {-3, 0.05f},         {0.3f, 0.3f}};
    for (const auto& [given, used] : cases) {
        auto space = std::make_shared<DockSpace>("dock");
        Access::root(*space) = treeGroup({"A"});
        Access::insert(*space, "N", DockDropTargets::Edge{DockEdge::right}, given);
        ASSERT_EQ(Access::root(*space)->fractions.size(), 2u) << given;
        // The new group stands last after a right insertion, so index 1 is its share. The
        // comparison is exact, so the share must be stored as given and not recomputed with
        // rounding.
        EXPECT_EQ(Access::root(*space)->fractions[1], used) << given;
    }
}

TEST(DockTree, EdgeAndSplitInsertionsShareAsWritten) {
    struct Case {
        const char* what;
        std::function<void(DockSpace&)> make;
        // A function and not a value, because a split target holds a node that exists only after
        // `make` has filled this case's space.
        std::function<DockDropTarget(DockSpace&)> target;
        float fraction;
        std::string shape;
    };
    auto pair = [](Axis axis, std::vector<float> f) {
        return [axis, f](DockSpace& s) {
            Access::root(s) = DockNode::makeSplit(axis, {treeGroup({"A"}), treeGroup({"B"})}, f);
        };
    };
    // Valid only for trees made by `pair`, where B is the second child.
    auto groupB = [](DockSpace& s) { return Access::root(s)->children[1]; };
    // At the outer edge the new group takes its fraction of the whole: 0.25 leaves 0.5 * 0.75 =
    // 0.375 for each neighbour. Beside B it takes a fraction of B's share only: 0.6 * 0.5 = 0.3,
    // while A keeps 0.4. When the edge's axis matches the existing split, the group joins that
    // row; otherwise a new split wraps the old content, with 0.75 and 0.25 inside B's 0.6. In an
    // empty space the fraction has no effect, since the group becomes the root.
    const std::vector<Case> cases = {
             {"nothing docked", [](DockSpace&) {}, [](DockSpace&) { return DockDropTarget{DockDropTargets::Edge{DockEdge::left}}; },
              0.3f, "[N*]"},
             {"left of a lone group", [](DockSpace& s) { Access::root(s) = treeGroup({"A"}); },
              [](DockSpace&) { return DockDropTarget{DockDropTargets::Edge{DockEdge::left}}; }, 0.3f,
              "h(0.3 [N*] | 0.7 [A*])"},
             {"right of a row", pair(Axis::horizontal, {0.5f, 0.5f}),
              [](DockSpace&) { return DockDropTarget{DockDropTargets::Edge{DockEdge::right}}; }, 0.25f,
              "h(0.375 [A*] | 0.375 [B*] | 0.25 [N*])"},
             {"top of a row", pair(Axis::horizontal, {0.5f, 0.5f}),
              [](DockSpace&) { return DockDropTarget{DockDropTargets::Edge{DockEdge::top}}; }, 0.25f,
              "v(0.25 [N*] | 0.75 h(0.5 [A*] | 0.5 [B*]))"},
             {"right of B in a row", pair(Axis::horizontal, {0.4f, 0.6f}),
              [&](DockSpace& s) { return DockDropTarget{DockDropTargets::Split{groupB(s), DockEdge::right}}; }, 0.5f,
              "h(0.4 [A*] | 0.3 [B*] | 0.3 [N*])"},
             {"left of B in a row", pair(Axis::horizontal, {0.4f, 0.6f}),
              [&](DockSpace& s) { return DockDropTarget{DockDropTargets::Split{groupB(s), DockEdge::left}}; }, 0.5f,
              "h(0.4 [A*] | 0.3 [N*] | 0.3 [B*])"},
             {"below B in a row", pair(Axis::horizontal, {0.4f, 0.6f}),
              [&](DockSpace& s) { return DockDropTarget{DockDropTargets::Split{groupB(s), DockEdge::bottom}}; },
              0.25f, "h(0.4 [A*] | 0.6 v(0.75 [B*] | 0.25 [N*]))"},
             {"beside a lone root group", [](DockSpace& s) { Access::root(s) = treeGroup({"A"}); },
              [](DockSpace& s) { return DockDropTarget{DockDropTargets::Split{Access::root(s), DockEdge::top}}; },
              0.5f, "v(0.5 [N*] | 0.5 [A*])"},
    };
    for (const Case& c : cases) {
        auto space = std::make_shared<DockSpace>("dock");
        c.make(*space);
        Access::insert(*space, "N", c.target(*space), c.fraction);
        EXPECT_EQ(dockShape(*space), c.shape) << c.what;
        // Every child names its split as parent; the root names none.
        std::function<void(const std::shared_ptr<DockNode>&)> parents = [&](const std::shared_ptr<DockNode>& n) {
            for (const auto& ch : n->children) {
                EXPECT_EQ(ch->parent.lock(), n) << c.what;
                parents(ch);
            }
        };
        parents(Access::root(*space));
        EXPECT_EQ(Access::root(*space)->parent.lock(), nullptr) << c.what;
    }
}

TEST(DockTree, TabIndicesClampAndDetachingPassesTheActiveOn) {
    auto space = std::make_shared<DockSpace>("dock");
    Access::root(*space) = treeGroup({"A", "B"});
    // Index 9 is limited to the end and -4 to the front. Each inserted panel becomes the active
    // one, so Y, inserted last, carries the star.
    Access::insert(*space, "Z", DockDropTargets::Tab{Access::root(*space), 9}, 0.5f);
    Access::insert(*space, "Y", DockDropTargets::Tab{Access::root(*space), -4}, 0.5f);
    EXPECT_EQ(dockShape(*space), "[Y* A B Z]");

    struct Detach {
        Ids panels;
        std::string active, gone, shape;
    };
    // When the active panel leaves, the one that slides into its place takes over: C after B. With
    // nothing behind it, the one before does. Detaching another panel keeps the active one, an
    // unknown id changes nothing, and the last panel leaves an empty group in place.
    const std::vector<Detach> cases = {{{"A", "B", "C"}, "B", "B", "[A C*]"},
                                       {{"A", "B"}, "B", "B", "[A*]"},
                                       {{"A", "B", "C"}, "A", "C", "[A* B]"},
                                       {{"A"}, "A", "A", "[]"},
                                       {{"A"}, "A", "Q", "[A*]"}};
    for (const Detach& c : cases) {
        Access::root(*space) = treeGroup(c.panels, c.active);
        Access::detach(*space, c.gone);
        EXPECT_EQ(dockShape(*space), c.shape) << c.gone;
    }
}

TEST(DockTree, NormalisingCollapsesMergesAndRescales) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<DockNode>()> make;
        std::string shape;
    };
    auto split = [](Axis a, std::vector<std::shared_ptr<DockNode>> c, std::vector<float> f) {
        // The shares are assigned after the split is made, so normalising meets them raw, even
        // when they are negative or too few.
        auto n = DockNode::makeSplit(a, std::move(c), {});
        n->fractions = std::move(f); // as a drag or a hand edit would leave them
        return n;
    };
    const Axis h = Axis::horizontal, v = Axis::vertical;
    // A merged child's shares are scaled by its own: 0.5 * 0.5 = 0.25 for B and C. In the third
    // case the vertical split first shrinks to its one live child, and only then does that child
    // meet a parent of the same axis, so children have to be settled before their parent. Shares
    // without a positive sum become equal. A missing share counts as 0, so {1, 3} over three
    // children gives 1/4, 3/4 and 0. An unknown active falls back to the first panel.
    const std::vector<Case> cases = {
             {"an emptied child of two", [&] { return split(h, {treeGroup({"A"}), treeGroup({})}, {0.3f, 0.7f}); },
              "[A*]"},
             {"one axis merges", [&] {
                  return split(h, {treeGroup({"A"}), split(h, {treeGroup({"B"}), treeGroup({"C"})}, {0.5f, 0.5f})},
                               {0.5f, 0.5f});
              },
              "h(0.5 [A*] | 0.25 [B*] | 0.25 [C*])"},
             {"a collapse that meets the parent's axis merges too", [&] {
                  return split(h, {treeGroup({"A"}), split(v, {treeGroup({}), split(h, {treeGroup({"B"}), treeGroup({"C"})}, {0.5f, 0.5f})}, {0.5f, 0.5f})},
                               {0.5f, 0.5f});
              },
              "h(0.5 [A*] | 0.25 [B*] | 0.25 [C*])"},
             {"zero and negative shares", [&] { return split(v, {treeGroup({"A"}), treeGroup({"B"})}, {0, -2}); },
              "v(0.5 [A*] | 0.5 [B*])"},
             {"missing shares", [&] {
                  return split(v, {treeGroup({"A"}), treeGroup({"B"}), treeGroup({"C"})}, {1, 3});
              },
              "v(0.25 [A*] | 0.75 [B*] | 0 [C*])"},
             {"an active that is not a panel", [&] { return treeGroup({"A", "B"}, "Q"); }, "[A* B]"},
             {"nothing left", [&] { return split(h, {treeGroup({}), treeGroup({})}, {0.5f, 0.5f}); }, "-"},
    };
    for (const Case& c : cases) {
        auto space = std::make_shared<DockSpace>("dock");
        Access::root(*space) = c.make();
        Access::normalize(*space);
        EXPECT_EQ(dockShape(*space), c.shape) << c.what;
        // The last case leaves no root at all. In the others a child may have moved up to the
        // root, and it must not name a parent any more.
        if (auto r = Access::root(*space)) {
            EXPECT_EQ(r->parent.lock(), nullptr) << c.what;
        }
    }
}

TEST(DockTree, NormalisingDropsEmptyFloatsAndAStrandedActiveNode) {
    auto space = std::make_shared<DockSpace>("dock");
    auto a = treeGroup({"A"}), b = treeGroup({"B"}), c = treeGroup({});
    Access::root(*space) = DockNode::makeSplit(Axis::horizontal, {a, b}, {});
    // A reference to the space's own list, so the indices below see the empty window already
    // removed.
    auto& floats = Access::floats(*space);
    floats.push_back(std::make_shared<DockFloat>(DockFloat{{1, 1, 200, 200}, treeGroup({"F"})}));
    floats.push_back(std::make_shared<DockFloat>(DockFloat{{2, 2, 200, 200}, c}));
    floats.push_back(std::make_shared<DockFloat>(DockFloat{{3, 3, 200, 200}, treeGroup({"G"})}));
    // B's group is in the tree, so the first normalising must keep it active while it drops the
    // empty window.
    Access::setActive(*space, b);
    Access::normalize(*space);
    EXPECT_EQ(dockShape(*space), "h(0.5 [A*] | 0.5 [B*]) / [F*] / [G*]");
    EXPECT_EQ(space->activeNode(), b);

    Access::detach(*space, "B");
    Access::normalize(*space);
    // The local `b` still holds the emptied group, so the active node is cleared because the group
    // left the tree and not because it was destroyed.
    EXPECT_EQ(space->activeNode(), nullptr) << "emptied";

    // A group cut off from the tree while something still holds it.
    Access::setActive(*space, floats[0]->group);
    Access::normalize(*space);
    // A floating group counts as part of the layout just like a docked one.
    EXPECT_EQ(space->activeNode(), floats[0]->group);
    // Keeps the group alive after its window is erased. The null below then has to come from a
    // search of the tree, since a mere check for an expired pointer would still find the group.
    auto held = floats[0];
    floats.erase(floats.begin());
    Access::normalize(*space);
    EXPECT_EQ(space->activeNode(), nullptr) << "cut off";
}
