#include "EngineAssets/Terrain/Terrain.h"

#include "EngineCore/Math/LaneDivision.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

namespace {

constexpr int64_t maxLevel = 6;

// Kept grid lines of a range at a step: first, first + step, … below last,
// then last itself.
void keptLines(int64_t first, int64_t last, int64_t step, std::vector<int64_t>& out) {
    out.clear();
    for (int64_t v = first; v < last; v += step) out.push_back(v);
    out.push_back(last);
}

/// scale · raw / 65535 for `count` raw heights, four quotients at a time.
void metresOf(const uint16_t* raw, std::size_t count, float scale, float* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 full = _mm_set1_ps(65535.0f), factor = _mm_set1_ps(scale);
    for (; i + 4 <= count; i += 4) {
        const __m128 r = _mm_set_ps(float(raw[i + 3]), float(raw[i + 2]), float(raw[i + 1]), float(raw[i]));
        _mm_storeu_ps(out + i, _mm_div_ps(_mm_mul_ps(factor, r), full));
    }
#endif
    for (; i < count; ++i) out[i] = scale * float(raw[i]) / 65535.0f;
}

} // namespace

Terrain::ChunkCounts Terrain::chunkCounts() const {
    const int64_t n = res(), cc = chunkSide();
    const int64_t count = (n - 2 + cc) / cc;
    return {count, count};
}

std::optional<Terrain::ChunkRange> Terrain::chunkRange(int64_t cx, int64_t cz) const {
    const ChunkCounts counts = chunkCounts();
    if (cx < 0 || cz < 0 || cx >= counts.x || cz >= counts.z) return std::nullopt;
    const int64_t n = res(), cc = chunkSide();
    return ChunkRange{{cx * cc, std::min(n - 1, (cx + 1) * cc)}, {cz * cc, std::min(n - 1, (cz + 1) * cc)}};
}

MeshVertex Terrain::vertex(int64_t x, int64_t z) const {
    const int64_t n = res();
    const vec2 cell = cellSize();
    const vec2 world = position(x, z);
    // `height` and `normal` over a full grid without their calls: the same
    // operations in the same order, so the same bits.
    const bool full = heightData.size() == std::size_t(n * n);
    auto h = [&](int64_t hx, int64_t hz) {
        if (!full) return height(hx, hz);
        const std::size_t at = std::size_t(std::clamp<int64_t>(hz, 0, n - 1) * n + std::clamp<int64_t>(hx, 0, n - 1));
        return heightRange * float(heightData[at]) / 65535.0f;
    };
    const float sx = x >= 1 && x < n - 1 ? 2.0f : 1.0f, sz = z >= 1 && z < n - 1 ? 2.0f : 1.0f;
    const float across = h(x + 1, z) - h(x - 1, z);
    const float dx = across / (cell.x * sx), dz = (h(x, z + 1) - h(x, z - 1)) / (cell.y * sz);
    vec3 nrm = normalize(vec3{-dx, 1, -dz});
    if (!isFinite(nrm)) nrm = {0, 1, 0};
    const vec3 t{cell.x, across / sx, 0};
    const vec3 along = t - nrm * dot(nrm, t);
    const float len = length(along);
    const vec3 tangent = len > 1e-8f ? along / len : vec3{1, 0, 0};
    const float cells = float(n - 1);
    return MeshVertex({world.x, h(x, z), world.y}, nrm, {float(x) / cells, float(z) / cells},
                      {tangent.x, tangent.y, tangent.z, 1});
}

