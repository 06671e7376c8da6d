/*
 * Drives a UIContext through its synthesize calls and checks which events reach the widgets and
 * what pointer, focus and modifier state remains. Buttons made by Scene write each event they
 * recognise as a short string into one shared log, so a test can compare an entire sequence, order
 * included. Tests clear that log between steps, while the context keeps its state from one step to
 * the next.
 */
#include "ProbeWidget.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

struct Scene {
    std::shared_ptr<UIContext> context = makeContext();
    std::vector<std::string> events;

    std::shared_ptr<Probe> button(const char* name, UIRect frame) {
        auto b = probe(name, {frame.width, frame.height});
        b->focusable = true;
        b->setStyle(LayoutStyle{.position = AbsolutePosition{{frame.x, frame.y, std::nullopt, std::nullopt}}});
        // The callback keeps a pointer to this Scene, so the scene has to stay at the same address
        // for as long as its buttons can receive events.
        b->onEvent = [this](Probe& self, const UIEvent& e) {
            std::string what = std::visit(
                [](const auto& v) -> std::string {
                    using E = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<E, UIPointerDown>)
                        return "down " + std::to_string(v.pointer.clickCount) +
                               (v.pointer.modifiers.contains(KeyModifiers::shift) ? " shift" : "");
                    if constexpr (std::is_same_v<E, UIPointerUp>) return "up";
                    // The x position is cut to an int so that a drag reads as "drag 10" and can be
                    // compared as plain text.
                    if constexpr (std::is_same_v<E, UIPointerDrag>)
                        return "drag " + std::to_string(int(v.pointer.position[0]));
                    if constexpr (std::is_same_v<E, UIScroll>) return "scroll";
                    if constexpr (std::is_same_v<E, UIKeyPress>) return "key";
                    if constexpr (std::is_same_v<E, UIText>) return "text " + v.text;
                    return "";
                },
                e);
            // Event kinds without a branch above, such as pointer moves, give an empty string and
            // stay out of the log.
            if (!what.empty()) events.push_back(self.name() + " " + what);
            // Everything but a move is reported as handled.
            return !std::holds_alternative<UIPointerMove>(e);
        };
        return b;
    }
};

} // namespace

TEST(SynthesizedInput, ClicksCountUpAndRestoreTheModifiers) {
    Scene s;
    auto a = s.button("a", {0, 0, 50, 50});
    s.context->root()->addChild(a);
    // Alt is set beforehand so that the click's own shift has something to replace and then give
    // back.
    s.context->setModifiers(KeyModifiers::alt);
    // A count of 3 is sent as three down and up pairs whose click counts run 1, 2, 3, not as one
    // press with count 3.
    s.context->synthesizeClick({10, 10}, MouseButton::left, 3, KeyModifiers::shift);
    EXPECT_EQ(s.events, (std::vector<std::string>{"a down 1 shift", "a up", "a down 2 shift", "a up",
                                                  "a down 3 shift", "a up"}));
    EXPECT_EQ(s.context->modifiers(), KeyModifiers::alt);
    EXPECT_EQ(s.context->focusedWidget(), a);
    s.events.clear();
    // A count of 0 still makes one full click, and without a modifier argument the press carries
    // no shift.
    s.context->synthesizeClick({10, 10}, MouseButton::left, 0);
    EXPECT_EQ(s.events, (std::vector<std::string>{"a down 1", "a up"}));

    // On empty space: focus goes, and the game has the pointer only while held.
    s.context->synthesizeClick({300, 300});
    EXPECT_EQ(s.context->focusedWidget(), nullptr);
    EXPECT_FALSE(s.context->gameOwnsPointer());
}

TEST(SynthesizedInput, DragsStepScrollsHoversKeysAndText) {
    Scene s;
    auto a = s.button("a", {0, 0, 50, 50});
    auto panel = probe("panel", {100, 100});
    panel->setStyle(LayoutStyle{.position = AbsolutePosition{{200, 0, std::nullopt, std::nullopt}}});
    panel->setTooltip("Panel");
    // This disabled child has a tooltip of its own, yet the hover below must answer with the
    // panel's.
    auto off = probe("off", {20, 20});
    off->setTooltip("Disabled");
    off->setEnabled(false);
    panel->addChild(off);
    s.context->root()->addChildren({a, panel});

    // Four steps over 40 pixels move 10 at a time, and the last step lands exactly on the end
    // point before the release.
    s.context->synthesizeDrag({0, 10}, {40, 10}, 4);
    EXPECT_EQ(s.events, (std::vector<std::string>{"a down 1", "a drag 10", "a drag 20", "a drag 30", "a drag 40",
                                                  "a up"}));
    s.events.clear();
    // Zero steps are treated as one: a single drag straight to the end point.
    s.context->synthesizeDrag({0, 10}, {40, 10}, 0);
    EXPECT_EQ(s.events, (std::vector<std::string>{"a down 1", "a drag 40", "a up"}));

    EXPECT_EQ(s.context->synthesizeHover({210, 10}), "Panel");
    // The panel spans x 200 to 300, so 350 is over empty space and there is no tooltip to return.
    EXPECT_EQ(s.context->synthesizeHover({350, 10}), std::nullopt);
    // The answer is saved first because a scroll over empty space must leave it as the hover
    // before it did.
    const bool wanted = s.context->wantsPointer();
    s.context->synthesizeScroll({350, 250}, {0, 1});
    EXPECT_EQ(s.context->wantsPointer(), wanted);

    s.events.clear();
    // Without a focused widget, text has no receiver and is dropped.
    s.context->focus(nullptr, false);
    s.context->synthesizeText("ignored");
    EXPECT_TRUE(s.events.empty());
    s.context->focus(a, false);
    s.context->synthesizeKey({Key::enter, KeyModifiers::control, false});
    s.context->synthesizeText("hi");
    s.context->synthesizeScroll({10, 10}, {0, 1});
    // Key and text go to the focused widget; the scroll goes to the one under its point, which
    // here is also a.
    EXPECT_EQ(s.events, (std::vector<std::string>{"a key", "a text hi", "a scroll"}));
    // Control belonged to the one key press and must not linger in the context.
    EXPECT_TRUE(s.context->modifiers().isEmpty());
}

// Each synthesized input answers wantsPointer for itself: a hover over empty
// space after a click, scroll or drag on a widget no longer reports the
// pointer as the UI's.
TEST(SynthesizedInput, WantsPointerIsFreshForEachInput) {
    Scene s;
    s.context->root()->addChild(s.button("a", {0, 0, 50, 50}));
    struct Case {
        const char* name;
        std::function<void(UIContext&)> act;
    };
    // The cases share one scene and run in turn, so an answer left over from an earlier input
    // would show up in a later check.
    const Case cases[] = {
        {"click", [](UIContext& c) { c.synthesizeClick({10, 10}); }},
        {"scroll", [](UIContext& c) { c.synthesizeScroll({10, 10}, {0, 1}); }},
        {"drag", [](UIContext& c) { c.synthesizeDrag({10, 10}, {40, 10}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act(*s.context);
        EXPECT_TRUE(s.context->wantsPointer());
        EXPECT_EQ(s.context->synthesizeHover({300, 300}), std::nullopt);
        EXPECT_FALSE(s.context->wantsPointer());
        // Coming back over the button turns the answer true again, so each later case starts from
        // a context that already wants the pointer.
        s.context->synthesizeHover({10, 10});
        EXPECT_TRUE(s.context->wantsPointer()) << "over the widget";
    }
}
