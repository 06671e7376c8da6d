/*
 * Computes the colour, height, roughness and metalness of a surface look at one point (u, v) of
 * its texture tile. The entry point replaces bad input, derives a seed from the look, runs that
 * look's recipe and then either lays wear over the result or just clamps it. Recipes mix noise
 * layers, each with its own offset from the seed, and some build on others: planks and painted
 * wood start from the wood recipe. Painted looks also take the wear amount, because their paint
 * chips before the general grime and scratches are added. No state is kept besides a constant
 * table of look positions, so the same arguments give the same texel.
 */
#include "EngineMeshBuild/Looks/MeshBuildLookSampler.h"

#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineMeshBuild/Textures/TileNoise.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn::MeshBuildLookSampler {

namespace {

using L = MeshBuildLook;

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
// Used throughout as smooth((x - a) / b), a soft step that is 0 up to a and 1 from a + b on; a
// quarter of the way gives 0.156. The clamp keeps the cubic from turning back outside that range.
float smooth(float x) {
    x = clamp01(x);
    return x * x * (3 - 2 * x);
}
// The weight t is not clamped, so callers must keep it within 0 to 1 to stay between a and b.
float lerp(float a, float b, float t) { return a + (b - a) * t; }
vec3 lerp(vec3 a, vec3 b, float t) { return a + (b - a) * t; }
// A scaled coordinate can overflow to infinity near the float range's end;
// its fraction is then 0, not NaN.
float fract(float x) { return std::isfinite(x) ? x - std::floor(x) : 0.0f; }
// Coordinates are finite by the time they get here; one past the 64-bit
// range sits in cell 0.
int64_t floorOf(float x) { return floorToInt64(x).value_or(0); }
// Noise and hashes read only a seed's low 32 bits; keeping just those lets
// the layer offsets (seed + 1, ...) add without overflow.
int64_t lowWord(int64_t seed) { return int64_t(uint32_t(seed)); }
// The % operator keeps the dividend's sign, so -1 % 4 is -1; adding p gives 3, the same cell seen
// from the neighbouring tile. p must be positive.
int64_t mod(int64_t a, int64_t p) {
    const int64_t r = a % p;
    return r < 0 ? r + p : r;
}

float fbm(float u, float v, int64_t px, int64_t py, int64_t octaves, int64_t seed) {
    return TileNoise::fbm(u, v, px, py, octaves, seed, 0.5f);
}
float ridged(float u, float v, int64_t px, int64_t py, int64_t octaves, int64_t seed) {
    return TileNoise::ridged(u, v, px, py, octaves, seed, 0.5f);
}
float perlin(float u, float v, int64_t px, int64_t py, int64_t seed) { return TileNoise::perlin(u, v, px, py, seed); }

vec3 colorOf(const MeshBuildLookTexel& t) { return {t.red, t.green, t.blue}; }
void setColor(MeshBuildLookTexel& t, vec3 c) {
    t.red = c.x;
    t.green = c.y;
    t.blue = c.z;
}
MeshBuildLookTexel texel(vec3 c, float height, float roughness, float metalness) {
    return {c.x, c.y, c.z, height, roughness, metalness};
}

// Recipes may overshoot in roughness and metalness, so this runs last. Colour and height are left
// as they are and may leave 0 to 1.
void clampFinish(MeshBuildLookTexel& t) {
    t.roughness = clamp01(t.roughness);
    t.metalness = clamp01(t.metalness);
}

// Offsets of the sampler's own layers from the look's base seed.
constexpr int64_t secondLayer = 104729;
// Twice secondLayer, while wearLayers is fifty times it. The gaps are far larger than the small
// offsets (seed + 1, ...) added inside a recipe, so a look's own layers don't share seeds.
constexpr int64_t thirdLayer = 209458;
constexpr int64_t wearLayers = 5236450;

// The counts are far higher along v than along u, which draws the noise out into brush lines
// running along u. The same n drives colour, height and roughness, so the lines agree in all
// three.
MeshBuildLookTexel brushedMetal(float u, float v, int64_t S) {
    const float a = fbm(u, v, 1, 220, 3, S), b = fbm(u, v, 3, 600, 2, S + secondLayer);
    const float c = fbm(u, v, 2, 2, 3, S + thirdLayer);
    const float n = a + 0.6f * b, l = 0.04f * c;
    return texel(vec3(0.3931232f, 0.40644833f, 0.4338796f) * (1 + 0.07f * n + l), 0.5f + 0.35f * n,
                 0.3f + 0.05f * n + l, 1);
}

MeshBuildLookTexel polishedMetal(float u, float v, int64_t S) {
    const float a = fbm(u, v, 3, 3, 4, S);
    // Only positive noise adds roughness, so 0.07 is the floor and the finish never gets glossier
    // than that.
    return texel(vec3(0.71056664f, 0.71056664f, 0.72934717f) * (1 + 0.02f * a), 0.5f + 0.2f * a,
                 0.07f + 0.08f * std::max(a, 0.0f), 1);
}

// Shared by gold, copper and brass, which differ only in tint and seed.
MeshBuildLookTexel tintedMetal(float u, float v, int64_t S, vec3 tint) {
    const float a = fbm(u, v, 3, 3, 4, S), b = fbm(u, v, 60, 60, 2, S + 1);
    return texel(tint * (1 + 0.04f * a), 0.5f + 0.2f * a + 0.3f * b, 0.2f + 0.1f * std::max(a, 0.0f) + 0.02f * b,
                 1);
}

MeshBuildLookTexel paintedMetal(float u, float v, int64_t S, float w) {
    const float a = fbm(u, v, 40, 40, 2, S), b = fbm(u, v, 2, 2, 3, S + secondLayer);
    MeshBuildLookTexel t = texel(vec3(0.09462964f, 0.14731899f, 0.21404114f) * (1 + 0.04f * b), 0.6f + 0.15f * a,
                                 0.42f + 0.05f * b, 0);
    if (w > 0) {
        const float k = fbm(u, v, 5, 5, 5, S + thirdLayer) * 0.5f + 0.5f;
        // Both thresholds fall as wear grows, and rust spots always start 0.05 before chips. At w
        // = 1 spots ramp over k = 0.63 to 0.68 and chips over 0.68 to 0.70, so a rusty rim
        // surrounds each bare patch.
        const float spots = smooth((k - (0.93f - 0.3f * w)) / 0.05f);
        const float chips = smooth((k - (0.98f - 0.3f * w)) / 0.02f);
        vec3 c = lerp(colorOf(t), vec3(0.21404114f), chips);
        // The factor (1 - chips) keeps rust off the metal already laid bare.
        c = lerp(c, vec3(0.13286833f, 0.033104762f, 0.008540383f), w * (1 - chips) * spots * 0.6f);
        setColor(t, c);
        t.roughness = lerp(t.roughness, 0.35f, chips);
        t.height = lerp(t.height, 0.3f, chips);
        t.metalness = chips;
    }
    return t;
}

MeshBuildLookTexel paintedWood(float u, float v, int64_t S, float w) {
    const MeshBuildLookTexel W = wood(u, v, S);
    const float p = fbm(u, v, 48, 48, 2, S + secondLayer);
    // Low wood shows through as darker paint: a wood height of 0.3 takes 0.12 × 0.32, about 4 %,
    // off the brightness.
    const float brightness = 1 + 0.01f * p - 0.12f * (0.62f - W.height);
    const vec3 paint = vec3(0.71056664f, 0.71056664f, 0.63828325f) * brightness;
    const float paintHeight = 0.3f + 0.05f * p + 0.6f * W.height, paintRoughness = 0.5f + 0.03f * p;
    MeshBuildLookTexel t = texel(paint, paintHeight, paintRoughness, W.metalness);
    if (w > 0) {
        const float c = fbm(u, v, 6, 10, 5, S + thirdLayer);
        const float lo = 1.02f - 0.32f * w, hi = 1.06f - 0.32f * w;
        // Paint flakes where the noise passes a threshold that drops with wear, from 1.02 towards
        // 0.70 at w = 1. Low wood adds to the noise, 0.12 at height 0.2, so pores and dark rings
        // lose their paint first.
        const float f = smooth(((0.6f - W.height) * 0.3f + (c * 0.5f + 0.5f) - lo) / (hi - lo));
        setColor(t, lerp(paint, colorOf(W) * 0.9f, f));
        t.roughness = lerp(paintRoughness, W.roughness, f);
        t.height = paintHeight - 0.25f * f;
    }
    return t;
}

MeshBuildLookTexel ceramic(float u, float v, int64_t S) {
    const float a = fbm(u, v, 3, 3, 3, S), p = perlin(u, v, 96, 96, S + secondLayer);
    // Noise peaks above 0.75 become dark specks; a peak of 0.95 darkens by 0.6 × 0.2 = 12 %. Below
    // that the term is zero.
    return texel(vec3(0.78741235f, 0.7677688f, 0.71056664f) * (1 + 0.015f * a - 0.6f * std::max(p - 0.75f, 0.0f)),
                 0.5f + 0.5f * a, 0.12f + 0.03f * a, 0);
}

MeshBuildLookTexel plastic(float u, float v, int64_t S) {
    const float a = fbm(u, v, 64, 64, 2, S), b = fbm(u, v, 2, 2, 3, S + secondLayer);
    return texel(vec3(0.6038274f) * (1 + 0.02f * b), 0.5f + 0.4f * a, 0.38f + 0.04f * a, 0);
}

MeshBuildLookTexel rubber(float u, float v, int64_t S) {
    const float a = fbm(u, v, 48, 48, 3, S), b = fbm(u, v, 2, 2, 3, S + secondLayer);
    return texel(vec3(0.010022826f) * (1 + 0.05f * a + 0.08f * b), 0.5f + 0.5f * a, 0.82f + 0.05f * a, 0);
}

MeshBuildLookTexel glass(float u, float v, int64_t S) {
    // Smudges show only in the roughness, which runs from 0.03 to 0.15; colour and height stay
    // constant.
    const float n = clamp01((fbm(u, v, 3, 3, 4, S) - 0.2f) * 2);
    return texel(vec3(0.827571f, 0.8900055f, 0.8900055f), 0.5f, 0.03f + 0.12f * smooth(n), 0);
}

// Thin lines along the zero crossings of stretched noise, shown only inside
// patches that grow with the wear.
float scratchMask(float u, float v, float w, int64_t T) {
    float mask = 0;
    for (int64_t i = 0; i < 3; ++i) {
        // The second and third layers are sheared to vary the scratch directions. The shear is a
        // whole number, so moving one tile in u or v still moves the sample by whole tiles.
        const float x = u + (i == 1 ? v : 0.0f), y = v + (i == 2 ? u : 0.0f);
        const float n = perlin(x, y, 3 * i + 6, 17 * i + 40, T + i + 11);
        const float p = perlin(u, v, 4, 4, T + i + 21);
        // The line is full where the noise is 0 and gone once it is 0.035 away from it.
        const float line = 1 - smooth(std::abs(n) / 0.035f);
        // At w = 0 patches begin at 0.35 on the 0 to 1 scale, at w = 1 already at 0.10, so
        // scratches cover more of the surface.
        const float patch = smooth((p * 0.5f + 0.5f - (0.35f - 0.25f * w)) / 0.25f);
        // Taking the maximum keeps crossing scratches within 1, where a sum could exceed it.
        mask = std::max(mask, line * patch);
    }
    return mask;
}

// Maps each enum value to its position in allCases, built once on first use.
const std::array<int64_t, 23>& lookOrder() {
    static const std::array<int64_t, 23> order = [] {
        std::array<int64_t, 23> out{};
        int64_t index = 0;
        for (MeshBuildLook look : EnumText<MeshBuildLook>::allCases) out[std::size_t(look)] = index++;
        return out;
    }();
    return order;
}

} // namespace