MeshGeometry Terrain::chunkMesh(int64_t cx, int64_t cz, int64_t lod, float skirt) const {
    MeshGeometry mesh;
    const std::optional<ChunkRange> range = chunkRange(cx, cz);
    if (!range) return mesh;
    const int64_t step = int64_t(1) << std::clamp<int64_t>(lod, 0, maxLevel);
    std::vector<int64_t> columns, rows;
    keptLines(range->x.first, range->x.last, step, columns);
    keptLines(range->z.first, range->z.last, step, rows);
    const uint32_t c = uint32_t(columns.size()), r = uint32_t(rows.size());

    const ChunkCounts counts = chunkCounts();
    const bool skirts = std::isfinite(skirt) && skirt > 0;
    const bool first = skirts && cz >= 1, last = skirts && cz < counts.z - 1;
    const bool left = skirts && cx >= 1, right = skirts && cx < counts.x - 1;
    const std::size_t skirtVertices = (first + last) * std::size_t(c) + (left + right) * std::size_t(r);
    const std::size_t skirtIndices = (first + last) * 12 * std::size_t(c - 1) + (left + right) * 12 * std::size_t(r - 1);
    mesh.vertices.reserve(std::size_t(c) * r + skirtVertices);
    mesh.indices.reserve(6 * std::size_t(c - 1) * (r - 1) + skirtIndices);

    const int64_t n = res();
    if (heightData.size() == std::size_t(n * n)) {
        // The same operations as `vertex`, with the grid constants, the
        // column and row terms taken once per chunk rather than per vertex.
        const vec2 cell = cellSize();
        const float cells = float(n - 1);
        std::vector<float> worldX(columns.size()), stepX(columns.size()), halfX(columns.size()), uvX(columns.size());
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const float sx = columns[j] >= 1 && columns[j] < n - 1 ? 2.0f : 1.0f;
            worldX[j] = (float(columns[j]) / cells - 0.5f) * size.x;
            stepX[j] = cell.x * sx;
            // Halving is exact, so the product is the quotient by sx.
            halfX[j] = sx == 2.0f ? 0.5f : 1.0f;
            uvX[j] = float(columns[j]) / cells;
        }
        const uint16_t* raw = heightData.data();
        const float scale = heightRange;
        auto h = [raw, scale](std::size_t at) { return scale * float(raw[at]) / 65535.0f; };
        auto build = [&](auto&& metres) {
            for (int64_t z : rows) {
                const float worldZ = (float(z) / cells - 0.5f) * size.y;
                const float sz = z >= 1 && z < n - 1 ? 2.0f : 1.0f;
                const float stepZ = cell.y * sz, uvZ = float(z) / cells;
                const int64_t up = std::max<int64_t>(z - 1, 0), down = std::min(z + 1, n - 1);
                std::size_t j = 0;
#if defined(__SSE2__)
                // Four vertices at once, each lane the operations of the loop
                // below: the same bits, without waiting on one vertex's chain
                // of roots and quotients before the next.
                const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), sign = _mm_set1_ps(-0.0f);
                const __m128 infinite = _mm_set1_ps(std::numeric_limits<float>::infinity());
                const __m128 stepZ4 = _mm_set1_ps(stepZ), cellX = _mm_set1_ps(cell.x), least = _mm_set1_ps(1e-8f);
                const auto select = [](__m128 mask, __m128 a, __m128 b) {
                    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
                };
                const auto finite = [&](__m128 v) { return _mm_cmplt_ps(_mm_andnot_ps(sign, v), infinite); };
                for (; j + 4 <= columns.size(); j += 4) {
                    // Gathered into registers: a vector load of lanes just
                    // stored one by one would wait on each store.
                    float acrossLanes[4], downLanes[4], centre[4];
                    for (std::size_t k = 0; k < 4; ++k) {
                        const int64_t x = columns[j + k];
                        const int64_t left = std::max<int64_t>(x - 1, 0), right = std::min(x + 1, n - 1);
                        acrossLanes[k] = metres(right, z) - metres(left, z);
                        downLanes[k] = metres(x, down) - metres(x, up);
                        centre[k] = metres(x, z);
                    }
                    const __m128 across = _mm_setr_ps(acrossLanes[0], acrossLanes[1], acrossLanes[2], acrossLanes[3]);
                    const __m128 dx = _mm_div_ps(across, _mm_loadu_ps(stepX.data() + j));
                    const __m128 dz =
                        _mm_div_ps(_mm_setr_ps(downLanes[0], downLanes[1], downLanes[2], downLanes[3]), stepZ4);
                    __m128 nx = _mm_xor_ps(dx, sign), ny = one, nz = _mm_xor_ps(dz, sign);
                    const __m128 squared =
                        _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
                    const __m128 positive = _mm_cmpgt_ps(squared, zero), root = _mm_sqrt_ps(squared);
                    nx = select(positive, _mm_div_ps(nx, root), nx);
                    ny = select(positive, _mm_div_ps(ny, root), ny);
                    nz = select(positive, _mm_div_ps(nz, root), nz);
                    const __m128 usable = _mm_and_ps(_mm_and_ps(finite(nx), finite(ny)), finite(nz));
                    nx = select(usable, nx, zero);
                    ny = select(usable, ny, one);
                    nz = select(usable, nz, zero);
                    const __m128 tx = cellX, ty = _mm_mul_ps(across, _mm_loadu_ps(halfX.data() + j)), tz = zero;
                    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, tx), _mm_mul_ps(ny, ty)), _mm_mul_ps(nz, tz));
                    const __m128 ax = _mm_sub_ps(tx, _mm_mul_ps(nx, d)), ay = _mm_sub_ps(ty, _mm_mul_ps(ny, d));
                    const __m128 az = _mm_sub_ps(tz, _mm_mul_ps(nz, d));
                    const __m128 len =
                        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(ay, ay)), _mm_mul_ps(az, az)));
                    const __m128 long_ = _mm_cmpgt_ps(len, least);
                    alignas(16) float lanes[6][4];
                    _mm_store_ps(lanes[0], nx);
                    _mm_store_ps(lanes[1], ny);
                    _mm_store_ps(lanes[2], nz);
                    _mm_store_ps(lanes[3], select(long_, _mm_div_ps(ax, len), one));
                    _mm_store_ps(lanes[4], select(long_, _mm_div_ps(ay, len), zero));
                    _mm_store_ps(lanes[5], select(long_, _mm_div_ps(az, len), zero));
                    for (std::size_t k = 0; k < 4; ++k)
                        mesh.vertices.emplace_back(vec3{worldX[j + k], centre[k], worldZ},
                                                   vec3{lanes[0][k], lanes[1][k], lanes[2][k]},
                                                   vec2{uvX[j + k], uvZ},
                                                   vec4{lanes[3][k], lanes[4][k], lanes[5][k], 1});
                }
