/*
 * Drives a MenuStack of MenuScreens through pushes and pops and checks what each leaves behind:
 * visual offsets, opacity, hidden flags, parents, keyboard focus and the list of change reports.
 * StackRig puts the stack in a UIContext with a manual clock, so a transition moves on only when a
 * test calls frame() and each value can be worked out by hand. An animated transition takes its
 * start time from the first paint after the push or pop, which is why tests call frame(0) before
 * they advance time. The last test checks the card a MenuScreen lays out and paints.
 */
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineUI/Controls/Button.h"
#include "EngineUI/Controls/Menu.h"

#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

// A lone string must not construct either widget, so a call that leaves out the root or the width
// and items fails to compile.
static_assert(!std::is_constructible_v<MenuStack, std::string>);
static_assert(!std::is_constructible_v<MenuScreen, std::string>);

// The same string is passed twice, so a test can recognise a button by name(), as in "B1".
std::shared_ptr<Button> item(const std::string& name) {
    return std::make_shared<Button>(name, Button::Role::normal, name);
}

// An empty list is replaced by two buttons, "A1" and "A2" for title "A". A screen with no items
// therefore has to be built directly with make_shared.
std::shared_ptr<MenuScreen> screen(const std::string& title, std::vector<std::shared_ptr<Widget>> items = {}) {
    if (items.empty()) items = {item(title + "1"), item(title + "2")};
    return std::make_shared<MenuScreen>(title, 300, "", items);
}

// A stack filling the board, with the screens it is given shown once so
// they are laid out with the theme's values.
struct StackRig {
    // Declared before the stack, so it is destroyed after it and the context outlives this
    // reference to the stack.
    ControlRig rig;
    std::shared_ptr<MenuStack> stack;
    std::vector<std::string> changes;

    // A null root gives an empty stack. The change callback captures this, so a StackRig must stay
    // where it was constructed and not be copied or moved.
    explicit StackRig(std::shared_ptr<Widget> root, UITheme theme = UITheme::dark()) : rig(std::move(theme)) {
        stack = std::make_shared<MenuStack>(root, "stack");
        stack->setOnChange([this](const std::shared_ptr<Widget>& top) { changes.push_back(top->name()); });
        // Under the root, whose layout fills it to the viewport.
        rig.context->root()->addChild(stack);
        rig.context->layoutIfNeeded();
    }
    /// Advances the clock, then paints the whole context as a frame does.
    void frame(float dt) {
        // A dt of 0 paints without moving the clock, which is how tests start a transition at
        // progress 0.
        if (dt > 0) rig.frame(dt);
        rig.list.beginFrame(800, 600, 1);
        rig.context->draw(rig.list);
    }
    // A running total, so tests compare two readings instead of expecting a fixed number.
    int64_t layoutPasses() const { return rig.context->stats().layoutPasses; }
};

} // namespace