// Wood at position 0 gets 17 and rustyMetal at position 7 gets 55450. Reordering allCases changes
// the seeds and so the pattern of the looks that moved.
int64_t seed(MeshBuildLook look) { return lookOrder()[std::size_t(look)] * 7919 + 17; }

MeshBuildLookTexel wood(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    const float a = fbm(u, v, 1, 2, 2, T), b = fbm(u, v, 1, 6, 2, T + 1), c = fbm(u, v, 1, 4, 2, T + 6);
    const float fibre = fbm(u, v, 2, 180, 3, T + 2);
    // The slow noise a and b bends the ring lines and, through d, also shifts the streaks, so both
    // follow one grain.
    const float d = 0.9f * a + 0.25f * b;
    const float streak = perlin(u, v + 0.01f * d, 3, 90, T + 5);
    const float pores = clamp01((perlin(u, v, 24, 340, T + 3) - 0.5f) * 3);
    const float tone = fbm(u, v, 1, 3, 3, T + 4);
    // Twenty rings cross the tile. The count is whole, so a step of 1 in v adds 20 and leaves the
    // fraction unchanged.
    const float x = fract(20 * v + d + 0.5f * c);
    // The dark band rises slowly from 0.55 to 0.88 and drops fast from 0.9 to 1. It is 0 at both
    // ends of the fraction, so no line appears where x wraps.
    const float B = smooth((x - 0.55f) / 0.33f) * (1 - smooth((x - 0.9f) / 0.1f));
    const float E = clamp01(0.45f * B + 0.16f * fibre + 0.1f * streak + 0.2f);
    const float F = (1 - 0.2f * pores) * (1 + 0.16f * tone);
    // E slides from the light tone at 0 to the dark one at 1; the subtracted colour is smaller
    // than the light one, so no channel goes negative.
    const vec3 color = (vec3(0.44798842f, 0.21404114f, 0.08353512f) - vec3(0.30066943f, 0.16316506f, 0.06820992f) * E) * F;
    return texel(color, 0.6f - 0.25f * B + 0.1f * fibre + 0.05f * streak - 0.3f * pores, 0.6f + 0.08f * B + 0.1f * pores,
                 0);
}

