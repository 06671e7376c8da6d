/*
 * Tests a slider's arithmetic first and then its input, drawing and callbacks. Most events go
 * straight to handleEvent, which turns a key or pointer position into a value on the step grid and
 * reports it through onChange if it moved. Setters take the same path to the grid but stay silent.
 * Callbacks write into local vectors or counters captured by reference, so these must outlive the
 * slider's last event. Hover is the exception to direct delivery: it comes from moving the pointer
 * through the rig's context.
 */
#include "ActivationEvents.h"
#include "ControlRig.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineUI/Controls/Slider.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

using namespace quarn;
using namespace quarn::test;
using Kind = UIDrawCommand::Kind;

namespace {

constexpr float sliderInf = std::numeric_limits<float>::infinity();
constexpr float sliderNaN = std::numeric_limits<float>::quiet_NaN();

std::shared_ptr<Slider> slider(float value, FloatRange range, float step, Slider::OnChange onChange = nullptr) {
    return std::make_shared<Slider>(value, range, step, "slider", std::move(onChange));
}

// A lone string must not build a slider, so a label without a value and a range fails to compile.
static_assert(!std::is_constructible_v<Slider, std::string>);

} // namespace

TEST(Slider, QuantizesOnTheGridInThirtyTwoBits) {
    struct Case {
        float lo, hi, step, x, expected;
    };
    // The results follow lower + round((x - lower) / step) × step, clamped to the range. For 0.375
    // and step 0.25 the quotient 1.5 rounds to 2 and gives 0.5; for 0.9 on the grid from 0.1, 0.8
    // / 0.5 = 1.6 rounds to 2 and gives 1.1. Positive infinity goes to the lower bound like NaN,
    // not to the upper one.
    const Case cases[] = {
        // 1 is not on the 0.3 grid and is never reached.
        {0, 1, 0.3f, 1, 0.90000004f},
        {0, 1, 0.3f, 0.95f, 0.90000004f},
        // 1 / 0.4 is 2.5 in 32 bits, rounds up to 1.2 and clamps to 1.
        {0, 1, 0.4f, 1, 1},
        {0, 1, 0.4f, 0.7f, 0.8f},
        {0, 1, 0.25f, 0.3f, 0.25f},
        {0, 1, 0.25f, 0.375f, 0.5f},
        {0, 1, 0.25f, -2, 0},
        {0, 1, 0.25f, 7, 1},
        {0, 1, 0.25f, sliderNaN, 0},
        {0, 1, 0.25f, sliderInf, 0},
        {0, 1, 0.25f, -sliderInf, 0},
        // The grid starts at the lower bound.
        {0.1f, 2, 0.5f, 0.9f, 1.1f},
        {-1, 1, 0.5f, -0.8f, -1},
        // No positive step: only clamped.
        {0, 1, 0, 0.123f, 0.123f},
        {0, 1, -0.5f, 0.123f, 0.123f},
        {0, 1, 0, 3, 1},
        // A range of one point.
        {2, 2, 0.5f, 7, 2},
        {2, 2, 0, -7, 2},
    };
    for (const Case& c : cases) {
        const FloatRange range(c.lo, c.hi);
        // The expected values are exact floats, so a change from 32-bit to wider arithmetic could
        // break this comparison. The free function and the member must agree.
        EXPECT_EQ(quantize(c.x, range, c.step), c.expected) << c.lo << "..." << c.hi << " step " << c.step << " x " << c.x;
        EXPECT_EQ(slider(0, range, c.step)->quantize(c.x), c.expected);
    }
}

