#pragma once
// Four mesh vertices written from lanes of their fields: each record's
// spare bytes are written 0, as the vertex constructor leaves them.
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EnginePhysics/Collision/PointLanes.h"

#include <cstddef>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quarn {

/// Vertices 0 … count − 1 (at most 4) from the lanes of the same index.
inline void storeVertexLanes(MeshVertex* out, std::size_t count, const Vec3Lanes& position, const Vec3Lanes& normal,
                             Lanes u, Lanes v, const Vec3Lanes& tangent, Lanes w) {
#if defined(__SSE__)
    const __m128 zero = _mm_setzero_ps();
    __m128 p0 = __m128(position.x), p1 = __m128(position.y), p2 = __m128(position.z), p3 = zero;
    __m128 n0 = __m128(normal.x), n1 = __m128(normal.y), n2 = __m128(normal.z), n3 = zero;
    __m128 t0 = __m128(tangent.x), t1 = __m128(tangent.y), t2 = __m128(tangent.z), t3 = __m128(w);
    __m128 c0 = __m128(u), c1 = __m128(v), c2 = zero, c3 = zero;
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    _MM_TRANSPOSE4_PS(n0, n1, n2, n3);
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    auto store = [out](std::size_t k, __m128 p, __m128 n, __m128 c, __m128 t) {
        float* at = reinterpret_cast<float*>(out + k);
        _mm_storeu_ps(at, p);
        _mm_storeu_ps(at + 4, n);
        _mm_storeu_ps(at + 8, c);
        _mm_storeu_ps(at + 12, t);
    };
    if (count > 0) store(0, p0, n0, c0, t0);
    if (count > 1) store(1, p1, n1, c1, t1);
    if (count > 2) store(2, p2, n2, c2, t2);
    if (count > 3) store(3, p3, n3, c3, t3);
#else
    for (std::size_t k = 0; k < count; ++k)
        out[k] = MeshVertex(position.at(uint32_t(k)), normal.at(uint32_t(k)), vec2(u[k], v[k]),
                            vec4(tangent.x[k], tangent.y[k], tangent.z[k], w[k]));
#endif
}

} // namespace quarn
