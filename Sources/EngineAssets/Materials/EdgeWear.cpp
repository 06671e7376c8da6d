/*
 * Converts a mesh's edge coordinate to and from 0 … 1, computes the noise that chips the edge, and
 * packs the look into two floats. The noise hashes the eight lattice corners around a point and
 * blends them along x, then y, then z. Packing rounds to a few bits per value, while the keyed
 * coding writes the fields as they are.
 */
#include "EngineAssets/Materials/EdgeWear.h"

#include "EngineCore/Math/Math+Coding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quarn {

namespace {

// The comparison sends NaN, infinities and anything not above 0 to 0; larger values saturate at
// 255. For example 0.5 gives 127.5, which rounds away from zero to 128.
uint32_t packedByte(float value) {
    if (!(std::isfinite(value) && value > 0)) return 0;
    return uint32_t(std::lround(std::min(value, 1.0f) * 255));
}

// Two bits, 0 … 3: 0.5 gives 1.5 and rounds to 2. Infinity saturates to 3, unlike in packedByte.
uint32_t crispnessLevel(float crisp) {
    if (!(crisp > 0)) return 0;
    return uint32_t(std::lround(std::min(crisp, 1.0f) * 3));
}

/// The lattice cell of one coordinate and the fraction within it.
std::pair<uint32_t, float> cell(float coordinate) {
    if (!std::isfinite(coordinate)) return {std::isnan(coordinate) ? 0u : uint32_t(coordinate > 0 ? INT32_MAX : INT32_MIN), 0};
    float floored = std::floor(coordinate);
    // The largest float below 2^31 keeps the conversion defined.
    float clamped = std::clamp(floored, -2147483648.0f, 2147483520.0f);
    // The fraction comes from the unclamped floor, so it stays below 1 even outside the integer
    // range. -0.25 gives cell -1 and fraction 0.75.
    return {uint32_t(int32_t(clamped)), coordinate - floored};
}

float latticeValue(uint32_t x, uint32_t y, uint32_t z) {
    constexpr uint32_t a = 0x5F356495u, b = 0xE336BEB9u, c = 0xA6D23E7Fu;
    // Unsigned arithmetic wraps, so negative cells and the `+ 1` past the last cell are well
    // defined.
    uint32_t h = (x * a) ^ (y * b) ^ (z * c);
    uint32_t m = h * a;
    return float((m & 0xFFFFu) ^ (m >> 16)) / 65535.0f;
}

float smoothWeight(float f) { return (f * f) * (3 - (f + f)); }
float lerp(float p, float q, float w) { return p + (q - p) * w; }

} // namespace

float EdgeWear::encode(float coordinate) {
    if (coordinate <= minimum) return 0;
    // 25.5 is `maximum - minimum`, so 0 encodes to 24 / 25.5, about 0.94.
    return (std::min(coordinate, maximum) + 24) / 25.5f;
}

float EdgeWear::decode(float encoded) { return encoded * 25.5f - 24; }

float EdgeWear::coordinate(vec3 tangent, vec3 normal) {
    vec3 n = quarn::normalize(normal);
    float d = dot(tangent, n);
    float across = length(tangent - n * d);
    // Keeps the division defined for a tangent parallel to the normal.
    if (across <= 1e-6f) across = 1e-6f;
    return decode(d / across);
}

float EdgeWear::noise(vec3 point) {
    auto [i, fx] = cell(point.x);
    auto [j, fy] = cell(point.y);
    auto [k, fz] = cell(point.z);
    float wx = smoothWeight(fx), wy = smoothWeight(fy), wz = smoothWeight(fz);
    auto plane = [&](uint32_t z) {
        float a0 = lerp(latticeValue(i, j, z), latticeValue(i + 1, j, z), wx);
        float a1 = lerp(latticeValue(i, j + 1, z), latticeValue(i + 1, j + 1, z), wx);
        return lerp(a0, a1, wy);
    };
    return lerp(plane(k), plane(k + 1), wz);
}

int EdgeWear::frequencyCode(float frequency) {
    if (!std::isfinite(frequency) || !(frequency > 4)) return 0;
    // Three steps per octave: 8 gives log2(2) * 3 = 3.
    float code = std::round(std::log2(frequency * 0.25f) * 3);
    return code >= 31 ? 31 : int(code);
}

float EdgeWear::chipNoise(vec3 point) const {
    vec3 q = point * noiseFrequency;
    vec3 q2{q.x * 2.7f + 17.3f, q.y * 2.7f + 5.1f, q.z * 2.7f + 9.7f};
    return noise(q) * 0.65f + noise(q2) * 0.35f;
}

std::pair<float, float> EdgeWear::packed() const {
    uint32_t first = packedByte(0.5f * color.x) + 256 * packedByte(0.5f * color.y) + 65536 * packedByte(0.5f * color.z);
    // Bits 0-7, 8-15, 16-20, 21-22 and 23; the sum stays below 2^24, which a float holds exactly.
    uint32_t second = packedByte(roughness) + 256 * packedByte(metallic) +
                      65536 * uint32_t(frequencyCode(noiseFrequency)) + 2097152 * crispnessLevel(crisp) + 8388608;
    return {float(first), float(second)};
}

void EdgeWear::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(color, "color");
    c.encode(roughness, "roughness");
    c.encode(metallic, "metallic");
    c.encode(noiseFrequency, "noiseFrequency");
    c.encode(crisp, "crisp");
}

EdgeWear EdgeWear::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    vec3 color = c.decode<vec3>("color");
    float roughness = c.decode<float>("roughness");
    float metallic = c.decode<float>("metallic");
    float noiseFrequency = c.decode<float>("noiseFrequency");
    float crisp = c.decode<float>("crisp");
    return {color, roughness, metallic, noiseFrequency, crisp};
}

} // namespace quarn