#endif
                for (; j < columns.size(); ++j) {
                    const int64_t x = columns[j];
                    const int64_t left = std::max<int64_t>(x - 1, 0), right = std::min(x + 1, n - 1);
                    const float across = metres(right, z) - metres(left, z);
                    const auto [dx, dz] = dividedPair(across, stepX[j], metres(x, down) - metres(x, up), stepZ);
                    vec3 nrm = normalizedLanes(vec3{-dx, 1, -dz});
                    if (!isFinite(nrm)) nrm = {0, 1, 0};
                    const vec3 t{cell.x, across * halfX[j], 0};
                    const vec3 along = t - nrm * dot(nrm, t);
                    const float len = length(along);
                    const vec3 tangent = len > 1e-8f ? dividedLanes(along, len) : vec3{1, 0, 0};
                    mesh.vertices.emplace_back(vec3{worldX[j], metres(x, z), worldZ}, nrm, vec2{uvX[j], uvZ},
                                               vec4{tangent.x, tangent.y, tangent.z, 1});
                }
            }
        };
        // Every height the chunk reads lies in its range widened by one
        // vertex; converted once there unless the level skips most of them.
        const int64_t x0 = std::max<int64_t>(range->x.first - 1, 0), x1 = std::min(range->x.last + 1, n - 1);
        const int64_t z0 = std::max<int64_t>(range->z.first - 1, 0), z1 = std::min(range->z.last + 1, n - 1);
        const int64_t w = x1 - x0 + 1;
        if (w * (z1 - z0 + 1) <= 5 * int64_t(c) * int64_t(r)) {
            std::vector<float> block(std::size_t(w * (z1 - z0 + 1)));
            for (int64_t z = z0; z <= z1; ++z)
                metresOf(raw + z * n + x0, std::size_t(w), scale, block.data() + (z - z0) * w);
            build([&](int64_t x, int64_t z) { return block[std::size_t((z - z0) * w + (x - x0))]; });
        } else {
            build([&](int64_t x, int64_t z) { return h(std::size_t(z * n + x)); });
        }
    } else {
        for (int64_t z : rows)
            for (int64_t x : columns) mesh.vertices.push_back(vertex(x, z));
    }
    mesh.indices.resize(6 * std::size_t(c - 1) * (r - 1));
    uint32_t* quad = mesh.indices.data();
    for (uint32_t i = 0; i + 1 < r; ++i)
        for (uint32_t j = 0; j + 1 < c; ++j, quad += 6) {
            const uint32_t a = i * c + j, b = a + c;
            quad[0] = a;
            quad[1] = b;
            quad[2] = a + 1;
            quad[3] = a + 1;
            quad[4] = b;
            quad[5] = b + 1;
        }

    // One strip per inner border, copies lowered by the depth, shown from
    // both sides.
    auto addSkirt = [&](uint32_t start, uint32_t stride, uint32_t count) {
        const uint32_t base = uint32_t(mesh.vertices.size());
        for (uint32_t k = 0; k < count; ++k) {
            MeshVertex copy = mesh.vertices[start + k * stride];
            copy.position.y -= skirt;
            mesh.vertices.push_back(copy);
        }
        for (uint32_t k = 0; k + 1 < count; ++k) {
            const uint32_t a = start + k * stride, b = a + stride, cc = base + k;
            mesh.indices.insert(mesh.indices.end(), {a, cc, b, b, cc, cc + 1, a, b, cc, b, cc + 1, cc});
        }
    };
    if (first) addSkirt(0, 1, c);
    if (last) addSkirt((r - 1) * c, 1, c);
    if (left) addSkirt(0, c, r);
    if (right) addSkirt(c - 1, c, r);
    return mesh;
}

