/*
 * Turns a position and a seed into repeatable noise by hashing whole-number lattice points and
 * easing between neighbours.
 */
#include "EngineAssets/AnimationIK/AnimationNoise.h"

#include "EngineCore/Math/FloatToInteger.h"

#include <cmath>

namespace quarn {

namespace {

constexpr uint64_t golden = 0x9E3779B97F4A7C15ull;
constexpr uint64_t mixA = 0xBF58476D1CE4E5B9ull;
constexpr uint64_t mixB = 0x94D049BB133111EBull;
constexpr uint64_t latticeMultiplier = 0xD6E8FEB86659FD93ull;

} // namespace

uint64_t AnimationNoise::seed(int64_t number, Entity entity) {
    uint64_t x = (uint64_t(number) * golden) ^ (uint64_t(entity.index) * mixA);
    x += golden;
    x ^= x >> 30;
    x *= mixA;
    x ^= x >> 27;
    x *= mixB;
    x ^= x >> 31;
    return x;
}

float AnimationNoise::hash(uint64_t seed, int64_t i) {
    uint64_t x = (uint64_t(i) * latticeMultiplier) ^ seed;
    x += golden;
    x ^= x >> 30;
    x *= mixA;
    x ^= x >> 27;
    x *= mixB;
    // The top 24 bits fit a float exactly, so the largest result is 16777215/16777216, still below
    // 1.
    return float(x >> 40) / 16777216.0f;
}

float AnimationNoise::value(float t, uint64_t seed) {
    std::optional<int64_t> i = floorToInt64(t);
    if (!i) return 0;
    // Adding in unsigned arithmetic lets the largest index wrap instead of overflowing.
    float a = hash(seed, *i), b = hash(seed, int64_t(uint64_t(*i) + 1));
    float f = t - std::floor(t);
    // The easing is flat at both ends, so the slope does not jump at lattice points.
    float s = f * f * (3 - 2 * f);
    return (a + (b - a) * s) * 2 - 1;
}

float AnimationNoise::fractal(float t, uint64_t seed) {
    return (2 * value(t, seed) + value(2.13f * t + 7.3f, seed ^ 0x5555u)) / 3;
}

} // namespace quarn
