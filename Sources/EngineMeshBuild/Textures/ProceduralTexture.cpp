/*
 * Turns a ProceduralTexture description into pixels, heights, normals or point samplers. A render
 * first builds ProctexParams, which replaces non-finite floats and clamps ranges, then a switch on
 * the generator picks a small functor that maps (u, v) to a colour or a value. proctexFill and
 * proctexHeights evaluate that functor over the pixel grid, and renderNormalMap works from
 * renderHeight. The functors hold their own copy of the parameters and have const call operators,
 * so rows share no mutable state and samplers can outlive the texture. The rest handles JSON
 * coding, editor hints, presets and one-call renderers that fill in a description and render it.
 */
#include "EngineMeshBuild/Textures/ProceduralTexture.h"

#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineMeshBuild/Textures/TileNoise.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

using ProctexGen = ProceduralTexture::Generator;

// Indexed by the Generator value in both directions, so the order must match the enum declaration.
// These strings are also what the asset files store, so renaming one makes existing files fail to
// decode.
constexpr std::array<std::string_view, 12> proctexGeneratorNames{
    "windowGrid", "checker", "gradient", "noise", "bricks", "stripes",
    "fbm", "ridged", "voronoi", "cells", "woodRings", "streaks",
};

// ---- Parameters, read once per render -------------------------------------

// A non-finite parameter would turn into undefined bytes; it counts as 0.
float proctexFinite(float value) { return std::isfinite(value) ? value : 0.0f; }
vec3 proctexFinite(vec3 c) { return {proctexFinite(c.x), proctexFinite(c.y), proctexFinite(c.z)}; }

// Uses floor rather than truncation so negative coordinates stay periodic: -0.25 gives 0.75.
float proctexFrac(float t) { return t - std::floor(t); }
// Smoothstep with the clamp built in, so callers can pass any ratio: below 0 gives 0, above 1
// gives 1, and 0.25 gives 0.15625.
float proctexSmooth(float t) {
    const float s = std::clamp(t, 0.0f, 1.0f);
    return s * s * (3 - 2 * s);
}
vec3 proctexMix(vec3 a, vec3 b, float t) { return a + (b - a) * t; }

// The % operator keeps the sign of the dividend, so negative remainders are shifted up: a = -1
// with p = 8 gives 7. The period must be positive, which callers ensure by clamping to at least 1.
int64_t proctexWrap(int64_t a, int64_t p) {
    const int64_t r = a % p;
    return r < 0 ? r + p : r;
}
// floor(value) mod period; a value past the 64-bit range lands in cell 0.
int64_t proctexCell(float value, int64_t period) { return proctexWrap(floorToInt64(value).value_or(0), period); }

// The description's fields clamped and converted, shared by every generator.
struct ProctexParams {
    int64_t seed = 1;
    vec3 a, b, c;
    // Members initialise in declaration order, so cols and rws must stay ahead of fcols and frws,
    // which are converted from them. The minimum of 1 keeps the modulo and the brick aspect
    // division defined.
    int64_t cols = 1, rws = 1;
    float fcols = 1, frws = 1;
    float margin = 0, fraction = 0, variation = 0;
    // S is the lattice size across the texture and O the octave count. Their caps bound the work
    // per sample and keep the doubled period in ValueNoiseColour at 256 * 128 = 32768 or less.
    int64_t S = 1, O = 1;
    float cosA = 1, sinA = 0;
    float angle = 0;
    // The unclamped counts, kept because StreaksValue and WoodRingsValue apply limits of their
    // own.
    int64_t columns = 1, rows = 1;

    explicit ProctexParams(const ProceduralTexture& t)
        : seed(t.seed), a(proctexFinite(t.colorA)), b(proctexFinite(t.colorB)), c(proctexFinite(t.colorC)),
          cols(std::max<int64_t>(t.columns, 1)), rws(std::max<int64_t>(t.rows, 1)), fcols(float(cols)),
          frws(float(rws)), margin(proctexFinite(t.margin)), fraction(proctexFinite(t.fraction)),
          variation(proctexFinite(t.variation)), S(std::clamp<int64_t>(t.scale, 1, 256)),
          O(std::clamp<int64_t>(t.octaves, 1, 8)), angle(proctexFinite(t.angle)), columns(t.columns), rows(t.rows) {
        // The trigonometry is done once here because the functors run for each sample.
        const float radians = angle * 3.1415925f / 180.0f;
        cosA = std::cos(radians);
        sinA = std::sin(radians);
    }

    // k separates independent draws for the same cell: 0 decides whether a window is lit, 1 to 3
    // tint the three channels. Reusing a number would correlate the two effects.
    float unit(int64_t col, int64_t row, int64_t k) const { return Hash32::unit(seed, col, row, k); }
    // The per-window or per-brick tint.
    vec3 varied(vec3 colour, int64_t col, int64_t row) const {
        // Tinting can only be skipped or applied per channel; with variation 0.25, a draw of 0.5
        // multiplies that channel by 0.875. Zero and negative variation leave the colour
        // unchanged.
        if (!(variation > 0)) return colour;
        return {colour.x * (1 - variation * unit(col, row, 1)), colour.y * (1 - variation * unit(col, row, 2)),
                colour.z * (1 - variation * unit(col, row, 3))};
    }
};

