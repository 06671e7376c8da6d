/*
 * Pins the arithmetic and edge cases of the small value types that drawing and layout are built
 * on: colours, HSV, rectangles, corner radii, insets and anchors. The tests are independent and
 * need no window or device. Much of what they fix is where a value is clamped and where it is
 * deliberately passed through, which callers can't tell from a signature.
 */
#include "EngineUI/LayoutValues.h"
#include "EngineUI/UIValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quarn;

namespace {

// Divides without rounding, because the parsed colours are compared with these exactly.
UIColor bytes(int r, int g, int b) { return UIColor(float(r) / 255, float(g) / 255, float(b) / 255, 1); }

} // namespace

// Spaces and tabs are trimmed, one leading "#" may go, and what is left must be three or six hex
// digits. In the short form each digit is doubled: a becomes 0xAA, which is 170.
TEST(UIColor, HexStringsParseOnlyTheThreeAndSixDigitForms) {
    struct Case {
        const char* text;
        std::optional<UIColor> color;
    } cases[] = {
        {"#abc", bytes(0xAA, 0xBB, 0xCC)},
        {" \tFFF\t ", UIColor::white},
        {"\u00A0#102030\u2003", bytes(0x10, 0x20, 0x30)},  // other space separators trim too
        {"A0b1C2", bytes(0xA0, 0xB1, 0xC2)},
        {"##abc", std::nullopt},                            // one "#" only: four characters remain
        {"fff\n", std::nullopt},                            // line breaks are not trimmed
        {"#11223344", std::nullopt},                        // no alpha forms
        {"#1234", std::nullopt},
        {"12345g", std::nullopt},
        {"+12345", std::nullopt},
        {"0x1234", std::nullopt},
        {"  ", std::nullopt},
        {"", std::nullopt},
    };
    // "+12345" and "0x1234" have the right length, so a count alone does not refuse them; each
    // character must be a hex digit.
    for (const Case& c : cases) EXPECT_EQ(UIColor::fromHexString(c.text), c.color) << c.text;
}

TEST(UIColor, PrintsConvertsAndComparesAsDefined) {
    EXPECT_EQ(UIColor(1, 0.5f, 0, 0.3f).hexString(), "#FF8000");  // 127.5 rounds up
    // Channels are clamped before printing, and alpha does not appear in the text.
    EXPECT_EQ(UIColor(2, -1, 0, 1).hexString(), "#FF0000");
    // Bits above the low 24 are ignored; alpha comes only from the second argument.
    EXPECT_EQ(UIColor::hex(0xFF123456), UIColor::hex(0x123456));
    EXPECT_EQ(UIColor::hex(0x123456, 0.5f).hexString(), "#123456");

    auto encoded = UIColor::fromLinearRGB({2, -1, 0.5f});
    EXPECT_FLOAT_EQ(encoded.r, 1);
    EXPECT_EQ(encoded.g, 0);
    // The sRGB curve: 1.055 * 0.5^(1/2.4) - 0.055 = 0.735357.
    EXPECT_NEAR(encoded.b, 0.735357f, 1e-5f);
    EXPECT_NEAR(UIColor(encoded.b, 0, 0, 1).linearRGB()[0], 0.5f, 1e-5f);
    EXPECT_GT(UIColor(1.5f, 0, 0, 1).linearRGB()[0], 1.0f);  // decoding does not clamp
    // 0.04 lies below the curve's threshold of 0.04045, where decoding is a plain division.
    EXPECT_FLOAT_EQ(UIColor(0.04f, 0, 0, 1).linearRGB()[0], 0.04f / 12.92f);

    // Luminances 1 and 0 give (1 + 0.05) / (0 + 0.05) = 21, the largest ratio for colours in
    // range.
    EXPECT_FLOAT_EQ(UIColor::black.contrastRatio(UIColor::white), 21);
    UIColor a = UIColor::hex(0x2A66DC), b = UIColor::hex(0xE6E9EF);
    EXPECT_EQ(a.contrastRatio(b), b.contrastRatio(a));
    EXPECT_EQ(a.contrastRatio(a), 1);

    // The backdrop counts as opaque even at alpha 0: red is 1 * 0.25, blue is 1 * 0.75, and the
    // result has alpha 1.
    EXPECT_EQ(UIColor(1, 0, 0, 0.25f).composited(UIColor(0, 0, 1, 0)), UIColor(0.25f, 0, 0.75f, 1));
    // The amount is not limited to 0..1, and alpha is mixed too: 0 + (1 - 0) * 2 = 2.
    EXPECT_EQ(UIColor(0, 0, 0, 0).mixed(UIColor(1, 1, 1, 1), 2), UIColor(2, 2, 2, 2));
    // withAlpha replaces the alpha; multiplying would have left 0.125.
    EXPECT_EQ(UIColor::white.fading(0.5f).withAlpha(0.25f), UIColor(1, 1, 1, 0.25f));
}