TEST(MenuStack, SlidesAndFadesScreensWhilePainting) {
    auto a = screen("A"), b = screen("B");
    StackRig s(a);
    EXPECT_EQ(s.stack->screens().size(), 1u);
    EXPECT_FALSE(s.stack->isAnimating());
    EXPECT_TRUE(s.changes.empty()) << "the root is pushed before a callback is set";
    // Shown once, so the transition below starts from laid-out screens.
    s.stack->push(b, nullptr, false);
    s.stack->pop(false);
    s.frame(0);

    // Read from the theme, so the half and quarter steps below hold for whatever duration it sets.
    const double duration = s.rig.theme().menuTransitionDuration;
    s.stack->push(b, nullptr, true);
    EXPECT_TRUE(s.stack->isAnimating());
    // 48 is the stack's default slide distance. The incoming screen starts there, fully
    // transparent, before anything is painted.
    EXPECT_EQ(b->visualOffset()[0], 48) << "starts a whole slide to the right";
    EXPECT_EQ(b->opacity(), 0);
    // The clock starts at the first painted frame, not at the push.
    s.rig.frame(1);
    s.frame(0);
    const int64_t passes = s.layoutPasses();
    // With 0.875 of the way covered, B has 48 × 0.125 = 6 left to travel and A has moved 48 ×
    // 0.875 = 42 to the left. The opacities are 0.875 and 0.125, so they add up to 1.
    s.frame(float(duration / 2));
    // e = 1 − 0.5³ = 0.875.
    EXPECT_EQ(b->visualOffset()[0], 6);
    EXPECT_NEAR(b->opacity(), 0.875f, 1e-5f);
    EXPECT_EQ(a->visualOffset()[0], -42);
    EXPECT_NEAR(a->opacity(), 0.125f, 1e-5f);
    EXPECT_FALSE(a->isHidden()) << "both show during the transition";
    // Three quarters of the duration have now passed and the count still matches the reading taken
    // after the first paint: offset and opacity act at paint time and leave the frames alone.
    s.frame(float(duration / 4));
    EXPECT_EQ(s.layoutPasses(), passes) << "a transition lays nothing out";
    // Goes well past the end, to 1.75 durations, so this also checks that progress stops at 1 and
    // does not overshoot.
    s.frame(float(duration));
    EXPECT_FALSE(s.stack->isAnimating());
    EXPECT_TRUE(a->isHidden());
    EXPECT_EQ(b->visualOffset()[0], 0);
    EXPECT_EQ(b->opacity(), 1);
    EXPECT_EQ(a->opacity(), 1) << "reset when covered";

    // A pop runs the other way and removes the screen at its end.
    s.stack->pop(true);
    s.frame(0);
    // Half-way again means 0.875. A comes back from −48 and has 48 × 0.125 = 6 left, while B has
    // gone 48 × 0.875 = 42 to the right.
    s.frame(float(duration / 2));
    EXPECT_EQ(a->visualOffset()[0], -6);
    EXPECT_EQ(b->visualOffset()[0], 42);
    EXPECT_EQ(b->parent(), s.stack) << "still a child while it leaves";
    s.frame(float(duration));
    EXPECT_EQ(b->parent(), nullptr);
    // The first "B", "A" pair comes from the unanimated push and pop at the top, so changes are
    // reported whether or not they animate.
    EXPECT_EQ(s.changes, (std::vector<std::string>{"B", "A", "B", "A"}));
}

TEST(MenuStack, FadesOrSwitchesAtOnceByTransitionAndDuration) {
    {
        // A fade uses the same easing without the offset. 0.09 is half of the dark theme's
        // duration of 0.18, hence 0.875 again.
        StackRig s(screen("A"));
        s.stack->setTransition(MenuStack::Transition::fade);
        auto b = screen("B");
        s.stack->push(b, nullptr, true);
        s.frame(0);
        s.frame(0.09f);
        EXPECT_EQ(b->visualOffset()[0], 0);
        EXPECT_NEAR(b->opacity(), 0.875f, 1e-3f);
    }
    struct Case {
        const char* name;
        MenuStack::Transition transition;
        double duration;
        bool animated;
    };
    // Each row has one reason to switch at once, with the other settings left able to animate. A
    // non-positive duration has to be caught before elapsed time is divided by it.
    const Case cases[] = {
        {"not animated", MenuStack::Transition::slide, 0.18, false},
        {"no transition", MenuStack::Transition::none, 0.18, true},
        {"duration 0", MenuStack::Transition::slide, 0, true},
        {"negative duration", MenuStack::Transition::fade, -1, true},
    };
    for (const Case& c : cases) {
        UITheme theme = UITheme::dark();
        theme.menuTransitionDuration = c.duration;
        auto a = screen("A");
        StackRig s(a, theme);
        s.stack->setTransition(c.transition);
        auto b = screen("B");
        s.stack->push(b, nullptr, c.animated);
        EXPECT_FALSE(s.stack->isAnimating()) << c.name;
        EXPECT_TRUE(a->isHidden()) << c.name;
        EXPECT_EQ(b->opacity(), 1) << c.name;
        // pop() returns the screen it removed. With no transition to keep it visible, that screen
        // loses its parent before the call returns.
        EXPECT_EQ(s.stack->pop(c.animated), b) << c.name;
        EXPECT_EQ(b->parent(), nullptr) << c.name;
        s.frame(0);
    }
    // Onto an empty stack nothing slides.
    StackRig s(nullptr);
    s.stack->push(screen("A"), nullptr, true);
    EXPECT_FALSE(s.stack->isAnimating());
    EXPECT_EQ(s.changes, (std::vector<std::string>{"A"}));
}

