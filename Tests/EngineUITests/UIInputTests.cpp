/*
 * Drives a UIContext with scripted frames of Input and checks which widget gets which event.
 * InputScene owns both sides: a test changes the Input between beginFrame and endEvents, then
 * update routes the result through overlays, capture, hover and focus. Probe buttons write what
 * they receive into one shared list, so its order is the order of delivery across widgets. Tests
 * often clear that list after placing the pointer, because the placement itself records a move.
 * State such as the held buttons, the capture and the click count carries over from frame to
 * frame, so the order of the calls matters.
 */
#include "ProbeWidget.h"

#include "EngineCore/Input/Input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

// Turns an event into the short text the tests compare. Presses keep their click count, keys their
// name and text its content; positions and modifiers are dropped, so a test that cares about those
// has to look at the event itself.
std::string describe(const UIEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, UIPointerDown>) return "down " + std::to_string(e.pointer.clickCount);
            if constexpr (std::is_same_v<E, UIPointerUp>) return "up";
            if constexpr (std::is_same_v<E, UIPointerMove>) return "move";
            if constexpr (std::is_same_v<E, UIPointerDrag>) return "drag";
            if constexpr (std::is_same_v<E, UIScroll>) return "scroll";
            if constexpr (std::is_same_v<E, UIKeyPress>) return "key " + std::string(name(e.key.key));
            if constexpr (std::is_same_v<E, UIText>) return "text " + e.text;
            return "?";
        },
        event);
}

/// A context on a 400 x 300 viewport with buttons that record what they get
/// and capture the pointer on a press.
struct InputScene {
    std::shared_ptr<UIContext> context = makeContext();
    Input input;
    std::vector<std::string> events;

    std::shared_ptr<Probe> button(const char* name, UIRect frame, bool focusable = true) {
        auto b = probe(name, {frame.width, frame.height});
        b->focusable = focusable;
        b->setStyle(LayoutStyle{.position = AbsolutePosition{{frame.x, frame.y, std::nullopt, std::nullopt}}});
        // The handler holds a plain pointer to the scene, so the scene must stay in place and
        // outlive the dispatch of events to its buttons.
        b->onEvent = [this](Probe& self, const UIEvent& e) {
            events.push_back(self.name() + " " + describe(e));
            // A move is recorded but reported as unhandled, so it goes on to the parent. The other
            // events count as handled, which is what lets a press capture the pointer.
            return !std::holds_alternative<UIPointerMove>(e);
        };
        return b;
    }

    /// One frame: the changes, then the update.
    void frame(const std::function<void(Input&)>& change = nullptr, float dt = 1.0f / 60) {
        input.beginFrame();
        if (change) change(input);
        input.endEvents();
        context->update(input, dt, {400, 300}, 1);
    }
    void moveTo(float x, float y) {
        frame([&](Input& i) { i.mousePosition = {x, y}; });
    }
    // Press and release fall into the same frame, so a capture taken by the press is over when the
    // update returns. The dt is the length of this one frame, which lets a test put a chosen pause
    // before the click.
    void click(MouseButton b = MouseButton::left, float dt = 1.0f / 60) {
        frame(
            [&](Input& i) {
                i.setButton(b, true);
                i.setButton(b, false);
            },
            dt);
    }
    // Records a key press that is not a repeat, in a frame of its own.
    void key(Key k, KeyModifiers modifiers = {}) {
        frame([&](Input& i) { i.recordKeyPress(k, modifiers, false); });
    }
};

} // namespace

TEST(UIInput, PressesAndReleasesOfOneFrameArriveInTheirOrder) {
    InputScene s;
    auto a = s.button("a", {10, 10, 50, 20});
    s.context->root()->addChild(a);
    s.moveTo(20, 20);
    s.events.clear();
    s.click();
    EXPECT_EQ(s.events, (std::vector<std::string>{"a down 1", "a up"}));
    // The release came in the same update as the press, so no capture is left over.
    EXPECT_EQ(s.context->capturedWidget(), nullptr);
    s.events.clear();
    s.frame([](Input& i) { i.setButton(MouseButton::left, true); });
    // Released and pressed again within one frame, still down.
    s.frame([](Input& i) {
        i.setButton(MouseButton::left, false);
        i.setButton(MouseButton::left, true);
    });
    // The second frame holds two changes of one button. Comparing just the state before and after
    // would see "still down" and lose both; the expected up and down show that the transitions are
    // replayed. The count runs on from the earlier click: 1, then 2, then 3.
    EXPECT_EQ(s.events, (std::vector<std::string>{"a down 2", "a up", "a down 3"}));
    EXPECT_EQ(s.context->capturedWidget(), a);
    EXPECT_TRUE(a->isPressed());
    EXPECT_TRUE(s.context->wantsPointer());
}

