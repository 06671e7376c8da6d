/*
 * Runs a two-form on/off control through input, measuring, drawing and release. Most tests build
 * it with the local helper and place it in a ControlRig, which supplies the theme, the context's
 * dirty flags and the recorded draw commands. User input flips the state and then reports it,
 * while a state set from code only repaints. The expected geometry is written out as numbers, so a
 * changed size or drawing order shows up here as a mismatch.
 */
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineUI/Controls/Checkbox.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;
using CheckKind = Checkbox::Kind;

namespace {

// Returns a shared pointer because the rig takes one and because the release test needs a weak
// pointer to the same control.
std::shared_ptr<Checkbox> checkbox(std::string title, bool on = false, CheckKind kind = CheckKind::checkbox,
                                   Checkbox::OnChange onChange = nullptr) {
    return std::make_shared<Checkbox>(std::move(title), on, kind, "check", std::move(onChange));
}

// Also rules out explicit construction from a title alone, so giving defaults to all the later
// constructor parameters would stop this file compiling.
static_assert(!std::is_constructible_v<Checkbox, std::string>);

} // namespace

TEST(Checkbox, EventTable) {
    for (CheckKind kind : {CheckKind::checkbox, CheckKind::toggleSwitch}) {
        for (const ActivationCase& c : activationCases()) {
            // A fresh rig and control for each case keeps the start state off, so the state after
            // the event equals whether the event acts.
            ControlRig rig;
            std::vector<bool> reported;
            auto box = rig.place(checkbox("Sound", false, kind, [&](bool on) { reported.push_back(on); }),
                                 {10, 20, 100, 30});
            EXPECT_EQ(box->handleEvent(c.event), c.consumed) << c.name;
            EXPECT_EQ(box->isOn(), c.acts) << c.name;
            // Comparing the whole list also catches a double report: an acting event must give
            // exactly one true, any other event nothing.
            EXPECT_EQ(reported, c.acts ? std::vector<bool>{true} : std::vector<bool>{}) << c.name;
        }
    }
}

// setOn() changes the state silently and toggle() reports it. The box starts on, setOn(false) adds
// nothing to the list, and the two toggles then add true and false.
TEST(Checkbox, ReportsOnlyUserChanges) {
    ControlRig rig;
    std::vector<bool> reported;
    auto box = rig.place(checkbox("Sound", true, CheckKind::checkbox, [&](bool on) { reported.push_back(on); }),
                         {10, 20, 100, 30});
    EXPECT_EQ(box->accessibilityValue(), "on");
    // Cleared first, so that the flag checked below can only come from setOn().
    rig.context->paintDirty = false;
    box->setOn(false);
    EXPECT_TRUE(rig.context->paintDirty);
    EXPECT_EQ(box->accessibilityValue(), "off");
    box->toggle();
    box->toggle();
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));

    // Without a callback the state still flips.
    box->setOnChange(nullptr);
    // The second toggle left the box off, so this one turns it on.
    box->toggle();
    EXPECT_TRUE(box->isOn());

    // The kind re-measures even when unchanged.
    rig.context->layoutIfNeeded();
    // Pending layout is settled and the flag cleared, so the request seen next comes from
    // setKind() alone.
    rig.context->layoutDirty = false;
    box->setKind(CheckKind::checkbox);
    EXPECT_TRUE(rig.context->layoutDirty);
    EXPECT_EQ(box->accessibilityRole(), UIAccessibilityRole::checkbox);
    box->setKind(CheckKind::toggleSwitch);
    EXPECT_EQ(box->accessibilityRole(), UIAccessibilityRole::toggle);
    EXPECT_EQ(box->accessibilityText(), "Sound");
    EXPECT_TRUE(box->acceptsFocus());
}

