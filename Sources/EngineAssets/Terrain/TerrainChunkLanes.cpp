#include "EngineAssets/Terrain/TerrainChunkLanes.h"

#include "EngineAssets/Meshes/MeshVertexLanes.h"
#include "EngineCore/Math/LaneTargets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace quarn::chunklanes {

namespace narrow {

using Floats = Lanes;
using Ints = LaneMask;
constexpr std::size_t width = 4;

[[gnu::always_inline]] inline Floats root(Floats x) { return sqrtLanes(x); }

[[gnu::always_inline]] inline void store(MeshVertex* out, std::size_t count, Floats px, Floats py, Floats pz,
                                         Floats nx, Floats ny, Floats nz, Floats u, Floats v, Floats tx, Floats ty,
                                         Floats tz) {
    storeVertexLanes(out, count, {px, py, pz}, {nx, ny, nz}, u, v, {tx, ty, tz}, splat(1));
}

#include "EngineCore/Math/LaneWidthBasics.h"
#include "EngineAssets/Terrain/TerrainChunkLanesKernel.h"

} // namespace narrow

#if defined(QUARN_WIDER_LANES)
// The wide form alone is compiled for AVX (never FMA, so no contraction);
// it runs only where the processor reports AVX.
QUARN_LANES_TARGET("avx")

namespace wide {

#include "EngineCore/Math/LaneWidth8.h"

// Each 128-bit half of a, b, c, d transposed as four rows of four.
[[gnu::always_inline]] inline void transposeHalves(__m256& a, __m256& b, __m256& c, __m256& d) {
    const __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
    const __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
    a = _mm256_shuffle_ps(ab0, cd0, 0x44);
    b = _mm256_shuffle_ps(ab0, cd0, 0xEE);
    c = _mm256_shuffle_ps(ab1, cd1, 0x44);
    d = _mm256_shuffle_ps(ab1, cd1, 0xEE);
}

// Vertex k from the low halves of a transposed row, vertex k + 4 from
// the high halves.
[[gnu::always_inline]] inline void put(MeshVertex* out, __m256 p, __m256 n, __m256 c, __m256 t) {
    float* low = reinterpret_cast<float*>(out);
    float* high = reinterpret_cast<float*>(out + 4);
    _mm256_storeu_ps(low, _mm256_permute2f128_ps(p, n, 0x20));
    _mm256_storeu_ps(low + 8, _mm256_permute2f128_ps(c, t, 0x20));
    _mm256_storeu_ps(high, _mm256_permute2f128_ps(p, n, 0x31));
    _mm256_storeu_ps(high + 8, _mm256_permute2f128_ps(c, t, 0x31));
}

// Eight records from the lanes of their fields: after the transposes,
// row k holds vertex k in its low half and vertex k + 4 in its high half,
// so each record is two 32-byte stores.
[[gnu::always_inline]] inline void store(MeshVertex* out, std::size_t count, Floats px, Floats py, Floats pz,
                                         Floats nx, Floats ny, Floats nz, Floats u, Floats v, Floats tx, Floats ty,
                                         Floats tz) {
    const __m256 zero = _mm256_setzero_ps();
    __m256 p0 = __m256(px), p1 = __m256(py), p2 = __m256(pz), p3 = zero;
    __m256 n0 = __m256(nx), n1 = __m256(ny), n2 = __m256(nz), n3 = zero;
    __m256 c0 = __m256(u), c1 = __m256(v), c2 = zero, c3 = zero;
    __m256 t0 = __m256(tx), t1 = __m256(ty), t2 = __m256(tz), t3 = _mm256_set1_ps(1);
    transposeHalves(p0, p1, p2, p3);
    transposeHalves(n0, n1, n2, n3);
    transposeHalves(c0, c1, c2, c3);
    transposeHalves(t0, t1, t2, t3);
    if (count == width) {
        // Row by row, named: an array of rows would be kept on the stack.
        put(out, p0, n0, c0, t0);
        put(out + 1, p1, n1, c1, t1);
        put(out + 2, p2, n2, c2, t2);
        put(out + 3, p3, n3, c3, t3);
        return;
    }
    const __m256 p[4] = {p0, p1, p2, p3}, n[4] = {n0, n1, n2, n3}, c[4] = {c0, c1, c2, c3}, t[4] = {t0, t1, t2, t3};
    for (std::size_t k = 0; k < count; ++k) {
        float* at = reinterpret_cast<float*>(out + k);
        const int half = k < 4 ? 0x20 : 0x31;
        const std::size_t row = k & 3;
        if (half == 0x20) {
            _mm256_storeu_ps(at, _mm256_permute2f128_ps(p[row], n[row], 0x20));
            _mm256_storeu_ps(at + 8, _mm256_permute2f128_ps(c[row], t[row], 0x20));
        } else {
            _mm256_storeu_ps(at, _mm256_permute2f128_ps(p[row], n[row], 0x31));
            _mm256_storeu_ps(at + 8, _mm256_permute2f128_ps(c[row], t[row], 0x31));
        }
    }
}

#include "EngineAssets/Terrain/TerrainChunkLanesKernel.h"

} // namespace wide