// ---- Colour functions -------------------------------------------------------

struct WindowGridColour {
    ProctexParams p;
    float m;
    explicit WindowGridColour(const ProctexParams& params) : p(params), m(std::clamp(params.margin, 0.0f, 0.5f)) {}
    vec3 operator()(float u, float v) const {
        // With 8 columns, u = 0.3 gives 2.4: column 2, at 0.4 of the way across the cell. A margin
        // of 0.2 accepts 0.2 to 0.8, so that point is glass if the vertical test passes too.
        const float lx = proctexFrac(u * p.fcols), ly = proctexFrac(v * p.frws);
        if (!(lx >= m && lx <= 1 - m && ly >= m && ly <= 1 - m)) return p.a;
        // Wrapping the indices makes u and u + 1 hash to the same window, so repeats of the
        // texture match.
        const int64_t col = proctexCell(u * p.fcols, p.cols), row = proctexCell(v * p.frws, p.rws);
        // The draw depends on the seed and the cell, not on the fraction, so raising the fraction
        // adds lit windows without moving those already lit.
        const vec3 window = p.unit(col, row, 0) < p.fraction ? p.b : p.c;
        return p.varied(window, col, row);
    }
};

struct CheckerColour {
    ProctexParams p;
    explicit CheckerColour(const ProctexParams& params) : p(params) {}
    vec3 operator()(float u, float v) const {
        // The parity of column plus row picks the colour. With 8 by 8 cells, (0.3, 0.1) is in
        // column 2, row 0, an even sum, so it takes colour a. Testing the low bit also works for
        // negative sums, where % 2 could give -1.
        const int64_t sum = floorToInt64(u * p.fcols).value_or(0) + floorToInt64(v * p.frws).value_or(0);
        return (sum & 1) == 0 ? p.a : p.b;
    }
};

struct GradientColour {
    ProctexParams p;
    explicit GradientColour(const ProctexParams& params) : p(params) {}
    vec3 operator()(float u, float v) const {
        // Projects the offset from the centre onto the angle's direction, so the midpoint of the
        // blend stays at the texture's centre. Angle 0 gives t = u and 90 gives t = v; at 45
        // degrees the corner (1, 1) reaches about 1.21 and is clamped.
        const float t = std::clamp((u - 0.5f) * p.cosA + (v - 0.5f) * p.sinA + 0.5f, 0.0f, 1.0f);
        return proctexMix(p.a, p.b, t);
    }
};

// Value noise on its own wrapping lattice.
struct ValueNoiseColour {
    ProctexParams p;
    explicit ValueNoiseColour(const ProctexParams& params) : p(params) {}
    vec3 operator()(float u, float v) const {
        int64_t period = p.S;
        float amplitude = 1, sum = 0, total = 0;
        for (int64_t i = 0; i < p.O; ++i) {
            // Gives each octave a different hash seed. The sum is done unsigned because a seed
            // near the int64 maximum would otherwise overflow, which is undefined for signed
            // integers.
            const int64_t s = int64_t(uint64_t(p.seed) + uint64_t(i));
            const float X = u * float(period), Y = v * float(period);
            const float fx = std::floor(X), fy = std::floor(Y);
            const int64_t x0 = proctexCell(X, period), y0 = proctexCell(Y, period);
            // The neighbour wraps as well: with period 4, cell 3 blends towards cell 0, which is
            // what makes the right edge meet the left.
            const int64_t x1 = proctexWrap(x0 + 1, period), y1 = proctexWrap(y0 + 1, period);
            // Smoothed weights have zero slope at the lattice lines, so the grid does not show as
            // creases the way linear weights would.
            const float wx = proctexSmooth(X - fx), wy = proctexSmooth(Y - fy);
            const float top = Hash32::unit(s, x0, y0, 7) + (Hash32::unit(s, x1, y0, 7) - Hash32::unit(s, x0, y0, 7)) * wx;
            const float bottom =
                Hash32::unit(s, x0, y1, 7) + (Hash32::unit(s, x1, y1, 7) - Hash32::unit(s, x0, y1, 7)) * wx;
            sum += amplitude * (top + (bottom - top) * wy);
            total += amplitude;
            amplitude *= 0.5f;
            // Doubling keeps the period a whole number, so the finer octaves still tile: scale 4
            // with 4 octaves uses 4, 8, 16 and 32 cells.
            period *= 2;
        }
        // Dividing by the summed amplitudes keeps the result in the range of a single octave; 4
        // octaves total 1.875. The total is at least 1 because O is at least 1.
        return proctexMix(p.a, p.b, sum / total);
    }
};

