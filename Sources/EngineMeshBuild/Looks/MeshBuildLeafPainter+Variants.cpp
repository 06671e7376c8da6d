// What each leaf look paints into one quarter of its atlas: a sprig, branch,
// frond, tuft, flower cluster or vine. Every choice comes from one stream
// seeded by the look and variant, in a fixed order, so an atlas is the same
// in every process.
#include "EngineMeshBuild/Looks/MeshBuildLeafPainter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn {

namespace {

using Painter = MeshBuildLeafPainter;
using Outline = MeshBuildLeafPainter::Outline;
using Polar = MeshBuildLeafPainter::Polar;
using Stroke = MeshBuildLeafPainter::Stroke;
using LL = MeshBuildLeafLook;

// Slightly under π, so the sine in `fern` doesn't dip below zero at the end of its range.
constexpr float variantPi = 3.1415925f;

// The sRGB transfer curve undone: 0.5 becomes about 0.214. Colours here are written in sRGB and
// converted first, so tints and brightness multiply linear values.
float variantLinear(float srgb) {
    return srgb <= 0.04045f ? srgb / 12.92f : std::pow((srgb + 0.055f) / 1.055f, 2.4f);
}
vec3 variantColor(float r, float g, float b) { return vec3(variantLinear(r), variantLinear(g), variantLinear(b)); }

// Angles are measured from straight up, towards smaller y, and grow towards +x: 0 gives (0, -1)
// and a quarter turn (1, 0). `std::atan2(d.x, -d.y)` elsewhere is the inverse.
vec2 variantDir(float angle) { return vec2(std::sin(angle), -std::cos(angle)); }

// A quadratic curve that starts at `p0`, ends at `p2` and is pulled towards `p1` without generally
// touching it.
struct VariantBezier {
    vec2 p0, p1, p2;
    vec2 at(float t) const {
        const float u = 1 - t;
        return p0 * (u * u) + p1 * (2 * t * u) + p2 * (t * t);
    }
    // Needs a count of at least 2, since the step divides by `count - 1`; both ends of the curve
    // are included.
    std::vector<vec2> points(int count) const {
        std::vector<vec2> out;
        for (int k = 0; k < count; ++k) out.push_back(at(float(k) / float(count - 1)));
        return out;
    }
    // Estimates the heading from a short step ahead. At `t` = 1 the step has no length and so no
    // heading, which is why callers stay at 0.98 or below.
    float direction(float t) const {
        const vec2 d = at(std::min(t + 0.02f, 1.0f)) - at(t);
        return std::atan2(d.x, -d.y);
    }
};

// Holds one variant's canvas, random stream and tint while a look is painted; lengths are
// fractions of the side `s`. Each call to `draw` advances the stream, so adding, removing or
// moving one changes every later choice. Statements draw at most once, because C++ doesn't fix the
// order in which the operands of an expression are evaluated.
struct VariantPainter {
    Painter::Canvas canvas;
    Painter::Random random;
    float s;
    vec3 tint;
    std::vector<Stroke>* strokes;

    float draw() { return random.unit(); }

    // The wrappers from here to `disc` note a stroke when a list is given and then paint, so the
    // list follows painting order. A stem is recorded with angle 0 and the summed length of its
    // segments, not the distance between its ends.
    void stem(std::span<const vec2> points, float w0, float w1, vec3 color, float layer) {
        if (strokes && !points.empty()) {
            float length = 0;
            for (std::size_t i = 1; i < points.size(); ++i) {
                const vec2 d = points[i] - points[i - 1];
                length += std::sqrt(d.x * d.x + d.y * d.y);
            }
            strokes->push_back({Stroke::stem, points[0], 0, length, color});
        }
        Painter::stem(canvas, points, w0, w1, color, layer);
    }
    void stem(vec2 from, vec2 to, float w0, float w1, vec3 color, float layer) {
        const vec2 points[2] = {from, to};
        stem(points, w0, w1, color, layer);
    }
    void leaf(vec2 base, float angle, float length, float width, Outline outline, vec3 color, float veins,
              float bend, float layer) {
        // Width, outline, veins, bend and layer aren't part of the record.
        if (strokes) strokes->push_back({Stroke::leaf, base, angle, length, color});
        Painter::leaf(canvas, base, angle, length, width, outline, color, veins, bend, layer);
    }
    void polar(vec2 center, float angle, float radius, Polar::Shape shape, vec3 color, float layer,
               std::span<const float> veins) {
        if (strokes) strokes->push_back({Stroke::polar, center, angle, radius, color});
        Painter::polar(canvas, center, angle, radius, shape, color, layer, veins);
    }
    void disc(vec2 center, float radius, vec3 color, float layer) {
        if (strokes) strokes->push_back({Stroke::disc, center, 0, radius, color});
        Painter::disc(canvas, center, radius, color, layer);
    }