MeshBuildLookTexel planks(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    // Five planks lie across v. The wrap makes v = -0.1 cell -1, then plank 4, the same plank as
    // at v = 0.9.
    const int64_t k = mod(floorOf(5 * v), 5);
    const float o = Hash32::unit(T, k, 0, 1);
    // Each plank reads the wood at a different v, so the grain breaks at the joints instead of
    // running across them.
    const MeshBuildLookTexel board = wood(u, v + 0.13f * float(k) + 0.37f * Hash32::unit(T, k, 1, 2), T + 7);
    const float m = 0.82f + 0.3f * Hash32::unit(T, k, 3, 3);
    const float along = fract(u - o), across = fract(5 * v);
    // Distance to the nearest plank edge. Dividing by 5 turns the plank fraction back into a tile
    // fraction, and 1.2 is the default scale of planks, so at that scale e is in meters.
    const float e = std::min(1.2f * std::min(along, 1 - along), 1.2f * std::min(across, 1 - across) / 5);
    const float groove = smooth((e - 0.0015f) / 0.0045f);
    // The dark joint colour ends at e = 0.003 while the groove rises until 0.006, so the groove's
    // upper slope keeps the board's colour.
    const float seam = smooth((e - 0.0008f) / 0.0022f);
    const vec3 color = lerp(vec3(0.0071944077f, 0.0048963088f, 0.0030959751f), colorOf(board) * m, seam);
    return texel(color, 0.35f * board.height + 0.6f * groove, 0.9f + (board.roughness - 0.9f) * groove,
                 board.metalness);
}

