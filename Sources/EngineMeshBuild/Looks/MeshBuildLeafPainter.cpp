/*
 * Rasterises plant parts pixel by pixel into square float canvases, then packs four painted
 * variants into one 2 × 2 atlas and encodes it as byte images. Each stroke works out a clipped
 * pixel square, a soft-edged coverage per pixel centre, and a colour, height and occlusion, which
 * are composited over what is already there, so the order of strokes decides what shows. Colour
 * stays linear and unpremultiplied until encoding. Before that, a push-pull pyramid spreads
 * covered values into empty texels. The variants, channels and rows can run concurrently because
 * each writes only its own slot or bytes.
 */
#include "EngineMeshBuild/Looks/MeshBuildLeafPainter.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Threads/Concurrency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quarn {

namespace {

using Painter = MeshBuildLeafPainter;
using Canvas = MeshBuildLeafPainter::Canvas;

constexpr float leafPi = 3.1415925f;
constexpr float leafTwoPi = 6.283185f;

// std::max(x, 0.0f) returns its first argument unless that is below zero, so a NaN passes through;
// callers reject those with their own comparisons.
float leafUnit(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
// Clamps first, so callers may pass a raw ramp such as (t - 0.05) / 0.15 and get exactly 0 before
// it starts and 1 after it ends.
float leafSmooth(float x) {
    x = leafUnit(x);
    return x * x * (3 - 2 * x);
}

// The rows (or columns) first … last a primitive centred at `centre` with
// reach `reach` visits; false when none, or when either is not finite
// (trunc of a NaN bound has no answer).
bool leafSpan(float lowBound, float highBound, int64_t size, int64_t& first, int64_t& last) {
    // An infinite bound also gives no span, so a shape with overflowing coordinates is skipped
    // rather than painted over the whole canvas.
    if (!std::isfinite(lowBound) || !std::isfinite(highBound) || size <= 0) return false;
    const double limit = double(size);
    // Clamping while still in double keeps the integer casts in range however far away the shape
    // is. The limits -1 and size lie one step outside the canvas, so a shape wholly beyond an edge
    // can still yield an empty span.
    const double lo = std::clamp(std::trunc(double(lowBound)), -1.0, limit);
    const double hi = std::clamp(std::trunc(double(highBound)), -1.0, limit);
    first = std::max<int64_t>(0, int64_t(lo));
    // With size 8, bounds -3.2 and 4.7 give columns 0 to 4, while bounds 9 and 12 both clamp to 8,
    // giving first 8, last 7 and therefore false.
    last = std::min<int64_t>(size - 1, int64_t(hi));
    return first <= last;
}

// Both ranges include their last index, and the defaults describe an empty square.
struct LeafSquare {
    int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};

// Widens the box by reach on all sides and clips it to the canvas. On false, out may be half
// written, because the y span is not computed once the x span fails; callers must not use it then.
bool leafSquare(const Canvas& canvas, float minX, float maxX, float minY, float maxY, float reach, LeafSquare& out) {
    if (!std::isfinite(reach)) return false;
    return leafSpan(minX - reach, maxX + reach, canvas.size, out.x0, out.x1) &&
           leafSpan(minY - reach, maxY + reach, canvas.size, out.y0, out.y1);
}

// Unpremultiplied source over the old pixel: the stroke's coverage c in
// front, what was there weighted by its alpha behind.
void leafBlend(Canvas& canvas, std::size_t i, float c, float red, float green, float blue, float height,
               float occlusion) {
    // c must be above 0: on an empty pixel c = 0 would make total 0 and the weights 0 / 0. Each
    // stroke tests this before calling. Example: c = 0.5 over alpha 0.5 gives behind 0.25, total
    // 0.75, and weights 2/3 and 1/3. On an empty pixel the old weight is 0, so the canvas defaults
    // never tint the first stroke.
    const float behind = (1 - c) * canvas.a[i];
    const float total = c + behind;
    const float s = c / total, o = behind / total;
    canvas.r[i] = red * s + canvas.r[i] * o;
    canvas.g[i] = green * s + canvas.g[i] * o;
    canvas.b[i] = blue * s + canvas.b[i] * o;
    canvas.h[i] = height * s + canvas.h[i] * o;
    canvas.ao[i] = occlusion * s + canvas.ao[i] * o;
    canvas.a[i] = total;
}

// The three vein tints lift red most and blue least, so veins turn yellower as well as brighter:
// 0.4 in each channel becomes 0.56, 0.52 and 0.44.
float lighterRed(float x) { return std::min(1.35f * x + 0.02f, 1.0f); }
float lighterGreen(float x) { return std::min(1.25f * x + 0.02f, 1.0f); }
float lighterBlue(float x) { return std::min(1.1f * x, 1.0f); }

// Rounding can push a sine or 1 - t slightly below zero, and a fractional power of a negative
// number is NaN; the floor at 0 prevents that.
float positivePow(float x, float p) { return std::pow(std::max(x, 0.0f), p); }

// Returns the half-width at t, from 0 at the base to 1 at the tip, as a share of the leaf's
// greatest half-width. t must already be clamped to 0 … 1, since fractional powers are taken of
// it. Powers of t below 1 inside the sine move the widest point towards the base: for pointed,
// 0.5^(1/0.65) puts it near t = 0.34.
float outlineProfile(Painter::Outline outline, float t) {
    using O = Painter::Outline;
    switch (outline) {
    case O::broad: return (1 - 0.1f * t) * positivePow(std::sin(leafPi * std::pow(t, 0.8f)), 0.75f);
    case O::pointed: return positivePow(std::sin(leafPi * std::pow(t, 0.65f)), 0.9f);
    case O::lobed:
        return positivePow(std::sin(leafPi * std::pow(t, 0.7f)), 0.8f) *
               (t < 0.12f ? 0.45f + 4.5f * t : 0.55f + 0.45f * std::pow(std::abs(std::cos(10.995574f * t)), 0.6f));
    // Blades start at 0.7 of their width and reach full width at t = 0.03, whereas needles keep
    // full width until 0.92 and then taper linearly to nothing.
    case O::blade: return (t < 0.03f ? 0.7f + 10 * t : 1.0f) * positivePow(1 - t, 0.7f);
    case O::needle: return t < 0.92f ? 1.0f : std::max((1 - t) / 0.08f, 0.0f);
    case O::serrated:
        return positivePow(std::sin(leafPi * std::pow(t, 0.7f)), 0.85f) *
               (0.8f + 0.2f * std::abs(std::cos(18.849556f * t)));
    }
    return 0;
}

// A bump that is 1 at centre and 0 from width radians onwards. The remainder measures the shorter
// way round the circle, so a lobe is not cut where the angle wraps.
float polarLobe(float x, float centre, float width, float power) {
    return std::max(1 - std::pow(std::abs(std::remainder(x - centre, leafTwoPi)) / width, power), 0.0f);
}

uint8_t leafByte(float value) {
    // Written as a negated comparison so that NaN becomes 0 too.
    if (!(value > 0)) return 0;
    // Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, which floors to 255.
    return uint8_t(std::min<int64_t>(floorToInt64(std::min(value, 1.0f) * 255 + 0.5f).value_or(0), 255));
}

float leafSRGB(float linear) {
    const float x = leafUnit(linear);
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1 / 2.4f) - 0.055f;
}

} // namespace