// A lone check box is widened to the minimum hit size, while a titled one starts from its real
// width of 16, adds a gap of 6 and then the text. Height is 26 unless the hit size is larger: with
// 28 the empty box measures 28 by 28. The switch is 30 wide, already above 24, so it isn't
// widened.
TEST(Checkbox, MeasuresTheBoxAndTitleRaisedToTheHitSize) {
    struct Case {
        const char* name;
        CheckKind kind;
        std::string title;
        float minimumHitSize;
        // The expected width before gap and title. For an empty check box this is the raised
        // width, not the 16 that is drawn.
        float boxWidth, height;
    };
    const Case cases[] = {
        {"empty check box", CheckKind::checkbox, "", 24, 24, 26},
        {"empty check box, large hit size", CheckKind::checkbox, "", 28, 28, 28},
        {"check box with title", CheckKind::checkbox, "Sound", 24, 16, 26},
        {"empty switch", CheckKind::toggleSwitch, "", 24, 30, 26},
        {"switch with title", CheckKind::toggleSwitch, "Sound", 24, 30, 26},
    };
    for (const Case& c : cases) {
        UITheme theme = UITheme::dark();
        theme.minimumHitSize = c.minimumHitSize;
        ControlRig rig(theme, {800, 600}, 2);
        // The frame is larger than any expected size, so measure() can't pass by handing the frame
        // back.
        auto box = rig.place(checkbox(c.title, false, c.kind), {0, 0, 200, 40});
        // An empty title adds no gap either, otherwise the lone switch would measure 36 instead of
        // 30.
        const float text = c.title.empty() ? 0 : 6 + rig.pixelWidth(c.title, 13);
        EXPECT_EQ(box->measure(std::nullopt), (Widget::Size{c.boxWidth + text, c.height})) << c.name;
    }
}

TEST(Checkbox, DrawsTheMarkAndTheKnob) {
    ControlRig rig;
    const UITheme& t = rig.theme();
    auto box = rig.place(checkbox("", true), {0, 0, 16, 16});
    auto drawn = rig.paint(*box);
    // One fill and two mark lines: a box that is on has no outline, and an empty title draws no
    // text.
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(rig.lines(*box)[0], "fill (0, 0, 16, 16) #2A66DCFF r 4 clip (0, 0, 800, 600)");
    auto lines = commandsOf(drawn, Kind::line);
    ASSERT_EQ(lines.size(), 2u);
    // A line is recorded from its start to its end as a rectangle's corners.
    auto from = [](const UIDrawCommand& c) { return std::array<float, 2>{c.rect.x, c.rect.y}; };
    auto to = [](const UIDrawCommand& c) { return std::array<float, 2>{c.rect.x + c.rect.width, c.rect.y + c.rect.height}; };
    EXPECT_EQ(from(lines[0]), (std::array<float, 2>{3.84f, 8.32f}));
    // The end point is rebuilt as start plus extent, which may round, so it is compared with a
    // tolerance where the start is compared exactly. The mark scales with the box: 0.43 * 16 =
    // 6.88 and 0.7 * 16 = 11.2.
    EXPECT_FLOAT_EQ(to(lines[0])[0], 6.88f);
    EXPECT_FLOAT_EQ(to(lines[0])[1], 11.2f);
    EXPECT_EQ(from(lines[1]), (std::array<float, 2>{6.88f, 11.2f}));
    EXPECT_FLOAT_EQ(to(lines[1])[0], 12.16f);
    // The second line rises, so its recorded height is negative: 4.96 - 11.2 = -6.24.
    EXPECT_FLOAT_EQ(to(lines[1])[1], 4.96f);
    EXPECT_EQ(lines[0].width, t.checkmarkWidth);
    EXPECT_EQ(colorOf(lines[0]), t.accentText);

    // Off: the box and its outline, no mark.
    box->setOn(false);
    EXPECT_EQ(rig.lines(*box), (std::vector<std::string>{
                                   "fill (0, 0, 16, 16) #2A3140FF r 4 clip (0, 0, 800, 600)",
                                   "stroke (0, 0, 16, 16) #3A4357FF r 4 w 1 clip (0, 0, 800, 600)",
                               }));

    // A (30, 18) switch in a 26-high frame: the knob 14 across, 2 in from
    // either end and 2 below the track's top.
    auto toggle = rig.place(checkbox("", false, CheckKind::toggleSwitch), {100, 50, 30, 26});
    // The track is centred in the frame's height: 50 + (26 - 18) / 2 = 54, which puts the knob's
    // top at 56.
    EXPECT_EQ(rig.lines(*toggle), (std::vector<std::string>{
                                      "fill (100, 54, 30, 18) #394155FF r 9 clip (0, 0, 800, 600)",
                                      "fill (102, 56, 14, 14) #F2F4F8FF r 7 clip (0, 0, 800, 600)",
                                  }));
    // The knob moves to the far end, 100 + 30 - 2 - 14 = 114, and the track takes the accent
    // colour.
    toggle->setOn(true);
    EXPECT_EQ(rig.lines(*toggle), (std::vector<std::string>{
                                      "fill (100, 54, 30, 18) #2A66DCFF r 9 clip (0, 0, 800, 600)",
                                      "fill (114, 56, 14, 14) #F2F4F8FF r 7 clip (0, 0, 800, 600)",
                                  }));
}