MeshBuildLookTexel bark(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    const float warped = v + 0.04f * fbm(u, v, 1, 2, 2, T);
    // The absolute value folds the noise, so its zero crossings become the long valleys between
    // the plates.
    const float r = std::abs(perlin(u, warped, 1, 11, T + 1) + 0.5f * perlin(u, warped, 3, 22, T + 2));
    const float crack = perlin(u, v, 10, 4, T + 3);
    const float breaks = perlin(u, v, 5, 14, T + 4);
    const float fibre = fbm(u, v, 6, 48, 3, T + 5);
    const float moss = fbm(u, v, 3, 3, 4, T + 6);
    // The factor smooth(r / 0.16) forces t to 0 in the valleys. The subtracted part adds cross
    // cracks, but only where breaks exceeds 0.2, so they stay short.
    const float t = clamp01((0.4f * smooth((r - 0.1f) / 0.6f) + 0.5f + 0.12f * fibre) * smooth(r / 0.16f) -
                            0.3f * (1 - smooth(std::abs(crack) / 0.1f)) * smooth((breaks - 0.2f) / 0.3f));
    const float k = smooth((t - 0.15f) / 0.7f);
    // Moss needs raised bark as well as its own noise: it starts at t = 0.5, is full from 0.8 and
    // covers at most 40 % of the colour.
    const float mossAmount = 0.4f * smooth((t - 0.5f) / 0.3f) * smooth((moss * 0.5f + 0.5f - 0.62f) / 0.18f);
    const vec3 plate = vec3(0.12992989f * k + 0.0173891f, 0.096516415f * k + 0.010022826f,
                            0.006571403f + 0.066667564f * k) *
                       (1 + 0.18f * fibre);
    return texel(lerp(plate, vec3(0.17064494f, 0.19599415f, 0.10653924f), mossAmount), t, 0.9f + 0.05f * fibre, 0);
}