TEST(Slider, RoundingMatchesTheLibraryBitForBit) {
    // Comparing bits tells -0.0 from 0.0, which == would not. NaNs are matched by kind, since
    // their payload bits may differ.
    auto same = [](float v) {
        const float ours = roundHalfAway(v), library = std::round(v);
        if (std::isnan(library)) return std::isnan(ours);
        return std::bit_cast<uint32_t>(ours) == std::bit_cast<uint32_t>(library);
    };
    // 0.49999997 is the float just below 0.5: adding 0.5 to it rounds to 1 in 32 bits, so a plain
    // floor(v + 0.5) would give 1 instead of 0. From 8388608, which is 2 to the 23rd, floats have
    // no fraction left, and 8388607.5 is the last one with a half.
    for (float v : {0.0f, -0.0f, 0.49999997f, 0.5f, -0.5f, 1.5f, 2.5f, -2.5f, 8388607.5f, -8388607.5f, 8388608.0f,
                    1e-45f, -1e-45f, 3e38f, sliderInf, -sliderInf, sliderNaN})
        EXPECT_TRUE(same(v)) << v;
    // A spread of every sign, exponent and fraction.
    for (uint64_t bits = 0; bits < (uint64_t(1) << 32); bits += 4099) {
        // The counter has 64 bits so that it can reach 2 to the 32nd and end the loop. The stride
        // gives about a million patterns.
        const float v = std::bit_cast<float>(uint32_t(bits));
        ASSERT_TRUE(same(v)) << v;
    }
}

TEST(Slider, RangesAndStepsThatAreNotFiniteOrOutOfOrder) {
    // A NaN bound becomes 0, while infinite bounds become the largest finite floats.
    EXPECT_EQ(FloatRange(sliderNaN, 1), FloatRange(0, 1));
    EXPECT_EQ(FloatRange(-sliderInf, sliderInf), FloatRange(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()));
#ifdef NDEBUG
    // With NDEBUG, bounds in the wrong order are swapped; otherwise building the range ends the
    // process, which the death test observes in a child process.
    EXPECT_EQ(FloatRange(5, 1), FloatRange(1, 5));
#else
    EXPECT_DEATH(FloatRange(5, 1), "lower bound 5.0 lies above its upper bound 1.0");
#endif

    // A step that is not finite counts as none.
    auto s = slider(0.37f, FloatRange(0, 1), sliderNaN);
    EXPECT_EQ(s->step(), 0);
    EXPECT_EQ(s->value(), 0.37f);
    s->setStep(sliderInf);
    EXPECT_EQ(s->step(), 0);

    // The widest range still keeps the value finite under every key.
    auto wide = slider(0, FloatRange(-sliderInf, sliderInf), 0);
    // The width of this range, twice the largest float, overflows to infinity in 32 bits, so
    // moving by a fraction of it needs care. The key order pushes past each bound after reaching
    // it: End, then Page Up and Right, and the same downwards from Home.
    for (Key key : {Key::end, Key::pageUp, Key::right, Key::home, Key::pageDown, Key::left}) {
        wide->handleEvent(UIKeyPress{keyEvent(key)});
        EXPECT_TRUE(std::isfinite(wide->value())) << name(key);
    }
    wide->setFrame({0, 0, 100, 20});
    wide->handleEvent(UIPointerDown{pointerAt(50, 10)});
    EXPECT_TRUE(std::isfinite(wide->value()));
}

TEST(Slider, CodeChangesNeverCallBack) {
    ControlRig rig;
    int calls = 0;
    auto s = rig.place(slider(0.62f, FloatRange(0, 1), 0.25f, [&](float) { ++calls; }), {10, 20, 114, 26});
    // The constructor already snaps its value: 0.62 / 0.25 = 2.48 rounds to 2.
    EXPECT_EQ(s->value(), 0.5f);
    for (float bad : {sliderNaN, sliderInf, -sliderInf}) {
        // Returns to 0.75 before each bad value, so reaching 0 is a real change and not left over
        // from the previous round.
        s->setValue(0.75f);
        s->setValue(bad);
        EXPECT_EQ(s->value(), 0) << bad;
    }
    rig.context->paintDirty = false;
    s->setValue(0.9f);
    EXPECT_EQ(s->value(), 1);
    EXPECT_TRUE(rig.context->paintDirty);
    // A new step snaps the stored value again at once: 1 / 0.3 rounds to 3, giving 0.90000004.
    s->setStep(0.3f);
    EXPECT_EQ(s->value(), 0.90000004f);
    // 0.5 rounds up to the grid's 0.6 and is clamped back to the bound.
    s->setRange(FloatRange(0, 0.5f));
    EXPECT_EQ(s->value(), 0.5f);
    s->setRange(FloatRange(0, 0.4f));
    // 0.5 is above the new bound; 0.4 / 0.3 rounds to 1, so the value lands on 0.3.
    EXPECT_EQ(s->value(), 0.3f);
    s->setRange(FloatRange(2, 2));
    EXPECT_EQ(s->value(), 2);
    // One counter covers the constructor and every setter call above.
    EXPECT_EQ(calls, 0);
}

