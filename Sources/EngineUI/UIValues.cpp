/*
 * Converts UI colours between hex text, sRGB, linear light and HSV, and does the arithmetic on
 * rectangles and corner radii. Colour components are held sRGB-encoded: luminance and contrast
 * decode them through linearRGB first, while composited and HSV work on the encoded values
 * directly. Nothing here keeps state; each function returns a new value.
 */
#include "EngineUI/UIValues.h"

#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quarn {
namespace {

// Does not clamp: values above 1 decode to more than 1, and negative ones take the linear branch,
// so pow never sees a negative base.
float decodeSRGB(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Clamps first, so linear light outside 0 to 1 is cut off. The exponent is 1 / 2.4, the inverse of
// the one in decodeSRGB.
float encodeSRGB(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

// Rounds to the nearest byte: 0.5 gives 127.5 and so 128.
int byteOf(float c) { return c <= 0 ? 0 : int(std::lround(std::min(c, 1.0f) * 255.0f)); }

} // namespace

std::optional<UIColor> UIColor::fromHexString(std::string_view text) {
    std::string_view s = utf8::trimmingHorizontalWhiteSpace(text);
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    std::string digits(s);
    // Short form doubles each digit: "#3AF" becomes 33AAFF. s still views the caller's text, so
    // assigning to digits does not disturb it.
    if (digits.size() == 3) digits = {s[0], s[0], s[1], s[1], s[2], s[2]};
    // Eight digits with an alpha part are refused too; a parsed colour is always opaque.
    if (digits.size() != 6) return std::nullopt;
    // from_chars alone would take a sign or "0x"; only the 16 digits may appear.
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return hex(value, 1);
}

UIColor UIColor::fromLinearRGB(std::array<float, 3> linear, float alpha) {
    return {encodeSRGB(linear[0]), encodeSRGB(linear[1]), encodeSRGB(linear[2]), alpha};
}

std::string UIColor::hexString() const {
    // Exactly "#", six digits and the terminator; byteOf keeps each component to two digits. Alpha
    // is not written, so it is lost on a round trip through fromHexString.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byteOf(r), byteOf(g), byteOf(b));
    return text;
}

std::array<float, 3> UIColor::linearRGB() const { return {decodeSRGB(r), decodeSRGB(g), decodeSRGB(b)}; }

float UIColor::relativeLuminance() const {
    auto l = linearRGB();
    return 0.2126f * l[0] + 0.7152f * l[1] + 0.0722f * l[2];
}

// Gives the same result in either order. The 0.05 keeps the divisor above zero for black; white
// against black gives 1.05 / 0.05 = 21.
float UIColor::contrastRatio(const UIColor& other) const {
    float a = relativeLuminance(), b = other.relativeLuminance();
    return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f);
}

UIColor UIColor::composited(const UIColor& bg) const {
    return {bg.r + (r - bg.r) * a, bg.g + (g - bg.g) * a, bg.b + (b - bg.b) * a, 1};
}

HSV::HSV(const UIColor& c) {
    float max = std::max({c.r, c.g, c.b}), min = std::min({c.r, c.g, c.b});
    float delta = max - min;
    v = max;
    if (delta > 0) {
        // Exact comparison works because max is a copy of one of the components. The offsets 0, 2
        // and 4 place the hue around the circle in sixths.
        if (max == c.r)
            h = (c.g - c.b) / delta;
        else if (max == c.g)
            h = (c.b - c.r) / delta + 2;
        else
            h = (c.r - c.g) / delta + 4;
        h = h / 6;
        // Reds leaning to blue come out negative: (1, 0, 0.5) gives -0.5 / 6, about -0.083, which
        // wraps to 0.917.
        if (h < 0) h = h + 1;
    } else {
        h = 0;
    }
    s = max > 0 ? delta / max : 0;
}

UIColor HSV::color(float alpha) const {
    // Wraps the hue into one turn, so 1.25 and -0.75 both read as 0.25. A tiny negative hue can
    // round up to a full 6, which the fmod below returns to sector 0.
    float hh = (h - std::floor(h)) * 6;
    float i = std::floor(hh);
    float f = hh - i;
    float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // A non-finite hue has no sector; it reads as sector 0.
    int sector = std::isfinite(i) ? int(std::fmod(i, 6.0f)) : 0;
    if (sector < 0) sector += 6;
    // Hue 0.5 with s and v at 1 gives sector 3, f = 0, p = 0 and q = 1, hence (0, 1, 1), cyan.
    switch (sector) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
    }
}

UIRect UIRect::inset(const EdgeInsets& e) const {
    // The origin still moves by the full left and top insets when the size collapses: width 10
    // with 8 on both sides gives width 0 at x + 8.
    float w = width - (e.left + e.right), h = height - (e.top + e.bottom);
    // NaN fails both comparisons and becomes 0 as well.
    return {x + e.left, y + e.top, w > 0 ? w : 0, h > 0 ? h : 0};
}

std::optional<UIRect> UIRect::intersection(const UIRect& o) const {
    float left = std::max(x, o.x), right = std::min(maxX(), o.maxX());
    float top = std::max(y, o.y), bottom = std::min(maxY(), o.maxY());
    // Strict comparison, so rectangles that merely share an edge, such as 0 to 10 and 10 to 20, do
    // not intersect.
    if (!(left < right && top < bottom)) return std::nullopt;
    return UIRect{left, top, right - left, bottom - top};
}

bool UIRect::isFinite() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
}

// Radii are scaled by s before being compared with w and h, so those must already be in scaled
// units. Negative radii become 0.
UICornerRadii UICornerRadii::fitted(float w, float h, float s) const {
    auto px = [s](float r) { return r <= 0 ? 0.0f : r * s; };
    UICornerRadii out{px(topLeft), px(topRight), px(bottomRight), px(bottomLeft)};
    float factor = 1;
    const std::pair<float, float> edges[] = {{out.topLeft + out.topRight, w},
                                             {out.bottomLeft + out.bottomRight, w},
                                             {out.topLeft + out.bottomLeft, h},
                                             {out.topRight + out.bottomRight, h}};
    // The tightest edge sets one factor for all corners, which keeps their proportions. Radii of
    // 30 in a 100 × 40 box need 60 on the short sides, so the factor is 40 / 60 and each becomes
    // 20.
    for (auto [sum, length] : edges)
        if (length < sum) factor = std::min(factor, length / sum);
    if (factor < 1) {
        out.topLeft *= factor;
        out.topRight *= factor;
        out.bottomRight *= factor;
        out.bottomLeft *= factor;
    }
    return out;
}

} // namespace quarn