// The move between the clicks is a frame too, so the pause is 1/60 s plus dt: about 0.32 s still
// makes a double click, about 0.52 s does not. The clock has to advance before the presses of a
// frame are handled, or the second frame's dt would not count. Three points of movement are
// tolerated, five are not.
TEST(UIInput, ClickCountsUseTheContextsClockAndDistance) {
    struct Case {
        const char* name;
        float dt;
        float dx;
        MouseButton second;
        int64_t expected;
    } cases[] = {{"double", 0.3f, 3, MouseButton::left, 2},
                 {"too late", 0.5f, 0, MouseButton::left, 1},
                 {"too far", 0.1f, 5, MouseButton::left, 1},
                 {"another button", 0.1f, 0, MouseButton::right, 1}};
    for (const Case& c : cases) {
        InputScene s;
        s.context->root()->addChild(s.button("a", {0, 0, 100, 100}));
        s.moveTo(20, 20);
        s.click();
        s.moveTo(20 + c.dx, 20);
        s.click(c.second, c.dt);
        EXPECT_EQ(s.events.back(), "a up") << c.name;
        // The last two entries are the down and up of the second click, so the down is second from
        // the end.
        EXPECT_EQ(s.events[s.events.size() - 2], "a down " + std::to_string(c.expected)) << c.name;
    }
    InputScene s;
    s.context->root()->addChild(s.button("a", {0, 0, 100, 100}));
    s.moveTo(20, 20);
    s.events.clear();
    for (int i = 0; i < 3; ++i) s.click();
    // Three clicks fill the indices 0 to 5 with alternating downs and ups, so the third down is at
    // 4. The click after the reset adds its down at 6 and starts again from 1.
    EXPECT_EQ(s.events[4], "a down 3");
    s.context->resetClickCount();
    s.click();
    EXPECT_EQ(s.events[6], "a down 1");
}

TEST(UIInput, ACaptureKeepsDragsHoverAndOtherButtonsToItself) {
    InputScene s;
    auto a = s.button("a", {0, 0, 50, 50}), b = s.button("b", {100, 0, 50, 50});
    s.context->root()->addChildren({a, b});
    s.moveTo(10, 10);
    s.frame([](Input& i) { i.setButton(MouseButton::left, true); });
    s.moveTo(120, 10);
    // The captured widget stays the hovered one for the context, while isHovered also asks whether
    // the pointer is really over it. At x 120 the pointer is past the 50 points of a, so the two
    // answers differ, and b learns nothing.
    EXPECT_EQ(s.context->hoveredWidget(), a);
    EXPECT_FALSE(a->isHovered());
    EXPECT_FALSE(b->isHovered());
    // A second button is only recorded; its release does nothing.
    s.click(MouseButton::right);
    s.moveTo(10, 10);
    EXPECT_TRUE(a->isHovered());
    // Releasing the button that took the capture ends it. The list shows both drags going to a,
    // including the one made far outside it, and no trace of the right click.
    s.frame([](Input& i) { i.setButton(MouseButton::left, false); });
    EXPECT_EQ(s.events, (std::vector<std::string>{"a move", "a down 1", "a drag", "a drag", "a up"}));
    s.moveTo(120, 12);
    EXPECT_EQ(s.context->hoveredWidget(), b);
    // A drag past a release: moves now bubble as moves (the probes pass on them).
    EXPECT_EQ(s.events.back(), "b move");
}

// A press that hits no widget belongs to the game until its button is released. Meanwhile the
// pointer may pass over widgets without hovering them or sending them anything.
TEST(UIInput, APressOnEmptySpaceHandsThePointerToTheGame) {
    for (MouseButton button : {MouseButton::left, MouseButton::right}) {
        InputScene s;
        auto a = s.button("a", {0, 0, 50, 50});
        s.context->root()->addChild(a);
        s.context->focus(a, true);
        s.moveTo(200, 200);
        s.frame([&](Input& i) { i.setButton(button, true); });
        EXPECT_FALSE(s.context->wantsPointer());
        // Both sides are booleans: the left button must clear the focus and the right button must
        // leave it on a.
        EXPECT_EQ(s.context->focusedWidget() == nullptr, button == MouseButton::left);
        EXPECT_EQ(s.context->desiredCursor(), UICursor::arrow);
        s.moveTo(10, 10);
        EXPECT_EQ(s.context->hoveredWidget(), nullptr);
        EXPECT_FALSE(s.context->wantsPointer());
        s.frame([&](Input& i) { i.setButton(button, false); });
        s.moveTo(11, 10);
        EXPECT_EQ(s.context->hoveredWidget(), a);
        // The single move comes after the release, so neither the press, the movement while it was
        // held nor the release reached a. The size is tested first, which keeps the index valid.
        EXPECT_TRUE(s.events.size() == 1 && s.events[0] == "a move");
    }
}

