/*
 * Checks the bar through a ControlRig: a test places a bar, changes it through its setters, and
 * then compares either its getters or the draw commands from a paint. The context's paintDirty
 * flag is shared state that carries the repaint checks. A test clears it first, so that a later
 * true comes from the setter or the paint under test. Time moves through rig.frame, and the trail
 * tests alternate frames with paints. Fills are told apart by their position in the list, from the
 * background upwards.
 */
#include "ControlRig.h"

#include "EngineUI/Controls/ProgressBar.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

// Defaults to the health kind, whose colour depends on the value. The bar has no context until a
// rig places it.
std::shared_ptr<ProgressBar> bar(float value, ProgressBar::Kind kind = ProgressBar::Kind::health) {
    return std::make_shared<ProgressBar>(value, kind, "bar");
}

/// The thin fills drawn over the bar.
std::vector<UIRect> dividers(const std::vector<UIDrawCommand>& drawn, float width) {
    // Matches the width exactly, which works because one device pixel at scale 2 is 0.5, a number
    // a float holds without rounding. The callers keep the bar and its fill wider than that.
    std::vector<UIRect> out;
    for (const UIDrawCommand& c : commandsOf(drawn, Kind::fill))
        if (c.rect.width == width) out.push_back(c.rect);
    return out;
}

} // namespace

TEST(ProgressBar, ValuesAreClampedAndOnlyAChangeRepaints) {
    ControlRig rig;
    auto b = rig.place(bar(0.5f), {0, 0, 160, 10});
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, stored;
    };
    // Infinity is stored as 0 like NaN, while the finite 1.5 is clamped to 1. The last case has to
    // stay last: it leaves 0.25 stored, so that setting 0.25 again below is no change.
    for (Case c : {Case{-0.5f, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 0}, Case{inf, 0}, Case{-inf, 0},
                   Case{1.5f, 1}, Case{-0.0f, 0}, Case{0.25f, 0.25f}}) {
        b->setValue(c.in);
        EXPECT_EQ(b->value(), c.stored) << c.in;
        EXPECT_EQ(b->trailValue(), c.stored) << c.in;
        // The constructor must clean its argument the same way as the setter.
        EXPECT_EQ(bar(c.in)->value(), c.stored) << c.in;
    }
    rig.context->paintDirty = false;
    b->setValue(0.25f);
    EXPECT_FALSE(rig.context->paintDirty);
    b->setValue(0.3f);
    EXPECT_TRUE(rig.context->paintDirty);

    EXPECT_FALSE(b->isHitTestable());
    EXPECT_EQ(b->trailDelay(), 0.35);
    EXPECT_EQ(b->trailSpeed(), 0.8f);
    // The width stays 160 although 500 is offered. A caption changes the height, and an empty
    // caption counts as none.
    EXPECT_EQ(b->measure(500), (Widget::Size{160, rig.theme().progressBarHeight}));
    b->setValue(0.75f);
    EXPECT_EQ(b->accessibilityValue(), "0.750");
    EXPECT_EQ(b->accessibilityRole(), UIAccessibilityRole::progressBar);
    b->setText("HP");
    EXPECT_EQ(b->measure(500)[1], rig.theme().lineHeight(rig.theme().smallFontSize) + 2);
    b->setText("");
    EXPECT_EQ(b->measure(500)[1], rig.theme().progressBarHeight);
}