// Where a point falls among the bricks: the shifted coordinate, the
// position inside the brick and the half mortar width.
struct BrickPlace {
    float X, lx, ly;
    // The row before wrapping. Its parity decides the half-brick shift, and the colour lookup
    // wraps it afterwards.
    int64_t iy;
};

struct BricksColour {
    ProctexParams p;
    // Half the clamped margin, because the two bricks beside a joint each give up one half: a
    // margin of 0.06 takes 0.03 from each side.
    float m;
    explicit BricksColour(const ProctexParams& params)
        : p(params), m(std::clamp(params.margin, 0.0f, 0.5f) * 0.5f) {}
    BrickPlace place(float u, float v) const {
        const int64_t iy = floorToInt64(v * p.frws).value_or(0);
        // Odd rows move by half a brick. With 6 columns, u = 0.5 gives X = 3.0 in an even row, on
        // a joint, but 3.5 in an odd row, the middle of a brick.
        const float X = u * p.fcols + ((iy & 1) != 0 ? 0.5f : 0.0f);
        return {X, proctexFrac(X), proctexFrac(v * p.frws), iy};
    }
    vec3 operator()(float u, float v) const {
        const BrickPlace b = place(u, v);
        if (!(b.lx >= m && b.lx <= 1 - m && b.ly >= m && b.ly <= 1 - m)) return p.b;
        // In a shifted row the last brick is cut by the right edge. With 6 columns its X runs from
        // 6.0 to 6.5, wraps to cell 0 and takes the same tint as the half brick at the left edge.
        return p.varied(p.a, proctexCell(b.X, p.cols), proctexWrap(b.iy, p.rws));
    }
    // A bevel in brick widths: 0 in the mortar, 1 on the faces.
    float height(float u, float v) const {
        const BrickPlace b = place(u, v);
        // Converts vertical distances from brick heights to brick widths, so the bevel is equally
        // wide on all four sides. With 6 columns and 12 rows it is 0.5, and 0.1 of a height counts
        // as 0.05 of a width.
        const float aspect = p.fcols / p.frws;
        // The distance to the nearest mortar edge, negative inside the mortar, where the clamp in
        // proctexSmooth turns it into 0.
        const float d = std::min(std::min(b.lx - m, 1 - m - b.lx), std::min((b.ly - m) * aspect, (1 - m - b.ly) * aspect));
        // The face reaches full height 0.06 brick widths from the joint; at 0.03 the height is
        // 0.5.
        return proctexSmooth(d / 0.06f);
    }
};

struct StripesColour {
    ProctexParams p;
    explicit StripesColour(const ProctexParams& params) : p(params) {}
    vec3 operator()(float u, float v) const {
        // fcols sets the number of stripe periods per unit along the angle. With 8 stripes at
        // angle 0, u = 0.1 gives t = 0.8, which a fraction of 0.5 puts in colour b. A fraction of
        // 0 or less shows no colour a.
        const float t = (u * p.cosA + v * p.sinA) * p.fcols;
        return proctexFrac(t) < p.fraction ? p.a : p.b;
    }
};

// ---- Noise values -----------------------------------------------------------

struct FbmValue {
    ProctexParams p;
    float operator()(float u, float v) const {
        // Recentres the noise so a sum of 0 becomes 0.5; sums beyond about 0.83 either way clip to
        // 0 or 1.
        return std::clamp(TileNoise::fbm(u, v, p.S, p.S, p.O, p.seed, 0.5f) * 0.6f + 0.5f, 0.0f, 1.0f);
    }
};

struct RidgedValue {
    ProctexParams p;
    float operator()(float u, float v) const { return TileNoise::ridged(u, v, p.S, p.S, p.O, p.seed, 0.5f); }
};

struct VoronoiValue {
    ProctexParams p;
    float operator()(float u, float v) const {
        // Distances from 0.75 up saturate, so f1 = 0.3 reads 0.4 and the result cannot exceed 1.
        // In the colour image 0 maps to colorA.
        return std::min(TileNoise::cells(u, v, p.S, p.S, p.seed, 0.9f).f1 / 0.75f, 1.0f);
    }
};

// Cell borders: 1 inside a cell, falling to 0 on its edge.
float proctexCellEdge(const TileNoise::Cells& c, float e) {
    // A zero width means no borders, and returning here also avoids dividing by zero below.
    if (!(e > 0)) return 1;
    // f2 - f1 shrinks to 0 where two cells meet. With e = 0.08 a gap up to 0.04 gives 0, 0.06
    // gives 0.5 and 0.08 or more gives 1, so the groove has a flat floor and a soft wall.
    return proctexSmooth((c.f2 - c.f1 - e / 2) / (e / 2));
}