// The two overlays lie side by side above a widget that fills the viewport. A press outside the
// topmost overlay closes that one and is consumed, even if it lands inside the overlay beneath.
TEST(UIInput, PressesOutsideOverlaysCloseThemAndAreUsedUp) {
    InputScene s;
    auto under = s.button("under", {0, 0, 400, 300});
    s.context->root()->addChild(under);
    auto lower = s.button("lower", {0, 0, 100, 100}), upper = s.button("upper", {200, 0, 100, 100});
    s.context->presentOverlay(lower);
    s.context->presentOverlay(upper);
    s.moveTo(50, 50);
    s.events.clear();
    s.click();
    // Inside the lower one: only the upper one closes, and nothing else.
    EXPECT_EQ(names(s.context->overlays()), (std::vector<std::string>{"lower"}));
    EXPECT_TRUE(s.events.empty());
    s.click();
    // The count is 1 although the previous click was one frame earlier at the same point: a press
    // that was used up to close an overlay does not start a double click.
    EXPECT_EQ(s.events, (std::vector<std::string>{"lower down 1", "lower up"}));
    s.moveTo(250, 250);
    s.events.clear();
    s.click();
    EXPECT_TRUE(s.context->overlays().empty());
    EXPECT_TRUE(s.events.empty());
    // The closing press does not move focus to the widget under the pointer either.
    EXPECT_NE(s.context->focusedWidget(), under);
}

// An unhandled key falls through in steps. Tab moves focus, arrows do so when enabled, and Escape
// closes the topmost overlay, then asks onUnhandledBack, then drops the focus if that hook returns
// false.
TEST(UIInput, KeysGoToFocusThenMoveFocusOrCloseOverlays) {
    InputScene s;
    auto a = s.button("a", {0, 0, 50, 50}), b = s.button("b", {100, 0, 50, 50}), c = s.button("c", {200, 0, 50, 50});
    // Without a handler the buttons leave every key unhandled, so it reaches the context's own
    // rules.
    for (auto& w : {a, b, c}) w->onEvent = nullptr;
    s.context->root()->addChildren({a, b, c});
    int backs = 0;
    bool backHandled = true;
    s.context->onUnhandledBack = [&] {
        ++backs;
        return backHandled;
    };
    s.key(Key::escape);
    // With nothing focused and no overlay open, Escape does not even call the hook.
    EXPECT_EQ(backs, 0);
    EXPECT_FALSE(s.context->wantsKeyboard());

    s.context->focus(a, false);
    s.key(Key::tab);
    EXPECT_EQ(s.context->focusedWidget(), b);
    EXPECT_TRUE(s.context->focusVisible());
    // Control does not stop Tab from moving forward; shift turns it around.
    s.key(Key::tab, KeyModifiers::control);
    EXPECT_EQ(s.context->focusedWidget(), c);
    s.key(Key::tab, KeyModifiers::shift);
    EXPECT_EQ(s.context->focusedWidget(), b);
    EXPECT_TRUE(s.context->wantsKeyboard());

    // Arrows move only with directional navigation on and no modifiers.
    s.key(Key::right);
    EXPECT_EQ(s.context->focusedWidget(), b);
    s.context->directionalNavigation = true;
    s.key(Key::right, KeyModifiers::alt);
    EXPECT_EQ(s.context->focusedWidget(), b);
    s.key(Key::right);
    EXPECT_EQ(s.context->focusedWidget(), c);

    auto popup = s.button("popup", {0, 100, 50, 50});
    auto second = s.button("second", {0, 200, 50, 50});
    s.context->presentOverlay(popup);
    s.context->presentOverlay(second);
    // Two Escapes close "second" and then "popup" without touching the hook. The third finds no
    // overlay and calls it for the first time; it returns true, so c keeps its focus.
    s.key(Key::escape);
    EXPECT_EQ(names(s.context->overlays()), (std::vector<std::string>{"popup"}));
    s.key(Key::escape);
    s.key(Key::escape);
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(s.context->focusedWidget(), c);
    backHandled = false;
    s.key(Key::escape);
    EXPECT_EQ(backs, 2);
    EXPECT_EQ(s.context->focusedWidget(), nullptr);

    // A handled key goes no further.
    s.context->focus(a, false);
    a->onEvent = [](Probe&, const UIEvent& e) { return std::holds_alternative<UIKeyPress>(e); };
    s.key(Key::tab);
    EXPECT_EQ(s.context->focusedWidget(), a);
}