// A negative side becomes an empty canvas. Unpainted pixels have alpha 0, middle height 0.5 and
// full occlusion value 1; pushPullFill falls back to the same values when nothing is covered.
Canvas::Canvas(int64_t side) : size(std::max<int64_t>(side, 0)) {
    const std::size_t n = std::size_t(size * size);
    r.assign(n, 0);
    g.assign(n, 0);
    b.assign(n, 0);
    a.assign(n, 0);
    h.assign(n, 0.5f);
    ao.assign(n, 1);
}

// Outline radius at angle x from the shape's main axis, as a factor of the nominal radius. Lobes
// are joined by taking the maximum, so overlapping ones do not swell, and the constant floor fills
// the gaps between them.
float Painter::Polar::radius(Shape shape, float x) {
    switch (shape) {
    case palmate: {
        float r = std::max(polarLobe(x, 0, 0.78f, 1.4f), 0.3f);
        r = std::max({r, 0.9f * polarLobe(x, 1.1f, 0.78f, 1.4f), 0.9f * polarLobe(x, -1.1f, 0.78f, 1.4f),
                      0.55f * polarLobe(x, 2.15f, 0.78f, 1.4f), 0.55f * polarLobe(x, -2.15f, 0.78f, 1.4f)});
        // The ripple is 0 at x = 0, so the main tip reaches 1 + 0.1 = 1.1, the largest factor any
        // shape returns.
        return r * (1 - 0.07f * std::abs(std::sin(20 * x))) + 0.1f;
    }
    case cordate: {
        float r = std::max(polarLobe(x, 0, 0.95f, 1.3f), 0.42f);
        r = std::max({r, 0.72f * polarLobe(x, 1.3f, 0.95f, 1.3f), 0.72f * polarLobe(x, -1.3f, 0.95f, 1.3f),
                      0.5f * polarLobe(x, 2.35f, 0.95f, 1.3f), 0.5f * polarLobe(x, -2.35f, 0.95f, 1.3f)});
        // b is the angular distance from the main tip; beyond 2.85 radians, directly opposite it,
        // the radius is cut back into a notch, down to about 0.36 of r at the deepest point.
        const float b = std::abs(std::remainder(x, leafTwoPi));
        return r * (b > 2.85f ? std::max(1 - 2.2f * (b - 2.85f), 0.35f) : 1.0f);
    }
    // The absolute cosine repeats every 2π / 5, giving five petals whose radius dips to 0.45
    // between them.
    case petals: return 0.45f + 0.55f * std::pow(std::abs(std::cos(2.5f * x)), 0.7f);
    }
    return 0;
}

