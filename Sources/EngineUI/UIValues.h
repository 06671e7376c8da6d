#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The small values every part of the UI passes around: colours, rectangles
// in UI points, corner radii, fills and framebuffer rectangles. Plain
// copyable records with exact component-wise equality; none allocates.

namespace quarn {

/// RGBA of four floats. r, g and b are display-encoded (the sRGB curve),
/// nominally 0 to 1; a is straight opacity. Nothing is clamped on
/// construction.
struct UIColor {
    float r = 0, g = 0, b = 0, a = 0;

    constexpr UIColor() = default;
    constexpr UIColor(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
    /// 0xRRGGBB; bits above the lowest 24 are ignored.
    static constexpr UIColor hex(uint32_t value, float alpha = 1) {
        return {float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f,
                float(value & 0xFF) / 255.0f, alpha};
    }
    /// "#abc", "ABCDEF", "#abcdef" with horizontal white space around it;
    /// alpha 1. Nothing for anything else (alpha forms, two "#", line breaks).
    static std::optional<UIColor> fromHexString(std::string_view text);
    /// Each linear component clamped to 0...1 and encoded.
    static UIColor fromLinearRGB(std::array<float, 3> linear, float alpha = 1);

    static const UIColor clear, black, white;

    constexpr UIColor withAlpha(float alpha) const { return {r, g, b, alpha}; }
    constexpr UIColor fading(float factor) const { return {r, g, b, a * factor}; }
    /// Per component, alpha too: self + (other - self) * t; t not clamped.
    constexpr UIColor mixed(const UIColor& other, float t) const {
        return {r + (other.r - r) * t, g + (other.g - g) * t, b + (other.b - b) * t, a + (other.a - a) * t};
    }
    /// "#RRGGBB", upper case; alpha is not written; components clamp to 0...1.
    std::string hexString() const;
    /// r, g, b decoded from the sRGB curve, not clamped.
    std::array<float, 3> linearRGB() const;
    /// WCAG relative luminance of the linear components.
    float relativeLuminance() const;
    /// (lighter + 0.05) / (darker + 0.05); alpha ignored.
    float contrastRatio(const UIColor& other) const;
    /// The opaque colour this one shows over `background`.
    UIColor composited(const UIColor& background) const;

    bool operator==(const UIColor&) const = default;
};

inline constexpr UIColor UIColor::clear{0, 0, 0, 0};
inline constexpr UIColor UIColor::black{0, 0, 0, 1};
inline constexpr UIColor UIColor::white{1, 1, 1, 1};

/// Hue in turns (0 to 1), saturation and value 0 to 1.
struct HSV {
    float h = 0, s = 0, v = 0;

    constexpr HSV() = default;
    constexpr HSV(float h, float s, float v) : h(h), s(s), v(v) {}
    /// From r, g, b; alpha is dropped. Ties of the largest component go to
    /// red, then green.
    explicit HSV(const UIColor& color);
    /// Any hue wraps into 0...1.
    UIColor color(float alpha = 1) const;

    bool operator==(const HSV&) const = default;
};

/// Distances inward from each edge, in points. Note the order.
struct EdgeInsets {
    float top = 0, left = 0, bottom = 0, right = 0;

    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(float top, float left, float bottom, float right)
        : top(top), left(left), bottom(bottom), right(right) {}
    constexpr explicit EdgeInsets(float all) : top(all), left(all), bottom(all), right(all) {}
    static constexpr EdgeInsets symmetric(float horizontal, float vertical) {
        return {vertical, horizontal, vertical, horizontal};
    }
    static const EdgeInsets zero;

    constexpr float horizontal() const { return left + right; }
    constexpr float vertical() const { return top + bottom; }
    bool operator==(const EdgeInsets&) const = default;
};

inline constexpr EdgeInsets EdgeInsets::zero{};

/// A rectangle in UI points, origin top left, y down.
struct UIRect {
    float x = 0, y = 0, width = 0, height = 0;

    constexpr UIRect() = default;
    constexpr UIRect(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}

    /// The full texture-coordinate rectangle (0, 0, 1, 1).
    static const UIRect unit;
    static const UIRect zero;

    constexpr float maxX() const { return x + width; }
    constexpr float maxY() const { return y + height; }
    constexpr std::array<float, 2> center() const { return {x + width / 2, y + height / 2}; }
    /// (x + d, y + d, width - 2d, height - 2d), nothing clamped.
    constexpr UIRect inset(float d) const { return {x + d, y + d, width - 2 * d, height - 2 * d}; }
    /// Each side moved in by its inset; a size that comes out negative or
    /// not a number becomes 0.
    UIRect inset(const EdgeInsets& insets) const;
    constexpr UIRect offsetBy(std::array<float, 2> d) const { return {x + d[0], y + d[1], width, height}; }
    /// Half-open: the left and top edges are inside, the right and bottom not.
    constexpr bool contains(std::array<float, 2> p) const {
        return x <= p[0] && p[0] < x + width && y <= p[1] && p[1] < y + height;
    }
    /// Rectangles that only touch do not intersect.
    constexpr bool intersects(const UIRect& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    /// The overlap, or nothing when it is empty (touching is empty).
    std::optional<UIRect> intersection(const UIRect& other) const;
    /// All four finite.
    bool isFinite() const;

    bool operator==(const UIRect&) const = default;
};

inline constexpr UIRect UIRect::unit{0, 0, 1, 1};
inline constexpr UIRect UIRect::zero{0, 0, 0, 0};

/// Per-corner radii, clockwise from the top left.
struct UICornerRadii {
    float topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;

    constexpr UICornerRadii() = default;
    constexpr UICornerRadii(float topLeft, float topRight, float bottomRight, float bottomLeft)
        : topLeft(topLeft), topRight(topRight), bottomRight(bottomRight), bottomLeft(bottomLeft) {}
    constexpr explicit UICornerRadii(float all) : topLeft(all), topRight(all), bottomRight(all), bottomLeft(all) {}
    static const UICornerRadii zero;

    /// Scaled by `scale` (negative radii become 0), then shrunk by one
    /// common factor so that no two corners of an edge overlap.
    UICornerRadii fitted(float width, float height, float scale) const;

    bool operator==(const UICornerRadii&) const = default;
};

inline constexpr UICornerRadii UICornerRadii::zero{};

/// A linear gradient: angle 0 runs from start at the left edge to end at the
/// right; positive angles (radians) turn it toward +y (down).
struct UILinearGradient {
    UIColor start, end;
    float angle = 0;
    bool operator==(const UILinearGradient&) const = default;
};

/// A solid colour or a linear gradient.
using UIFill = std::variant<UIColor, UILinearGradient>;

/// A framebuffer rectangle in whole pixels, half-open [x0, x1) × [y0, y1).
struct UIPixelRect {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    constexpr bool isEmpty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const UIPixelRect&) const = default;
};

} // namespace quarn