TEST(Slider, KeysStepTheValue) {
    struct Case {
        const char* name;
        float step;
        float start;
        KeyEvent key;
        // Copied to the context's directionalNavigation. While it is set, Up and Down are left
        // unconsumed and do not move the value, but Right still steps.
        bool directional;
        bool consumed;
        float expected;
    };
    const KeyModifiers shift = KeyModifiers::shift, control = KeyModifiers::control;
    // Page keys and Shift move ten steps and are then clamped: Page Up from 0.6 aims at 3.6, is
    // clamped to 1 and snaps to 0.9. Enter and letters are not consumed. A key that cannot move
    // the value, such as Right at the top, is consumed all the same.
    const Case cases[] = {
        {"home", 0.3f, 0.3f, keyEvent(Key::home), false, true, 0},
        {"end", 0.3f, 0.3f, keyEvent(Key::end), false, true, 0.90000004f},
        {"page up near the top", 0.3f, 0.6f, keyEvent(Key::pageUp), false, true, 0.90000004f},
        {"page down", 0.3f, 0.6f, keyEvent(Key::pageDown), false, true, 0},
        {"right", 0.3f, 0.3f, keyEvent(Key::right), false, true, 0.6f},
        {"left", 0.3f, 0.3f, keyEvent(Key::left), false, true, 0},
        {"up", 0.3f, 0.3f, keyEvent(Key::up), false, true, 0.6f},
        {"down", 0.3f, 0.3f, keyEvent(Key::down), false, true, 0},
        {"shift right", 0.3f, 0, keyEvent(Key::right, shift), false, true, 0.90000004f},
        {"control right", 0.3f, 0.3f, keyEvent(Key::right, control), false, true, 0.6f},
        {"repeated right", 0.3f, 0.3f, keyEvent(Key::right, {}, true), false, true, 0.6f},
        {"right at the top", 0.3f, 1, keyEvent(Key::right), false, true, 0.90000004f},
        {"up while navigating", 0.3f, 0.3f, keyEvent(Key::up), true, false, 0.3f},
        {"down while navigating", 0.3f, 0.3f, keyEvent(Key::down), true, false, 0.3f},
        {"right while navigating", 0.3f, 0.3f, keyEvent(Key::right), true, true, 0.6f},
        {"another key", 0.3f, 0.3f, keyEvent(Key::a), false, false, 0.3f},
        {"enter", 0.3f, 0.3f, keyEvent(Key::enter), false, false, 0.3f},
        // Without a step a key moves a hundredth of the range, ten with
        // Shift or a page key.
        {"right without step", 0, 0.5f, keyEvent(Key::right), false, true, 0.51f},
        {"shift left without step", 0, 0.5f, keyEvent(Key::left, shift), false, true, 0.4f},
        {"page up without step", 0, 0.5f, keyEvent(Key::pageUp), false, true, 0.6f},
    };
    for (const Case& c : cases) {
        ControlRig rig;
        rig.context->directionalNavigation = c.directional;
        std::vector<float> reported;
        auto s = rig.place(slider(c.start, FloatRange(0, 1), c.step, [&](float v) { reported.push_back(v); }),
                           {10, 20, 114, 26});
        // Read from the slider and not from the case, because the constructor snaps: a start of 1
        // is already 0.9 here, so Right at the top must report nothing.
        const float before = s->value();
        EXPECT_EQ(s->handleEvent(UIKeyPress{c.key}), c.consumed) << c.name;
        EXPECT_FLOAT_EQ(s->value(), c.expected) << c.name;
        // Reported exactly when the value moved, never for a key that left it.
        EXPECT_EQ(reported, s->value() != before ? std::vector<float>{s->value()} : std::vector<float>{}) << c.name;
    }
}