TEST(ProgressBar, FillColourFollowsOwnStyleThenHealthBands) {
    ControlRig rig;
    const UITheme& t = rig.theme();
    auto b = rig.place(bar(1), {0, 0, 100, 10});
    struct Case {
        float value;
        UIColor color;
    };
    // The upper end of each band belongs to the band: exactly 0.25 is still danger and exactly 0.5
    // is still warning, and a step of about 1e-7 above either moves to the next colour.
    for (Case c : {Case{0.25f, t.dangerColor}, Case{0.2500001f, t.warningColor}, Case{0.5f, t.warningColor},
                   Case{0.5000001f, t.healthColor}}) {
        b->setValue(c.value);
        EXPECT_EQ(b->currentFillColor(t), c.color) << c.value;
        auto fills = commandsOf(rig.paint(*b), Kind::fill);
        ASSERT_EQ(fills.size(), 2u);
        // The gradient ends in the plain colour, so the lightened tone sits at its start.
        EXPECT_EQ(std::get<UILinearGradient>(fills[1].fill).end, c.color);
    }
    b->setKind(ProgressBar::Kind::progress);
    EXPECT_EQ(b->currentFillColor(t), t.accent);
    // The styled theme is a separate value passed straight to the getter. The theme's plain accent
    // gives way to the style's accent, and that gives way to the bar's own fill colour.
    UITheme styled = UITheme::dark();
    styled.styles["ProgressBar"] = UIWidgetStyle{.accent = UIColor::hex(0x123456)};
    EXPECT_EQ(b->currentFillColor(styled), UIColor::hex(0x123456));
    b->setFillColor(UIColor::hex(0x654321));
    EXPECT_EQ(b->currentFillColor(styled), UIColor::hex(0x654321));

    // A capsule, the fill inset by 1 with a gradient from 18 % lighter, top to bottom.
    b->setFillColor(UIColor::hex(0x000000));
    b->setValue(0.5f);
    b->setFrame({0, 0, 102, 10});
    // Inside the inset the bar is 100 wide, so 0.5 fills 50, and the height is 10 - 2 = 8. Each
    // radius is half its height, 5 and 4. Black made 18 % lighter is 0.18 × 255 ≈ 46, which is 2E.
    EXPECT_EQ(rig.lines(*b), (std::vector<std::string>{
                                 "fill (0, 0, 102, 10) #00000073 r 5 clip (0, 0, 800, 600)",
                                 "fill (1, 1, 50, 8) #2E2E2EFF>#000000FF@1.5707963 r 4 clip (0, 0, 800, 600)",
                             }));
}

TEST(ProgressBar, DividersAreOneDevicePixelAndOnlyWhileEachPartIsOne) {
    ControlRig rig(UITheme::dark(), {800, 600}, 2);
    auto b = rig.place(bar(0.5f), {10, 5, 202, 12});
    b->setSegments(4);
    auto drawn = rig.paint(*b);
    // The inside runs from x = 11 to 211, so four parts of 50 meet at 61, 111 and 161.
    EXPECT_EQ(dividers(drawn, 0.5f), (std::vector<UIRect>{{61, 6, 0.5f, 10}, {111, 6, 0.5f, 10}, {161, 6, 0.5f, 10}}));
    // The dividers come after the fill and in the background's colour, so they look like gaps in
    // it.
    EXPECT_EQ(colorOf(commandsOf(drawn, Kind::fill).back()), rig.theme().barBackground);
    // 400 device pixels inside: 400 parts still draw, one more would not.
    for (int64_t segments : {int64_t(0), int64_t(1), int64_t(-3), int64_t(401), std::numeric_limits<int64_t>::max(),
                             std::numeric_limits<int64_t>::min()}) {
        b->setSegments(segments);
        EXPECT_TRUE(dividers(rig.paint(*b), 0.5f).empty()) << segments;
    }
    b->setSegments(400);
    // 400 parts have 399 boundaries between them.
    EXPECT_EQ(dividers(rig.paint(*b), 0.5f).size(), 399u);
    // The fill is snapped to device pixels: 200 × 0.3 = 60.
    b->setValue(0.30001f);
    EXPECT_EQ(commandsOf(rig.paint(*b), Kind::fill)[1].rect, (UIRect{11, 6, 60, 10}));
}