// Draws a polyline whose width runs from w0 to w1 by distance travelled, not by point index. With
// segment lengths 3 and 1, w0 = 4 and w1 = 2, the middle point is 4 - 2 × 3 / 4 = 2.5 wide.
void Painter::stem(Canvas& canvas, std::span<const vec2> points, float w0, float w1, vec3 color, float layer) {
    if (points.size() < 2) return;
    std::vector<float> along(points.size(), 0.0f);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const vec2 d = points[i] - points[i - 1];
        along[i] = along[i - 1] + std::sqrt(d.x * d.x + d.y * d.y);
    }
    // The floor avoids dividing by zero when all points coincide.
    const float total = std::max(along.back(), 0.0001f);
    const float occlusion = layer * 0.2f + 0.8f;
    for (std::size_t j = 1; j < points.size(); ++j) {
        const vec2 p0 = points[j - 1], p1 = points[j];
        const float A = w0 + (w1 - w0) * along[j - 1] / total, B = w0 + (w1 - w0) * along[j] / total;
        LeafSquare sq;
        if (!leafSquare(canvas, std::min(p0.x, p1.x), std::max(p0.x, p1.x), std::min(p0.y, p1.y),
                        std::max(p0.y, p1.y), std::max(A, B) * 0.5f + 1.5f, sq))
            continue;
        const vec2 e = p1 - p0;
        // Squared length of the segment. The floor lets a zero-length segment resolve to t = 0,
        // which paints a round dot at p0.
        const float span = std::max(e.x * e.x + e.y * e.y, 0.000001f);
        for (int64_t y = sq.y0; y <= sq.y1; ++y)
            for (int64_t x = sq.x0; x <= sq.x1; ++x) {
                const vec2 p{float(x) + 0.5f, float(y) + 0.5f};
                const vec2 q = p - p0;
                // Projects the pixel centre onto the segment; clamping t gives each segment round
                // ends, which close the joints where the line turns.
                const float t = leafUnit((q.x * e.x + q.y * e.y) / span);
                const float k = (A + (B - A) * t) * 0.5f;
                const vec2 off = p - (p0 + e * t);
                const float d = std::sqrt(off.x * off.x + off.y * off.y);
                // Half the local width minus the distance to the centre line, shifted so that a
                // pixel centre exactly on the edge gets coverage 0.5.
                const float c = std::min(k - d + 0.5f, 1.0f);
                if (!(c > 0)) continue;
                // n runs from 0 on the centre line to 1 at the edge. For half-widths up to 0.5 it
                // uses 2 × d, which avoids dividing by a tiny k and agrees with d / k at k = 0.5.
                const float n = std::min(k <= 0.5f ? 2 * d : d / k, 1.0f);
                const float shade = 1.1f - 0.35f * n * n;
                leafBlend(canvas, std::size_t(y * canvas.size + x), c, color.x * shade, color.y * shade,
                          color.z * shade, (1 - n * n) * 0.12f + 0.62f, occlusion);
            }
    }
}