TEST(MenuStack, APushOrPopEndsTheRunningTransitionFirst) {
    auto a = screen("A"), b = screen("B"), c = screen("C");
    StackRig s(a);
    s.stack->push(b, nullptr, true);
    s.frame(0);
    // Only one transition runs at a time. The first push is brought to its end state, A hidden and
    // opaque again, before C starts to come in.
    s.stack->push(c, nullptr, true);
    EXPECT_TRUE(a->isHidden()) << "the first push finished";
    EXPECT_EQ(a->opacity(), 1);
    // B is now the outgoing screen at progress 0, so its offset is −48 × 0. Negative zero compares
    // equal to 0; a B left in its first transition would still be at 48.
    EXPECT_EQ(b->visualOffset()[0], -0.0f);
    s.stack->pop(true);
    EXPECT_FALSE(c->isHidden());
    // Even an unanimated push has to finish the running pop. Otherwise C would stay a child of the
    // stack with nothing left to remove it.
    s.stack->push(screen("D"), nullptr, false);
    EXPECT_EQ(c->parent(), nullptr) << "the pop finished and removed its screen";
    EXPECT_TRUE(b->isHidden());
}

TEST(MenuStack, PopsToTheRootWithOneCallback) {
    auto root = screen("Root"), second = screen("Second"), third = screen("Third"), fourth = screen("Fourth");
    StackRig s(root);
    s.stack->push(second, nullptr, false);
    s.stack->push(third, nullptr, false);
    s.stack->push(fourth, nullptr, false);
    s.changes.clear();
    // Third and Fourth are dropped at once. Second, the screen directly above the root, stays a
    // child so that it can slide out, although screens() no longer lists it.
    s.stack->popToRoot(true);
    EXPECT_EQ(s.changes, (std::vector<std::string>{"Root"}));
    EXPECT_EQ(s.stack->screens(), (std::vector<std::shared_ptr<Widget>>{root}));
    EXPECT_EQ(third->parent(), nullptr);
    EXPECT_EQ(fourth->parent(), nullptr);
    EXPECT_TRUE(s.stack->isAnimating()) << "the second slides out";
    EXPECT_EQ(second->parent(), s.stack);

    // With one screen or none there is nothing to pop: the calls return null where they return
    // anything, and no change is reported.
    s.changes.clear();
    s.stack->popToRoot(true);
    EXPECT_EQ(s.stack->pop(true), nullptr) << "one screen";
    StackRig empty(nullptr);
    empty.stack->popToRoot(true);
    EXPECT_EQ(empty.stack->pop(true), nullptr) << "no screen";
    EXPECT_EQ(empty.stack->top(), nullptr);
    EXPECT_TRUE(s.changes.empty());
    EXPECT_TRUE(empty.changes.empty());
}

TEST(MenuStack, GivesTheFocusBackToTheScreenThatReturns) {
    auto x = item("X"), y = item("Y");
    // Y comes first, so focus on Y means the fallback was used and focus on X means the saved
    // widget was restored.
    auto a = screen("A", {y, x});
    auto b = screen("B");
    StackRig s(a);
    UIContext& ui = *s.rig.context;
    EXPECT_EQ(ui.focusedWidget(), nullptr) << "the root came before the context";
    EXPECT_TRUE(a->isNavigationScope());
    s.stack->push(b, nullptr, false);
    // A was never focused before it was covered, so there is nothing saved and the pop falls back
    // to its first item.
    s.stack->pop(false);
    EXPECT_EQ(ui.focusedWidget(), y) << "the first focusable widget";

    ui.focus(x, false);
    s.stack->push(b, nullptr, true);
    // Focus moves during the push itself, without waiting for the slide to end.
    EXPECT_EQ(ui.focusedWidget()->name(), "B1");
    s.stack->pop(true);
    EXPECT_EQ(ui.focusedWidget(), x);

    // Disabled meanwhile, X gives way to the first focusable widget.
    s.stack->push(b, nullptr, false);
    x->setEnabled(false);
    s.stack->pop(false);
    EXPECT_EQ(ui.focusedWidget(), y);

    // A saved widget that died is skipped.
    x->setEnabled(true);
    ui.focus(x, false);
    s.stack->push(b, nullptr, false);
    // Takes X out of the screen and then drops the test's own handle. The stack must not keep X
    // alive or hand focus to a widget that has left the tree.
    a->items()->removeAllChildren();
    a->addItem(y);
    x.reset();
    s.stack->pop(false);
    EXPECT_EQ(ui.focusedWidget(), y);

    // A focus widget given to the push is focused at once, if it can be.
    auto c1 = item("C1"), c2 = item("C2");
    // C2 is the second item, so the default choice of the first would show up here as C1.
    s.stack->push(screen("C", {c1, c2}), c2, false);
    EXPECT_EQ(ui.focusedWidget(), c2);
    // The requested widget is not inside screen D, so the push ignores it and takes D's first
    // item.
    s.stack->push(screen("D"), item("elsewhere"), false);
    EXPECT_EQ(ui.focusedWidget()->name(), "D1");
}