MeshBuildLookTexel rust(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    const float patches = fbm(u, v, 3, 3, 5, T), d = fbm(u, v, 24, 24, 3, T + 1);
    const float q = clamp01(0.6f * fbm(u, v, 8, 8, 3, T + 2) + 0.5f);
    const float k = 0.3f * clamp01(ridged(u, v, 12, 12, 3, T + 3));
    // The share of corrosion. It blends colour and roughness, raises the height and lowers
    // metalness to 1 - b, so fully rusted texels are not metallic.
    const float b = smooth((patches + 0.25f * d + 0.2f) / 0.35f);
    const vec3 steel = vec3(0.13286833f, 0.1259674f, 0.11928018f) * (1 + 0.1f * d);
    const vec3 corrosion = vec3(0.21404114f - 0.15906942f * q, 0.046964195f - 0.03355245f * q,
                                0.008540383f - 0.004604443f * q) *
                           (k + 0.85f);
    return texel(lerp(steel, corrosion, b), 0.35f + b * (k + 0.3f) + 0.05f * d, lerp(0.42f + 0.05f * d, 0.9f, b),
                 1 - b);
}

MeshBuildLookTexel stone(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    const float B = fbm(u, v, 4, 4, 6, T), veins = ridged(u, v, 3, 3, 6, T + 1);
    const float p = perlin(u, v, 140, 140, T + 2);
    // Light grains start at p = 0.45 and are full at 0.70; dark ones mirror this from -0.5 to
    // -0.75, so a texel never has both.
    const float light = smooth(4 * (p - 0.45f)), dark = smooth(4 * (-0.5f - p));
    const float crackLine = 1 - smooth(std::abs(fbm(u, v, 2, 3, 4, T + 3)) / 0.05f);
    const float tint = clamp01(fbm(u, v, 2, 2, 3, T + 4) + 0.5f);
    const float brightness = 0.82f + 0.28f * B + 0.14f * (light - 0.8f * dark) - 0.12f * crackLine;
    const vec3 color =
        (vec3(0.21404114f, 0.20490181f, 0.1788675f) + vec3(0.10450569f, 0.068936646f, 0.03517364f) * tint) *
        brightness;
    return texel(color, 0.3f * B + 0.55f * clamp01(veins) + 0.05f * p - 0.15f * crackLine, 0.84f + 0.06f * B, 0);
}

MeshBuildLookTexel cobblestone(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    const float wu = u + 0.02f * fbm(u, v, 4, 4, 2, T), wv = v + 0.02f * fbm(u, v, 4, 4, 2, T + 1);
    const TileNoise::Cells c = TileNoise::cells(wu, wv, 5, 5, T + 2, 0.7f);
    // The gap between the nearest and second nearest distance vanishes on cell borders. At a gap
    // of 0.07 the edge is 1 but body only 0.07, so the colour turns to rock at once while the
    // height rounds up slowly.
    const float body = smooth((c.f2 - c.f1 - 0.02f) / 0.3f);
    const float edge = smooth((c.f2 - c.f1 - 0.03f) / 0.04f);
    const float grain = fbm(u, v, 24, 24, 3, T + 3);
    // Tone and brightness use different bytes of the cell id, so a stone's hue and its lightness
    // vary separately.
    const float tone = float((c.id >> 8) & 0xFFu) / 255;
    const float brightness = 0.72f + 0.4f * float(c.id & 0xFFu) / 255 + 0.08f * grain;
    const vec3 mortar = vec3(0.033104762f, 0.027211785f, 0.01960665f) * (1 + 0.3f * grain);
    const vec3 rock =
        (vec3(0.12651947f, 0.09303713f, 0.04599917f) * tone + vec3(0.14731899f, 0.1399849f, 0.13286833f)) * brightness;
    return texel(lerp(mortar, rock, edge), 0.85f * body + 0.06f * grain, 0.95f + edge * (0.78f + 0.05f * grain - 0.95f),
                 0);
}

MeshBuildLookTexel concrete(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    const float d = fbm(u, v, 2, 2, 5, T), f = fbm(u, v, 10, 10, 3, T + 1), k = perlin(u, v, 160, 160, T + 2);
    const TileNoise::Cells c = TileNoise::cells(u, v, 64, 64, T + 3, 0.9f);
    // The draw depends on the cell alone, so a pore is whole or absent; about 12 in 100 cells get
    // one.
    const bool poreCell = Hash32::unit(T, c.id & 0xFFFFu, 0, 0) < 0.12f;
    const float pore = poreCell ? 1 - smooth((c.f1 - 0.08f) / 0.08f) : 0.0f;
    return texel(vec3(0.31854683f, 0.30699936f, 0.27383846f) * (1 + 0.09f * d + 0.04f * f + 0.03f * k - 0.2f * pore),
                 0.6f + 0.15f * f + 0.06f * k - 0.45f * pore, 0.88f + 0.04f * k, 0);
}

