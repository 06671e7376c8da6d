/*
 * Checks how focus moves by direction, from the bare geometry up to a gamepad driving a context.
 * The first tests call the search and the mapping functions with plain rectangles, keys and stick
 * values. Grid then supplies focusable cells for links, scopes and wrapping. The last tests follow
 * held directions through the repeater and turn gamepad buttons into key events, which the context
 * treats like keyboard input.
 */
#include "ProbeWidget.h"

#include "EngineCore/Input/Input.h"
#include "EngineUI/UINavigation.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

// The start rectangle covers x 100 to 150 and y 100 to 120. Going down, the diagonal candidate is
// 5 points below but shares no x range with it; the other is 80 below in the same column and wins.
TEST(UINavigation, NearestPrefersOverlappingExtentsThenTheLowestScore) {
    const UIRect from{100, 100, 50, 20};
    struct Case {
        const char* name;
        UINavDirection direction;
        std::vector<UIRect> candidates;
        // An index into candidates, or nothing when no candidate lies far enough in the direction.
        std::optional<int64_t> expected;
    } cases[] = {
        {"straight below beats a nearer diagonal", UINavDirection::down, {{160, 125, 50, 20}, {100, 200, 50, 20}}, 1},
        {"barely further is rejected", UINavDirection::right, {{100.3f, 100, 50, 20}}, std::nullopt},
        {"equal scores keep the first", UINavDirection::left, {{0, 100, 50, 20}, {0, 100, 50, 20}}, 0},
        {"overlapping but behind", UINavDirection::up, {{100, 110, 50, 20}}, std::nullopt},
        {"the closer of two in line", UINavDirection::right, {{400, 100, 50, 20}, {200, 100, 50, 20}}, 1},
        {"none", UINavDirection::right, {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(UINavigation::nearest(from, c.direction, c.candidates), c.expected) << c.name;
}

TEST(UINavigation, DirectionsFromKeysAndSticks) {
    EXPECT_EQ(navDirection(Key::left), UINavDirection::left);
    EXPECT_EQ(navDirection(Key::a), std::nullopt);
    for (UINavDirection d : allNavDirections) EXPECT_EQ(navDirection(arrowKey(d)), d);
    // Positive y means up, and on an exact tie the vertical axis wins.
    EXPECT_EQ(navDirection({0.6f, 0.6f}, 0.5f), UINavDirection::up);
    // Neither axis reaches the threshold of 0.5, so the stick counts as resting.
    EXPECT_EQ(navDirection({0.4f, 0.3f}, 0.5f), std::nullopt);
    EXPECT_EQ(navDirection({-0.7f, 0.2f}, 0.5f), UINavDirection::left);
    EXPECT_EQ(navDirection({0, -0.9f}, 0.5f), UINavDirection::down);
    // Comparisons with NaN are false, so a broken stick reading must end up as no direction and
    // not as an arbitrary one.
    EXPECT_EQ(navDirection({NAN, NAN}, 0.5f), std::nullopt);
}

namespace {

/// A 3 x 2 grid of focusable cells, 50 points apart.
struct Grid {
    std::shared_ptr<UIContext> context = makeContext();
    std::vector<std::shared_ptr<Probe>> cells;

    Grid() {
        // The index runs along the rows: cell 4 has column 4 % 3 = 1 and row 4 / 3 = 1, so it sits
        // at (50, 50).
        for (int i = 0; i < 6; ++i) {
            auto cell = probe("cell" + std::to_string(i), {40, 40});
            cell->focusable = true;
            cell->setStyle(LayoutStyle{
                .position = AbsolutePosition{{float(i % 3) * 50, float(i / 3) * 50, std::nullopt, std::nullopt}}});
            cells.push_back(cell);
            context->root()->addChild(cell);
        }
    }
    std::string focused() const { return context->focusedWidget() ? context->focusedWidget()->name() : "none"; }
};

} // namespace

TEST(UINavigation, MoveFocusFollowsLinksScopesAndWraps) {
    Grid g;
    // With nothing focused, a move in a direction picks the first cell instead of searching from a
    // position.
    EXPECT_TRUE(g.context->moveFocus(UINavDirection::left));
    EXPECT_EQ(g.focused(), "cell0");
    EXPECT_TRUE(g.context->focusVisible());
    EXPECT_TRUE(g.context->moveFocus(UINavDirection::right));
    EXPECT_TRUE(g.context->moveFocus(UINavDirection::right));
    EXPECT_EQ(g.focused(), "cell2");
    // At the edge the move reports false and the focus stays where it was.
    EXPECT_FALSE(g.context->moveFocus(UINavDirection::right));
    EXPECT_EQ(g.focused(), "cell2");
    g.context->navigationWraps = true;
    // Wrapping stays in line: right from cell2 leads to cell0 in the same row, and up from cell0
    // leads to cell3 in the same column.
    EXPECT_TRUE(g.context->moveFocus(UINavDirection::right));
    EXPECT_EQ(g.focused(), "cell0");
    EXPECT_TRUE(g.context->moveFocus(UINavDirection::up));
    EXPECT_EQ(g.focused(), "cell3");

    // A link wins, unless its widget cannot take focus.
    g.cells[3]->setNavigation(UINavDirection::right, g.cells[2]);
    EXPECT_TRUE(g.context->moveFocus(UINavDirection::right));
    EXPECT_EQ(g.focused(), "cell2");
    g.context->focus(g.cells[3], true);
    // The linked cell2 can no longer take focus, so the search by position takes over and finds
    // cell4, the right neighbour of cell3.
    g.cells[2]->setEnabled(false);
    EXPECT_TRUE(g.context->moveFocus(UINavDirection::right));
    EXPECT_EQ(g.focused(), "cell4");

    // A scope confines the search, even past nearer widgets outside it.
    Grid scoped;
    auto box = probe("box");
    box->setNavigationScope(true);
    scoped.context->root()->addChild(box);
    // The two cells now belong to the box. cell1 still lies between them but is outside the scope,
    // so it is passed over.
    box->addChildren({scoped.cells[0], scoped.cells[2]});
    scoped.context->focus(scoped.cells[0], true);
    EXPECT_TRUE(scoped.context->moveFocus(UINavDirection::right));
    EXPECT_EQ(scoped.focused(), "cell2");
}

// A step holds the direction, the number of moves and whether it is a repeat. The first update
// fires at once; after 0.39 s more nothing is due, and at 0.41 s the first repeat is. The next one
// needs a further interval, reached by 0.05 + 0.04 s.
TEST(UINavigation, TheRepeaterFiresOnceThenAfterTheDelayThenEveryInterval) {
    UINavigationRepeater r;
    using Step = UINavigationRepeater::Step;
    const auto right = UINavDirection::right;
    EXPECT_EQ(r.update(right, 0.016), (Step{right, 1, false}));
    EXPECT_EQ(r.update(right, 0.39), std::nullopt);
    EXPECT_EQ(r.update(right, 0.02), (Step{right, 1, true}));
    EXPECT_EQ(r.update(right, 0.05), std::nullopt);
    EXPECT_EQ(r.update(right, 0.04), (Step{right, 1, true}));
    // Twenty intervals in one update: eight now, the rest after.
    EXPECT_EQ(r.update(right, 20 * 0.09), (Step{right, 8, true}));
    // No time passes here, so these eight come from the backlog that the cap of eight held back.
    EXPECT_EQ(r.update(right, 0), (Step{right, 8, true}));
    // A new direction starts over with a single first step, and the remaining backlog is not
    // carried into it.
    EXPECT_EQ(r.update(UINavDirection::left, 0.016), (Step{UINavDirection::left, 1, false}));
    EXPECT_EQ(r.update(std::nullopt, 0.016), std::nullopt);
    EXPECT_EQ(r.held, std::nullopt);

    UINavigationRepeater fast(0, 0);
    fast.update(right, 0);
    // Zero for delay and interval must not mean endless repeats. The 0.035 s give four, below the
    // cap of eight, so a smallest interval applies.
    EXPECT_EQ(fast.update(right, 0.035), (Step{right, 4, true}));
}

TEST(UINavigation, GamepadButtonsBecomeKeysInOrder) {
    Input input;
    UINavigationInput navigation;
    // Plays one frame in which gamepad 1 holds exactly these buttons. Input and navigation live
    // across the calls, so each call is judged against the buttons held before it.
    auto pad = [&](GamepadButtonSet buttons) {
        input.beginFrame();
        GamepadSnapshot snapshot;
        snapshot.id = 1;
        snapshot.buttons = buttons;
        input.updateGamepads(std::span<const GamepadSnapshot>(&snapshot, 1));
        input.endEvents();
        return navigation.events(input, 0.016f);
    };
    pad({});
    const std::vector<KeyEvent> keys =
        pad({GamepadButton::south, GamepadButton::east, GamepadButton::rightShoulder, GamepadButton::dpadRight});
    // The order is fixed by the navigation, not by the set: the direction comes first although
    // dpadRight is listed last, then enter, escape and the shoulder.
    EXPECT_EQ(keys, (std::vector<KeyEvent>{{Key::right, {}, false},
                                           {Key::enter, {}, false},
                                           {Key::escape, {}, false},
                                           {Key::pageDown, KeyModifiers::control, false}}));
    // Letting go of the four earlier buttons yields no keys; just the new press does.
    EXPECT_EQ(pad({GamepadButton::leftShoulder}), (std::vector<KeyEvent>{{Key::pageUp, KeyModifiers::control, false}}));
    EXPECT_EQ(pad({GamepadButton::dpadUp}), (std::vector<KeyEvent>{{Key::up, {}, false}}));

    // Through a context: the d-pad moves focus with directional navigation off.
    Grid g;
    g.context->gamepadNavigation = std::make_shared<UINavigationInput>();
    g.context->focus(g.cells[0], false);
    Input frameInput;
    auto frame = [&](GamepadButtonSet buttons) {
        frameInput.beginFrame();
        GamepadSnapshot snapshot;
        snapshot.id = 1;
        snapshot.buttons = buttons;
        frameInput.updateGamepads(std::span<const GamepadSnapshot>(&snapshot, 1));
        frameInput.endEvents();
        g.context->update(frameInput, 0.016f, {400, 300}, 1);
    };
    frame({});
    frame({GamepadButton::dpadDown});
    EXPECT_EQ(g.focused(), "cell3");
    frame({});
    frame({GamepadButton::east});
    // East arrives as Escape. No overlay is open and no back hook is set, so the context drops the
    // focus.
    EXPECT_EQ(g.focused(), "none");
}
