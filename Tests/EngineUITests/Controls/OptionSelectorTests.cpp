/*
 * Checks an OptionSelector, a row that shows a title and one of several options between two
 * arrows. User input goes through step(), which wraps or clamps and reports a change, while
 * select() and setOptions() clamp and report nothing; the tests rely on that to reset the index
 * between cases. Layout tests derive the expected positions from measured text widths and the
 * style. Drawing tests read colours out of the painted commands by their order.
 */
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineUI/Controls/OptionSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

// A title alone is not enough to construct a selector, so forgotten options fail to compile.
static_assert(!std::is_constructible_v<OptionSelector, std::string>);

// Each selector is named "row". Without a callback it still changes its index and has nobody to
// report to.
std::shared_ptr<OptionSelector> selector(std::string title, std::vector<std::string> options, int64_t index = 0,
                                         OptionSelector::OnChange onChange = nullptr) {
    return std::make_shared<OptionSelector>(std::move(title), std::move(options), index, "row", std::move(onChange));
}

} // namespace

TEST(OptionSelector, StepsWrappingOrClampedAndReportsChanges) {
    struct Case {
        bool wraps;
        int64_t start, delta;
        int64_t expected;
        // Whether the callback is expected, which is when the index really changes.
        bool reported;
    };
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    // All rows have three options. Wrapping takes the sum modulo 3 and keeps it non-negative: 1 −
    // 7 = −6 gives 0, and 1 + 3 = 4 gives 1, the start, so nothing is reported. The largest int64
    // leaves 1 when divided by 3, and so does the smallest, written −big − 1, once made
    // non-negative. Where such a delta is added to 1 or clamped, the sum must not overflow.
    const Case cases[] = {
        {true, 2, 1, 0, true},       {true, 0, -1, 2, true},       {true, 1, 1, 2, true},
        {true, 1, 3, 1, false},      {true, 1, -7, 0, true},       {true, 0, big, 1, true},
        {true, 0, -big - 1, 1, true}, {false, 2, 1, 2, false},     {false, 0, -1, 0, false},
        {false, 1, 5, 2, true},      {false, 1, big, 2, true},     {false, 1, -big - 1, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> reports;
        auto s = selector("Mode", {"A", "B", "C"}, c.start, [&](int64_t i) { reports.push_back(i); });
        s->setWraps(c.wraps);
        s->step(c.delta);
        EXPECT_EQ(s->selectedIndex(), c.expected) << c.wraps << " " << c.start << " " << c.delta;
        // Comparing the whole vector checks the reported index and also that it was reported once.
        EXPECT_EQ(reports, c.reported ? std::vector<int64_t>{c.expected} : std::vector<int64_t>{})
            << c.wraps << " " << c.start << " " << c.delta;
    }
    // With no options there is nothing to divide by, so a step must return early and leave the
    // index at 0.
    auto empty = selector("Mode", {});
    empty->step(1);
    EXPECT_EQ(empty->selectedIndex(), 0);
    EXPECT_EQ(empty->selectedOption(), std::nullopt);
}

TEST(OptionSelector, ClampsWhatTheOwnerSetsWithoutReporting) {
    int reports = 0;
    // The starting index is clamped as well, 9 to 2, without a report from the constructor.
    auto s = selector("Mode", {"A", "B", "C"}, 9, [&](int64_t) { ++reports; });
    EXPECT_EQ(s->selectedIndex(), 2);
    s->select(-3);
    EXPECT_EQ(s->selectedIndex(), 0);
    s->select(99);
    EXPECT_EQ(s->selectedIndex(), 2);
    // Shrinking the list pulls index 2 down to 0. An empty list also gives 0, so the index alone
    // does not prove that an option exists; selectedOption() does.
    s->setOptions({"Only"});
    EXPECT_EQ(s->selectedIndex(), 0);
    EXPECT_EQ(s->selectedOption(), "Only");
    s->setOptions({});
    EXPECT_EQ(s->selectedIndex(), 0);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(selector("", {"A"}, -4)->selectedIndex(), 0);
}

TEST(OptionSelector, AnswersKeysAndPointerHalves) {
    ControlRig rig;
    std::vector<int64_t> reports;
    // The row covers x from 10 to 310 and y from 20 to 46, and the pointer cases below are chosen
    // against those edges.
    auto s = rig.place(selector("Difficulty", {"Easy", "Normal", "Hard"}, 1, [&](int64_t i) { reports.push_back(i); }),
                       {10, 20, 300, 26});
    const UIRect value = s->valueRect(rig.theme());
    // The split between back and forward is the middle of the value area, not of the row.
    const float middle = value.x + value.width / 2;
    struct Case {
        const char* name;
        UIEvent event;
        bool consumed;
        // Change of index expected from a start at 1. With three options, a step either way stays
        // clear of the wrap.
        int64_t step;
    };
    // Space acts on the first press only, while Enter and the arrow keys repeat. A press is
    // consumed without a step, and the release decides: left of the middle, title included, goes
    // back; the middle itself goes forward. The right edge is exclusive, so 309 steps and 310 is
    // outside, where the release is consumed but changes nothing.
    const Case cases[] = {
        {"space", UIKeyPress{keyEvent(Key::space)}, true, 1},
        {"held space", UIKeyPress{keyEvent(Key::space, {}, true)}, false, 0},
        {"enter", UIKeyPress{keyEvent(Key::enter)}, true, 1},
        {"held enter", UIKeyPress{keyEvent(Key::enter, {}, true)}, true, 1},
        {"right", UIKeyPress{keyEvent(Key::right)}, true, 1},
        {"held right", UIKeyPress{keyEvent(Key::right, {}, true)}, true, 1},
        {"left", UIKeyPress{keyEvent(Key::left)}, true, -1},
        {"held left", UIKeyPress{keyEvent(Key::left, {}, true)}, true, -1},
        {"shift right", UIKeyPress{keyEvent(Key::right, KeyModifiers::shift)}, false, 0},
        {"control space", UIKeyPress{keyEvent(Key::space, KeyModifiers::control)}, false, 0},
        {"up", UIKeyPress{keyEvent(Key::up)}, false, 0},
        {"down", UIKeyPress{keyEvent(Key::down)}, false, 0},
        {"left press", UIPointerDown{pointerAt(50, 30)}, true, 0},
        {"right press", UIPointerDown{pointerAt(50, 30, MouseButton::right)}, false, 0},
        {"release on the title", UIPointerUp{pointerAt(20, 30)}, true, -1},
        {"release left of the middle", UIPointerUp{pointerAt(middle - 0.5f, 30)}, true, -1},
        {"release on the middle", UIPointerUp{pointerAt(middle, 30)}, true, 1},
        {"release at the right end", UIPointerUp{pointerAt(309, 30)}, true, 1},
        {"release outside", UIPointerUp{pointerAt(310, 30)}, true, 0},
        {"move", UIPointerMove{pointerAt(50, 30)}, false, 0},
        {"drag", UIPointerDrag{pointerAt(50, 30)}, false, 0},
        {"scroll", UIScroll{{0, 1}, {50, 30}}, false, 0},
        {"text", UIText{"a"}, false, 0},
    };
    for (const Case& c : cases) {
        // select() does not report, so this resets the index without adding to the list cleared
        // next.
        s->select(1);
        reports.clear();
        EXPECT_EQ(s->handleEvent(c.event), c.consumed) << c.name;
        EXPECT_EQ(s->selectedIndex(), 1 + c.step) << c.name;
        EXPECT_EQ(reports.size(), c.step ? 1u : 0u) << c.name;
    }
    // An end reached without wrapping still takes the key.
    s->setWraps(false);
    s->select(2);
    EXPECT_TRUE(s->handleEvent(UIKeyPress{keyEvent(Key::right)}));
    EXPECT_EQ(s->selectedIndex(), 2);
}

TEST(OptionSelector, MeasuresTitleValueAndArrowZonesFromTheStyle) {
    ControlRig rig;
    const std::string title = "Shadows", option = "Medium";
    // Text widths at the theme's font size of 13, measured through the rig so that they match what
    // the selector uses.
    const float t = rig.pixelWidth(title, 13), o = rig.pixelWidth(option, 13);
    auto s = rig.place(selector(title, {"Low", option}), {10, 20, 300, 26});
    // Each arrow zone is 0.9 × 13 + 6 = 17.7 wide.
    const float vw = o + 2 * 17.7f;
    // "Low" is selected, yet the width comes from "Medium". Sizing for the widest option keeps the
    // arrows in place when the value changes.
    EXPECT_FLOAT_EQ(s->valueWidth(rig.theme()), vw);
    const Widget::Size size = s->measure(std::nullopt);
    // A gap of 18 between title and value, and an inset of 10 at each side for the 20.
    EXPECT_FLOAT_EQ(size[0], 18 + t + vw + 20);
    EXPECT_EQ(size[1], 26);
    // Right-aligned inside the inset, snapped to a whole point.
    const UIRect r = s->valueRect(rig.theme());
    EXPECT_EQ(r.x, std::round(10 + 300 - 10 - vw));
    EXPECT_FLOAT_EQ(r.width, vw);

    // The arrows: 3.51 above and below the centre line, centres 5.85 in.
    auto lines = commandsOf(rig.paint(*s), Kind::line);
    ASSERT_EQ(lines.size(), 4u);
    // The centre line is 20 + 26 / 2 = 33. The arrow size is 0.9 × 13 = 11.7, so each half height
    // is 3.51.
    const float cy = 33, a = 0.3f * 11.7f;
    EXPECT_FLOAT_EQ(lines[0].rect.y, cy - a);
    EXPECT_FLOAT_EQ(lines[1].rect.y + lines[1].rect.height, cy + a);
    // A line's rect holds its start and its extent, so x + width is the end point, here the tip.
    // It lies half of 3.51 beyond the arrow's centre, 5.85 being half of 11.7.
    EXPECT_FLOAT_EQ(lines[0].rect.x + lines[0].rect.width, r.x + 5.85f - a / 2) << "the left tip";
    EXPECT_FLOAT_EQ(lines[2].rect.x + lines[2].rect.width, r.x + r.width - 5.85f + a / 2) << "the right tip";

    // With no title the value area is centred and nothing is added for it.
    auto bare = rig.place(selector("", {"Low", option}), {10, 60, 300, 26});
    // The title's width and the gap of 18 both drop out, leaving the value and the two insets.
    EXPECT_FLOAT_EQ(bare->measure(std::nullopt)[0], vw + 20);
    EXPECT_EQ(bare->valueRect(rig.theme()).x, std::round(10 + (300 - vw) / 2));

    // A style for the class replaces the theme's metrics.
    UITheme styled = UITheme::dark();
    styled.styles["OptionSelector"] = UIWidgetStyle{.fontSize = 20, .height = 40, .paddingX = 4};
    ControlRig big(styled);
    auto b = big.place(selector("", {option}), {0, 0, 300, 40});
    // At font size 20 an arrow zone is 0.9 × 20 + 6 = 24 wide, so the zones scale with the style's
    // font and not the theme's.
    EXPECT_FLOAT_EQ(b->valueWidth(big.theme()), big.pixelWidth(option, 20) + 2 * (18 + 6));
    EXPECT_EQ(b->measure(std::nullopt)[1], 40);
}

TEST(OptionSelector, DrawsFocusAndArrowsByState) {
    ControlRig rig;
    const UITheme& t = rig.theme();
    auto s = rig.place(selector("Mode", {"A", "B", "C"}, 2), {10, 20, 300, 26});
    auto other = rig.place(selector("Other", {"X"}), {10, 60, 300, 26});
    // Moves the pointer away from both rows, so that no hover colour mixes with the focus colours
    // tested below.
    rig.context->pointerMoved({700, 500});

    auto drawn = rig.paint(*s);
    EXPECT_EQ(colorOf(drawn[0]), t.controlBackground);
    auto texts = commandsOf(drawn, Kind::text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(textOf(texts[1]), "C");
    EXPECT_EQ(colorOf(texts[1]), t.textColor);

    // Focused, not hovered: the hover fill and the value in the accent.
    rig.context->focus(s, true);
    drawn = rig.paint(*s);
    EXPECT_EQ(colorOf(drawn[0]), t.controlHover);
    texts = commandsOf(drawn, Kind::text);
    EXPECT_EQ(colorOf(texts[0]), t.textColor) << "the title keeps its colour";
    EXPECT_EQ(colorOf(texts[1]), t.accent);

    // Without wrapping, the arrow that leads nowhere is disabled.
    auto arrows = [&](OptionSelector& w) {
        auto lines = commandsOf(rig.paint(w), Kind::line);
        return std::pair{colorOf(lines[0]), colorOf(lines[2])};
    };
    EXPECT_EQ(arrows(*s), std::pair(t.textColor, t.textColor)) << "wrapping";
    s->setWraps(false);
    // The selection is on the last of three options, so only the right arrow has nowhere to go.
    EXPECT_EQ(arrows(*s), std::pair(t.textColor, t.disabledTextColor));
    s->select(0);
    EXPECT_EQ(arrows(*s), std::pair(t.disabledTextColor, t.textColor));
    EXPECT_EQ(arrows(*other), std::pair(t.textColor, t.textColor)) << "one option, wrapping";
    other->setWraps(false);
    // A single option is both first and last, so both arrows are disabled once wrapping is off.
    EXPECT_EQ(arrows(*other), std::pair(t.disabledTextColor, t.disabledTextColor));

    s->setEnabled(false);
    // Focus is cleared first, so that the background shows the disabled state alone, at half
    // strength.
    rig.context->focus(nullptr, false);
    drawn = rig.paint(*s);
    EXPECT_EQ(colorOf(drawn[0]), t.controlBackground.fading(0.5f));
    // At index 0 the right arrow would still lead somewhere; being disabled overrides that.
    EXPECT_EQ(arrows(*s), std::pair(t.disabledTextColor, t.disabledTextColor));
    EXPECT_EQ(s->accessibilityText(), "Mode");
    EXPECT_EQ(s->accessibilityValue(), "A");
}