TEST(Slider, PointerGesturesFollowThePointerBetweenBeginAndEnd) {
    // 114 wide with a 14 thumb: 100 usable points from x = 17.
    struct Step {
        UIEvent event;
        bool consumed;
        std::vector<std::string> log;
    };
    std::vector<std::string> log;
    auto s = slider(0, FloatRange(0, 10), 0, [&](float v) { log.push_back("change " + shortestFloatText(v)); });
    s->setOnEditBegan([&] { log.push_back("began"); });
    s->setOnEditEnded([&] { log.push_back("ended"); });
    s->setFrame({10, 20, 114, 26});
    // The steps share one slider and build on each other. The value is (x - 17) / 100 × 10, so 67
    // gives 5 and 77 gives 6. Positions beyond the track clamp, and a vertical move changes
    // nothing. "began" comes before the first change, and a press where the value already lies
    // still opens and closes a gesture without a change.
    const Step steps[] = {
        {UIPointerDown{pointerAt(67, 30, MouseButton::right)}, false, {}},
        {UIPointerDown{pointerAt(67, 30)}, true, {"began", "change 5.0"}},
        {UIPointerDrag{pointerAt(77, 30)}, true, {"change 6.0"}},
        {UIPointerDrag{pointerAt(77, 90)}, true, {}},
        {UIPointerDrag{pointerAt(-40, 30)}, true, {"change 0.0"}},
        {UIPointerDrag{pointerAt(500, 30)}, true, {"change 10.0"}},
        {UIPointerUp{pointerAt(500, 30)}, true, {"ended"}},
        // No movement: the jump to the pointer is the only change.
        {UIPointerDown{pointerAt(17, 30)}, true, {"began", "change 0.0"}},
        {UIPointerUp{pointerAt(17, 30)}, true, {"ended"}},
        {UIPointerDown{pointerAt(17, 30)}, true, {"began"}},
        {UIPointerUp{pointerAt(17, 30)}, true, {"ended"}},
        {UIPointerMove{pointerAt(40, 30)}, false, {}},
        {UIScroll{{0, 1}, {40, 30}}, false, {}},
        {UIText{"5"}, false, {}},
    };
    bool dragging = false;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        log.clear();
        EXPECT_EQ(s->handleEvent(steps[i].event), steps[i].consumed) << i;
        EXPECT_EQ(log, steps[i].log) << i;
        // A press that was not consumed, here the right button, must not start a drag.
        if (std::holds_alternative<UIPointerDown>(steps[i].event) && steps[i].consumed) dragging = true;
        if (std::holds_alternative<UIPointerUp>(steps[i].event)) dragging = false;
        EXPECT_EQ(s->isDragging(), dragging) << i;
    }

    // Narrower than its thumb, every position is the lower bound.
    s->setValue(4);
    // A width of 10 minus the thumb's 14 leaves a negative track, which must not be used as a
    // divisor. The value was set to 4 first, so reaching 0 is visible.
    s->setFrame({10, 20, 10, 26});
    s->handleEvent(UIPointerDown{pointerAt(12, 30)});
    EXPECT_EQ(s->value(), 0);
}