MeshBuildLookTexel brick(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    const int64_t course = floorOf(12 * v);
    const float fy = fract(12 * v);
    // Odd courses shift by half a brick. The 12 courses must stay an even number, or the bond
    // would not match across the tile's edge.
    const float x = 4 * u + ((course & 1) != 0 ? 0.5f : 0.0f);
    const int64_t column = floorOf(x);
    const float fx = fract(x);
    // Wrapping the indices gives a brick cut by the tile's edge one colour: in an odd course u =
    // 0.95 gives x = 4.3, column 4, which wraps to 0.
    const float h1 = Hash32::unit(T, mod(column, 4), mod(course, 12), 4);
    const float h2 = Hash32::unit(T, mod(column, 4), mod(course, 12), 5);
    const float jitter = fbm(u, v, 16, 16, 2, T);
    // Distance to the nearest joint in tile units, hence the / 12 and × 0.25. Subtracting 0.0065
    // makes it negative inside the mortar, and the jitter roughens the brick's outline.
    const float e = std::min(std::min(fy, 1 - fy) / 12, 0.25f * std::min(fx, 1 - fx)) + 0.0025f * jitter - 0.0065f;
    const float A = smooth(e / 0.004f);
    const float B = fbm(u, v, 40, 40, 3, T + 1), D = fbm(u, v, 8, 8, 2, T + 2);
    const float J = 1 + 0.12f * B + 0.08f * D;
    vec3 body;
    // The first draw makes 12 % of bricks dark and 10 % pale; the rest vary by the second draw.
    if (h1 < 0.12f)
        body = vec3(0.08898155f, 0.02451501f, 0.013411746f);
    else if (h1 > 0.9f)
        body = vec3(0.3931232f, 0.11928018f, 0.05087609f);
    else
        body = vec3(0.31854683f - 0.1479019f * h2, 0.059253525f - 0.02917942f * h2, 0.02451501f - 0.011103264f * h2);
    const vec3 mortar = vec3(0.31854683f, 0.2956998f, 0.25295013f) * (1 + 0.1f * B);
    return texel(lerp(mortar, body * J, A), 0.25f + 0.65f * smooth(e / 0.01f) + 0.05f * B,
                 0.95f + A * (0.82f + 0.04f * B - 0.95f), 0);
}

MeshBuildLookTexel fabric(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    // Just below π, so the sine stays non-negative over a whole thread.
    constexpr float pi = 3.1415925f;
    float warp = std::sin(pi * fract(80 * v)), weft = std::sin(pi * fract(80 * u));
    // A checkerboard over 80 × 80 threads lowers one of the two at each crossing, giving a plain
    // weave; the maximum below then shows the upper thread.
    if (mod(floorOf(80 * u) + floorOf(80 * v), 2) == 0)
        weft *= 0.55f;
    else
        warp *= 0.55f;
    const float thread = std::max(warp, weft);
    const float t = fbm(u, v, 128, 128, 2, T);
    const float streaks = fbm(u, v, 2, 40, 2, T + 1) + fbm(u, v, 40, 2, 2, T + 2);
    return texel(vec3(0.08353512f, 0.11928018f, 0.23302203f) * (0.8f + 0.3f * thread + 0.04f * t + 0.06f * streaks),
                 0.9f * thread + 0.05f * t, 0.9f + 0.04f * t, 0);
}

MeshBuildLookTexel leather(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    const float wu = u + 0.008f * fbm(u, v, 6, 6, 2, T), wv = v + 0.008f * fbm(u, v, 6, 6, 2, T + 1);
    const TileNoise::Cells c = TileNoise::cells(wu, wv, 36, 36, T + 2, 0.9f);
    // Near 0 on cell borders, which become the low, darker and rougher creases between the
    // leather's grains.
    const float crease = smooth((c.f2 - c.f1) / 0.22f);
    const float o = fbm(u, v, 3, 3, 4, T + 3);
    return texel(vec3(0.14731899f, 0.046964195f, 0.015325204f) * (0.8f + 0.25f * crease + 0.12f * o),
                 0.7f * crease + 0.15f * o, 0.62f - 0.1f * crease - 0.1f * std::min(o, 0.0f), 0);
}