    // Bottom centre, just inside the edge, where most looks root their main stem.
    vec2 foot() const { return vec2(0.5f * s, 0.97f * s); }

    // Paints a curved stem with leaves on alternating sides. `leafLength` and `leafWidth` are
    // fractions of the side and are scaled here, while `stemWidth` must arrive already scaled.
    void sprig(int count, Outline outline, vec3 green, float leafLength, float leafWidth, float spread, float veins,
               float stemWidth) {
        const float r1 = draw();
        const vec2 tip(0.5f * s + s * (0.5f * r1 - 0.25f) * 0.6f, 0.08f * s);
        const float r2 = draw();
        const vec2 control(0.5f * s + s * (0.36f * r2 - 0.18f), 0.5f * s);
        const VariantBezier curve{foot(), control, tip};
        stem(curve.points(17), stemWidth, 0.35f * stemWidth, variantColor(0.33f, 0.27f, 0.16f), 0.2f);
        // Keeps a single leaf from dividing by zero. With 11 leaves the divisor is 10, so they sit
        // from 0.18 to 0.98 along the stem.
        const float den = count < 3 ? 1.0f : float(count - 1);
        for (int j = 0; j < count; ++j) {
            const float p = 0.18f + 0.8f * float(j) / den;
            const float at = std::min(p, 1.0f);
            const vec2 base = curve.at(at);
            const float alpha = curve.direction(at);
            float offset, f;
            if (j < count - 1) {
                offset = spread + 0.5f * draw() - 0.25f;
                if (j % 2 == 1) offset = -offset;
                f = 0.8f + 0.3f * draw();
            } else {
                // The last leaf carries the stem on.
                offset = 0.3f * draw() - 0.15f;
                f = 1.05f;
            }
            // Leaves shrink past 0.6 of the stem: at 0.98 the factor is 0.905, which brings the
            // last leaf's 1.05 down to about 0.95.
            f *= 1 - 0.25f * std::max(p - 0.6f, 0.0f);
            const float brightness = 0.8f + 0.35f * draw();
            const float bend = 0.5f * draw() - 0.25f;
            leaf(base, alpha + offset, leafLength * s * f, leafWidth * s * f, outline, green * tint * brightness, veins,
                 bend, 0.3f + 0.7f * float(j) / float(count));
        }
    }

    // Paints seven stalked leaves on a short stem: four fan out widely from below its top, then
    // three more narrowly from above it.
    void maple() {
        const float r1 = draw();
        const vec2 top(0.5f * s + (0.1f * r1 - 0.05f) * s, 0.66f * s);
        stem(foot(), top, 0.018f * s, 0.01f * s, variantColor(0.33f, 0.27f, 0.16f), 0.2f);
        const vec3 stalk = variantColor(0.45f, 0.3f, 0.15f), green = variantColor(0.26f, 0.42f, 0.1f);
        static constexpr float veins[] = {0, 1.05f, -1.05f, 2.05f, -2.05f};
        for (int l = 0; l < 7; ++l) {
            const bool lower = l < 4;
            const vec2 start(0.5f * s, (lower ? 0.64f : 0.7f) * s);
            // Before the random part, the lower four spread evenly from -1.25 to 1.25 radians and
            // the upper three from -0.75 to 0.75.
            const float angle =
                (lower ? 2.5f * float(l) / 3 - 1.25f : 1.5f * float(l - 4) / 2 - 0.75f) + 0.24f * draw() - 0.12f;
            const float rb = draw();
            const float length = (lower ? 0.13f + 0.04f * rb : 0.08f + 0.03f * rb) * s;
            const vec2 end = start + variantDir(angle) * length;
            stem(start, end, 0.008f * s, 0.006f * s, stalk, 0.3f);
            const float rc = draw();
            const float R = (lower ? 0.19f + 0.04f * rc : 0.17f + 0.03f * rc) * s;
            const float brightness = 0.8f + 0.35f * draw();
            // The centre lies 0.82 of the radius beyond the stalk's end, so the stalk meets the
            // leaf near its rim and not in its middle.
            polar(end + variantDir(angle) * (0.82f * R), angle, R, Polar::palmate, green * tint * brightness,
                  0.3f + 0.7f * float(l) / 7, veins);
        }
    }