TEST(Checkbox, DisabledFadesEverythingButTheTitle) {
    ControlRig rig;
    const UITheme& t = rig.theme();
    struct Case {
        CheckKind kind;
        bool on;
        std::vector<UIColor> colors; // fills, strokes and lines in drawing order, at full strength
    };
    const Case cases[] = {
        {CheckKind::checkbox, true, {t.accent, t.accentText, t.accentText}},
        {CheckKind::checkbox, false, {t.controlBackground, t.controlBorder}},
        {CheckKind::toggleSwitch, true, {t.accent, t.thumb}},
        {CheckKind::toggleSwitch, false, {t.trackBackground, t.thumb}},
    };
    for (const Case& c : cases) {
        auto box = rig.place(checkbox("Sound", c.on, c.kind), {10, 20, 200, 30});
        box->setEnabled(false);
        auto drawn = rig.paint(*box);
        // The extra command is the title. This must stop the test on a mismatch, because the loop
        // below indexes the commands.
        ASSERT_EQ(drawn.size(), c.colors.size() + 1);
        for (std::size_t i = 0; i < c.colors.size(); ++i) EXPECT_EQ(colorOf(drawn[i]), c.colors[i].fading(0.45f)) << i;
        EXPECT_EQ(drawn.back().kind, Kind::text);
        // The title has its own disabled colour and is not faded on top of it.
        EXPECT_EQ(colorOf(drawn.back()), t.disabledTextColor);
        // The rig is shared by all cases, so each control leaves the tree before the next is
        // placed.
        box->removeFromParent();
    }
}

// The frame ends at x = 50 and the text starts at 32, leaving 18 points for a much longer title.
// The text is still recorded whole, and it is centred in the frame's height.
TEST(Checkbox, TitleSitsAfterTheBoxAndIsNeverShortened) {
    ControlRig rig;
    auto box = rig.place(checkbox("A title far wider than its frame"), {10, 20, 40, 30});
    auto texts = commandsOf(rig.paint(*box), Kind::text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(textOf(texts[0]), "A title far wider than its frame");
    EXPECT_EQ(texts[0].rect.x, 10 + 16 + 6);
    EXPECT_FLOAT_EQ(texts[0].rect.y, 20 + (30 - texts[0].rect.height) / 2);
}

// The control must survive its own callback dropping the last outside owner. It needs no rig,
// since the event is handed to it directly.
TEST(Checkbox, ACallbackMayReleaseItsControl) {
    auto owner = checkbox("Sound");
    std::weak_ptr<Checkbox> watch = owner;
    Checkbox* raw = owner.get();
    raw->setFrame({10, 20, 100, 30});
    std::vector<bool> reported;
    bool aliveInCallback = false;
    raw->setOnChange([&](bool on) {
        reported.push_back(on);
        // The lambda goes on using its captures after this line, so the callable being run has to
        // outlive its own replacement.
        raw->setOnChange(nullptr);
        owner.reset();
        // The test's only strong reference is gone here, so a live control means that the event
        // handling holds one itself.
        aliveInCallback = !watch.expired();
    });
    // The point lies inside the frame, and a pointer up is enough to activate without a pointer
    // down before it.
    EXPECT_TRUE(raw->handleEvent(UIPointerUp{pointerAt(15, 25)}));
    EXPECT_TRUE(aliveInCallback);
    EXPECT_EQ(reported, std::vector<bool>{true});
    // The hold ends with the call. From here on raw dangles and must not be used.
    EXPECT_TRUE(watch.expired());
}