namespace {

// A probe that asks for text input. The caret is a public field so that a test can move it between
// frames and watch the new rectangle reach the Input.
class Field final : public Probe {
public:
    using Probe::Probe;
    UIRect caret{5, 6, 2, 14};
    bool wantsTextInput() const override { return true; }
    UIRect textInputCaretRect() const override { return caret; }
};

} // namespace

TEST(UIInput, AFocusedFieldOwnsTextInputWithItsCaretTimesTheUIScale) {
    InputScene s;
    auto field = std::make_shared<Field>("field", Widget::Size{100, 20});
    field->focusable = true;
    std::vector<std::string> got;
    field->onEvent = [&](Probe&, const UIEvent& e) {
        if (!std::holds_alternative<UIPointerMove>(e)) got.push_back(describe(e));
        return true;
    };
    s.context->root()->addChild(field);
    s.context->setUiScale(2);
    s.context->focus(field, false);
    // Focus alone does not start text input; the next update sees the focused field and starts it.
    s.frame();
    EXPECT_TRUE(s.input.isTextInputActive());
    // The caret {5, 6, 2, 14} is in UI points and the scale is 2, so the Input gets {10, 12, 4,
    // 28}.
    EXPECT_EQ(s.input.textInputRect(), (TextInputRect{10, 12, 4, 28}));
    EXPECT_TRUE(s.context->wantsKeyboard());

    s.frame([](Input& i) {
        i.commitText("hé");
        i.textKeyEvent(Key::backspace, {}, false);
        i.setComposition("ka", {0, 2});
    });
    // Committed text and text keys arrive as events in the order they were made. The composition
    // is not an event: it stays readable on the context until it changes or text input ends.
    EXPECT_EQ(got, (std::vector<std::string>{"text hé", "key backspace"}));
    EXPECT_EQ(s.context->composition(), (Composition{"ka", {0, 2}}));

    // A moved caret is sent again.
    field->caret.x = 7;
    s.frame();
    EXPECT_EQ(s.input.textInputRect(), (TextInputRect{14, 12, 4, 28}));

    s.context->focus(nullptr, false);
    // This update notices that no field has focus, stops text input and drops the unfinished
    // composition.
    s.frame();
    EXPECT_FALSE(s.input.isTextInputActive());
    EXPECT_EQ(s.context->composition(), std::nullopt);
}

TEST(UIInput, TextInputOwnedElsewhereKeepsKeysAndTextAway) {
    InputScene s;
    auto a = s.button("a", {0, 0, 50, 50});
    s.context->root()->addChild(a);
    s.context->focus(a, false);
    s.frame();
    s.events.clear();
    // Text input is started on the Input directly, not by the context. The context must then keep
    // text and keys from its focused widget and must not end a session that it did not start.
    s.input.startTextInput({1, 1, 1, 1});
    s.frame([](Input& i) {
        i.commitText("x");
        i.textKeyEvent(Key::enter, {}, false);
    });
    EXPECT_TRUE(s.events.empty());
    EXPECT_TRUE(s.input.isTextInputActive());
}

TEST(UIInput, APointerMappingWithNoAnswerEndsTheHover) {
    InputScene s;
    auto a = s.button("a", {0, 0, 50, 50});
    s.context->root()->addChild(a);
    bool over = true;
    // The mapping reads "over" by reference, so the test can switch its answer between frames.
    // Halving puts the mouse at 60, outside the 50 point button, at 30, inside it.
    s.context->pointerMapping = [&](std::array<float, 2> p) -> std::optional<std::array<float, 2>> {
        if (!over) return std::nullopt;
        return std::array<float, 2>{p[0] / 2, p[1] / 2};
    };
    s.moveTo(60, 60);
    EXPECT_EQ(s.context->hoveredWidget(), a);
    EXPECT_EQ(s.context->pointerPosition(), (std::array<float, 2>{30, 30}));
    over = false;
    // The mouse has not moved, yet the missing answer takes effect: the pointer is parked far
    // outside any layout here and the hover ends.
    s.frame();
    EXPECT_EQ(s.context->hoveredWidget(), nullptr);
    EXPECT_EQ(s.context->pointerPosition(), (std::array<float, 2>{-1000000, -1000000}));
}