TEST(MenuStack, EscapeGoesBackOrAsksAtTheRoot) {
    auto a = screen("A");
    StackRig s(a);
    s.stack->push(screen("B"), nullptr, false);
    s.stack->push(screen("C"), nullptr, false);
    UIContext& ui = *s.rig.context;
    int back = 0;

    // Goes through the context to the focused item, which leaves Escape unhandled so that it
    // reaches the stack. The later calls address the stack directly.
    ui.keyPressed(keyEvent(Key::escape));
    EXPECT_EQ(s.stack->screens().size(), 2u) << "reached from the focused item";
    EXPECT_TRUE(s.stack->isAnimating());
    // A repeated key is refused, so holding Escape closes one screen and does not run through the
    // whole menu.
    EXPECT_FALSE(s.stack->handleEvent(UIKeyPress{keyEvent(Key::escape, {}, true)})) << "held";
    EXPECT_EQ(s.stack->screens().size(), 2u);
    EXPECT_TRUE(s.stack->handleEvent(UIKeyPress{keyEvent(Key::escape, KeyModifiers::shift)}));
    EXPECT_EQ(s.stack->screens().size(), 1u);
    // At the root the key is left unconsumed for others until a callback is set. With one, it is
    // consumed and the root stays.
    EXPECT_FALSE(s.stack->handleEvent(UIKeyPress{keyEvent(Key::escape)})) << "the root, no callback";
    s.stack->setOnBackAtRoot([&] { ++back; });
    EXPECT_TRUE(s.stack->handleEvent(UIKeyPress{keyEvent(Key::escape)}));
    EXPECT_EQ(back, 1);
    EXPECT_FALSE(s.stack->handleEvent(UIKeyPress{keyEvent(Key::enter)}));
    EXPECT_FALSE(s.stack->handleEvent(UIPointerDown{pointerAt(400, 300)}));
}

TEST(MenuStack, OnlyTheTopScreenTakesThePointer) {
    // Same layout on both screens: a click at one place can hit either.
    auto a1 = item("A1"), b1 = item("B1");
    auto a = screen("A", {a1}), b = screen("B", {b1});
    StackRig s(a);
    s.stack->push(b, nullptr, false);
    s.rig.context->layoutIfNeeded();
    const auto centre = b1->frame().center();
    // The hit is the item itself, not the screen or the stack around it.
    EXPECT_EQ(s.stack->hitTest(centre), b1);
    EXPECT_EQ(s.stack->hitTest({400, 5}), nullptr) << "the empty part of a screen";
    EXPECT_EQ(s.stack->hitTest({900, 300}), nullptr) << "outside the stack";

    // B remains a child while it slides out and its item has the same frame as A1, so hit testing
    // has to choose by the stack's top, not by child order.
    s.stack->pop(true);
    s.rig.context->layoutIfNeeded();
    EXPECT_EQ(s.stack->hitTest(a1->frame().center()), a1) << "never the screen sliding out";
    s.stack->setHidden(true);
    EXPECT_EQ(s.stack->hitTest(centre), nullptr);
    StackRig empty(nullptr);
    EXPECT_EQ(empty.stack->hitTest({10, 10}), nullptr);
}