MeshBuildLookTexel dirt(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    const float b = fbm(u, v, 3, 3, 6, T), n = fbm(u, v, 48, 48, 2, T + 3);
    const float damp = smooth((fbm(u, v, 2, 2, 3, T + 1) - 0.1f) / 0.4f);
    const float wu = u + 0.008f * fbm(u, v, 32, 32, 2, T + 5), wv = v + 0.008f * fbm(u, v, 32, 32, 2, T + 6);
    const TileNoise::Cells c = TileNoise::cells(wu, wv, 30, 30, T + 2, 0.9f);
    // Slow noise sets the chance of a pebble per cell between 0 and 0.55, so pebbles gather in
    // some areas and are absent in others.
    const float chance = 0.55f * smooth((fbm(u, v, 3, 3, 2, T + 4) * 0.5f + 0.5f - 0.35f) / 0.4f);
    float P = 0;
    if (Hash32::unit(T, c.id & 0xFFFFu, 7, 0) < chance) {
        // The pebble's radius, 0.15 to 0.45 in the units of the cell distance. It is solid up to
        // 0.55 z and fades out at z: for z = 0.3 from 0.165 to 0.30. It can't be 0, which keeps
        // the division below valid.
        const float z = 0.15f + 0.3f * Hash32::unit(T, c.id >> 16, 8, 0);
        P = 1 - smooth((c.f1 - 0.55f * z) / (0.45f * z));
    }
    const float q = float((c.id >> 8) & 0xFFu) / 255;
    const vec3 soil = vec3(0.13286833f, 0.078288324f, 0.039681915f) * (1 - 0.3f * damp) * (0.8f + 0.3f * b + 0.12f * n);
    const vec3 pebble = vec3(0.21404114f, 0.1788675f, 0.13286833f) * (0.7f + 0.1f * n + 0.45f * q);
    return texel(lerp(soil, pebble, P), 0.4f + 0.3f * b + 0.08f * n + 0.3f * P, 0.95f - 0.12f * P - 0.15f * damp, 0);
}

MeshBuildLookTexel grass(float u, float v, int64_t seed) {
    const int64_t T = lowWord(seed);
    float blade = 0;
    for (int64_t i = 0; i < 4; ++i) {
        const bool odd = (i & 1) != 0;
        // Four layers of blades with different directions, two of them sheared in x and one in y
        // by whole numbers so the tile still matches.
        const float x = i == 1 ? u + v : (i == 2 ? u - v : u);
        const float y = i == 3 ? v + u : v;
        const float n = perlin(x, y, odd ? 12 : 90, odd ? 90 : 12, T + i);
        // Blades follow the zero crossings of the noise, and the maximum lets the strongest layer
        // cover the others.
        blade = std::max(blade, 1 - smooth(std::abs(n) / 0.3f));
    }
    const float dry = smooth((fbm(u, v, 3, 3, 4, T + 9) - 0.15f) / 0.45f);
    const float g = fbm(u, v, 12, 12, 2, T + 10);
    const vec3 green = vec3(0.06321614f, 0.1487934f, 0.01345316f) * (0.1f * g + 0.8f * blade) +
                       vec3(0.010022826f, 0.030074105f, 0.0039359396f);
    return texel(lerp(green, vec3(0.19599415f, 0.17064494f, 0.039681915f), 0.55f * dry * blade),
                 0.2f + 0.2f * g + 0.6f * blade, 0.82f + 0.1f * (1 - blade), 0);
}

// A look added here also needs a case in applyWear, whose default treats it as bare metal.
bool takesScratches(MeshBuildLook look) {
    switch (look) {
    case L::paintedWood:
    case L::brushedMetal:
    case L::polishedMetal:
    case L::paintedMetal:
    case L::rustyMetal:
    case L::gold:
    case L::copper:
    case L::brass:
    case L::ceramic:
    case L::plastic:
    case L::rubber:
    case L::fabric:
    case L::leather: return true;
    default: return false;
    }
}