TEST(Slider, Draws) {
    ControlRig rig;
    auto s = rig.place(slider(5, FloatRange(0, 10), 0), {10, 20, 114, 26});
    EXPECT_EQ(s->measure(std::nullopt), (Widget::Size{120, 26}));
    // Bottom to top: track, filled part, thumb shadow, thumb. The value 5 puts the thumb's centre
    // at 17 + 50 = 67 and its left edge at 60. Vertically it is centred in the frame at 20 + (26 -
    // 14) / 2 = 26, with the shadow one point lower.
    EXPECT_EQ(rig.lines(*s), (std::vector<std::string>{
                                 "fill (17, 31, 100, 4) #394155FF r 2 clip (0, 0, 800, 600)",
                                 "fill (17, 31, 50, 4) #2A66DCFF r 2 clip (0, 0, 800, 600)",
                                 "fill (60, 27, 14, 14) #00000059 r 7 clip (0, 0, 800, 600)",
                                 "fill (60, 26, 14, 14) #F2F4F8FF r 7 clip (0, 0, 800, 600)",
                             }));
    const UITheme& t = rig.theme();
    // Hovered or dragged, the thumb turns white.
    rig.context->pointerMoved({30, 30});
    // The pointer at x = 30 is inside the frame but not on the thumb, which spans 60 to 74, so
    // hovering anywhere on the slider is enough.
    EXPECT_EQ(colorOf(rig.paint(*s)[3]), UIColor::white);
    rig.context->pointerMoved({300, 300});
    EXPECT_EQ(colorOf(rig.paint(*s)[3]), t.thumb);
    // Disabled: the fill a pale track, the thumb at half its alpha.
    s->setEnabled(false);
    auto drawn = rig.paint(*s);
    const UIColor& track = t.trackBackground;
    // Each channel, alpha included, moves 15 % of the way from the track colour to 1.
    EXPECT_EQ(colorOf(drawn[1]), (UIColor{track.r + (1 - track.r) * 0.15f, track.g + (1 - track.g) * 0.15f,
                                          track.b + (1 - track.b) * 0.15f, track.a + (1 - track.a) * 0.15f}));
    EXPECT_EQ(colorOf(drawn[3]), t.thumb.fading(0.5f));

    // A range of one point: an empty fill and the thumb at the track start.
    auto point = rig.place(slider(3, FloatRange(3, 3), 0), {10, 60, 114, 26});
    drawn = rig.paint(*point);
    // The empty fill still takes its place in the list, so the thumb keeps index 3. A one-point
    // range would make the value's fraction 0 / 0, and it has to come out as 0.
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[1].rect.width, 0);
    EXPECT_EQ(drawn[3].rect.x, 10);
    // Narrower than the thumb: no track, the thumb at the frame's left edge.
    auto narrow = rig.place(slider(0.5f, FloatRange(0, 1), 0), {10, 100, 8, 26});
    drawn = rig.paint(*narrow);
    EXPECT_EQ(drawn[0].rect.width, 0);
    // The thumb keeps its full 14 points and extends past the right edge of the 8-point frame.
    EXPECT_EQ(drawn[3].rect, (UIRect{10, 106, 14, 14}));
}

TEST(Slider, Accessibility) {
    struct Case {
        float value;
        const char* text;
    };
    // Whole numbers keep a decimal, and 0.90000004 is not shortened to 0.9, which is a different
    // float.
    for (Case c : {Case{3, "3.0"}, Case{0.25f, "0.25"}, Case{0.90000004f, "0.90000004"}, Case{-2, "-2.0"}}) {
        auto s = slider(c.value, FloatRange(-10, 10), 0);
        EXPECT_EQ(s->accessibilityValue(), c.text);
    }
    auto s = slider(0, FloatRange(0, 1), 0);
    EXPECT_EQ(s->accessibilityRole(), UIAccessibilityRole::slider);
    EXPECT_TRUE(s->acceptsFocus());
}

TEST(Slider, ACallbackMayReleaseItsSlider) {
    // The only strong reference. The weak pointer watches the slider's lifetime without extending
    // it, and the raw pointer stays usable for the call after owner is reset.
    auto owner = slider(0, FloatRange(0, 10), 0);
    std::weak_ptr<Slider> watch = owner;
    Slider* raw = owner.get();
    raw->setFrame({10, 20, 114, 26});
    std::vector<std::string> log;
    raw->setOnEditBegan([&] {
        log.push_back("began");
        // The callback removes itself while it runs, so the slider must not run it from the very
        // member being cleared.
        raw->setOnEditBegan(nullptr);
    });
    bool aliveInCallback = false;
    raw->setOnChange([&](float v) {
        log.push_back("change " + shortestFloatText(v));
        raw->setOnChange(nullptr);
        // Drops the last outside reference in the middle of handleEvent. The slider has to hold
        // itself alive until that call returns, or the code after the callback would touch freed
        // memory.
        owner.reset();
        aliveInCallback = !watch.expired();
    });
    EXPECT_TRUE(raw->handleEvent(UIPointerDown{pointerAt(67, 30)}));
    EXPECT_TRUE(aliveInCallback);
    EXPECT_EQ(log, (std::vector<std::string>{"began", "change 5.0"}));
    // The temporary hold must end with the event. From here raw dangles, so the check goes through
    // the weak pointer.
    EXPECT_TRUE(watch.expired());
}