struct CellsValue {
    ProctexParams p;
    float e;
    explicit CellsValue(const ProctexParams& params) : p(params), e(std::clamp(params.margin, 0.0f, 0.5f)) {}
    // Samples the cells with the same arguments as CellsColour, so the grooves in the height field
    // lie under the coloured borders. Change both calls together.
    float operator()(float u, float v) const { return proctexCellEdge(TileNoise::cells(u, v, p.S, p.S, p.seed, 0.9f), e); }
};

struct WoodRingsValue {
    ProctexParams p;
    // Half as many noise cells along u as along v, and at least one, which stretches the
    // distortion along the grain.
    int64_t px;
    float ringCount;
    explicit WoodRingsValue(const ProctexParams& params)
        : p(params), px(std::max<int64_t>(params.S / 2, 1)), ringCount(float(std::max<int64_t>(params.rows, 1))) {}
    float operator()(float u, float v) const {
        const float n = TileNoise::fbm(u, v, px, p.S, 3, p.seed, 0.5f);
        // ringCount is a whole number, so v * ringCount gains whole turns from 0 to 1 and the
        // fraction meets itself at the seam. The noise bends the rings; a variation of 1 shifts
        // them by 2 * n rings.
        const float r = proctexFrac(v * ringCount + 2 * p.variation * n);
        // The profile of one ring: 0 up to 0.55, a slow rise to 1 at 0.88, then a quick fall from
        // 0.9 to 0 at 1. At r = 0.95 the value is 0.5.
        return proctexSmooth((r - 0.55f) / 0.33f) * (1 - proctexSmooth((r - 0.9f) / 0.1f));
    }
};

struct StreaksValue {
    ProctexParams p;
    int direction;
    int64_t count;
    float f;
    explicit StreaksValue(const ProctexParams& params)
        : p(params), count(std::clamp<int64_t>(params.columns, 1, 2048)), f(std::clamp(params.fraction, 0.0f, 1.0f)) {
        // Folds the angle into half a turn, since opposite directions are equivalent. The second
        // fmod is needed because the first keeps the sign: -45 becomes 135.
        const float folded = std::fmod(std::fmod(params.angle, 180.0f) + 180.0f, 180.0f);
        // Rounds to the nearest 45 degree step. An angle of 170 gives 3.78, which rounds to 4, and
        // the modulo brings that back to direction 0.
        direction = int(roundToInt64(double(folded / 45.0f)).value_or(0) % 4);
    }
    float operator()(float u, float v) const {
        float x = u, y = v;
        switch (direction) {
        case 1: x = u + v; break;
        // Swapping the axes makes the long side of the noise cells run along v instead of u.
        case 2:
            x = v;
            y = u;
            break;
        case 3: x = u - v; break;
        default: break;
        }
        // Two cells along x against count across y make the features long and thin.
        const float n = TileNoise::fbm(x, y, 2, count, 3, p.seed, 0.5f);
        if (f > 0) {
            // With a positive fraction the result is separate scratches: a coarse mask with a seed
            // of its own chooses the areas, and inside them a line appears where n crosses 0,
            // fading out at 0.06, so |n| = 0.03 gives 0.5. A fraction of 0 gives continuous grain
            // instead.
            const float mask = TileNoise::perlin(u, v, 4, 4, int64_t(uint64_t(p.seed) + 9)) * 0.5f + 0.5f;
            return mask < f ? 1 - proctexSmooth(std::abs(n) / 0.06f) : 0.0f;
        }
        return std::clamp(n * 0.7f + 0.5f, 0.0f, 1.0f);
    }
};

// Turns a noise value into a colour by blending colorA to colorB. It reads the colours through
// value.p, so a value functor used here must expose its parameters under that name.
template <class Value> struct NoiseMixColour {
    Value value;
    vec3 operator()(float u, float v) const { return proctexMix(value.p.a, value.p.b, value(u, v)); }
};

struct CellsColour {
    ProctexParams p;
    float e;
    explicit CellsColour(const ProctexParams& params) : p(params), e(std::clamp(params.margin, 0.0f, 0.5f)) {}
    vec3 operator()(float u, float v) const {
        const TileNoise::Cells c = TileNoise::cells(u, v, p.S, p.S, p.seed, 0.9f);
        // The low 16 bits of the cell id serve as a random blend weight, 0 for colour a up to
        // 65535 for colour b, constant across the cell.
        const vec3 cell = proctexMix(p.a, p.b, float(c.id & 0xFFFFu) / 65535.0f);
        if (!(e > 0)) return cell;
        return proctexMix(p.c, cell, proctexCellEdge(c, e));
    }
};