// Tests each pixel in the leaf's own frame: u runs along the axis and v across it. At angle 0 the
// tip points towards smaller y, and growing angles turn it towards larger x.
void Painter::leaf(Canvas& canvas, vec2 base, float angle, float length, float width, Outline outline, vec3 color,
                   float veins, float bend, float layer) {
    LeafSquare sq;
    if (!leafSquare(canvas, base.x, base.x, base.y, base.y, length + width, sq)) return;
    const float veinWidth = std::max(0.36f, 0.6f + 0.004f * width);
    const float sine = std::sin(angle), cosine = std::cos(angle);
    // The sideways shift is bendScale × u², so for lengths of at least 1 the tip moves by bend ×
    // length: bend 0.1 on a length of 50 moves it 5 pixels.
    const float bendScale = bend / std::max(length, 1.0f);
    const bool plain = outline == Outline::blade || outline == Outline::needle;
    for (int64_t y = sq.y0; y <= sq.y1; ++y)
        for (int64_t x = sq.x0; x <= sq.x1; ++x) {
            const float dx = float(x) + 0.5f - base.x, dy = float(y) + 0.5f - base.y;
            const float u = sine * dx - cosine * dy;
            const float t = u / length;
            // The small margin keeps the soft pixels at both ends. The negated form also drops the
            // NaN or infinity that a length of 0 produces.
            if (!(t >= -0.02f && t <= 1.02f)) continue;
            const float hw = width * 0.5f * outlineProfile(outline, leafUnit(t));
            const float v = cosine * dx + sine * dy - bendScale * u * u;
            // Three one-pixel ramps multiplied together: the sides, the base and the tip.
            const float c = leafUnit(hw - std::abs(v) + 0.5f) * leafUnit(u + 0.5f) * leafUnit(length - u + 0.5f);
            if (!(c > 0)) continue;
            // K goes from 0 on the midrib to 1 at the edge; slivers no wider than a pixel count as
            // all edge, which avoids dividing by a near-zero hw.
            const float K = hw > 0.5f ? std::min(std::abs(v) / hw, 1.0f) : 1.0f;
            const float m = std::exp(-v * v / veinWidth);
            // Side veins peak where veins × t - 0.8 × K is a whole number, so they slant towards
            // the tip. With 8 veins, the one leaving the midrib at t = 0.5 would meet the edge at
            // t = 0.6, but (1 - K) has faded it out by then. The 14th power keeps them thin.
            const float s = plain ? 0.0f
                                  : leafSmooth((t - 0.05f) / 0.15f) * (1 - K) *
                                        std::pow(std::max(std::cos(leafTwoPi * (veins * t - 0.8f * K)), 0.0f), 14.0f);
            const float q = std::min(0.7f * m + 0.45f * s, 1.0f);
            // Over the last quarter of the length, red rises and blue falls by up to 8 percent.
            const float R = 0.08f * leafSmooth(4 * (t - 0.75f));
            // Darkens towards the edges, and for blades also towards the base, which starts at
            // 0.55 and reaches full brightness at t = 0.45.
            const float S = (0.86f + 0.14f * (1 - K * K)) *
                            (outline == Outline::blade ? 0.55f + 0.45f * leafSmooth(t / 0.45f) : 1.0f);
            const float red = (color.x + (lighterRed(color.x) - color.x) * q) * (1 + R) * S;
            const float green = (color.y + (lighterGreen(color.y) - color.y) * q) * S;
            const float blue = (color.z + (lighterBlue(color.z) - color.z) * q) * (1 - R) * S;
            leafBlend(canvas, std::size_t(y * canvas.size + x), c, red, green, blue,
                      0.5f + 0.22f * (1 - K * K) - 0.1f * m - 0.05f * s, 0.72f + 0.28f * layer - 0.08f * K * K);
        }
}