TEST(UIInput, TheCursorPrefersTheCaptureOverTheHover) {
    InputScene s;
    auto a = s.button("a", {0, 0, 50, 50}), b = s.button("b", {100, 0, 50, 50});
    auto inner = probe("inner", {10, 10});
    a->wantedCursor = UICursor::resizeLeftRight;
    b->addChild(inner);
    b->wantedCursor = UICursor::pointingHand;
    s.context->root()->addChildren({a, b});
    s.moveTo(105, 5);
    EXPECT_EQ(s.context->hoveredWidget(), inner);
    // The test gives no cursor to inner, so the wish of its parent b is used.
    EXPECT_EQ(s.context->desiredCursor(), UICursor::pointingHand);
    s.moveTo(10, 10);
    s.frame([](Input& i) { i.setButton(MouseButton::left, true); });
    s.moveTo(105, 5);
    // The pointer is over inner again, but a holds the capture and its cursor wins until the
    // release.
    EXPECT_EQ(s.context->desiredCursor(), UICursor::resizeLeftRight);
}

TEST(UIInput, ScrollGoesUnderThePointerAndBubbles) {
    InputScene s;
    auto a = s.button("a", {0, 0, 50, 50});
    s.context->root()->addChild(a);
    s.moveTo(10, 10);
    s.frame([](Input& i) { i.addScroll({0, -3}); });
    EXPECT_EQ(s.events.back(), "a scroll");
    EXPECT_TRUE(s.context->wantsPointer());
}

TEST(UIInput, ResigningGivesUpEverythingButTheHover) {
    InputScene s;
    auto field = std::make_shared<Field>("field", Widget::Size{100, 20});
    field->focusable = true;
    field->onEvent = [](Probe&, const UIEvent&) { return true; };
    s.context->root()->addChild(field);
    s.moveTo(10, 10);
    s.frame([](Input& i) { i.setButton(MouseButton::left, true); });
    s.context->presentOverlay(probe("popup", {10, 10}));
    s.frame();
    // These must hold first, or the checks after resign could pass without it having done
    // anything. One press has given the field both capture and focus.
    ASSERT_EQ(s.context->capturedWidget(), field);
    ASSERT_EQ(s.context->focusedWidget(), field);
    ASSERT_TRUE(s.input.isTextInputActive());
    // The Input is passed along because the text input running on it has to be stopped too.
    s.context->resign(s.input);
    EXPECT_TRUE(s.context->overlays().empty());
    EXPECT_EQ(s.context->focusedWidget(), nullptr);
    EXPECT_EQ(s.context->capturedWidget(), nullptr);
    EXPECT_FALSE(s.input.isTextInputActive());
    // The pointer has not left the field, but a hover that remains after resigning makes no claim
    // on it.
    EXPECT_FALSE(s.context->wantsPointer());
    EXPECT_FALSE(s.context->wantsKeyboard());
}

// Only the tree holds the widget, so a handler that removes it releases it
// while it runs (the sanitized run catches a use after free).
TEST(UIInput, AWidgetRemovedByItsOwnPointerHandlersIsSafe) {
    for (const char* when : {"move", "down", "up", "drag"}) {
        InputScene s;
        std::string stage = when;
        {
            auto doomed = probe("doomed", {50, 50});
            // The handler copies the stage. After removeFromParent the widget, and this closure
            // with it, may be gone, so the text is made beforehand and the return value uses just
            // the event.
            doomed->onEvent = [stage](Probe& self, const UIEvent& e) {
                const std::string what = describe(e);
                // Searching backwards from position 0 can match just at the start, so this is a
                // prefix test: "down 1" matches "down".
                if (what.rfind(stage, 0) == 0) self.removeFromParent();
                return !std::holds_alternative<UIPointerMove>(e);
            };
            s.context->root()->addChild(doomed);
        }
        // The sequence of move, press, drag, release and move reaches each of the four stages. The
        // last move would hover the widget if a stale pointer to it were left.
        s.moveTo(10, 10);
        s.frame([](Input& i) { i.setButton(MouseButton::left, true); });
        s.moveTo(20, 10);
        s.frame([](Input& i) { i.setButton(MouseButton::left, false); });
        s.moveTo(30, 10);
        EXPECT_TRUE(s.context->root()->children().empty()) << when;
        EXPECT_EQ(s.context->hoveredWidget(), nullptr) << when;
    }
}