// Calls `visit` with the generator's value function, for the six noise
// generators; answers whether there was one.
template <class Visit> bool withProctexNoiseValue(const ProceduralTexture& t, Visit&& visit) {
    // The functors copy p, so they stay valid after this function returns. visit receives a
    // different type in each case and therefore has to be a generic callable.
    const ProctexParams p(t);
    switch (t.generator) {
    case ProctexGen::fbm: visit(FbmValue{p}); return true;
    case ProctexGen::ridged: visit(RidgedValue{p}); return true;
    case ProctexGen::voronoi: visit(VoronoiValue{p}); return true;
    case ProctexGen::cells: visit(CellsValue(p)); return true;
    case ProctexGen::woodRings: visit(WoodRingsValue(p)); return true;
    case ProctexGen::streaks: visit(StreaksValue(p)); return true;
    default: return false;
    }
}

// Calls `visit` with the generator's colour function and its samples per
// pixel along each axis.
template <class Visit> void withProctexColour(const ProceduralTexture& t, Visit&& visit) {
    const ProctexParams p(t);
    switch (t.generator) {
    // The count is per axis, so 2 means four samples per pixel. Generators with hard colour edges
    // use it for antialiasing; the smoother ones use a single sample.
    case ProctexGen::windowGrid: visit(WindowGridColour(p), 2); return;
    case ProctexGen::checker: visit(CheckerColour(p), 2); return;
    case ProctexGen::gradient: visit(GradientColour(p), 1); return;
    case ProctexGen::noise: visit(ValueNoiseColour(p), 1); return;
    case ProctexGen::bricks: visit(BricksColour(p), 2); return;
    case ProctexGen::stripes: visit(StripesColour(p), 2); return;
    // Needs its own case ahead of the default, because its colour comes from the cell id and a
    // border colour, not from blending by CellsValue.
    case ProctexGen::cells: visit(CellsColour(p), 1); return;
    default:
        // Handles the remaining noise generators. A new generator needs a case in one of the two
        // switches; otherwise visit is not called and render passes Image an empty buffer.
        withProctexNoiseValue(t, [&](auto value) { visit(NoiseMixColour<decltype(value)>{value}, 1); });
        return;
    }
}

uint8_t proctexByte(float c) {
    // Written as a negated comparison so that NaN also gives 0; converting NaN to an integer would
    // be undefined. Adding 0.5 rounds to nearest, so 0.5 becomes 128.
    if (!(c > 0)) return 0;
    return uint8_t(int(std::min(c, 1.0f) * 255 + 0.5f));
}

template <class Colour> std::vector<uint8_t> proctexFill(const Colour& colour, int n, int64_t W, int64_t H) {
    const float fn = float(n), fW = float(W), fH = float(H), inverse = 1.0f / float(n * n);
    // Four bytes per pixel, prefilled with 255. The loop writes red, green and blue only, which
    // leaves alpha opaque.
    return TileNoise::parallelRows<uint8_t>(H, W * 4, 255, [&](int64_t y, TileNoise::SharedPointer<uint8_t> row) {
        for (int64_t x = 0; x < W; ++x) {
            vec3 sum{0, 0, 0};
            for (int j = 0; j < n; ++j) {
                // Samples sit at the centres of an n by n subgrid: for n = 2 at 0.25 and 0.75 of
                // the pixel, for n = 1 at its centre.
                const float v = ((float(j) + 0.5f) / fn + float(y)) / fH;
                for (int k = 0; k < n; ++k) sum += colour(((float(k) + 0.5f) / fn + float(x)) / fW, v);
            }
            // Averages in float before rounding to bytes, so the rounding happens once per pixel.
            sum *= inverse;
            row[4 * x] = proctexByte(sum.x);
            row[4 * x + 1] = proctexByte(sum.y);
            row[4 * x + 2] = proctexByte(sum.z);
        }
    });
}

template <class Height> std::vector<float> proctexHeights(const Height& height, int64_t W, int64_t H) {
    const float fW = float(W), fH = float(H);
    return TileNoise::parallelRows<float>(H, W, 0.0f, [&](int64_t y, TileNoise::SharedPointer<float> row) {
        // One sample at the pixel centre, the same position proctexFill uses for n = 1, so heights
        // line up with the colour image.
        const float v = (float(y) + 0.5f) / fH;
        for (int64_t x = 0; x < W; ++x) row[x] = height((float(x) + 0.5f) / fW, v);
    });
}

// Fields not set here keep the defaults in the struct, and the convenience renderers depend on
// those for whatever they do not take as arguments.
ProceduralTexture proctexWith(ProctexGen generator, int64_t width, int64_t height) {
    ProceduralTexture t;
    t.generator = generator;
    t.width = width;
    t.height = height;
    return t;
}

} // namespace

ProceduralTexture::ProceduralTexture(Generator generator, int64_t width, int64_t height, int64_t seed, vec3 colorA,
                                     vec3 colorB, vec3 colorC, int64_t columns, int64_t rows, float margin,
                                     float fraction, float variation, int64_t scale, int64_t octaves, float angle,
                                     float normalStrength)
    : generator(generator), width(width), height(height), seed(seed), colorA(colorA), colorB(colorB), colorC(colorC),
      columns(columns), rows(rows), margin(margin), fraction(fraction), variation(variation), scale(scale),
      octaves(octaves), angle(angle), normalStrength(normalStrength) {}