    // Paints a main twig with four side twigs and covers all five in needles. Index 0 is the main
    // twig throughout, and all the wood is painted before the first needle.
    void pine() {
        const vec2 B0 = foot();
        const float r1 = draw();
        const vec2 tip(0.5f * s + (0.2f * r1 - 0.1f) * s, 0.05f * s);
        std::array<vec2, 5> starts{B0}, ends{tip};
        for (int k = 0; k < 4; ++k) {
            // Side twigs lean from the upright, not from the main twig's own direction, and switch
            // sides by index.
            float angle = 0.6f + 0.35f * draw();
            if (k % 2 == 1) angle = -angle;
            const float length = (0.25f + 0.11f * draw()) * s;
            // Side twigs leave the main one at 0.25, 0.42, 0.59 and 0.76 of its length.
            starts[std::size_t(k + 1)] = B0 + (tip - B0) * (0.25f + 0.17f * float(k));
            ends[std::size_t(k + 1)] = starts[std::size_t(k + 1)] + variantDir(angle) * length;
        }
        const vec3 wood = variantColor(0.32f, 0.24f, 0.15f), needle = variantColor(0.13f, 0.27f, 0.13f);
        stem(starts[0], ends[0], 0.016f * s, 0.005f * s, wood, 0.15f);
        for (std::size_t k = 1; k < 5; ++k) stem(starts[k], ends[k], 0.01f * s, 0.005f * s, wood, 0.15f);
        for (std::size_t k = 0; k < 5; ++k) {
            const vec2 d = ends[k] - starts[k];
            const float alpha = std::atan2(d.x, -d.y);
            // A count of zero just skips the loop, so the division by `n` below never meets it.
            const int64_t n = Painter::needleCount(starts[k], ends[k], s);
            for (int64_t m = 0; m < n; ++m) {
                const float t = float(m) / float(n);
                float offset = 0.55f + 0.4f * draw();
                if (m % 2 == 1) offset = -offset;
                const float brightness = 0.75f + 0.4f * draw();
                // Needles are longest halfway along a twig and drop to 0.7 of that at its start;
                // those of the main twig are a tenth longer.
                const float length = (k == 0 ? 1.1f : 1.0f) * (0.7f + 0.3f * (1 - 2 * std::abs(t - 0.5f))) *
                                     (0.07f + 0.03f * draw()) * s;
                const float bend = 0.2f * draw() - 0.1f;
                leaf(starts[k] + d * t, alpha + offset, length, 0.0085f * s, Outline::needle,
                     needle * tint * brightness, 0, bend, 0.3f + 0.7f * t);
            }
        }
    }

    // Paints a curved stem with 15 pairs of leaflets from 0.1 to 0.98 of its length.
    void fern() {
        const float r1 = draw();
        const vec2 tip(0.5f * s + (0.16f * r1 - 0.08f) * s, 0.03f * s);
        const float r2 = draw();
        const vec2 control(0.5f * s + (0.24f * r2 - 0.12f) * s, 0.5f * s);
        const VariantBezier curve{foot(), control, tip};
        stem(curve.points(17), 0.014f * s, 0.004f * s, variantColor(0.3f, 0.38f, 0.14f), 0.2f);
        const vec3 green = variantColor(0.2f, 0.4f, 0.1f);
        for (int i = 0; i < 15; ++i) {
            const float p = 0.1f + 0.88f * float(i) / 14;
            const vec2 base = curve.at(p);
            const float alpha = curve.direction(p);
            // The arch gives the frond its outline. It peaks at 1.03 about 40% of the way up,
            // where the power reaches one half, and falls to about 0.12 at the last pair; the
            // added 0.08 keeps the ends from vanishing.
            const float z = 0.95f * std::sin(std::min(std::pow(p, 0.75f), 1.0f) * variantPi) + 0.08f;
            // The 2 is in canvas units and doesn't scale with `s`, so the narrowest leaflets stay
            // wider than that on a small canvas too.
            const float length = 0.26f * s * z, width = 0.055f * s * z + 2;
            // Both sides draw from the same stream, so -1 must stay first for the result to remain
            // the same.
            for (float side : {-1.0f, 1.0f}) {
                const float brightness = 0.85f + 0.25f * draw();
                const float angle = alpha + side * (1.05f + 0.25f * draw());
                leaf(base, angle, length, width, Outline::serrated, green * tint * brightness, 9, 0.18f * side,
                     0.4f + 0.6f * p);
            }
        }
    }

