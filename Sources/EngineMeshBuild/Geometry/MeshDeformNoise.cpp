/*
 * Sums up to three octaves of lattice gradient noise at a point. Each octave that still counts
 * scales and shifts the point, hashes the eight corners of its cell with the seed, and blends the
 * corner values along x, then y, then z. One octave without a usable cell makes the whole result
 * empty.
 */
#include "EngineMeshBuild/Geometry/MeshDeformNoise.h"

#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn::MeshDeformNoise {

namespace {

const std::array<vec3, 12>& gradients() {
    static const std::array<vec3, 12> table = {
        vec3(1, 1, 0),  vec3(-1, 1, 0),  vec3(1, -1, 0),  vec3(-1, -1, 0), vec3(1, 0, 1),  vec3(-1, 0, 1),
        vec3(1, 0, -1), vec3(-1, 0, -1), vec3(0, 1, 1),   vec3(0, -1, 1),  vec3(0, 1, -1), vec3(0, -1, -1)};
    return table;
}

uint32_t mix(uint32_t h) {
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

// Runs from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells join
// without a crease.
float fade(float t) { return t * t * t * (t * (6 * t - 15) + 10); }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

} // namespace

std::optional<float> gradient(vec3 p, uint32_t seed) {
    const std::optional<int64_t> ix = floorToInt64(p.x), iy = floorToInt64(p.y), iz = floorToInt64(p.z);
    if (!ix || !iy || !iz) return std::nullopt;
    // Wraps modulo 2^32, so cell -1 becomes 0xFFFFFFFF and its far corner 0, the same corner cell
    // 0 hashes.
    const uint32_t i[3] = {uint32_t(*ix), uint32_t(*iy), uint32_t(*iz)};
    const vec3 f(p.x - std::floor(p.x), p.y - std::floor(p.y), p.z - std::floor(p.z));
    const uint32_t seedTerm = seed * 0x9E3779B9u;
    float corner[2][2][2];
    for (uint32_t u = 0; u < 2; ++u)
        for (uint32_t v = 0; v < 2; ++v)
            for (uint32_t w = 0; w < 2; ++w) {
                const uint32_t h = mix(((i[0] + u) * 0x8DA6B343u) ^ ((i[1] + v) * 0xD8163841u) ^
                                       ((i[2] + w) * 0xCB1AB31Fu) ^ seedTerm) %
                                   12u;
                corner[u][v][w] = dot(gradients()[h], vec3(f.x - float(u), f.y - float(v), f.z - float(w)));
            }
    const float fx = fade(f.x), fy = fade(f.y), fz = fade(f.z);
    float alongX[2][2];
    for (int v = 0; v < 2; ++v)
        for (int w = 0; w < 2; ++w) alongX[v][w] = lerp(corner[0][v][w], corner[1][v][w], fx);
    const float alongY[2] = {lerp(alongX[0][0], alongX[1][0], fy), lerp(alongX[0][1], alongX[1][1], fy)};
    return lerp(alongY[0], alongY[1], fz);
}

std::optional<float> fbm(vec3 p, uint32_t seed, float finest) {
    constexpr float wavelengths[3] = {1.0f, 0.49261084f, 0.24266544f};
    constexpr float amplitudes[3] = {1.0f, 0.5f, 0.25f};
    const vec3 shift(17.1f, 31.7f, 5.3f);
    float sum = 0;
    vec3 q = p;
    for (int k = 0; k < 3; ++k) {
        // Without the shift every octave would have a lattice corner, where the noise is 0, at the
        // origin.
        if (k > 0) q = q * 2.03f + shift;
        // Full weight from wavelength `finest` up, none at half of it: `finest` 0.5 gives 1, about
        // 0.97, and a skipped third octave.
        const float weight = finest <= 0 ? 1.0f : std::min((wavelengths[k] / finest - 0.5f) * 2, 1.0f);
        // A weight that is not a number counts as none.
        if (!(weight > 0)) continue;
        const std::optional<float> g = gradient(q, seed + uint32_t(101 * k));
        if (!g) return std::nullopt;
        sum += weight * amplitudes[k] * *g;
    }
    // 1.75 is the sum of all amplitudes even when octaves fade, so faded noise gets weaker; the
    // 1.5 gain makes the clamp necessary.
    return std::clamp(sum / 1.75f * 1.5f, -1.0f, 1.0f);
}

} // namespace quarn::MeshDeformNoise