// Hue is a fraction of a full turn, so magenta at 300 degrees is 5/6.
TEST(HSV, ConvertsBothWaysWithWrappingHues) {
    struct Case {
        UIColor color;
        HSV hsv;
    } cases[] = {
        {UIColor(1, 0, 0, 1), {0, 1, 1}},
        {UIColor(0, 1, 0, 1), {1.0f / 3, 1, 1}},
        {UIColor(0, 0, 1, 1), {2.0f / 3, 1, 1}},
        {UIColor(1, 0, 1, 1), {5.0f / 6, 1, 1}},
        {UIColor(0.5f, 0.5f, 0.5f, 1), {0, 0, 0.5f}},  // grey: no hue, no saturation
        {UIColor(0, 0, 0, 1), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        HSV h(c.color);
        EXPECT_NEAR(h.h, c.hsv.h, 1e-6f);
        EXPECT_NEAR(h.s, c.hsv.s, 1e-6f);
        EXPECT_NEAR(h.v, c.hsv.v, 1e-6f);
        UIColor back = h.color(0.5f);
        EXPECT_NEAR(back.r, c.color.r, 1e-6f);
        EXPECT_NEAR(back.g, c.color.g, 1e-6f);
        EXPECT_NEAR(back.b, c.color.b, 1e-6f);
        EXPECT_EQ(back.a, 0.5f);
    }
    // Whole turns drop out: 1.25 is 0.25, and below, -0.25 is 0.75.
    EXPECT_EQ(HSV(1.25f, 0.5f, 0.8f).color(), HSV(0.25f, 0.5f, 0.8f).color());
    EXPECT_EQ(HSV(-0.25f, 0.5f, 0.8f).color(), HSV(0.75f, 0.5f, 0.8f).color());
    // A hue that is not finite has no sector and must not reach one by conversion.
    EXPECT_NO_FATAL_FAILURE(HSV(std::numeric_limits<float>::quiet_NaN(), 1, 1).color());
}

TEST(UIRect, IntersectionsInsetsAndContainment) {
    UIRect a(0, 0, 10, 10);
    EXPECT_EQ(a.intersection(UIRect(10, 0, 10, 10)), std::nullopt);  // touching
    EXPECT_EQ(a.intersection(a), a);
    // x runs from max(0, 5) to min(10, 15) and y from max(0, -5) to min(10, 5).
    EXPECT_EQ(a.intersection(UIRect(5, -5, 10, 10)), UIRect(5, 0, 5, 5));
    EXPECT_FALSE(a.intersects(UIRect(10, 0, 10, 10)));
    EXPECT_TRUE(a.intersects(UIRect(9.5f, 0, 10, 10)));
    // The left and top edges belong to the rectangle; the right edge, 10 + 5 = 15, does not.
    EXPECT_TRUE(UIRect(10, 10, 5, 5).contains({10, 10}));
    EXPECT_FALSE(UIRect(10, 10, 5, 5).contains({15, 12}));
    // 10 - 6 - 6 = -2 is clamped to 0, yet the origin still moves by the full inset.
    EXPECT_EQ(a.inset(EdgeInsets(6)), UIRect(6, 6, 0, 0));
    // The clamp must also turn a NaN width into 0, which depends on how its comparison is written.
    EXPECT_EQ(a.inset(EdgeInsets(std::nanf(""))).width, 0);
    EXPECT_EQ(a.inset(6), UIRect(6, 6, -2, -2));  // the one-length form clamps nothing
    EXPECT_EQ(a.offsetBy({2, 3}), UIRect(2, 3, 10, 10));
    EXPECT_EQ(a.center(), (std::array<float, 2>{5, 5}));
}

TEST(UICornerRadii, FittingScalesThenShrinksByOneCommonFactor) {
    // 10 + 10 does not fit a width of 12, so the factor is 12 / 20 = 0.6.
    EXPECT_EQ(UICornerRadii(10).fitted(12, 40, 1), UICornerRadii(6));
    // The last argument is the scale: 4 * 2 = 8, and a negative radius becomes 0.
    EXPECT_EQ(UICornerRadii(-3, 4, 0, 0).fitted(100, 100, 2), UICornerRadii(0, 8, 0, 0));
    // The left edge (20 + 20 over 20) limits all four by 0.5.
    EXPECT_EQ(UICornerRadii(20, 0, 10, 20).fitted(100, 20, 1), UICornerRadii(10, 0, 5, 10));
}

TEST(LayoutValues, EqualityFollowsFloatsAndOptionals) {
    EXPECT_EQ(LayoutStyle{}, LayoutStyle{});
    EXPECT_NE(LayoutStyle{.grow = 1}, LayoutStyle{});
    LayoutStyle nan{.minWidth = std::nanf("")};
    // NaN is unequal to itself, so a style holding one never compares as unchanged.
    EXPECT_NE(nan, nan);
    EXPECT_EQ(LayoutStyle{}.shrink, 0);
    EXPECT_EQ(LayoutStyle{}.maxWidth, std::numeric_limits<float>::infinity());

    EdgeInsets e = EdgeInsets::symmetric(4, 2);
    // The horizontal amount comes first here, but the four-value form starts with a vertical side.
    EXPECT_EQ(e, EdgeInsets(2, 4, 2, 4));
    EXPECT_EQ(e.horizontal(), 8);
    EXPECT_EQ(e.vertical(), 4);

    EXPECT_EQ(Anchors::centered(), Anchors{});
    EXPECT_EQ(Anchors::fill(3), (Anchors{3.0f, 3.0f, 3.0f, 3.0f}));
    EXPECT_NE(Positioning(AbsolutePosition{Anchors::centered()}), Positioning(FlowPosition{}));
    EXPECT_EQ(Positioning(AbsolutePosition{Anchors::fill()}), Positioning(AbsolutePosition{Anchors::fill()}));
}