QUARN_LANES_TARGET_END

// The sixteen-lane form, for AVX-512 (contraction stays off, so the fused
// multiply-adds it allows are never formed).
QUARN_LANES_TARGET("avx512f")

namespace widest {

#include "EngineCore/Math/LaneWidth16.h"

// Taken in registers, not through memory.
[[gnu::always_inline]] inline wide::Floats half(Floats v, std::size_t which) {
    return which == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7)
                      : __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Each half as eight records of the eight-lane form.
[[gnu::always_inline]] inline void store(MeshVertex* out, std::size_t count, Floats px, Floats py, Floats pz,
                                         Floats nx, Floats ny, Floats nz, Floats u, Floats v, Floats tx, Floats ty,
                                         Floats tz) {
    for (std::size_t h = 0; h < 2 && 8 * h < count; ++h)
        wide::store(out + 8 * h, std::min<std::size_t>(count - 8 * h, 8), half(px, h), half(py, h), half(pz, h),
                    half(nx, h), half(ny, h), half(nz, h), half(u, h), half(v, h), half(tx, h), half(ty, h),
                    half(tz, h));
}

#include "EngineAssets/Terrain/TerrainChunkLanesKernel.h"

// `metres` sixteen heights at a time, the same operations; answers how
// many it converted. Zero-masked forms throughout, as for the root.
std::size_t metres(const uint16_t* raw, std::size_t count, float scale, float* out, double inverse) {
    const __m512 factor = _mm512_set1_ps(scale);
    const __m512d wide = _mm512_set1_pd(inverse);
    std::size_t i = 0;
    for (; i + width <= count; i += width) {
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + i));
        const __m512i whole = _mm512_maskz_cvtepu16_epi32(0xffff, r);
        const __m512 y = _mm512_mul_ps(factor, _mm512_maskz_cvtepi32_ps(0xffff, whole));
        const __m256 low = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xf, _mm512_castps_pd(y), 0));
        const __m256 high = _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xf, _mm512_castps_pd(y), 1));
        _mm256_storeu_ps(out + i, _mm512_maskz_cvtpd_ps(0xff, _mm512_mul_pd(_mm512_maskz_cvtps_pd(0xff, low), wide)));
        _mm256_storeu_ps(out + i + 8,
                         _mm512_maskz_cvtpd_ps(0xff, _mm512_mul_pd(_mm512_maskz_cvtps_pd(0xff, high), wide)));
    }
    return i;
}

} // namespace widest

QUARN_LANES_TARGET_END
#endif

void vertices4(const Run& run, MeshVertex* out) { narrow::run(run, out); }

bool wideAvailable() { return eightLanesAvailable(); }

void vertices8(const Run& run, MeshVertex* out) {
#if defined(QUARN_WIDER_LANES)
    wide::run(run, out);
#else
    narrow::run(run, out);
#endif
}

bool widestAvailable() { return sixteenLanesAvailable(); }

void vertices16(const Run& run, MeshVertex* out) {
#if defined(QUARN_WIDER_LANES)
    widest::run(run, out);
#else
    narrow::run(run, out);
#endif
}

void vertices(const Run& run, MeshVertex* out) {
    if (widestAvailable())
        vertices16(run, out);
    else if (wideAvailable())
        vertices8(run, out);
    else
        vertices4(run, out);
}

bool exactReciprocal(float step) {
    const uint32_t bits = std::bit_cast<uint32_t>(step) & 0x7fffffffu;
    const uint32_t exponent = bits >> 23;
    return (bits & 0x7fffffu) == 0 && exponent >= 1 && exponent <= 253;
}

void metres(const uint16_t* raw, std::size_t count, float scale, float* out) {
    // The quotient by 65535 through a double product, off the divider: the
    // double is within 2^-52 of the exact quotient, and a float's quotient
    // by 65535 is never a halfway point between floats nor within 2^-41 of
    // one, so rounding the double gives the division's bits.
    constexpr double inverse = 1.0 / 65535.0;
    std::size_t i = 0;
#if defined(QUARN_WIDER_LANES)
    if (widestAvailable()) i = widest::metres(raw, count, scale, out, inverse);
#endif
#if defined(__SSE2__)
    const __m128 factor = _mm_set1_ps(scale);
    const __m128d wide = _mm_set1_pd(inverse);
    const __m128i none = _mm_setzero_si128();
    auto quotients = [&](__m128i r) {
        const __m128 y = _mm_mul_ps(factor, _mm_cvtepi32_ps(r));
        const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(y), wide));
        const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(y, y)), wide));
        return _mm_movelh_ps(low, high);
    };
    for (; i + 8 <= count; i += 8) {
        // Eight raw heights widened to 32 bits, then made exact floats.
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
        _mm_storeu_ps(out + i, quotients(_mm_unpacklo_epi16(eight, none)));
        _mm_storeu_ps(out + i + 4, quotients(_mm_unpackhi_epi16(eight, none)));
    }
#endif
    for (; i < count; ++i) out[i] = float(double(scale * float(raw[i])) * inverse);
}

} // namespace quarn::chunklanes