void applyWear(MeshBuildLookTexel& t, MeshBuildLook look, float u, float v, float w, int64_t seed) {
    const int64_t T = lowWord(seed);
    if (!std::isfinite(w) || w < 0) w = 0;
    // Grime settles in the low parts first and spreads with the wear.
    const float g = fbm(u, v, 3, 3, 4, T);
    // At w = 0.5 grime ramps from 0.525 to 0.875, at w = 1 from 0.30 to 0.70. The width is 0.3 +
    // 0.1 w, so the division below never meets 0.
    const float lo = 0.75f - 0.45f * w, hi = 1.05f - 0.35f * w;
    float G = clamp01((clamp01((0.55f - t.height) * 2) * 0.35f + (g * 0.5f + 0.5f) - lo) / (hi - lo));
    // Caps the grime at 0.4 + 0.6 w, which is 0.7 at half wear.
    G = clamp01((0.6f * w + 0.4f) * smooth(G));
    // Moves towards at least 0.85 and never makes a surface smoother: 0.3 under full grime becomes
    // 0.3 + 0.55 × 0.6 = 0.63.
    t.roughness += (std::max(t.roughness, 0.85f) - t.roughness) * 0.6f * G;
    t.metalness *= 1 - 0.5f * G;
    const vec3 albedo = colorOf(t);
    setColor(t, lerp(albedo, albedo * vec3(0.17046279f, 0.11718235f, 0.06349107f), 0.8f * G));

    if (takesScratches(look)) {
        // Scratches come after the grime, so they brighten the already dirtied colour and start
        // from its roughness.
        const float e = w * scratchMask(u, v, w, T);
        switch (look) {
        case L::paintedWood:
        case L::paintedMetal:
            // Scratched metal shows through the paint as metalness; scratched wood gains none.
            t.metalness = look == L::paintedMetal ? std::max(e, t.metalness) : std::max(t.metalness, 0.0f);
            t.height -= 0.1f * e;
            setColor(t, lerp(colorOf(t), vec3(0.26327342f), 0.5f * e));
            break;
        case L::ceramic:
        case L::plastic:
        case L::rubber:
        case L::fabric:
        case L::leather:
            t.roughness += (std::min(t.roughness + 0.25f, 1.0f) - t.roughness) * e;
            setColor(t, colorOf(t) * (1 + 0.15f * e));
            break;
        default: // the bare metals
            // The target equals the start at 0.5: a polished 0.1 moves towards 0.26, while a rusty
            // 0.9 moves down towards 0.74.
            t.roughness += (0.6f * t.roughness + 0.2f - t.roughness) * e;
            setColor(t, colorOf(t) * (1 + 0.25f * e));
            break;
        }
    }
    clampFinish(t);
}

MeshBuildLookTexel sample(MeshBuildLook look, float u, float v, float wear) {
    if (!std::isfinite(u)) u = 0;
    if (!std::isfinite(v)) v = 0;
    // Infinite wear counts as none, not as full; finite wear above 1 is passed on uncapped.
    if (!std::isfinite(wear)) wear = 0;
    const int64_t S = seed(look);
    const float w = std::max(wear, 0.0f);
    MeshBuildLookTexel t;
    switch (look) {
    case L::wood: t = wood(u, v, S); break;
    case L::paintedWood: t = paintedWood(u, v, S, w); break;
    case L::planks: t = planks(u, v, S); break;
    case L::bark: t = bark(u, v, S); break;
    case L::brushedMetal: t = brushedMetal(u, v, S); break;
    case L::polishedMetal: t = polishedMetal(u, v, S); break;
    case L::paintedMetal: t = paintedMetal(u, v, S, w); break;
    case L::rustyMetal: t = rust(u, v, S); break;
    case L::gold: t = tintedMetal(u, v, S, vec3(1, 0.71f, 0.29f)); break;
    case L::copper: t = tintedMetal(u, v, S, vec3(0.93f, 0.6f, 0.49f)); break;
    case L::brass: t = tintedMetal(u, v, S, vec3(0.86f, 0.71f, 0.38f)); break;
    case L::stone: t = stone(u, v, S); break;
    case L::cobblestone: t = cobblestone(u, v, S); break;
    case L::concrete: t = concrete(u, v, S); break;
    case L::brick: t = brick(u, v, S); break;
    case L::ceramic: t = ceramic(u, v, S); break;
    case L::plastic: t = plastic(u, v, S); break;
    case L::rubber: t = rubber(u, v, S); break;
    case L::glass: t = glass(u, v, S); break;
    case L::fabric: t = fabric(u, v, S); break;
    case L::leather: t = leather(u, v, S); break;
    case L::dirt: t = dirt(u, v, S); break;
    case L::grass: t = grass(u, v, S); break;
    }
    // applyWear ends with the same clamp, so both paths return roughness and metalness within 0 to
    // 1. Recipes called directly skip it.
    if (w > 0)
        applyWear(t, look, u, v, w, S + wearLayers);
    else
        clampFinish(t);
    return t;
}

} // namespace quarn::MeshBuildLookSampler