const std::array<ProceduralTexture::Generator, 12>& ProceduralTexture::allGenerators() {
    static const std::array<Generator, 12> all{
        ProctexGen::windowGrid, ProctexGen::checker, ProctexGen::gradient, ProctexGen::noise,   ProctexGen::bricks,    ProctexGen::stripes,
        ProctexGen::fbm,        ProctexGen::ridged,  ProctexGen::voronoi,  ProctexGen::cells,   ProctexGen::woodRings, ProctexGen::streaks,
    };
    return all;
}

std::string_view ProceduralTexture::name(Generator generator) { return proctexGeneratorNames[std::size_t(generator)]; }

// The match is exact and case-sensitive; the table index converts straight back to the enum value.
std::optional<ProceduralTexture::Generator> ProceduralTexture::generatorNamed(std::string_view name) {
    for (std::size_t i = 0; i < proctexGeneratorNames.size(); ++i)
        if (proctexGeneratorNames[i] == name) return Generator(i);
    return std::nullopt;
}

// ---- Coding -------------------------------------------------------------------

void ProceduralTexture::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    // Stored by name, so the files do not depend on the enum's numeric values.
    c.encode(std::string(name(generator)), "generator");
    c.encode(width, "width");
    c.encode(height, "height");
    c.encode(seed, "seed");
    c.encode(colorA, "colorA");
    c.encode(colorB, "colorB");
    c.encode(colorC, "colorC");
    c.encode(columns, "columns");
    c.encode(rows, "rows");
    c.encode(margin, "margin");
    c.encode(fraction, "fraction");
    c.encode(variation, "variation");
    c.encode(scale, "scale");
    c.encode(octaves, "octaves");
    c.encode(angle, "angle");
    c.encode(normalStrength, "normalStrength");
}

namespace {
template <class T> void proctexDecodeInto(KeyedDecodingContainer& c, const char* key, T& field) {
    // A missing key leaves the field as it was, which in decode means the struct's default.
    if (std::optional<T> value = c.decodeIfPresent<T>(key)) field = *value;
}
} // namespace

ProceduralTexture ProceduralTexture::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    ProceduralTexture t;
    if (std::optional<std::string> text = c.decodeIfPresent<std::string>("generator")) {
        std::optional<Generator> g = generatorNamed(*text);
        if (!g) throw DecodingError::dataCorrupted(decoder.codingPath(), "unknown generator \"" + *text + "\"");
        t.generator = *g;
    }
    // Numbers are kept as read, without range checks. Clamping happens at render time, so an
    // out-of-range value survives loading and saving.
    proctexDecodeInto(c, "width", t.width);
    proctexDecodeInto(c, "height", t.height);
    proctexDecodeInto(c, "seed", t.seed);
    proctexDecodeInto(c, "colorA", t.colorA);
    proctexDecodeInto(c, "colorB", t.colorB);
    proctexDecodeInto(c, "colorC", t.colorC);
    proctexDecodeInto(c, "columns", t.columns);
    proctexDecodeInto(c, "rows", t.rows);
    proctexDecodeInto(c, "margin", t.margin);
    proctexDecodeInto(c, "fraction", t.fraction);
    proctexDecodeInto(c, "variation", t.variation);
    proctexDecodeInto(c, "scale", t.scale);
    proctexDecodeInto(c, "octaves", t.octaves);
    proctexDecodeInto(c, "angle", t.angle);
    // Read leniently: anything that is not a number means no normal map.
    try {
        proctexDecodeInto(c, "normalStrength", t.normalStrength);
    } catch (const DecodingError&) {
        t.normalStrength = 0;
    }
    return t;
}

std::vector<uint8_t> ProceduralTexture::fileData() const {
    const std::string text = AssetJSON::encode(*this);
    return std::vector<uint8_t>(text.begin(), text.end());
}

FieldHintTable ProceduralTexture::fieldHints() {
    // Shared by the three colour fields so they get the same editor flags and differ in tooltip
    // alone.
    auto colour = [](const char* tooltip) { return FieldHints{.color = true, .srgb = true, .tooltip = tooltip}; };
    return {
        {"width", rangeHints(1, 4096, 1)},
        {"height", rangeHints(1, 4096, 1)},
        {"colorA", colour("windowGrid: frame. checker/gradient/noise: first color. bricks: brick. stripes: stripe")},
        {"colorB", colour("windowGrid: lit window. bricks: mortar. Otherwise the second color")},
        {"colorC", colour("windowGrid: unlit glass")},
        {"columns", rangeHints(1, 512, 1)},
        {"rows", rangeHints(1, 512, 1)},
        {"margin", rangeHints(0, 0.5, 0.01, "windowGrid: frame width, bricks: mortar width (fraction of a cell)")},
        {"fraction", rangeHints(0, 1, 0.01, "windowGrid: lit fraction. stripes: width of colorA")},
        {"variation", rangeHints(0, 1, 0.01, "Random color variation per window / brick")},
        {"scale", rangeHints(1, 256, 1, "noise: base cells across the texture")},
        {"octaves", rangeHints(1, 8, 1)},
        {"angle", rangeHints(-180, 180, 1, "Degrees")},
        {"normalStrength", rangeHints(0, 20, 0.1, "Also make a normal map of the texture's height (0: none)")},
    };
}