void Painter::polar(Canvas& canvas, vec2 center, float angle, float radius, Polar::Shape shape, vec3 color,
                    float layer, std::span<const float> lobeVeins) {
    LeafSquare sq;
    // The reach of 1.5 radii exceeds the largest outline factor, 1.1, so lobes are not cut by the
    // square.
    if (!leafSquare(canvas, center.x, center.x, center.y, center.y, 1.5f * radius, sq)) return;
    for (int64_t y = sq.y0; y <= sq.y1; ++y)
        for (int64_t x = sq.x0; x <= sq.x1; ++x) {
            const float dx = float(x) + 0.5f - center.x, dy = float(y) + 0.5f - center.y;
            // Measured from the direction of smaller y and growing towards larger x, the same
            // convention leaf uses for its angle.
            const float phi = std::atan2(dx, -dy);
            const float rho = std::sqrt(dx * dx + dy * dy);
            const float R = radius * Polar::radius(shape, phi - angle);
            const float c = std::min(R - rho + 0.5f, 1.0f);
            if (!(c > 0)) continue;
            const float n = std::min(R <= 0.5f ? 2 * rho : rho / R, 1.0f);
            float g = 0;
            if (shape != Polar::petals)
                for (float psi : lobeVeins) {
                    // Angle times distance is an arc length in pixels, so a vein keeps the same
                    // thickness from centre to rim instead of widening like a wedge.
                    const float off = rho * std::abs(std::remainder(phi - angle - psi, leafTwoPi));
                    // Taking the strongest vein, not the sum, keeps g at or below 1 where veins
                    // meet at the centre.
                    g = std::max(g, std::exp(-(off * off) / 0.8f));
                }
            const float shade = 0.86f + 0.14f * (1 - n * n);
            const float vein = 0.6f * g;
            leafBlend(canvas, std::size_t(y * canvas.size + x), c,
                      (color.x + (lighterRed(color.x) - color.x) * vein) * shade,
                      (color.y + (lighterGreen(color.y) - color.y) * vein) * shade,
                      (color.z + (lighterBlue(color.z) - color.z) * vein) * shade,
                      0.5f + 0.2f * (1 - n * n) - 0.08f * g, 0.75f + 0.25f * layer - 0.06f * n);
        }
}