float Terrain::skirtDepth(int64_t cx, int64_t cz) const {
    if (lods < 2) return 0;
    const std::optional<ChunkRange> range = chunkRange(cx, cz);
    if (!range) return 0;
    const int64_t levels = std::min<int64_t>(lods, 4);
    float error = 0;
    std::vector<float> line;
    // A border walks one axis with the other fixed.
    auto border = [&](int64_t fixed, bool alongX, VertexRange span) {
        const int64_t t = span.last - span.first + 1;
        if (t <= 1) return;
        // The border's heights, read once for every level.
        line.resize(std::size_t(t));
        for (int64_t p = 0; p < t; ++p)
            line[std::size_t(p)] = alongX ? height(span.first + p, fixed) : height(fixed, span.first + p);
        auto h = [&](int64_t p) { return line[std::size_t(p)]; };
        for (int64_t j = 1; j < levels; ++j) {
            const int64_t step = int64_t(1) << j;
            for (int64_t v = 0; v < t - 1; v += step) {
                const int64_t w = std::min(v + step, t - 1);
                const float d = h(v), f = h(w);
                for (int64_t p = v; p <= w; ++p) {
                    const float line = d + (f - d) * float(p - v) / float(std::max<int64_t>(w - v, 1));
                    error = std::max(error, std::fabs(h(p) - line));
                }
            }
        }
    };
    border(range->z.first, true, range->x);
    border(range->z.last, true, range->x);
    border(range->x.first, false, range->z);
    border(range->x.last, false, range->z);
    const vec2 cell = cellSize();
    return 2 * error + 0.25f * std::min(cell.x, cell.y);
}

std::vector<float> Terrain::lodDistances() const {
    if (lods < 2) return {};
    const int64_t levels = std::min<int64_t>(lods, 4);
    const vec2 cell = cellSize();
    // A distance that is not a finite positive number counts as automatic.
    float first = std::isfinite(lodDistance) && lodDistance > 0
                      ? lodDistance
                      : std::max(cell.x, cell.y) * float(chunkSide()) * 1.5f;
    std::vector<float> distances;
    for (int64_t i = 1; i < levels; ++i, first *= 2) distances.push_back(first);
    return distances;
}

ColliderShape Terrain::chunkCollider(int64_t cx, int64_t cz) const {
    MeshGeometry mesh = chunkMesh(cx, cz, colliderLod, 0);
    std::vector<vec3> points;
    points.reserve(mesh.vertices.size());
    for (const MeshVertex& v : mesh.vertices) points.push_back(v.position);
    return ColliderShape::triangleMesh(std::move(points), std::move(mesh.indices));
}

MeshGeometry Terrain::fullMesh(int64_t lod) const {
    MeshGeometry whole;
    const ChunkCounts counts = chunkCounts();
    for (int64_t cz = 0; cz < counts.z; ++cz)
        for (int64_t cx = 0; cx < counts.x; ++cx) {
            const MeshGeometry chunk = chunkMesh(cx, cz, lod, 0);
            const uint32_t offset = uint32_t(whole.vertices.size());
            whole.vertices.insert(whole.vertices.end(), chunk.vertices.begin(), chunk.vertices.end());
            for (uint32_t index : chunk.indices) whole.indices.push_back(index + offset);
        }
    return whole;
}

} // namespace quarn