// ---- Presets ------------------------------------------------------------------

void ProceduralTexture::applyNoisePreset() { normalStrength = 1; }

ProceduralTexture ProceduralTexture::preset(Generator generator) {
    ProceduralTexture t;
    t.generator = generator;
    switch (generator) {
    // The struct's defaults already are the window grid preset. The other cases list just the
    // fields that differ from them.
    case ProctexGen::windowGrid: break;
    case ProctexGen::checker:
        t.colorA = {0.85f, 0.85f, 0.85f};
        t.colorB = {0.15f, 0.15f, 0.15f};
        break;
    case ProctexGen::gradient:
        t.colorA = {0.05f, 0.1f, 0.4f};
        t.colorB = {0.95f, 0.6f, 0.3f};
        t.angle = 90;
        break;
    case ProctexGen::noise:
        t.colorA = {0.1f, 0.1f, 0.1f};
        t.colorB = {0.9f, 0.9f, 0.9f};
        break;
    case ProctexGen::bricks:
        t.colorA = {0.6f, 0.25f, 0.18f};
        t.colorB = {0.7f, 0.7f, 0.68f};
        t.columns = 6;
        t.rows = 12;
        t.margin = 0.06f;
        break;
    case ProctexGen::stripes:
        t.colorA = {0.9f, 0.8f, 0.1f};
        t.colorB = {0.1f, 0.1f, 0.1f};
        t.columns = 8;
        t.angle = 45;
        break;
    case ProctexGen::fbm:
        t.colorA = {0.2f, 0.2f, 0.2f};
        t.colorB = {0.85f, 0.85f, 0.85f};
        t.scale = 4;
        t.octaves = 5;
        break;
    case ProctexGen::ridged:
        t.colorA = {0.15f, 0.14f, 0.13f};
        t.colorB = {0.8f, 0.78f, 0.74f};
        t.scale = 3;
        t.octaves = 5;
        break;
    case ProctexGen::voronoi:
        t.colorA = {0.95f, 0.95f, 0.95f};
        t.colorB = {0.1f, 0.1f, 0.12f};
        t.scale = 8;
        break;
    case ProctexGen::cells:
        t.colorA = {0.42f, 0.41f, 0.4f};
        t.colorB = {0.62f, 0.58f, 0.52f};
        t.colorC = {0.15f, 0.13f, 0.11f};
        t.scale = 6;
        t.margin = 0.08f;
        break;
    case ProctexGen::woodRings:
        t.colorA = {0.78f, 0.6f, 0.4f};
        t.colorB = {0.5f, 0.32f, 0.18f};
        t.rows = 16;
        t.scale = 2;
        t.variation = 1;
        break;
    case ProctexGen::streaks:
        t.colorA = {0.45f, 0.45f, 0.47f};
        t.colorB = {0.8f, 0.8f, 0.82f};
        // The fraction stays at its default of 0.5, so this preset draws masked scratches rather
        // than continuous grain.
        t.columns = 120;
        t.angle = 0;
        break;
    }
    // The noise generator is not included here, because isNoise starts at fbm; its preset keeps
    // normal strength 0.
    if (isNoise(generator)) t.applyNoisePreset();
    return t;
}

// ---- Rendering ----------------------------------------------------------------

int64_t ProceduralTexture::clampedWidth() const { return std::clamp<int64_t>(width, 1, maxSize); }
int64_t ProceduralTexture::clampedHeight() const { return std::clamp<int64_t>(height, 1, maxSize); }

Image ProceduralTexture::render() const {
    const int64_t W = clampedWidth(), H = clampedHeight();
    std::vector<uint8_t> pixels;
    withProctexColour(*this, [&](const auto& colour, int n) { pixels = proctexFill(colour, n, W, H); });
    return Image(W, H, std::move(pixels));
}