void Painter::disc(Canvas& canvas, vec2 center, float radius, vec3 color, float layer) {
    LeafSquare sq;
    if (!leafSquare(canvas, center.x, center.x, center.y, center.y, radius + 1, sq)) return;
    for (int64_t y = sq.y0; y <= sq.y1; ++y)
        for (int64_t x = sq.x0; x <= sq.x1; ++x) {
            const float dx = float(x) + 0.5f - center.x, dy = float(y) + 0.5f - center.y;
            const float rho = std::sqrt(dx * dx + dy * dy);
            const float c = std::min(radius - rho + 0.5f, 1.0f);
            if (!(c > 0)) continue;
            // A radius of 0 would divide 0 by 0 at the centre.
            const float f = radius > 0 ? std::min(rho / radius, 1.0f) : 1.0f;
            const float shade = 1 - 0.25f * f;
            leafBlend(canvas, std::size_t(y * canvas.size + x), c, color.x * shade, color.y * shade,
                      color.z * shade, 0.7f - 0.1f * f, 0.85f + 0.15f * layer);
        }
}

// One needle per 0.008 × size of distance: for size 250 the spacing is 2, so a distance of 31
// gives 15. Distances below one spacing, and NaN, give 0.
int64_t Painter::needleCount(vec2 start, vec2 end, float size) {
    if (!(size > 0)) return 0;
    const vec2 d = end - start;
    const float count = std::sqrt(d.x * d.x + d.y * d.y) / (0.008f * size);
    if (!(count >= 1)) return 0;
    // No canvas holds more needles than it has pixels.
    return floorToInt64(std::min(count, 1.0e7f)).value_or(0);
}

// Fills uncovered texels with colours from their surroundings, so that filtering across a leaf
// edge does not mix in the empty default. Sums are alpha-weighted on the way down the pyramid and
// blended on the way back up. Mismatched sizes return the channels unchanged.
std::vector<std::vector<float>> Painter::pushPullFill(const std::vector<std::vector<float>>& channels,
                                                      std::span<const float> alpha, int64_t size,
                                                      TileNoise::RowThreads threads) {
    if (size <= 0 || alpha.size() != std::size_t(size * size)) return channels;
    for (const auto& channel : channels)
        if (channel.size() != alpha.size()) return channels;
    const std::size_t count = channels.size();

    // Sides and weights of the pyramid, shared by every channel. Push: plain
    // sums of 2 × 2 blocks; an odd last row or column drops out.
    auto summed = [](const std::vector<float>& fine, int64_t f) {
        const int64_t s = f / 2;
        std::vector<float> coarse(std::size_t(s * s));
        for (int64_t y = 0; y < s; ++y)
            for (int64_t x = 0; x < s; ++x) {
                const std::size_t i = std::size_t(2 * y * f + 2 * x), row = std::size_t(f);
                coarse[std::size_t(y * s + x)] = fine[i] + fine[i + 1] + fine[i + row] + fine[i + row + 1];
            }
        return coarse;
    };
    std::vector<int64_t> sides{size};
    std::vector<std::vector<float>> weights{std::vector<float>(alpha.begin(), alpha.end())};
    // Halves until the side is 1, for example 5, 2, 1, so the coarsest level is a single value.
    while (sides.back() >= 2) {
        weights.push_back(summed(weights.back(), sides.back()));
        sides.push_back(sides.back() / 2);
    }

    // Each channel is filled on its own, into its own slot.
    std::vector<std::vector<float>> result(count);
    auto fillOne = [&](int64_t index) {
        const std::size_t c = std::size_t(index);
        std::vector<std::vector<float>> sums(sides.size());
        sums[0].resize(alpha.size());
        for (std::size_t i = 0; i < alpha.size(); ++i) sums[0][i] = channels[c][i] * alpha[i];
        for (std::size_t level = 1; level < sides.size(); ++level)
            sums[level] = summed(sums[level - 1], sides[level - 1]);
        // The coarsest value; nothing covered gives the flat defaults.
        const float top = weights.back().empty() ? 0.0f : weights.back()[0];
        // Channels are told apart by position: index 3 must be height and index 4 occlusion, as
        // encoded passes them.
        const float fallback = c == 3 ? 0.5f : (c == 4 ? 1.0f : 0.0f);
        std::vector<float> filled(weights.back().size(), top > 0 ? sums.back()[0] / top : fallback);
        // Pull: each finer level blends its own mean towards the filled level
        // above by how little it is covered.
        for (std::size_t level = sides.size() - 1; level-- > 0;) {
            const int64_t n = sides[level], m = n < 4 ? 1 : n / 2;
            const std::vector<float>& W = weights[level];
            std::vector<float> next(std::size_t(n * n));
            for (int64_t y = 0; y < n; ++y)
                for (int64_t x = 0; x < n; ++x) {
                    const std::size_t i = std::size_t(y * n + x);
                    // The clamp is for odd sides: with n = 5 and m = 2, row 4 would ask for coarse
                    // row 2, which does not exist, and takes row 1.
                    const std::size_t up = std::size_t(std::min(m - 1, y / 2) * m + std::min(m - 1, x / 2));
                    // W holds summed alpha, so a coarse cell with one fully covered texel's worth
                    // already trusts its own mean. With W = 0.25, a mean of 0.8 and 0.4 from
                    // above, the result is 0.25 × 0.8 + 0.75 × 0.4 = 0.5.
                    const float F = std::min(W[i], 1.0f);
                    const float local = W[i] > 0 ? sums[level][i] / W[i] : 0.0f;
                    next[i] = F * local + (1 - F) * filled[up];
                }
            filled = std::move(next);
        }
        for (std::size_t i = 0; i < alpha.size(); ++i) {
            const float A = alpha[i];
            // Fully opaque texels are copied back untouched, so the fill cannot alter them through
            // rounding.
            filled[i] = A >= 1 ? channels[c][i] : A * channels[c][i] + (1 - A) * filled[i];
        }
        result[c] = std::move(filled);
    };
    if (threads == TileNoise::RowThreads::all)
        concurrentPerform(int64_t(count), fillOne);
    else
        for (std::size_t c = 0; c < count; ++c) fillOne(int64_t(c));
    return result;
}

