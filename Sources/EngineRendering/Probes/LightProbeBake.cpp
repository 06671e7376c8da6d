#include "EngineRendering/Probes/LightProbeBake.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Math/LaneDivision.h"
#include "EngineCore/Math/Quat.h"
#include "EngineGraphics/MipChain.h"
#include "EngineRendering/Probes/LightProbeMath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

namespace {

constexpr int64_t perProbe = IrradianceProbeCapture::wordCount;

// Whether the first `needed` numbers of probe i are there: 36 × i + needed
// at most the size, divided out so a huge index cannot overflow.
bool holds(const std::vector<float>& coefficients, int64_t index, int64_t needed) {
    const int64_t size = int64_t(coefficients.size());
    return index >= 0 && size >= needed && index <= (size - needed) / perProbe;
}

#if defined(__SSE2__)
// flat[i] += probe's numbers 4i … 4i + 3 × weight, written out so that the
// nine sums stay in registers.
template <size_t... i>
inline void blend(__m128 (&flat)[9], const float* probe, __m128 weight, std::index_sequence<i...>) {
    ((flat[i] = _mm_add_ps(flat[i], _mm_mul_ps(_mm_loadu_ps(probe + 4 * i), weight))), ...);
}
#endif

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

// Flattened, so that the frame's turns inline.
[[gnu::flatten]] std::optional<vec3> IrradianceVolumeBake::irradiance(const vec3& at, const vec3& normal,
                                                                      const std::optional<vec3>& viewer,
                                                                      const IrradianceVolume& volume,
                                                                      const LightProbeFrame& frame) const {
    if (!isFinite(at) || !isFinite(normal) || (viewer && !isFinite(*viewer))) return std::nullopt;
    // A checked product: every probe index below lies under it.
    const int64_t probes = probeCount();
    if (probes == 0) return std::nullopt;
    // `frame.toLocal`, its turn taken once.
    const Quat back = frame.rotation.conjugate();
    const vec3 m = back * (at - frame.position);
    const vec3 n = back * normal;
    const vec3 h = volume.halfExtents();
    const vec3 inside = h - abs(m);
    if (!(inside.x > 0 && inside.y > 0 && inside.z > 0)) return std::nullopt;

    vec3 biased = at + normal * volume.normalBias;
    if (viewer) biased = biased + normalizedLanes(*viewer - at) * volume.viewBias;
    const vec3 b = back * (biased - frame.position);

    // Per axis, the two cells a point lies between: their index step, their
    // trilinear weight and their probe's coordinate; then corner i, taking
    // bit 0 of x, bit 1 of y and bit 2 of z, weighs trilinear times facing.
    const ProbeCounts grid = volume.counts();
    std::array<std::array<int64_t, 2>, 3> step;
    alignas(16) float weights[8];
    bool weighed = false;
#if defined(__SSE2__)
    // All three axes and four corners a lane each, every lane the number the
    // plain loop below takes. Cells are whole floats below 2^24.
    if (counts[0] <= (1 << 24) && counts[1] <= (1 << 24) && counts[2] <= (1 << 24)) {
        const __m128 hv = _mm_setr_ps(h.x, h.y, h.z, 0);
        const __m128 twice = _mm_mul_ps(_mm_set1_ps(2), hv);
        const __m128 reach = _mm_add_ps(hv, _mm_setr_ps(b.x, b.y, b.z, 0));
        const __m128 count = _mm_setr_ps(float(counts[0]), float(counts[1]), float(counts[2]), 1);
        // max(floor, x) is std::max(x, floor).
        const __m128 place = _mm_sub_ps(
            _mm_mul_ps(_mm_div_ps(reach, _mm_max_ps(_mm_set1_ps(0.000001f), twice)), count), _mm_set1_ps(0.5f));
        // Biases or a frame that are not finite end here, before any index.
        if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(place, place), _mm_setzero_ps())) != 15) return std::nullopt;
        const __m128 last = _mm_setr_ps(float(counts[0] - 1), float(counts[1] - 1), float(counts[2] - 1), 0);
        const __m128 below = _mm_setr_ps(float(std::max<int64_t>(counts[0] - 2, 0)),
                                         float(std::max<int64_t>(counts[1] - 2, 0)),
                                         float(std::max<int64_t>(counts[2] - 2, 0)), 0);
        // std::clamp, then a floor by truncation: the clamped place is not negative.
        const __m128 clamped = _mm_min_ps(last, _mm_max_ps(_mm_setzero_ps(), place));
        const __m128 base = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(clamped)), below);
        const __m128 next = _mm_min_ps(_mm_add_ps(base, _mm_set1_ps(1)), last);
        const __m128 fraction = _mm_sub_ps(clamped, base);
        const __m128 slab = _mm_div_ps(twice, _mm_setr_ps(float(std::max<int64_t>(grid[0], 1)),
                                                          float(std::max<int64_t>(grid[1], 1)),
                                                          float(std::max<int64_t>(grid[2], 1)), 1));
        const __m128 start = _mm_xor_ps(hv, _mm_set1_ps(-0.0f));
        const __m128 mv = _mm_setr_ps(m.x, m.y, m.z, 0);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 near = _mm_sub_ps(_mm_add_ps(start, _mm_mul_ps(slab, _mm_add_ps(base, half))), mv);
        const __m128 far = _mm_sub_ps(_mm_add_ps(start, _mm_mul_ps(slab, _mm_add_ps(next, half))), mv);
        alignas(16) int32_t cells[2][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(cells[0]), _mm_cvttps_epi32(base));
        _mm_store_si128(reinterpret_cast<__m128i*>(cells[1]), _mm_cvttps_epi32(next));
        for (size_t bit = 0; bit < 2; ++bit) {
            step[0][bit] = cells[bit][0];
            step[1][bit] = cells[bit][1] * counts[0];
            step[2][bit] = cells[bit][2] * counts[0] * counts[1];
        }

        const __m128 planar = _mm_unpacklo_ps(near, far), upright = _mm_unpackhi_ps(near, far);
        const __m128 x = _mm_movelh_ps(planar, planar);
        const __m128 y = _mm_shuffle_ps(planar, planar, _MM_SHUFFLE(3, 3, 2, 2));
        const __m128 shares = _mm_unpacklo_ps(_mm_sub_ps(_mm_set1_ps(1), fraction), fraction);
        const __m128 shareZ = _mm_unpackhi_ps(_mm_sub_ps(_mm_set1_ps(1), fraction), fraction);
        const __m128 xy = _mm_mul_ps(_mm_movelh_ps(shares, shares), _mm_shuffle_ps(shares, shares, _MM_SHUFFLE(3, 3, 2, 2)));
        const __m128 nx = _mm_set1_ps(n.x), ny = _mm_set1_ps(n.y), nz = _mm_set1_ps(n.z);
        const __m128 zs[2] = {_mm_shuffle_ps(upright, upright, 0), _mm_shuffle_ps(upright, upright, _MM_SHUFFLE(1, 1, 1, 1))};
        const __m128 shareZs[2] = {_mm_shuffle_ps(shareZ, shareZ, 0),
                                   _mm_shuffle_ps(shareZ, shareZ, _MM_SHUFFLE(1, 1, 1, 1))};
        for (size_t bz = 0; bz < 2; ++bz) {
            const __m128 z = zs[bz];
            const __m128 distance =
                _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
            // A probe at the point itself faces nowhere: its direction is zero.
            const __m128 apart = _mm_cmpgt_ps(distance, _mm_set1_ps(0.00001f));
            const __m128 inverse = _mm_and_ps(apart, _mm_div_ps(_mm_set1_ps(1.0f), distance));
            const __m128 facing = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(x, inverse), nx),
                                                        _mm_mul_ps(_mm_mul_ps(y, inverse), ny)),
                                             _mm_mul_ps(_mm_mul_ps(z, inverse), nz));
            const __m128 w = _mm_mul_ps(_mm_add_ps(facing, _mm_set1_ps(1.0f)), half);
            const __m128 backface = _mm_add_ps(_mm_mul_ps(w, w), _mm_set1_ps(0.2f));
            _mm_store_ps(weights + 4 * bz, _mm_mul_ps(_mm_mul_ps(xy, shareZs[bz]), backface));
        }
        weighed = true;
    }
