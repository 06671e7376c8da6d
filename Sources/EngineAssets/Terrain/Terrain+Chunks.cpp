#include "EngineAssets/Terrain/Terrain.h"

#include "EngineAssets/Terrain/TerrainChunkLanes.h"
#include "EnginePhysics/Collision/PointLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace quarn {

namespace {

constexpr int64_t maxLevel = 6;

// The most kept lines of a chunk (256 cells and its far border), rounded
// up to whole groups of four lanes.
constexpr std::size_t maxLines = 260;

// Kept grid lines of a range at a step: first, first + step, … below last,
// then last itself; answers their count.
Lanes lanesAt(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void storeLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
Lanes evenLanes(Lanes a, Lanes b) { return __builtin_shufflevector(a, b, 0, 2, 4, 6); }
static_assert(sizeof(MeshVertex) == 4 * sizeof(Lanes));

uint32_t keptLines(int64_t first, int64_t last, int64_t step, int64_t* out) {
    uint32_t count = 0;
    for (int64_t v = first; v < last; v += step) out[count++] = v;
    out[count++] = last;
    return count;
}


using IndexLanes = uint32_t __attribute__((vector_size(16)));

// The triangles of c × r kept vertices, then of the skirts that are
// present, in the order first, last, left, right.
void writeIndices(uint32_t c, uint32_t r, const bool sides[4], uint32_t* quad) {
    // Quads a, b = a + c: (a, b, a + 1), (a + 1, b, b + 1); four quads'
    // 24 indices are their first vertex plus the same six vectors.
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
    // Each skirt strip is shown from both sides.
    uint32_t base = c * r;
    auto addSkirt = [&](uint32_t start, uint32_t stride, uint32_t count) {
        // Segment k: a = start + k·stride, b = a + stride, its copies cc = base + k
        // and cc + 1, as (a, cc, b), (b, cc, cc + 1), (a, b, cc), (b, cc + 1, cc):
        // three vectors that move on by a stride or one a segment.
        const uint32_t a = start, b = start + stride, cc = base;
        IndexLanes first = {a, cc, b, b}, second = {cc, cc + 1, a, b}, third = {cc, b, cc + 1, cc};
        const IndexLanes onFirst = {stride, 1, stride, stride}, onSecond = {1, 1, stride, stride},
                         onThird = {1, stride, 1, 1};
        uint32_t* at = quad;
        for (uint32_t k = 0; k + 1 < count; ++k, at += 12) {
            std::memcpy(at, &first, sizeof first);
            std::memcpy(at + 4, &second, sizeof second);
            std::memcpy(at + 8, &third, sizeof third);
            first += onFirst;
            second += onSecond;
            third += onThird;
        }
        quad = at;
        base += count;
    };
    if (sides[0]) addSkirt(0, 1, c);
    if (sides[1]) addSkirt((r - 1) * c, 1, c);
    if (sides[2]) addSkirt(0, c, r);
    if (sides[3]) addSkirt(c - 1, c, r);
}

// The most indices one thread keeps for reuse.
constexpr std::size_t maxKeptIndices = std::size_t(1) << 19;

// Chunks of one size and level share their indices, so each thread keeps
// the lists it has made and copies them, up to `maxKeptIndices` in all.
std::vector<uint32_t> chunkIndices(uint32_t c, uint32_t r, bool first, bool last, bool left, bool right) {
    const bool sides[4] = {first, last, left, right};
    const std::size_t count = 6 * std::size_t(c - 1) * (r - 1) + (first + last) * 12 * std::size_t(c - 1) +
                              (left + right) * 12 * std::size_t(r - 1);
    struct Kept {
        uint32_t columns, rows;
        unsigned sides;
        std::vector<uint32_t> indices;
    };
    thread_local std::vector<Kept> kept;
    thread_local std::size_t keptIndices = 0;
    const unsigned key = unsigned(first) | unsigned(last) << 1 | unsigned(left) << 2 | unsigned(right) << 3;
    for (const Kept& k : kept)
        if (k.columns == c && k.rows == r && k.sides == key) return k.indices;
    std::vector<uint32_t> indices(count);
    writeIndices(c, r, sides, indices.data());
    if (count > maxKeptIndices) return indices;
    if (keptIndices + count > maxKeptIndices) {
        kept.clear();
        keptIndices = 0;
    }
    kept.push_back({c, r, key, indices});
    keptIndices += count;
    return indices;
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
    const std::size_t gridVertices = std::size_t(c) * r;
    const std::size_t skirtVertices = (first + last) * std::size_t(c) + (left + right) * std::size_t(r);
    mesh.vertices.resize(gridVertices + skirtVertices);
    MeshVertex* out = mesh.vertices.data();

    const int64_t n = res();
    if (heightData.size() == std::size_t(n * n)) {
        // The operations of `vertex` over the whole grid as one flat run
        // of lanes, tile by tile: the heights each vertex reads first, then
        // its normal and tangent, with the grid constants and the column
        // terms taken once per chunk.
        const vec2 cell = cellSize();
        const float cells = float(n - 1);
        // Grids of a power of two cells take uv as products, the same bits.
        const bool wholeCells = chunklanes::exactReciprocal(cells);
        const float perCell = 1.0f / cells;
        auto uvOf = [&](int64_t v) { return wholeCells ? float(v) * perCell : float(v) / cells; };
        // A step spans one cell on the grid's border lines and two inside,
        // so each axis has at most two steps, [0] on the border, [1] inside.
        auto inside = [n](int64_t v) { return v >= 1 && v < n - 1; };
        bool hasX[2] = {false, false}, hasZ[2] = {false, false};
        for (uint32_t j = 0; j < c; ++j) hasX[inside(columns[j])] = true;
        for (uint32_t i = 0; i < r; ++i) hasZ[inside(rows[i])] = true;
        const float sidesX[2] = {cell.x * 1.0f, cell.x * 2.0f}, sidesZ[2] = {cell.y * 1.0f, cell.y * 2.0f};
        bool reciprocals = true;
        for (int s = 0; s < 2; ++s)
            reciprocals = reciprocals && (!hasX[s] || chunklanes::exactReciprocal(sidesX[s])) &&
                          (!hasZ[s] || chunklanes::exactReciprocal(sidesZ[s]));
        float stepsX[2], stepsZ[2];
        for (int s = 0; s < 2; ++s) {
            stepsX[s] = reciprocals ? 1.0f / sidesX[s] : sidesX[s];
            stepsZ[s] = reciprocals ? 1.0f / sidesZ[s] : sidesZ[s];
        }

        constexpr std::size_t tile = 512, pad = chunklanes::maxWidth;
        const std::size_t columnSpan = std::size_t(c) + pad, flatSpan = tile + pad;
        // The first two levels read each height about once or more: they
        // are converted once into a block one vertex wider than the chunk
        // on every side (clamped reads repeat the border). Coarser levels
        // skip most heights and convert the five each vertex reads.
        const bool dense = step <= 2;
        const std::size_t stride = std::size_t(range->x.last - range->x.first) + 3;
        const std::size_t lines = std::size_t(range->z.last - range->z.first) + 3;
        const std::size_t blockSize = dense ? stride * lines : 5 * columnSpan;
        thread_local std::vector<float> scratch;
        thread_local std::vector<uint16_t> gathered;
        const std::size_t need = 4 * columnSpan + 12 * flatSpan + blockSize;
        if (scratch.size() < need) scratch.resize(need);
        float* worldX = scratch.data();
        float *stepX = worldX + columnSpan, *halfX = stepX + columnSpan, *uvX = halfX + columnSpan;
        float* centre = uvX + columnSpan;
        float *across = centre + flatSpan, *downward = across + flatSpan, *stepZ = downward + flatSpan;
        float *worldZ = stepZ + flatSpan, *uvZ = worldZ + flatSpan, *work = uvZ + flatSpan;
        float* block = work + 6 * flatSpan;
        // Past the last column the columns repeat, so a lane group that
        // runs into the next row reads that row's first columns.
        for (std::size_t j = 0; j < c; ++j) {
            const int64_t x = columns[j];
            const float u = uvOf(x);
            worldX[j] = (u - 0.5f) * size.x;
            stepX[j] = stepsX[inside(x)];
            // Halving is exact, so the product is the quotient by the step's cells.
            halfX[j] = inside(x) ? 0.5f : 1.0f;
            uvX[j] = u;
        }
        for (std::size_t j = c; j < columnSpan; ++j) {
            worldX[j] = worldX[j - c];
            stepX[j] = stepX[j - c];
            halfX[j] = halfX[j - c];
            uvX[j] = uvX[j - c];
        }
        const uint16_t* raw = heightData.data();
        const float scale = heightRange;
        const int64_t x0 = range->x.first - 1, z0 = range->z.first - 1;
        if (dense) {
            const int64_t from = std::max<int64_t>(x0, 0), to = std::min(range->x.last + 1, n - 1);
            for (std::size_t i = 0; i < lines; ++i) {
                const int64_t z = std::clamp<int64_t>(z0 + int64_t(i), 0, n - 1);
                float* line = block + i * stride;
                chunklanes::metres(raw + z * n + from, std::size_t(to - from + 1), scale, line + (from - x0));
                if (from > x0) line[0] = line[1];
                if (to < range->x.last + 1) line[stride - 1] = line[stride - 2];
            }
        } else if (gathered.size() < 5 * columnSpan) {
            gathered.resize(5 * columnSpan);
        }

        // One row's stretch of columns j … j + count − 1 into the tile at `at`.
        auto fill = [&](uint32_t i, std::size_t j, std::size_t count, std::size_t at) {
            const int64_t z = rows[i];
            // Whole lane groups: a group past the stretch lands in the next
            // stretch, written after, or in the padding.
            const float v = uvOf(z);
            const Lanes sZ = splat(stepsZ[inside(z)]);
            const Lanes wZ = splat((v - 0.5f) * size.y), uZ = splat(v);
            for (std::size_t t = 0; t < count; t += 4) {
                storeLanes(stepZ + at + t, sZ);
                storeLanes(worldZ + at + t, wZ);
                storeLanes(uvZ + at + t, uZ);
            }
            float *c0 = centre + at, *a0 = across + at, *d0 = downward + at;
            if (step == 1) {
                const float* above = block + std::size_t(z - 1 - z0) * stride + j;
                const float *middle = above + stride, *below = middle + stride;
                std::size_t t = 0;
                for (; t + 4 <= count; t += 4) {
                    const Lanes m = lanesAt(middle + t + 1);
                    storeLanes(c0 + t, m);
                    storeLanes(a0 + t, lanesAt(middle + t + 2) - lanesAt(middle + t));
                    storeLanes(d0 + t, lanesAt(below + t + 1) - lanesAt(above + t + 1));
                }
                for (; t < count; ++t) {
                    c0[t] = middle[t + 1];
                    a0[t] = middle[t + 2] - middle[t];
                    d0[t] = below[t + 1] - above[t + 1];
                }
                return;
            }
            if (dense) {
                // Every other column and row of the block.
                const float* above = block + std::size_t(z - 1 - z0) * stride;
                const float *middle = above + stride, *below = middle + stride;
                // Four columns two apart take the even lanes of eight
                // heights; a read past a line's end lands in the next line.
                auto even = [](const float* p) { return evenLanes(lanesAt(p), lanesAt(p + 4)); };
                std::size_t t = 0;
                for (; t + 4 <= count && columns[j + t + 3] == columns[j + t] + 6; t += 4) {
                    const std::size_t x = std::size_t(columns[j + t] - x0);
                    storeLanes(c0 + t, even(middle + x));
                    storeLanes(a0 + t, even(middle + x + 1) - even(middle + x - 1));
                    storeLanes(d0 + t, even(below + x) - even(above + x));
                }
                for (; t < count; ++t) {
                    const std::size_t x = std::size_t(columns[j + t] - x0);
                    c0[t] = middle[x];
                    a0[t] = middle[x + 1] - middle[x - 1];
                    d0[t] = below[x] - above[x];
                }
                return;
            }
            const int64_t up = std::max<int64_t>(z - 1, 0), down = std::min(z + 1, n - 1);
            const uint16_t *rowAt = raw + z * n, *rowUp = raw + up * n, *rowDown = raw + down * n;
            // The five reads of each vertex side by side, converted together.
            uint16_t *gc = gathered.data(), *gl = gc + count, *gr = gl + count, *gu = gr + count, *gd = gu + count;
            for (std::size_t t = 0; t < count; ++t) {
                const int64_t x = columns[j + t];
                gc[t] = rowAt[x];
                gl[t] = rowAt[std::max<int64_t>(x - 1, 0)];
                gr[t] = rowAt[std::min(x + 1, n - 1)];
                gu[t] = rowUp[x];
                gd[t] = rowDown[x];
            }
            chunklanes::metres(gc, 5 * count, scale, block);
            const float *middle = block, *left = middle + count, *right = left + count, *above = right + count,
                        *below = above + count;
            std::size_t t = 0;
            for (; t + 4 <= count; t += 4) {
                storeLanes(c0 + t, lanesAt(middle + t));
                storeLanes(a0 + t, lanesAt(right + t) - lanesAt(left + t));
                storeLanes(d0 + t, lanesAt(below + t) - lanesAt(above + t));
            }
            for (; t < count; ++t) {
                c0[t] = middle[t];
                a0[t] = right[t] - left[t];
                d0[t] = below[t] - above[t];
            }
        };
        uint32_t row = 0;
        std::size_t column = 0;
        for (std::size_t k0 = 0; k0 < gridVertices; k0 += tile) {
            const std::size_t k1 = std::min(gridVertices, k0 + tile);
            // The row and column of vertex k move on with it, without dividing.
            const std::size_t firstColumn = column;
            for (std::size_t k = k0; k < k1;) {
                const std::size_t count = std::min<std::size_t>(c - column, k1 - k);
                fill(row, column, count, k - k0);
                k += count;
                column += count;
                if (column == c) column = 0, ++row;
            }
            chunklanes::Run run;
            run.count = k1 - k0, run.columns = c, run.firstColumn = firstColumn;
            run.centre = centre, run.across = across, run.downward = downward;
            run.stepZ = stepZ, run.worldZ = worldZ, run.uvZ = uvZ;
            run.stepX = stepX, run.halfX = halfX, run.worldX = worldX, run.uvX = uvX;
            run.cellX = cell.x, run.work = work, run.reciprocals = reciprocals;
            chunklanes::vertices(run, out + k0);
        }
    } else {
        for (uint32_t i = 0; i < r; ++i)
            for (uint32_t j = 0; j < c; ++j) out[std::size_t(i) * c + j] = vertex(columns[j], rows[i]);
    }
    // One strip per inner border, copies lowered by the depth.
    MeshVertex* to = out + gridVertices;
    auto addSkirt = [&](uint32_t start, uint32_t stride, uint32_t count) {
        // Each record moved as four lane groups with only y changed; the
        // pointers are copied out of the captures, which the stores could
        // otherwise alias.
        const LaneMask onlyY{0, -1, 0, 0};
        const Lanes lowered = splat(skirt);
        MeshVertex* into = to;
        const MeshVertex* from = out + start;
        for (uint32_t k = 0; k < count; ++k) {
            Lanes parts[4];
            std::memcpy(parts, from + std::size_t(k) * stride, sizeof parts);
            parts[0] = select(onlyY, parts[0] - lowered, parts[0]);
            std::memcpy(into + k, parts, sizeof parts);
        }
        to = into + count;
    };
    if (first) addSkirt(0, 1, c);
    if (last) addSkirt((r - 1) * c, 1, c);
    if (left) addSkirt(0, c, r);
    if (right) addSkirt(c - 1, c, r);
    mesh.indices = chunkIndices(c, r, first, last, left, right);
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
            chunklanes::metres(alongX ? from : raw, std::size_t(t), heightRange, line);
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
            const Lanes part = splat(1 / wide);
            for (int64_t v0 = 0; v0 < t - 1; v0 += 4 * step) {
                const float* at = line + v0;
                if (v0 + 4 * step <= t - 1) {
                    // Four whole segments span a power of two each, whose
                    // reciprocal gives the quotient's bits as a product. Their
                    // points are taken a run of four at a time: two segments'
                    // two points at the first level, else one segment's. A
                    // segment's start lies on its line or gives NaN, which
                    // never counts, so each run starts one vertex in.
                    auto add = [&](Lanes h, Lanes d, Lanes f, Lanes k) {
                        const Lanes straight = d + ((f - d) * k) * part;
                        const Lanes distance = Lanes(LaneMask(h - straight) & ~LaneMask(splat(-0.0f)));
                        largest = lanesMax(largest, selectOrZero(distance == distance, distance));
                    };
                    if (step == 2) {
                        for (int64_t s = 0; s < 4; s += 2) {
                            const float* a = at + 2 * s;
                            const Lanes low = lanesAt(a), high = lanesAt(a + 4);
                            add(lanesAt(a + 1), __builtin_shufflevector(low, low, 0, 0, 2, 2),
                                __builtin_shufflevector(low, high, 2, 2, 4, 4), Lanes{1, 2, 1, 2});
                        }
                        continue;
                    }
                    for (int64_t s = 0; s < 4; ++s) {
                        const float* a = at + s * step;
                        const Lanes d = splat(a[0]), f = splat(a[step]);
                        float k = 1;
                        for (int64_t p = 1; p <= step; p += 4, k += 4)
                            add(lanesAt(a + p), d, f, Lanes{k, k + 1, k + 2, k + 3});
                    }
                    continue;
                }
                // Segment l starts at v0 + l·step and reaches `left` vertices
                // on, at most a step: none for a segment past the border.
                const Lanes left = splat(float(t - 1 - v0)) - starts;
                const Lanes reach = select(left > splat(0), lanesMin(splat(wide), left), splat(-1));
                const Lanes span = lanesMax(reach, splat(1));
                const Lanes d{at[0], at[step], at[2 * step], at[3 * step]};
                const Lanes f{at[step], at[2 * step], at[3 * step], at[4 * step]};
                float k = 1;
                for (int64_t p = 1; p <= step; ++p, k += 1) {
                    const Lanes h{at[p], at[p + step], at[p + 2 * step], at[p + 3 * step]};
                    const Lanes straight = d + ((f - d) * splat(k)) / span;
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