MeshBuildLeafTextures Painter::paint(MeshBuildLeafLook look, int64_t resolution, TileNoise::RowThreads threads) {
    const int64_t N = MeshBuildLeafTextures::clampedResolution(resolution);
    // Each variant sits in a quarter of the atlas with an empty border, which keeps neighbours
    // from bleeding together. For N = 512, pad is 4, cell 256 and inner 248; variant 1 then starts
    // at column 260, row 4.
    const int64_t pad = N < 384 ? 2 : N / 128, cell = N / 2, inner = cell - 2 * pad;

    // Each variant owns its slot; the loop only fills slots.
    std::array<Canvas, 4> variants;
    auto paintOne = [&](int64_t i) { variants[std::size_t(i)] = paintVariant(look, i, inner); };
    if (threads == TileNoise::RowThreads::all)
        concurrentPerform(4, paintOne);
    else
        for (int64_t i = 0; i < 4; ++i) paintOne(i);

    Canvas atlas(N);
    for (int64_t i = 0; i < 4; ++i) {
        const Canvas& v = variants[std::size_t(i)];
        const int64_t left = pad + (i % 2) * cell, top = pad + (i / 2) * cell;
        std::vector<float>* to[6] = {&atlas.r, &atlas.g, &atlas.b, &atlas.a, &atlas.h, &atlas.ao};
        const std::vector<float>* from[6] = {&v.r, &v.g, &v.b, &v.a, &v.h, &v.ao};
        for (int k = 0; k < 6; ++k)
            for (int64_t y = 0; y < inner; ++y)
                std::copy_n(from[k]->data() + y * inner, inner, to[k]->data() + (top + y) * N + left);
    }
    return encoded(look, atlas, threads);
}

