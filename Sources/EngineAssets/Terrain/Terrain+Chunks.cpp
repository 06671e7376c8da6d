#include "EngineAssets/Terrain/Terrain.h"

#include "EngineAssets/Meshes/MeshVertexLanes.h"
#include "EnginePhysics/Collision/PointLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn {

namespace {

constexpr int64_t maxLevel = 6;

// The most kept lines of a chunk (256 cells and its far border), rounded
// up to whole groups of four lanes.
constexpr std::size_t maxLines = 260;

// Kept grid lines of a range at a step: first, first + step, … below last,
// then last itself; answers their count.
uint32_t keptLines(int64_t first, int64_t last, int64_t step, int64_t* out) {
    uint32_t count = 0;
    for (int64_t v = first; v < last; v += step) out[count++] = v;
    out[count++] = last;
    return count;
}

LaneMask finiteLanes(Lanes v) {
    return Lanes(LaneMask(v) & ~LaneMask(splat(-0.0f))) < splat(std::numeric_limits<float>::infinity());
}

// `vertex`'s normal and tangent in four lanes, each lane the same operations
// in the same order: across and downward are the height differences the
// central (or one-sided) steps span.
[[gnu::always_inline]] inline Vec3Lanes gridNormal(Lanes across, Lanes downward, Lanes stepX, Lanes stepZ) {
    const Lanes zero = splat(0), one = splat(1);
    const Vec3Lanes nrm{-(across / stepX), one, -(downward / stepZ)};
    const Lanes squared = dot(nrm, nrm);
    const Lanes root = sqrtLanes(squared);
    const Vec3Lanes unit = select(squared > zero, Vec3Lanes{nrm.x / root, nrm.y / root, nrm.z / root}, nrm);
    const LaneMask usable = finiteLanes(unit.x) & finiteLanes(unit.y) & finiteLanes(unit.z);
    return select(usable, unit, Vec3Lanes{zero, one, zero});
}
[[gnu::always_inline]] inline Vec3Lanes gridTangent(const Vec3Lanes& nrm, Lanes across, Lanes halfX, Lanes cellX) {
    const Lanes zero = splat(0), one = splat(1);
    const Vec3Lanes t{cellX, across * halfX, zero};
    const Lanes d = dot(nrm, t);
    const Vec3Lanes along{t.x - nrm.x * d, t.y - nrm.y * d, t.z - nrm.z * d};
    const Lanes len = sqrtLanes(dot(along, along));
    return select(len > splat(1e-8f), Vec3Lanes{along.x / len, along.y / len, along.z / len},
                  Vec3Lanes{one, zero, zero});
}

/// scale · raw / 65535 for `count` raw heights, four quotients at a time.
void metresOf(const uint16_t* raw, std::size_t count, float scale, float* out) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 full = _mm_set1_ps(65535.0f), factor = _mm_set1_ps(scale);
    const __m128i none = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        // Eight raw heights widened to 32 bits, then made exact floats.
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
        const __m128 low = _mm_cvtepi32_ps(_mm_unpacklo_epi16(eight, none));
        const __m128 high = _mm_cvtepi32_ps(_mm_unpackhi_epi16(eight, none));
        _mm_storeu_ps(out + i, _mm_div_ps(_mm_mul_ps(factor, low), full));
        _mm_storeu_ps(out + i + 4, _mm_div_ps(_mm_mul_ps(factor, high), full));
    }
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
    int64_t columns[maxLines], rows[maxLines];
    const uint32_t c = keptLines(range->x.first, range->x.last, step, columns);
    const uint32_t r = keptLines(range->z.first, range->z.last, step, rows);

    const ChunkCounts counts = chunkCounts();
    const bool skirts = std::isfinite(skirt) && skirt > 0;
    const bool first = skirts && cz >= 1, last = skirts && cz < counts.z - 1;
    const bool left = skirts && cx >= 1, right = skirts && cx < counts.x - 1;
    const std::size_t gridVertices = std::size_t(c) * r, gridIndices = 6 * std::size_t(c - 1) * (r - 1);
    const std::size_t skirtVertices = (first + last) * std::size_t(c) + (left + right) * std::size_t(r);
    const std::size_t skirtIndices =
        (first + last) * 12 * std::size_t(c - 1) + (left + right) * 12 * std::size_t(r - 1);
    mesh.vertices.resize(gridVertices + skirtVertices);
    mesh.indices.resize(gridIndices + skirtIndices);
    MeshVertex* out = mesh.vertices.data();

    const int64_t n = res();
    if (heightData.size() == std::size_t(n * n)) {
        // The operations of `vertex`, four vertices at once, with the grid
        // constants and the column terms taken once per chunk.
        const vec2 cell = cellSize();
        const float cells = float(n - 1);
        // Lanes past the last column repeat it; they are worked out but not stored.
        const std::size_t groups = (c + 3) / 4 * 4;
        alignas(16) float worldX[maxLines], stepX[maxLines], halfX[maxLines], uvX[maxLines];
        int64_t at[maxLines], before[maxLines], after[maxLines];
        for (std::size_t j = 0; j < groups; ++j) {
            const int64_t x = columns[std::min<std::size_t>(j, c - 1)];
            const float sx = x >= 1 && x < n - 1 ? 2.0f : 1.0f;
            worldX[j] = (float(x) / cells - 0.5f) * size.x;
            stepX[j] = cell.x * sx;
            // Halving is exact, so the product is the quotient by sx.
            halfX[j] = sx == 2.0f ? 0.5f : 1.0f;
            uvX[j] = float(x) / cells;
            at[j] = x;
            before[j] = std::max<int64_t>(x - 1, 0);
            after[j] = std::min(x + 1, n - 1);
        }
        const uint16_t* raw = heightData.data();
        const float scale = heightRange;
        const Lanes factor = splat(scale), full = splat(65535.0f);
        auto metres = [&](Lanes rawLanes) { return factor * rawLanes / full; };
        auto lanesAt = [](const float* p) {
            Lanes v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };

        // A whole level reads each height about once: they are converted
        // once into a block one vertex wider than the chunk on every side
        // (clamped reads repeat the border), padded for the spare lanes.
        // Coarser levels skip most heights and convert the five each vertex
        // reads.
        const int64_t x0 = range->x.first - 1, z0 = range->z.first - 1;
        const std::size_t stride = std::size_t(c) + 2 + 3;
        std::unique_ptr<float[]> block;
        if (step == 1) {
            block.reset(new float[stride * (std::size_t(r) + 2)]);
            const int64_t from = std::max<int64_t>(x0, 0), to = std::min(range->x.last + 1, n - 1);
            for (std::size_t i = 0; i < std::size_t(r) + 2; ++i) {
                const int64_t z = std::clamp<int64_t>(z0 + int64_t(i), 0, n - 1);
                float* line = block.get() + i * stride;
                metresOf(raw + z * n + from, std::size_t(to - from + 1), scale, line + (from - x0));
                if (from > x0) line[0] = line[1];
                if (to < range->x.last + 1) line[c + 1] = line[c];
                std::fill(line + c + 2, line + stride, 0.0f);
            }
        }

        const Lanes one = splat(1), cellX = splat(cell.x);
        alignas(16) float normalX[maxLines], normalY[maxLines], normalZ[maxLines], acrossRow[maxLines],
            centreRow[maxLines];
        for (uint32_t i = 0; i < r; ++i) {
            const int64_t z = rows[i];
            const float worldZ = (float(z) / cells - 0.5f) * size.y;
            const float sz = z >= 1 && z < n - 1 ? 2.0f : 1.0f;
            const Lanes stepZ = splat(cell.y * sz), uvZ = splat(float(z) / cells), worldZ4 = splat(worldZ);
            const int64_t up = std::max<int64_t>(z - 1, 0), down = std::min(z + 1, n - 1);
            const float* above = step == 1 ? block.get() + std::size_t(z - 1 - z0) * stride : nullptr;
            const float* middle = above + stride * (step == 1);
            const float* below = middle + stride * (step == 1);
            const uint16_t *rowAt = raw + z * n, *rowUp = raw + up * n, *rowDown = raw + down * n;
            // Normals, then tangents, each a pass over the row: shorter
            // chains of roots and quotients overlap more of their neighbours'.
            for (std::size_t j = 0; j < c; j += 4) {
                Lanes across, downward, centre;
                if (step == 1) {
                    centre = lanesAt(middle + j + 1);
                    across = lanesAt(middle + j + 2) - lanesAt(middle + j);
                    downward = lanesAt(below + j + 1) - lanesAt(above + j + 1);
                } else {
                    const auto gather = [j](const uint16_t* line, const int64_t* x) {
                        return Lanes{float(line[x[j]]), float(line[x[j + 1]]), float(line[x[j + 2]]),
                                     float(line[x[j + 3]])};
                    };
                    centre = metres(gather(rowAt, at));
                    across = metres(gather(rowAt, after)) - metres(gather(rowAt, before));
                    downward = metres(gather(rowDown, at)) - metres(gather(rowUp, at));
                }
                const Vec3Lanes nrm = gridNormal(across, downward, lanesAt(stepX + j), stepZ);
                std::memcpy(normalX + j, &nrm.x, sizeof(Lanes));
                std::memcpy(normalY + j, &nrm.y, sizeof(Lanes));
                std::memcpy(normalZ + j, &nrm.z, sizeof(Lanes));
                std::memcpy(acrossRow + j, &across, sizeof(Lanes));
                std::memcpy(centreRow + j, &centre, sizeof(Lanes));
            }
            for (std::size_t j = 0; j < c; j += 4) {
                const Vec3Lanes nrm{lanesAt(normalX + j), lanesAt(normalY + j), lanesAt(normalZ + j)};
                const Vec3Lanes tangent = gridTangent(nrm, lanesAt(acrossRow + j), lanesAt(halfX + j), cellX);
                storeVertexLanes(out + std::size_t(i) * c + j, std::min<std::size_t>(4, c - j),
                                 {lanesAt(worldX + j), lanesAt(centreRow + j), worldZ4}, nrm, lanesAt(uvX + j), uvZ,
                                 tangent, one);
            }
        }
    } else {
        for (uint32_t i = 0; i < r; ++i)
            for (uint32_t j = 0; j < c; ++j) out[std::size_t(i) * c + j] = vertex(columns[j], rows[i]);
    }
    uint32_t* quad = mesh.indices.data();
    // Quads a, b = a + c: (a, b, a + 1), (a + 1, b, b + 1); four quads'
    // 24 indices are their first vertex plus the same six vectors.
    using IndexLanes = uint32_t __attribute__((vector_size(16)));
    const IndexLanes pattern[6] = {{0, c, 1, 1},         {c, c + 1, 1, c + 1}, {2, 2, c + 1, c + 2},
                                   {2, c + 2, 3, 3},     {c + 2, c + 3, 3, c + 3}, {4, 4, c + 3, c + 4}};
    for (uint32_t i = 0; i + 1 < r; ++i) {
        uint32_t j = 0;
        for (; j + 4 < c; j += 4, quad += 24) {
            const uint32_t a = i * c + j;
            const IndexLanes first = {a, a, a, a};
            for (int k = 0; k < 6; ++k) {
                const IndexLanes lanes = first + pattern[k];
                std::memcpy(quad + 4 * k, &lanes, sizeof lanes);
            }
        }
        for (; j + 1 < c; ++j, quad += 6) {
            const uint32_t a = i * c + j, b = a + c;
            const uint32_t two[6] = {a, b, a + 1, a + 1, b, b + 1};
            std::memcpy(quad, two, sizeof two);
        }
    }

    // One strip per inner border, copies lowered by the depth, shown from
    // both sides.
    uint32_t base = uint32_t(gridVertices);
    auto addSkirt = [&](uint32_t start, uint32_t stride, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) {
            MeshVertex& copy = out[base + k];
            copy = out[start + k * stride];
            copy.position.y -= skirt;
        }
        // Segment k: a = start + k·stride, b = a + stride, its copies cc = base + k
        // and cc + 1, as (a, cc, b), (b, cc, cc + 1), (a, b, cc), (b, cc + 1, cc):
        // three vectors that move on by a stride or one a segment.
        const uint32_t a = start, b = start + stride, cc = base;
        IndexLanes first = {a, cc, b, b}, second = {cc, cc + 1, a, b}, third = {cc, b, cc + 1, cc};
        const IndexLanes onFirst = {stride, 1, stride, stride}, onSecond = {1, 1, stride, stride},
                         onThird = {1, stride, 1, 1};
        for (uint32_t k = 0; k + 1 < count; ++k, quad += 12) {
            std::memcpy(quad, &first, sizeof first);
            std::memcpy(quad + 4, &second, sizeof second);
            std::memcpy(quad + 8, &third, sizeof third);
            first += onFirst;
            second += onSecond;
            third += onThird;
        }
        base += count;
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
    // The widest segment of the levels that count.
    constexpr int64_t maxStep = 8;
    const int64_t n = res();
    const bool full = heightData.size() == std::size_t(n * n);
    float error = 0;
    float line[maxLines + 4 * maxStep];
    uint16_t raw[maxLines];
    // A border walks one axis with the other fixed.
    auto border = [&](int64_t fixed, bool alongX, VertexRange span) {
        const int64_t t = span.last - span.first + 1;
        if (t <= 1) return;
        // The border's heights, read once for every level.
        if (full) {
            const uint16_t* from = heightData.data() + (alongX ? fixed * n + span.first : span.first * n + fixed);
            if (!alongX)
                for (int64_t p = 0; p < t; ++p) raw[p] = from[p * n];
            metresOf(alongX ? from : raw, std::size_t(t), heightRange, line);
        } else {
            for (int64_t p = 0; p < t; ++p)
                line[p] = alongX ? height(span.first + p, fixed) : height(fixed, span.first + p);
        }
        // Past the border the last height repeats, so that the lanes of
        // missing segments read something; they never count.
        std::fill(line + t, line + t + 4 * maxStep, line[t - 1]);
        // Each segment v … w of a level against the straight line between
        // its ends, four segments at a time; the largest distance does not
        // depend on the order it is met in, NaN never counting.
        Lanes largest = splat(0);
        for (int64_t j = 1; j < levels; ++j) {
            const int64_t step = int64_t(1) << j;
            const float wide = float(step);
            const Lanes starts{0, wide, 2 * wide, 3 * wide};
            for (int64_t v0 = 0; v0 < t - 1; v0 += 4 * step) {
                // Segment l starts at v0 + l·step and reaches `left` vertices
                // on, at most a step: none for a segment past the border.
                const float* at = line + v0;
                const Lanes left = splat(float(t - 1 - v0)) - starts;
                const Lanes reach = select(left > splat(0), lanesMin(splat(wide), left), splat(-1));
                const Lanes span = lanesMax(reach, splat(1));
                const Lanes d{at[0], at[step], at[2 * step], at[3 * step]};
                const Lanes f{at[step], at[2 * step], at[3 * step], at[4 * step]};
                float k = 0;
                for (int64_t p = 0; p <= step; ++p, k += 1) {
                    const Lanes h{at[p], at[p + step], at[p + 2 * step], at[p + 3 * step]};
                    const Lanes straight = d + (f - d) * splat(k) / span;
                    const Lanes distance = Lanes(LaneMask(h - straight) & ~LaneMask(splat(-0.0f)));
                    // Lanes that do not count (NaN or past their segment) give 0.
                    const LaneMask counts = (splat(k) <= reach) & (distance == distance);
                    largest = lanesMax(largest, selectOrZero(counts, distance));
                }
            }
        }
        for (int l = 0; l < 4; ++l) error = std::max(error, largest[l]);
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
