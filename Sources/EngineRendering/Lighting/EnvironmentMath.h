#pragma once
#include "EngineCore/Math/Constants.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quarn {

/// The environment atlas: six lat-long images of the sky, one per roughness
/// level, and one row of nine spherical-harmonics texels. Texels outside
/// these regions are zero.
namespace EnvironmentAtlas {

struct Region {
    int32_t x, y, width, height;
    bool operator==(const Region&) const = default;
};

inline constexpr int32_t width = 512;
inline constexpr int32_t height = 384;
inline constexpr std::array<Region, 6> levels{
    {{0, 0, 512, 256}, {0, 256, 256, 128}, {256, 256, 128, 64}, {384, 256, 64, 32}, {448, 256, 32, 16},
     {480, 256, 16, 8}}};
/// The first of the nine coefficient texels, in one row.
inline constexpr int32_t shX = 496;
inline constexpr int32_t shY = 256;
/// The reduced image the coefficients are projected from.
inline constexpr int32_t shSourceWidth = 64;
inline constexpr int32_t shSourceHeight = 32;

constexpr float roughness(int level) { return float(level) / 5.0f; }
/// The GGX width that, applied to level − 1, gives the width of `level`.
float incrementalAlpha(int level);

} // namespace EnvironmentAtlas

/// Nine coefficients of red, green and blue, in the basis order of `shBasis`.
using SHCoefficients = std::array<vec3, 9>;

/// The CPU side of the sky's maths: the lat-long mapping, spherical
/// harmonics and the split-sum BRDF table.
namespace EnvironmentMath {

/// One step below the nearest float to π, as the shaders use it.
inline constexpr float pi = ::quarn::pi;
inline constexpr float twoPi = 6.283185f;
inline constexpr int brdfLUTSize = 32;
inline constexpr int brdfSamples = 512;

/// u = atan2(x, −z) / 2π + 0.5, v = acos(y) / π: +y is up, v = 0 the zenith, u = 0.5 looks along −z.
vec2 equirectUV(const vec3& direction);
vec3 equirectDirection(const vec2& uv);
/// Constant, y, z, x, xy, yz, 3z² − 1, xz, x² − y².
std::array<float, 9> shBasis(const vec3& direction);
/// The clamped-cosine irradiance, divided by π, of the radiance over a
/// width × height lat-long grid; nine zeros for an empty grid.
SHCoefficients projectIrradianceSH(int64_t width, int64_t height, const std::function<vec3(const vec3&)>& radiance);
/// Σ coefficient × basis over the first nine at most, each lane at least 0.
vec3 irradiance(std::span<const vec3> coefficients, const vec3& normal);
/// Point i of n: (i / n, the bit reversal of i / 2³²).
vec2 hammersley(uint32_t i, uint32_t n);
/// The split-sum scale and bias (A, B); at least one sample is taken.
vec2 environmentBRDF(float NoV, float roughness, int samples);
/// 32 × 32 entries: column NoV, row roughness, both 0 to 1. Built once per process.
const std::array<vec2, 1024>& brdfLUT();
/// The table `brdfLUT` holds, built anew: entry i is
/// `environmentBRDF((i % 32) / 31, (i / 32) / 31, brdfSamples)` bit for bit.
std::array<vec2, 1024> makeBRDFTable();

} // namespace EnvironmentMath

/// The constant block of the sky and of the base atlas pass.
struct SkyUniforms {
    Mat4 inverseViewProj = Mat4::identity;
    /// x: 1 for a map; y: intensity; z, w: cosine and sine of the rotation.
    vec4 params{0, 0, 0, 0};
    /// Per pass: the base pass's (0, level of detail, width, height); the
    /// sky's (far depth, encoded output, orthographic, 0).
    vec4 extra{0, 0, 0, 0};
    vec4 zenith{0, 0, 0, 0};
    vec4 horizon{0, 0, 0, 0};
    vec4 ground{0, 0, 0, 0};
    vec4 sunDirection{0, 0, 0, 0};
    vec4 sunColor{0, 0, 0, 0};
    /// cos(1.15 × size), cos(0.85 × size), intensity, glow.
    vec4 sun{0, 0, 0, 0};

    /// Exact float equality, field by field.
    bool operator==(const SkyUniforms&) const = default;
};

static_assert(sizeof(SkyUniforms) == 192);
static_assert(offsetof(SkyUniforms, inverseViewProj) == 0);
static_assert(offsetof(SkyUniforms, params) == 64);
static_assert(offsetof(SkyUniforms, extra) == 80);
static_assert(offsetof(SkyUniforms, zenith) == 96);
static_assert(offsetof(SkyUniforms, horizon) == 112);
static_assert(offsetof(SkyUniforms, ground) == 128);
static_assert(offsetof(SkyUniforms, sunDirection) == 144);
static_assert(offsetof(SkyUniforms, sunColor) == 160);
static_assert(offsetof(SkyUniforms, sun) == 176);

/// The push constants of one prefilter pass.
struct PrefilterConstants {
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    float width = 0;
    float height = 0;
    float alpha = 0;
    int32_t samples = 0;
    bool operator==(const PrefilterConstants&) const = default;
};

static_assert(sizeof(PrefilterConstants) == 24);
static_assert(offsetof(PrefilterConstants, sourceWidth) == 0);
static_assert(offsetof(PrefilterConstants, sourceHeight) == 4);
static_assert(offsetof(PrefilterConstants, width) == 8);
static_assert(offsetof(PrefilterConstants, height) == 12);
static_assert(offsetof(PrefilterConstants, alpha) == 16);
static_assert(offsetof(PrefilterConstants, samples) == 20);

} // namespace quarn