// Turns the float atlas into the three images. A side outside 0 … 2048 or a channel of the wrong
// length yields a blank canvas of the clamped side instead; that canvas passes the same check, so
// the recursion goes one level deep.
MeshBuildLeafTextures Painter::encoded(MeshBuildLeafLook look, const Canvas& atlas, TileNoise::RowThreads threads) {
    const std::size_t texels = std::size_t(std::max<int64_t>(atlas.size, 0) * std::max<int64_t>(atlas.size, 0));
    for (const std::vector<float>* channel : {&atlas.r, &atlas.g, &atlas.b, &atlas.a, &atlas.h, &atlas.ao})
        if (atlas.size < 0 || atlas.size > 2048 || channel->size() != texels)
            return encoded(look, Canvas(std::clamp<int64_t>(atlas.size, 0, 2048)), threads);
    const int64_t N = atlas.size;

    double sums[3] = {0, 0, 0};
    int64_t covered = 0;
    for (std::size_t i = 0; i < atlas.a.size(); ++i)
        if (atlas.a[i] > 0.5f) {
            ++covered;
            sums[0] += atlas.r[i];
            sums[1] += atlas.g[i];
            sums[2] += atlas.b[i];
        }
    MeshBuildLeafTextures out;
    out.look = look;
    out.resolution = N;
    const double n = double(std::max<int64_t>(covered, 1));
    out.averageColor = vec3(float(sums[0] / n), float(sums[1] / n), float(sums[2] / n));
    // The share is taken of the whole atlas, borders included.
    out.coverage = float(double(covered) / double(N * N));

    // The order of this list fixes the indices below: filled[3] is height and filled[4] is
    // occlusion. Alpha itself is not filled, so the cut-out shape stays as painted.
    const std::vector<std::vector<float>> filled =
        pushPullFill({atlas.r, atlas.g, atlas.b, atlas.h, atlas.ao}, atlas.a, N, threads);

    const float k = look == MeshBuildLeafLook::ivy ? 0.6f : (look == MeshBuildLeafLook::grassBlades ? 0.85f : 0.8f);
    std::vector<uint8_t> albedo(std::size_t(N * N * 4)), orm(std::size_t(N * N * 4));
    // Rows write their own bytes.
    auto encodeRow = [&](int64_t y) {
        for (std::size_t i = std::size_t(y * N); i < std::size_t((y + 1) * N); ++i) {
            // Only colour goes through the sRGB curve; alpha, occlusion and the other data bytes
            // stay linear.
            albedo[4 * i] = leafByte(leafSRGB(filled[0][i]));
            albedo[4 * i + 1] = leafByte(leafSRGB(filled[1][i]));
            albedo[4 * i + 2] = leafByte(leafSRGB(filled[2][i]));
            albedo[4 * i + 3] = leafByte(atlas.a[i]);
            orm[4 * i] = leafByte(filled[4][i]);
            // At the middle height 0.5 the bracket is 0.92 + 0.08 = 1, giving k itself; raised
            // areas get a lower value and sunken ones, such as veins, a higher one.
            orm[4 * i + 1] = leafByte(k * (0.92f + 0.16f * (1 - filled[3][i])));
            orm[4 * i + 2] = 0;
            orm[4 * i + 3] = 255;
        }
    };
    if (threads == TileNoise::RowThreads::all)
        concurrentPerform(N, encodeRow);
    else
        for (int64_t y = 0; y < N; ++y) encodeRow(y);
    // Uses the filled heights, so the leaf outline does not show up as a step down to the empty
    // default.
    std::vector<uint8_t> normal = TileNoise::normalMap(filled[3], N, N, 11.264f / float(N), threads);
    out.albedo = std::make_shared<const Image>(N, N, std::move(albedo));
    out.normal = std::make_shared<const Image>(N, N, std::move(normal));
    out.orm = std::make_shared<const Image>(N, N, std::move(orm));
    return out;
}

} // namespace quarn