    // Paints 13 blades from a narrow strip at the bottom edge. Later blades tend to be brighter
    // and get a higher layer.
    void grass() {
        const vec3 fresh = variantColor(0.24f, 0.42f, 0.11f), dry = variantColor(0.5f, 0.48f, 0.24f);
        for (int i = 0; i < 13; ++i) {
            const vec2 base(0.5f * s + (0.24f * draw() - 0.12f) * s, 0.99f * s);
            const float lean = 1.1f * draw() - 0.55f;
            const float brightness = 0.65f + 0.5f * float(i) / 13 + 0.15f * draw();
            const bool isDry = draw() < 0.18f;
            const float length = (0.62f + 0.31f * draw()) * s;
            const float width = (0.035f + 0.015f * draw()) * s;
            float bend = 0.1f + 0.35f * draw();
            // The bend takes the sign of the lean, so a blade curves further the way it already
            // tips; an exactly upright one counts as leaning to the negative side.
            if (!(lean > 0)) bend = -bend;
            leaf(base, lean, length, width, Outline::blade, (isDry ? dry : fresh) * tint * brightness, 0, bend,
                 float(i) / 13);
        }
    }

    // Expects a variant of 0 or more, since it indexes the petal colours; `paintVariant` passes 0
    // to 3. Variants 0 and 2 get two flowers, 1 and 3 get three. The canvas tint isn't applied
    // here, as the petal colour already sets variants apart.
    void flowers(int64_t variant) {
        static const std::array<vec3, 4> petalColors = {
            variantColor(0.93f, 0.92f, 0.88f), variantColor(0.98f, 0.82f, 0.2f), variantColor(0.93f, 0.55f, 0.7f),
            variantColor(0.62f, 0.5f, 0.9f)};
        const vec3 petal = petalColors[std::size_t(variant % 4)];
        const int k = 2 + int(variant % 2);
        const vec3 stemColor = variantColor(0.25f, 0.4f, 0.12f), leafColor = variantColor(0.22f, 0.4f, 0.11f);
        struct Head {
            vec2 at;
            float radius;
        };
        // Heads are collected first and painted after every stem and leaf, so no later stem
        // crosses a flower.
        std::vector<Head> heads;
        for (int j = 0; j < k; ++j) {
            const float x = 0.5f * s + (float(j) - float(k) / 2) * 0.12f * s + (0.06f * draw() - 0.03f) * s;
            const float headX = x + (0.3f * draw() - 0.15f) * s;
            const vec2 head(headX, (0.12f + 0.23f * draw()) * s);
            const vec2 F(0.5f * s + (0.08f * draw() - 0.04f) * s, 0.97f * s);
            const vec2 control((x + F.x) / 2 + (0.1f * draw() - 0.05f) * s, 0.6f * s);
            const VariantBezier curve{F, control, head};
            stem(curve.points(13), 0.011f * s, 0.007f * s, stemColor, 0.2f);
            for (int m = 0; m < 3; ++m) {
                const float t = 0.2f + 0.2f * float(m);
                // Leaves alternate along a stem, and neighbouring stems begin on opposite sides:
                // the first stem starts at +1, the second at -1.
                const float side = (j + m) % 2 == 1 ? -1.0f : 1.0f;
                const float red = 0.85f + 0.3f * draw();
                const float angle = side * (0.6f + 0.5f * draw());
                const float length = (0.14f + 0.06f * draw()) * s;
                leaf(curve.at(t), angle, length, 0.05f * s, Outline::pointed,
                     vec3(leafColor.x * red, leafColor.y, leafColor.z), 5, 0.2f * side, 0.4f);
            }
            heads.push_back({head, (0.07f + 0.03f * draw()) * s});
        }
        const vec3 centre = variantColor(0.85f, 0.62f, 0.1f);
        for (const Head& head : heads) {
            const float brightness = 0.9f + 0.15f * draw();
            const float rotation = 1.2f * draw();
            polar(head.at, rotation, head.radius, Polar::petals, petal * brightness, 1, {});
            // Shares the petals' layer, so it is painted after them, at 0.3 of the head's radius.
            disc(head.at, 0.3f * head.radius, centre, 1);
        }
    }