std::vector<float> ProceduralTexture::renderHeight() const {
    const int64_t W = clampedWidth(), H = clampedHeight();
    std::vector<float> heights;
    // Noise values are used directly as floats, which avoids the 8-bit steps of a rendered image
    // and any influence of the colours.
    if (withProctexNoiseValue(*this, [&](const auto& value) { heights = proctexHeights(value, W, H); })) return heights;
    // Luminance would mislead here: with the preset colours the brick comes to about 0.32 and the
    // mortar to about 0.70, so the joints would stand above the faces.
    if (generator == ProctexGen::bricks) {
        const BricksColour bricks(ProctexParams(*this));
        return proctexHeights([&](float u, float v) { return bricks.height(u, v); }, W, H);
    }
    // The remaining generators take their height from the rendered bytes, so it follows the chosen
    // colours and moves in 8-bit steps. The weights sum to 1, which keeps the result within 0 to
    // 1.
    const Image image = render();
    const std::vector<uint8_t>& p = image.pixels();
    heights.resize(std::size_t(W * H));
    for (std::size_t i = 0; i < heights.size(); ++i)
        heights[i] = (0.2126f * float(p[4 * i]) + 0.7152f * float(p[4 * i + 1]) + 0.0722f * float(p[4 * i + 2])) / 255;
    return heights;
}

Image ProceduralTexture::renderNormalMap() const {
    const int64_t W = clampedWidth(), H = clampedHeight();
    // Zero, negative and NaN strengths all become 0, and the map is still produced. A strength of
    // 1 becomes 0.05, and the editor's maximum of 20 becomes 1.
    const float strength = normalStrength > 0 ? normalStrength * 0.05f : 0.0f;
    return Image(W, H, TileNoise::normalMap(renderHeight(), W, H, strength));
}

std::optional<std::function<float(float, float)>> ProceduralTexture::noiseValueSampler() const {
    std::optional<std::function<float(float, float)>> sampler;
    // std::function stores a copy of the functor with its parameters, so later edits to this
    // texture do not affect the sampler. For other generators the lambda never runs and the result
    // stays empty.
    withProctexNoiseValue(*this, [&](const auto& value) { sampler = std::function<float(float, float)>(value); });
    return sampler;
}

std::function<vec3(float, float)> ProceduralTexture::noiseColorSampler() const {
    if (!isNoise(generator)) {
        // Captured by value after the finite check, so the constant sampler does not refer back to
        // the texture.
        const vec3 a = proctexFinite(colorA);
        return [a](float, float) { return a; };
    }
    std::function<vec3(float, float)> sampler;
    // The sample count is ignored: the sampler evaluates single points, without the averaging that
    // render may apply.
    withProctexColour(*this, [&](const auto& colour, int) { sampler = colour; });
    return sampler;
}

// ---- Convenience renderers ------------------------------------------------------

Image ProceduralTexture::windowGrid(int64_t width, int64_t height, int64_t columns, int64_t rows, float margin,
                                   float litFraction, int64_t seed, float variation, vec3 frame, vec3 lit,
                                   vec3 unlit) {
    ProceduralTexture t = proctexWith(ProctexGen::windowGrid, width, height);
    t.columns = columns;
    t.rows = rows;
    t.margin = margin;
    t.fraction = litFraction;
    t.seed = seed;
    t.variation = variation;
    t.colorA = frame;
    t.colorB = lit;
    t.colorC = unlit;
    return t.render();
}

Image ProceduralTexture::checker(int64_t width, int64_t height, int64_t columns, int64_t rows, vec3 a, vec3 b) {
    ProceduralTexture t = proctexWith(ProctexGen::checker, width, height);
    t.columns = columns;
    t.rows = rows;
    t.colorA = a;
    t.colorB = b;
    return t.render();
}

Image ProceduralTexture::gradient(int64_t width, int64_t height, vec3 from, vec3 to, float angle) {
    ProceduralTexture t = proctexWith(ProctexGen::gradient, width, height);
    t.colorA = from;
    t.colorB = to;
    t.angle = angle;
    return t.render();
}

Image ProceduralTexture::noise(int64_t width, int64_t height, int64_t scale, int64_t octaves, int64_t seed, vec3 a,
                               vec3 b) {
    ProceduralTexture t = proctexWith(ProctexGen::noise, width, height);
    t.scale = scale;
    t.octaves = octaves;
    t.seed = seed;
    t.colorA = a;
    t.colorB = b;
    return t.render();
}

Image ProceduralTexture::bricks(int64_t width, int64_t height, int64_t columns, int64_t rows, float mortar,
                                int64_t seed, float variation, vec3 brick, vec3 mortarColor) {
    ProceduralTexture t = proctexWith(ProctexGen::bricks, width, height);
    t.columns = columns;
    t.rows = rows;
    // Mortar width travels in margin and, below, the mortar colour in colorB, the fields
    // BricksColour reads.
    t.margin = mortar;
    t.seed = seed;
    t.variation = variation;
    t.colorA = brick;
    t.colorB = mortarColor;
    return t.render();
}

Image ProceduralTexture::stripes(int64_t width, int64_t height, int64_t count, float angle, float fraction, vec3 a,
                                 vec3 b) {
    ProceduralTexture t = proctexWith(ProctexGen::stripes, width, height);
    // StripesColour takes its stripe count from columns; rows has no effect on it.
    t.columns = count;
    t.angle = angle;
    t.fraction = fraction;
    t.colorA = a;
    t.colorB = b;
    return t.render();
}

} // namespace quarn