TEST(ProgressBar, TheDamageTrailHoldsThenShrinksAndThenRests) {
    ControlRig rig;
    auto b = rig.place(bar(1), {0, 0, 102, 10});
    b->setShowsTrail(true);
    const float dt = 1.0f / 60;
    // Clearing the flag between the frame and the paint makes the returned bool mean that the
    // paint itself asked for another frame.
    auto step = [&] {
        rig.frame(dt);
        rig.context->paintDirty = false;
        auto drawn = rig.paint(*b);
        return std::pair{rig.context->paintDirty, drawn};
    };
    // Moves the clock off zero first, so the hold has to be measured from the moment of the drop.
    for (int i = 0; i < 5; ++i) step();
    const double t = rig.context->time();
    b->setValue(0.6f);
    EXPECT_EQ(b->trailValue(), 1);
    bool restedAt = false;
    // The hold lasts 0.35 s, and falling from 1 to 0.6 at 0.8 per second takes another 0.5 s, so
    // the trail rests at 0.85 s. About one frame on either side of the later boundaries is left
    // unchecked, because the trail moves in frame steps.
    while (rig.context->time() - t < 1.2) {
        auto [requested, drawn] = step();
        const double since = rig.context->time() - t;
        if (since < 0.35 - 1e-6) {
            EXPECT_EQ(b->trailValue(), 1) << since;
        } else if (since > 0.35 + dt && since < 0.85 - dt) {
            // At 0.6 s, for example, the trail should be near 1 - 0.8 × 0.25 = 0.8. The tolerance
            // is the distance covered in one frame.
            EXPECT_NEAR(b->trailValue(), 1 - 0.8 * (since - 0.35), 0.8 * dt + 1e-4) << since;
            auto fills = commandsOf(drawn, Kind::fill);
            // The order is background, trail, fill, so the shorter fill covers the trail's left
            // part. At rest the trail's command is gone.
            ASSERT_EQ(fills.size(), 3u);
            EXPECT_FLOAT_EQ(fills[1].rect.width, 100 * b->trailValue());
            EXPECT_FLOAT_EQ(colorOf(fills[1]).a, 0.8f);
        } else if (since > 0.85 + dt) {
            EXPECT_EQ(b->trailValue(), 0.6f) << since;
            EXPECT_FALSE(requested) << since;
            EXPECT_EQ(commandsOf(drawn, Kind::fill).size(), 2u);
            restedAt = true;
        }
        if (since < 0.85 - dt) {
            EXPECT_TRUE(requested) << since;
        }
    }
    EXPECT_TRUE(restedAt);

    // A second drop during the hold restarts it; a rise snaps the trail.
    b->setValue(0.5f);
    // Ten frames use up about 0.17 s of the first hold. The loop below then runs to at most 0.34 s
    // after the second drop, roughly 0.5 s after the first, so a trail still at 0.6 proves the
    // restart.
    for (int i = 0; i < 10; ++i) step();
    const double second = rig.context->time();
    b->setValue(0.4f);
    while (rig.context->time() - second < 0.32) {
        step();
        EXPECT_EQ(b->trailValue(), 0.6f);
    }
    b->setValue(0.9f);
    EXPECT_EQ(b->trailValue(), 0.9f);
    auto [requested, drawn] = step();
    EXPECT_FALSE(requested);

    // Without the trail the trail follows every change.
    b->setShowsTrail(false);
    b->setValue(0.2f);
    EXPECT_EQ(b->trailValue(), 0.2f);
}

TEST(ProgressBar, ABarAtRestRequestsNoFrameAndDrawsItsCaptionWithAShadow) {
    ControlRig rig;
    const UITheme& t = rig.theme();
    auto b = rig.place(bar(0.7f), {0, 0, 160, 20});
    b->setShowsTrail(true);
    b->setText("70 / 100");
    rig.paint(*b);
    rig.frame(0.5f);
    rig.context->paintDirty = false;
    auto texts = commandsOf(rig.paint(*b), Kind::text);
    EXPECT_FALSE(rig.context->paintDirty);
    // The shadow is drawn first and one point lower, so the caption lies on top of it.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(textOf(texts[1]), "70 / 100");
    EXPECT_EQ(colorOf(texts[0]), t.hudTextShadow);
    EXPECT_EQ(colorOf(texts[1]), t.hudTextColor);
    EXPECT_EQ(texts[0].rect.y, texts[1].rect.y + 1);
    EXPECT_FLOAT_EQ(texts[1].rect.x, (160 - rig.textWidth("70 / 100", t.smallFontSize)) * 0.5f);

    // Frames that are no rectangle draw nothing harmful.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // After the inset of 1 on each side, even the 1 by 1 frame has a negative inside. The largest
    // segment count is combined with every frame, so a loop over segments must be bounded before
    // it starts.
    for (UIRect frame : {UIRect{0, 0, 0, 0}, UIRect{0, 0, 1, 1}, UIRect{0, 0, -20, -5}, UIRect{nan, nan, nan, nan}}) {
        b->setFrame(frame);
        b->setSegments(std::numeric_limits<int64_t>::max());
        rig.paint(*b);
    }
    // Without a context a drop holds from time 0 and the trail never moves.
    auto loose = bar(1);
    loose->setShowsTrail(true);
    loose->setValue(0.2f);
    loose->setFrame({0, 0, 100, 10});
    UIDrawList list;
    list.beginFrame(100, 10, 1);
    loose->paint(list, loose->theme());
    EXPECT_EQ(loose->trailValue(), 1);
}