    // Paints a curved vine with six stalked leaves, placed from 0.12 to 0.98 along it.
    void ivy() {
        const float r1 = draw();
        const vec2 top(0.5f * s + (0.3f * r1 - 0.15f) * s, 0.06f * s);
        const float r2 = draw();
        const vec2 control(0.5f * s + (0.5f * r2 - 0.25f) * s, 0.5f * s);
        const VariantBezier curve{foot(), control, top};
        stem(curve.points(17), 0.014f * s, 0.008f * s, variantColor(0.35f, 0.3f, 0.2f), 0.2f);
        const vec3 stalk = variantColor(0.3f, 0.32f, 0.15f), green = variantColor(0.1f, 0.26f, 0.07f);
        static constexpr float veins[] = {0, 1.2f, -1.2f, 2.2f, -2.2f};
        for (int l = 0; l < 6; ++l) {
            const float t = 0.12f + 0.86f * float(l) / 5;
            const vec2 P = curve.at(t);
            // The angle counts from the upright, not from the vine's direction. The second draw
            // comes after the side is chosen, so it skews both sides alike instead of mirroring.
            float angle = 0.5f + 0.6f * draw();
            if (l % 2 == 1) angle = -angle;
            angle += 0.4f * draw() - 0.2f;
            const vec2 end = P + variantDir(angle) * (0.07f * s);
            stem(P, end, 0.007f * s, 0.006f * s, stalk, 0.3f);
            // Leaves get smaller towards the tip: the factor falls from 0.976 at the first to
            // 0.804 at the last.
            const float R = (1 - 0.2f * t) * (0.14f + 0.03f * draw()) * s;
            const float brightness = 0.8f + 0.3f * draw();
            polar(end + variantDir(angle) * (0.75f * R), angle, R, Polar::cordate, green * tint * brightness,
                  0.3f + 0.7f * float(l) / 6, veins);
        }
    }
};

} // namespace

// Seeds a painter for one look and variant, runs that look's method and returns the canvas. A null
// `strokes` paints without recording.
Painter::Canvas Painter::paintVariant(MeshBuildLeafLook look, int64_t variant, int64_t size,
                                      std::vector<Stroke>* strokes) {
    static const std::array<vec3, 4> tints = {vec3(1, 1, 1), vec3(1.22f, 1.12f, 0.78f), vec3(0.8f, 0.9f, 1.0f),
                                              vec3(1.08f, 1.1f, 1.05f)};
    const int64_t side = std::clamp<int64_t>(size, 0, 2048);
    // The remainder of a negative number is negative in C++, so 4 is added and the remainder taken
    // again: -1 becomes 3. Tints and petal colours repeat every four variants, while the seed uses
    // the full index, so variants 0 and 4 share a tint but not their shapes.
    const int64_t quarter = ((variant % 4) + 4) % 4;
    const uint64_t lookIndex = uint64_t(look);
    // Wrapping arithmetic: any variant index seeds a stream of its own.
    const uint64_t seed = 0x12345678ull + (7919ull * lookIndex + 104729ull * uint64_t(variant) + 11ull) *
                                              0x9E3779B97F4A7C15ull;
    // The values follow the order of the struct's fields, so reordering those means changing this
    // line too.
    VariantPainter p{Canvas(side), Random(seed), float(side), tints[std::size_t(quarter)], strokes};
    switch (look) {
    case LL::broadleaf:
        p.sprig(11, Outline::broad, variantColor(0.25f, 0.42f, 0.12f), 0.34f, 0.17f, 1.0f, 7, 0.016f * p.s);
        break;
    case LL::oakLeaves:
        p.sprig(7, Outline::lobed, variantColor(0.22f, 0.36f, 0.11f), 0.36f, 0.2f, 0.85f, 5, 0.016f * p.s);
        break;
    case LL::mapleLeaves: p.maple(); break;
    case LL::pineNeedles: p.pine(); break;
    case LL::fern: p.fern(); break;
    case LL::grassBlades: p.grass(); break;
    case LL::flowers: p.flowers(quarter); break;
    case LL::ivy: p.ivy(); break;
    }
    // A member of a local isn't moved implicitly on return; without `std::move` the canvas would
    // be copied.
    return std::move(p.canvas);
}

} // namespace quarn