TEST(MenuScreen, CentresACappedCardWithTheThemeSpacing) {
    auto one = item("One"), two = item("Two");
    auto menu = std::make_shared<MenuScreen>("Options", 400, "", std::vector<std::shared_ptr<Widget>>{one, two});
    EXPECT_EQ(menu->name(), "Options");
    EXPECT_EQ(menu->titleLabel()->name(), "menuTitle");
    EXPECT_EQ(menu->titleLabel()->role(), LabelRole::heading);
    EXPECT_EQ(menu->titleLabel()->alignment(), TextAlignment::center);
    EXPECT_EQ(menu->items()->name(), "menuItems");
    EXPECT_EQ(menu->descendant("menuCard")->children().size(), 2u);
    EXPECT_EQ(menu->items()->spacing(), 8) << "until the first layout";
    EXPECT_FALSE(menu->isHitTestable());

    ControlRig rig;
    // The screen is narrower than the preferred 400, so the card shrinks to 300. This first layout
    // also replaces the default spacing of 8 with the theme's 6.
    rig.place(menu, {0, 0, 300, 500});
    EXPECT_EQ(menu->items()->spacing(), 6);
    const UIRect card = menu->cardFrame();
    EXPECT_EQ(card.width, 300) << "capped at the screen";
    EXPECT_EQ(card.x, 0);
    // Title, 12, two rows 6 apart, inset 12.
    const float title = menu->titleLabel()->frame().height;
    // Adds up to the title height plus 94, counting the inset of 12 at both top and bottom.
    EXPECT_NEAR(card.height, 12 + title + 12 + 26 + 6 + 26 + 12, 1) << "edges snapped to pixels";
    EXPECT_EQ(card.y, std::round((500 - card.height) / 2));
    EXPECT_EQ(one->frame().x, 12);
    // 300 less an inset of 12 on each side.
    EXPECT_EQ(one->frame().width, 276) << "stretched";
    EXPECT_EQ(two->frame().y - one->frame().maxY(), 6);
    // Measuring reports the preferred width; the cap is applied in layout.
    EXPECT_EQ(menu->measure(std::nullopt)[0], 400);

    // With room to spare the card keeps its 400 and is centred: (800 − 400) / 2 = 200.
    menu->layout({0, 0, 800, 500});
    EXPECT_EQ(menu->cardFrame().width, 400);
    EXPECT_EQ(menu->cardFrame().x, 200);

    // Shadow, panel and border before the children.
    const UITheme& t = rig.theme();
    auto drawn = rig.paint(*menu);
    ASSERT_GE(drawn.size(), 3u);
    const UIRect c = menu->cardFrame();
    // The shadow reaches 6 past the card on every side, so its width and height grow by 12.
    EXPECT_EQ(drawn[0].rect, (UIRect{c.x - 6, c.y - 6, c.width + 12, c.height + 12}));
    EXPECT_EQ(drawn[0].radii, UICornerRadii(14));
    EXPECT_FLOAT_EQ(colorOf(drawn[0]).a, 0.175f);
    EXPECT_EQ(drawn[1].rect, c);
    EXPECT_EQ(colorOf(drawn[1]), t.panelBackground);
    EXPECT_EQ(drawn[2].kind, Kind::stroke);
    EXPECT_EQ(colorOf(drawn[2]), t.panelBorder);

    // A fully transparent shadow is left out of the draw list, so the panel becomes the first
    // command.
    UITheme clear = UITheme::dark();
    clear.shadow = UIColor::clear;
    menu->setThemeOverride(clear);
    EXPECT_EQ(colorOf(rig.paint(*menu)[0]), t.panelBackground) << "no shadow without alpha";

    auto named = std::make_shared<MenuScreen>("Title", 200, "pause", std::vector<std::shared_ptr<Widget>>{});
    EXPECT_EQ(named->name(), "pause");
    // A non-finite value is ignored and the previous one kept, since NaN would spread into every
    // frame computed from it.
    named->setWidth(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(named->width(), 200) << "a width that is not finite";
    MenuStack stack(nullptr, "stack");
    stack.setSlideDistance(std::numeric_limits<float>::infinity());
    EXPECT_EQ(stack.slideDistance(), 48) << "a distance that is not finite";
}