#endif
    if (!weighed) {
        std::array<std::array<float, 2>, 3> along, coordinate;
        int64_t stride = 1;
        for (int axis = 0; axis < 3; ++axis) {
            const int64_t count = counts[size_t(axis)];
            const float g = (h[axis] + b[axis]) / std::max(2 * h[axis], 0.000001f) * float(count) - 0.5f;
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
        for (int corner = 0; corner < 8; ++corner) {
            const size_t bx = size_t(corner & 1), by = size_t((corner >> 1) & 1), bz = size_t(corner >> 2);
            const vec3 toProbe = vec3(coordinate[0][bx], coordinate[1][by], coordinate[2][bz]) - m;
            const float distance = length(toProbe);
            const vec3 d = distance > 0.00001f ? toProbe * (1 / distance) : vec3(0, 0, 0);
            weights[corner] = along[0][bx] * along[1][by] * along[2][bz] * LightProbeMath::backfaceWeight(d, n);
        }
    }

    // Whether every probe's numbers are there, once per call.
    const bool whole = int64_t(coefficients.size()) / perProbe >= probes;

    // All 36 numbers of a probe, spares included, four lanes at a time; the
    // spares are dropped below.
#if defined(__SSE2__)
    __m128 flat[9];
    for (__m128& lane : flat) lane = _mm_setzero_ps();
#else
    std::array<vec4, 9> flat{};
#endif
    float total = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const int64_t index = step[2][size_t(corner >> 2)] + step[1][size_t((corner >> 1) & 1)] + step[0][size_t(corner & 1)];
        if (whole ? !(coefficients[size_t(index * perProbe + 3)] > 0.5f) : !isValid(index)) continue;
        const float weight = weights[corner];
        // A cut-off last probe lends its weight and zero colours, as `sh` reads it.
        if (whole || holds(coefficients, index, perProbe)) {
            const float* probe = coefficients.data() + index * perProbe;
#if defined(__SSE2__)
            blend(flat, probe, _mm_set1_ps(weight), std::make_index_sequence<9>());
#else
            for (size_t i = 0; i < 9; ++i)
                flat[i] = flat[i] + vec4(probe[4 * i], probe[4 * i + 1], probe[4 * i + 2], probe[4 * i + 3]) * weight;
#endif
        }
        total += weight;
    }
    if (!(total > 0.00001f)) return std::nullopt;

    // `EnvironmentMath::irradiance` of the blend, each colour's sum in the
    // same order, over the total.
    const std::array<float, 9> basis = EnvironmentMath::shBasis(n);
#if defined(__SSE2__)
    __m128 sum = _mm_setzero_ps();
    for (size_t i = 0; i < 9; ++i) sum = _mm_add_ps(sum, _mm_mul_ps(flat[i], _mm_set1_ps(basis[i])));
    // max(0, x) keeps a NaN lane as std::max(x, 0) does.
    alignas(16) float lit[4];
    _mm_store_ps(lit, _mm_div_ps(_mm_max_ps(_mm_setzero_ps(), sum), _mm_set1_ps(total)));
    const vec3 result(lit[0], lit[1], lit[2]);
#else
    vec4 sum(0);
    for (size_t i = 0; i < 9; ++i) sum = sum + flat[i] * basis[i];
    const vec3 result = vec3(std::max(sum.x, 0.0f), std::max(sum.y, 0.0f), std::max(sum.z, 0.0f)) / total;
#endif
    if (!isFinite(result)) return std::nullopt;
    return result;
}

bool IrradianceVolumeBake::operator==(const IrradianceVolumeBake& other) const {
    return key == other.key && counts == other.counts && coefficients.size() == other.coefficients.size() &&
           std::equal(coefficients.begin(), coefficients.end(), other.coefficients.begin(),
                      [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); });
}

} // namespace quarn
