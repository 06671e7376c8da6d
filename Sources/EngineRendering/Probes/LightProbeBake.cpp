#include "EngineRendering/Probes/LightProbeBake.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineGraphics/MipChain.h"
#include "EngineRendering/Probes/LightProbeMath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace quarn {

namespace {

constexpr int64_t perProbe = IrradianceProbeCapture::wordCount;

// Whether the first `needed` numbers of probe i are there: 36 × i + needed
// at most the size, divided out so a huge index cannot overflow.
bool holds(const std::vector<float>& coefficients, int64_t index, int64_t needed) {
    const int64_t size = int64_t(coefficients.size());
    return index >= 0 && size >= needed && index <= (size - needed) / perProbe;
}

} // namespace

vec4 ReflectionProbeBake::texel(int64_t level, int64_t x, int64_t y) const {
    if (level < 0 || level > 5 || x < 0 || y < 0) return vec4(0, 0, 0, 0);
    const ReflectionProbeImage::Level& l = ReflectionProbeImage::levels[size_t(level)];
    // Anything this far out lies past every complete image.
    if (x > ReflectionProbeImage::texelCount || y > ReflectionProbeImage::texelCount) return vec4(0, 0, 0, 0);
    const int64_t index = l.offset + y * l.width + x;
    if (2 * index + 1 >= int64_t(words.size())) return vec4(0, 0, 0, 0);
    const uint32_t rg = words[size_t(2 * index)], ba = words[size_t(2 * index + 1)];
    return {Half::value(uint16_t(rg & 0xFFFFu)), Half::value(uint16_t(rg >> 16)), Half::value(uint16_t(ba & 0xFFFFu)),
            Half::value(uint16_t(ba >> 16))};
}

int64_t IrradianceVolumeBake::probeCount() const {
    if (counts[0] < 1 || counts[1] < 1 || counts[2] < 1) return 0;
    int64_t xy, xyz;
    if (__builtin_mul_overflow(counts[0], counts[1], &xy) || __builtin_mul_overflow(xy, counts[2], &xyz)) return 0;
    return xyz;
}

SHCoefficients IrradianceVolumeBake::sh(int64_t index) const {
    SHCoefficients colours{};
    if (!holds(coefficients, index, perProbe)) return colours;
    const float* p = coefficients.data() + index * perProbe;
    for (size_t i = 0; i < 9; ++i) colours[i] = vec3(p[4 * i], p[4 * i + 1], p[4 * i + 2]);
    return colours;
}

bool IrradianceVolumeBake::isValid(int64_t index) const {
    return holds(coefficients, index, 4) && coefficients[size_t(index * perProbe + 3)] > 0.5f;
}

std::optional<vec3> IrradianceVolumeBake::irradiance(const vec3& at, const vec3& normal,
                                                     const std::optional<vec3>& viewer,
                                                     const IrradianceVolume& volume,
                                                     const LightProbeFrame& frame) const {
    if (!isFinite(at) || !isFinite(normal) || (viewer && !isFinite(*viewer))) return std::nullopt;
    // A checked product: every probe index below lies under it.
    if (probeCount() == 0) return std::nullopt;
    const vec3 m = frame.toLocal(at);
    const vec3 n = frame.rotation.conjugate() * normal;
    const vec3 h = volume.halfExtents();
    const vec3 inside = h - abs(m);
    if (!(inside.x > 0 && inside.y > 0 && inside.z > 0)) return std::nullopt;

    vec3 biased = at + normal * volume.normalBias;
    if (viewer) biased = biased + normalize(*viewer - at) * volume.viewBias;
    const vec3 b = frame.toLocal(biased);

    // Per axis, the two cells a point lies between: their index step, their
    // trilinear weight and their probe's coordinate. The corners below only
    // combine these.
    const ProbeCounts grid = volume.counts();
    std::array<std::array<int64_t, 2>, 3> step{};
    std::array<std::array<float, 2>, 3> along{}, coordinate{};
    int64_t stride = 1;
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t count = counts[size_t(axis)];
        const float g = (h[axis] + b[axis]) / std::max(2 * h[axis], 0.000001f) * float(count) - 0.5f;
        // Biases or a frame that are not finite end here, before any index.
        if (!std::isfinite(g)) return std::nullopt;
        const float clamped = std::clamp(g, 0.0f, float(count - 1));
        const int64_t base = std::min(floorToInt64(clamped).value_or(0), std::max<int64_t>(count - 2, 0));
        const float fraction = clamped - float(base);
        // The component's grid (its counts, not the bake's) places the probes.
        const float slab = 2 * h[axis] / float(std::max<int64_t>(grid[size_t(axis)], 1));
        for (int bit = 0; bit < 2; ++bit) {
            const int64_t cell = std::min(base + bit, count - 1);
            step[size_t(axis)][size_t(bit)] = cell * stride;
            along[size_t(axis)][size_t(bit)] = bit ? fraction : 1 - fraction;
            coordinate[size_t(axis)][size_t(bit)] = -h[axis] + slab * (float(cell) + 0.5f);
        }
        stride *= count;
    }

    // Whether every probe's numbers are there, once per call.
    const int64_t probes = probeCount();
    const bool whole = int64_t(coefficients.size()) / perProbe >= probes;

    std::array<float, size_t(perProbe)> flat{};
    float total = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const size_t bx = size_t(corner & 1), by = size_t((corner >> 1) & 1), bz = size_t(corner >> 2);
        const int64_t index = step[2][bz] + step[1][by] + step[0][bx];
        if (whole ? !(coefficients[size_t(index * perProbe + 3)] > 0.5f) : !isValid(index)) continue;
        const vec3 toProbe = vec3(coordinate[0][bx], coordinate[1][by], coordinate[2][bz]) - m;
        const float distance = length(toProbe);
        const vec3 d = distance > 0.00001f ? toProbe * (1 / distance) : vec3(0, 0, 0);
        const float weight = along[0][bx] * along[1][by] * along[2][bz] * LightProbeMath::backfaceWeight(d, n);
        // A cut-off last probe lends its weight and zero colours, as `sh` reads it.
        if (whole || holds(coefficients, index, perProbe)) {
            // All 36 numbers, spares included, in one flat loop the compiler
            // runs four lanes at a time; the spares are dropped below.
            const float* probe = coefficients.data() + index * perProbe;
            for (size_t i = 0; i < size_t(perProbe); ++i) flat[i] += probe[i] * weight;
        }
        total += weight;
    }
    SHCoefficients sum;
    for (size_t i = 0; i < 9; ++i) sum[i] = vec3(flat[4 * i], flat[4 * i + 1], flat[4 * i + 2]);
    if (!(total > 0.00001f)) return std::nullopt;
    const vec3 result = EnvironmentMath::irradiance(sum, n) / total;
    if (!isFinite(result)) return std::nullopt;
    return result;
}

bool IrradianceVolumeBake::operator==(const IrradianceVolumeBake& other) const {
    return key == other.key && counts == other.counts && coefficients.size() == other.coefficients.size() &&
           std::equal(coefficients.begin(), coefficients.end(), other.coefficients.begin(),
                      [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); });
}

} // namespace quarn
