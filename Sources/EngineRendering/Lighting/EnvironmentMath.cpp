/*
 * Holds the CPU side of the environment maths: lat-long mapping, projection of radiance onto nine
 * spherical harmonics, and the split-sum BRDF table. projectIrradianceSH and irradiance form a
 * pair through shBasis, whose order and scale both rely on. environmentBRDF and makeBRDFTable
 * share the hammersley points and the per-sample helpers; brdfLUT keeps the finished table.
 */
#include "EngineRendering/Lighting/EnvironmentMath.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarn {

float EnvironmentAtlas::incrementalAlpha(int level) {
    float a = roughness(level) * roughness(level);
    float p = level <= 0 ? 0.0f : roughness(level - 1) * roughness(level - 1);
    return std::sqrt(std::max(a * a - p * p, 0.0f));
}

namespace EnvironmentMath {

vec2 equirectUV(const vec3& d) {
    // Straight ahead, {0, 0, -1}, lands at the centre {0.5, 0.5}, and +y is the top row, v = 0.
    // The clamp matters because rounding can push a unit vector's y just past 1, where acos
    // returns NaN.
    return {std::atan2(d.x, -d.z) / twoPi + 0.5f, std::acos(std::clamp(d.y, -1.0f, 1.0f)) / pi};
}

// The inverse of equirectUV: {0.75, 0.5} gives phi and theta of pi / 2 and so the direction +x.
vec3 equirectDirection(const vec2& uv) {
    float phi = (uv.x - 0.5f) * twoPi;
    float theta = pi * uv.y;
    float s = std::sin(theta);
    return {s * std::sin(phi), std::cos(theta), -s * std::cos(phi)};
}

// Expects a unit vector. Entry 0 is constant, 1 to 3 are linear and 4 to 8 quadratic in the
// direction; projectIrradianceSH scales by these groups, so reordering entries breaks it.
std::array<float, 9> shBasis(const vec3& d) {
    return {0.282095f,
            0.488603f * d.y,
            0.488603f * d.z,
            0.488603f * d.x,
            1.092548f * d.x * d.y,
            1.092548f * d.y * d.z,
            0.315392f * (3 * d.z * d.z - 1),
            1.092548f * d.x * d.z,
            0.546274f * (d.x * d.x - d.y * d.y)};
}

SHCoefficients projectIrradianceSH(int64_t width, int64_t height, const std::function<vec3(const vec3&)>& radiance) {
    SHCoefficients c{};
    if (width <= 0 || height <= 0) return c;
    const float w = float(width);
    const float h = float(height);
    // Every row meets the same columns: their angles are worked out once.
    std::vector<vec2> columns(static_cast<size_t>(width));
    for (int64_t x = 0; x < width; ++x) {
        float phi = ((float(x) + 0.5f) / w - 0.5f) * twoPi;
        columns[size_t(x)] = {std::sin(phi), std::cos(phi)};
    }
    // Each coefficient's red, green and blue (and a spare lane) in one
    // register: a texel adds nine products of four lanes, each lane the sum
    // a colour at a time would make, in the same order, so the GPU's pass
    // (which sums texel by texel too) stays within one half ulp of it.
    using Lanes = float __attribute__((vector_size(16)));
    std::array<Lanes, 9> sums{};
    for (int64_t y = 0; y < height; ++y) {
        // The exact area of a row's band on the sphere, shared among its columns. With 2 rows and
        // 4 columns each texel gets 2 pi / 4, and the eight add up to 4 pi.
        float solidAngle = (std::cos(pi * float(y) / h) - std::cos(pi * float(y + 1) / h)) * twoPi / w;
        float theta = pi * (float(y) + 0.5f) / h;
        float st = std::sin(theta);
        float ct = std::cos(theta);
        for (int64_t x = 0; x < width; ++x) {
            const vec2& column = columns[size_t(x)];
            vec3 d{st * column.x, ct, -st * column.y};
            const vec3 r = radiance(d);
            const Lanes weighted = Lanes{r.x, r.y, r.z, 0} * solidAngle;
            std::array<float, 9> basis = shBasis(d);
            for (size_t i = 0; i < 9; ++i) sums[i] += weighted * basis[i];
        }
    }
    for (size_t i = 0; i < 9; ++i) c[i] = vec3(sums[i][0], sums[i][1], sums[i][2]);
    // These factors turn radiance into cosine-weighted irradiance divided by pi, with 1 for entry
    // 0. Constant radiance 1 gives c[0] of about 3.545, and irradiance multiplies it by 0.282095
    // to return 1 again.
    for (size_t i = 1; i < 4; ++i) c[i] = c[i] * 0.6666667f;
    for (size_t i = 4; i < 9; ++i) c[i] = c[i] * 0.25f;
    return c;
}

vec3 irradiance(std::span<const vec3> coefficients, const vec3& normal) {
    std::array<float, 9> basis = shBasis(normal);
    vec3 sum{0, 0, 0};
    // A short span counts as having zeros for the rest, and entries past the ninth are ignored.
    size_t count = std::min<size_t>(coefficients.size(), 9);
    for (size_t i = 0; i < count; ++i) sum = sum + coefficients[i] * basis[i];
    // Nine terms only approximate the light, and opposite a strong source their sum can dip below
    // zero.
    return {std::max(sum.x, 0.0f), std::max(sum.y, 0.0f), std::max(sum.z, 0.0f)};
}

// The first value steps evenly through 0 to 1; the second mirrors the index's 32 bits and reads
// them as a binary fraction. For i = 1 and n = 4 the mirrored bits are 0x80000000, giving {0.25,
// 0.5}; i = 3 gives {0.75, 0.75}.
vec2 hammersley(uint32_t i, uint32_t n) {
    uint32_t bits = i;
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return {n == 0 ? 0.0f : float(i) / float(n), float(bits) * 2.3283064365386963e-10f};
}

namespace {

// One sample of the split sum; the whole table and a single entry share it,
// so the two agree bit for bit.
inline void addBRDFSample(const vec3& v, float NoV, float k, float a2, const vec3& h, float& a, float& b) {
    float VoH = dot(v, h);
    if (VoH <= 0) return;
    // The z of the view vector reflected about h. With NoV above zero, passing both tests means
    // h.z is above zero too, so the division by it below holds.
    float NoL = 2 * VoH * h.z - NoV;
    if (NoL <= 0) return;
    float vis = 0.5f / std::max(NoL * k + NoV * std::sqrt(a2 + (1 - a2) * NoL * NoL), 0.00001f);
    float g = 4 * vis * NoL * VoH / h.z;
    float t = 1 - VoH;
    float t2 = t * t;
    float fc = t2 * t2 * t;
    // Splits Schlick's Fresnel term: a is the part that scales the reflectance at normal
    // incidence, b the part added to it.
    a += (1 - fc) * g;
    b += fc * g;
}

inline vec3 brdfHalfVector(float cosPhi, float sinPhi, float uy, float a2) {
    // uy = 0 gives the normal itself, and larger values tilt further away, less so for a small a2.
    // With a2 = 1 and uy = 0.5 the cosine is about 0.707.
    float cosTheta = std::sqrt((1 - uy) / ((a2 - 1) * uy + 1));
    float sinTheta = std::sqrt(std::max(0.0f, 1 - cosTheta * cosTheta));
    return {sinTheta * cosPhi, sinTheta * sinPhi, cosTheta};
}

} // namespace

vec2 environmentBRDF(float NoV, float roughness, int samples) {
    const uint32_t n = uint32_t(std::max(samples, 1));
    float alpha = std::max(roughness * roughness, 0.0001f);
    // The floors on alpha and NoV keep the divisions in the sample helpers away from zero.
    NoV = std::max(NoV, 0.0001f);
    float a2 = alpha * alpha;
    vec3 v{std::sqrt(std::max(1 - NoV * NoV, 0.0f)), 0, NoV};
    float k = std::sqrt(a2 + NoV * NoV * (1 - a2));
    float a = 0, b = 0;
    for (uint32_t i = 0; i < n; ++i) {
        vec2 u = hammersley(i, n);
        float phi = twoPi * u.x;
        addBRDFSample(v, NoV, k, a2, brdfHalfVector(std::cos(phi), std::sin(phi), u.y, a2), a, b);
    }
    // Rejected samples add nothing but still count in the divisor.
    return {a / float(n), b / float(n)};
}

std::array<vec2, 1024> makeBRDFTable() {
    constexpr uint32_t n = brdfSamples;
    // The sample angles are the same for every entry, and a row's half
    // vectors (they depend on the roughness only) for all of its NoV.
    std::array<float, n> cosPhi, sinPhi, uy;
    for (uint32_t i = 0; i < n; ++i) {
        vec2 u = hammersley(i, n);
        float phi = twoPi * u.x;
        cosPhi[i] = std::cos(phi);
        sinPhi[i] = std::sin(phi);
        uy[i] = u.y;
    }
    std::array<vec2, 1024> table{};
    std::array<vec3, n> half;
    for (int row = 0; row < brdfLUTSize; ++row) {
        const float roughness = float(row) / 31.0f;
        float alpha = std::max(roughness * roughness, 0.0001f);
        float a2 = alpha * alpha;
        for (uint32_t i = 0; i < n; ++i) half[i] = brdfHalfVector(cosPhi[i], sinPhi[i], uy[i], a2);
        for (int column = 0; column < brdfLUTSize; ++column) {
            float NoV = std::max(float(column) / 31.0f, 0.0001f);
            vec3 v{std::sqrt(std::max(1 - NoV * NoV, 0.0f)), 0, NoV};
            float k = std::sqrt(a2 + NoV * NoV * (1 - a2));
            float a = 0, b = 0;
            for (uint32_t i = 0; i < n; ++i) addBRDFSample(v, NoV, k, a2, half[i], a, b);
            // Rows run over roughness and columns over NoV, both from 0 to 1 in steps of 1/31; a
            // lookup has to use the same axes.
            table[size_t(row * brdfLUTSize + column)] = {a / float(n), b / float(n)};
        }
    }
    return table;
}

const std::array<vec2, 1024>& brdfLUT() {
    // Built on the first call, which bears the whole cost; the language makes that initialisation
    // happen once even with several threads, and the reference stays valid until static objects
    // are destroyed.
    static const std::array<vec2, 1024> table = makeBRDFTable();
    return table;
}

} // namespace EnvironmentMath

} // namespace quarn
