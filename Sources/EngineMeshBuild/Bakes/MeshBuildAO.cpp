#include "EngineMeshBuild/Bakes/MeshBuildAO.h"

#include "EngineMeshBuild/Geometry/FlatHashMap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace quarn::MeshBuildAO {

namespace {

constexpr int64_t aoBlockSize = 64;
constexpr std::size_t aoTriangleBlock = 256;
constexpr std::size_t aoVertexBlock = 4096;
// Meshes from this many vertices are smoothed in ranges of vertices on the
// workers; below it one thread is cheaper than sharing the work out.
constexpr std::size_t aoSharedSmoothing = 16384;
constexpr std::size_t aoSmoothBlock = 6144;
// A grid past this many cells has its cell grown, so a tiny cell cannot ask
// for terabytes.
constexpr double aoMaxGridCells = double(int64_t(1) << 26);

struct AOGrid {
    std::vector<uint8_t> cells;
    std::array<int64_t, 3> dims{0, 0, 0};
    vec3 origin;
    float cell = 0;
};

// Cells per axis for the bounds at this cell size, in doubles so nothing overflows.
std::array<double, 3> aoAxisCells(vec3 lo, vec3 hi, float cell) {
    std::array<double, 3> n{};
    for (int a = 0; a < 3; ++a) n[a] = std::ceil((double(hi[a]) - double(lo[a]) + 4.0 * cell) / cell) + 1.0;
    return n;
}

// The lattice cell of a grid coordinate, or -1 outside (NaN included); the
// lane forms below take the same steps where the target has lanes.
[[maybe_unused]] inline int64_t aoCellIndex(vec3 g, const std::array<int64_t, 3>& dims) {
    // The integer part toward zero: anything above −1 truncates into the grid.
    if (!(g.x > -1.0f && g.y > -1.0f && g.z > -1.0f)) return -1;
    if (!(g.x < float(dims[0]) && g.y < float(dims[1]) && g.z < float(dims[2]))) return -1;
    return int64_t(g.x) + dims[0] * (int64_t(g.y) + dims[1] * int64_t(g.z));
}

#if defined(__x86_64__)
// aoCellIndex with x, y, z in the first three lanes: the same subtraction,
// product, bounds and 64-bit truncation lane by lane.
struct AOLanes {
    __m128 origin, inverse, above, below;
    int64_t dimX, dimY;

    AOLanes(vec3 o, float inv, const std::array<int64_t, 3>& dims)
        : origin(_mm_set_ps(0.0f, o.z, o.y, o.x)), inverse(_mm_set1_ps(inv)), above(_mm_set1_ps(-1.0f)),
          below(_mm_set_ps(1.0f, float(dims[2]), float(dims[1]), float(dims[0]))), dimX(dims[0]), dimY(dims[1]) {}

    [[gnu::always_inline]] int64_t cell(__m128 q) const {
        const __m128 g = _mm_mul_ps(_mm_sub_ps(q, origin), inverse);
        const __m128 inside = _mm_and_ps(_mm_cmpgt_ps(g, above), _mm_cmplt_ps(g, below));
        if ((_mm_movemask_ps(inside) & 7) != 7) return -1;
        const int64_t x = _mm_cvttss_si64(g);
        const int64_t y = _mm_cvttss_si64(_mm_shuffle_ps(g, g, 0x55));
        const int64_t z = _mm_cvttss_si64(_mm_shuffle_ps(g, g, 0xAA));
        return x + dimX * (y + dimY * z);
    }
};

[[gnu::always_inline]] inline __m128 aoLanes(vec3 v) { return _mm_set_ps(0.0f, v.z, v.y, v.x); }

// The low 32 bits of each lane's product (SSE2 multiplies two lanes at a time).
[[gnu::always_inline]] inline __m128i aoProducts(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}
#endif

// Marks a cell of the grid. Most cells are marked already, by this triangle
// or a neighbour: reading first leaves their lines shared among the workers
// rather than passed between them at every store.
inline void aoMark(uint8_t& cell) {
    std::atomic_ref<uint8_t> mark(cell);
    if (mark.load(std::memory_order_relaxed) == 0) mark.store(1, std::memory_order_relaxed);
}

// The triangles from index `first` to `end`. Blocks of triangles mark cells
// at once: a mark is only ever a 1, so the grid ends the same in any order.
void aoVoxelise(AOGrid& grid, const Point* points, std::size_t pointCount, const std::vector<uint32_t>& indices,
                std::size_t first, std::size_t end, uint32_t& least, uint32_t& greatest) {
    // Kept here, not through the references: the grid's byte stores may alias them.
    uint32_t lo = least, hi = greatest;
    const float inverse = 1.0f / grid.cell;
#if defined(__x86_64__)
    const __m128 dimX = _mm_set1_ps(float(grid.dims[0])), dimY = _mm_set1_ps(float(grid.dims[1])),
                 dimZ = _mm_set1_ps(float(grid.dims[2])), minusOne = _mm_set1_ps(-1.0f);
    const __m128 inverseLanes = _mm_set1_ps(inverse);
    const __m128 originX = _mm_set1_ps(grid.origin.x), originY = _mm_set1_ps(grid.origin.y),
                 originZ = _mm_set1_ps(grid.origin.z);
    const __m128i dimXWhole = _mm_set1_epi32(int32_t(grid.dims[0])), dimYWhole = _mm_set1_epi32(int32_t(grid.dims[1]));
    // Up to 2048 steps, with room for the last four-lane read.
    alignas(16) float fractions[2048 + 8];
    alignas(16) int32_t cells[4];
#endif
    for (std::size_t t = first; t + 2 < end; t += 3) {
        const uint32_t ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
        if (ia >= pointCount || ib >= pointCount || ic >= pointCount) continue;
        lo = std::min({lo, ia, ib, ic});
        hi = std::max({hi, ia, ib, ic});
        const vec3 a = points[ia].p, b = points[ib].p, c = points[ic].p;
        // A non-finite corner puts every lattice point of the triangle off the grid.
        if (!isFinite(a) || !isFinite(b) || !isFinite(c)) continue;
        const vec3 ab = b - a, ac = c - a;
        const float longest = std::max({length(ab), length(ac), length(c - b)});
        const double wanted = std::ceil(double(longest) / (0.5 * double(grid.cell)));
        const int64_t n = std::isfinite(wanted) ? int64_t(std::clamp(wanted, 1.0, 2048.0)) : 2048;
        const float fn = float(n);
#if defined(__x86_64__)
        // The fractions k / n once for the triangle, each the quotient the
        // scalar division gives; four lattice points of a row then go at
        // once, one lane each, every lane taking the scalar steps in the
        // scalar order, so each lands in the same cell.
        const __m128 fnLanes = _mm_set1_ps(fn);
        for (int64_t k = 0; k <= n; k += 4)
            _mm_storeu_ps(&fractions[std::size_t(k)],
                          _mm_div_ps(_mm_set_ps(float(k + 3), float(k + 2), float(k + 1), float(k)), fnLanes));
        const __m128 acX = _mm_set1_ps(ac.x), acY = _mm_set1_ps(ac.y), acZ = _mm_set1_ps(ac.z);
        for (int64_t i = 0; i <= n; ++i) {
            const vec3 alongB = a + ab * fractions[std::size_t(i)];
            const __m128 alongX = _mm_set1_ps(alongB.x), alongY = _mm_set1_ps(alongB.y), alongZ = _mm_set1_ps(alongB.z);
            const int64_t last = n - i;
            for (int64_t j = 0; j <= last; j += 4) {
                const __m128 alongC = _mm_loadu_ps(&fractions[std::size_t(j)]);
                const __m128 gx = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(alongX, _mm_mul_ps(acX, alongC)), originX), inverseLanes);
                const __m128 gy = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(alongY, _mm_mul_ps(acY, alongC)), originY), inverseLanes);
                const __m128 gz = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(alongZ, _mm_mul_ps(acZ, alongC)), originZ), inverseLanes);
                const __m128 inside = _mm_and_ps(
                    _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(gx, minusOne), _mm_cmplt_ps(gx, dimX)),
                               _mm_and_ps(_mm_cmpgt_ps(gy, minusOne), _mm_cmplt_ps(gy, dimY))),
                    _mm_and_ps(_mm_cmpgt_ps(gz, minusOne), _mm_cmplt_ps(gz, dimZ)));
                int marked = _mm_movemask_ps(inside) & ((1 << std::min<int64_t>(4, last - j + 1)) - 1);
                if (marked == 0) continue;
                // Inside the grid every lane and every cell index is below
                // 2^26, so the 32-bit truncation and products are exact.
                const __m128i rows = aoProducts(
                    _mm_add_epi32(_mm_cvttps_epi32(gy), aoProducts(_mm_cvttps_epi32(gz), dimYWhole)), dimXWhole);
                _mm_store_si128(reinterpret_cast<__m128i*>(cells), _mm_add_epi32(_mm_cvttps_epi32(gx), rows));
                for (; marked != 0; marked &= marked - 1)
                    aoMark(grid.cells[std::size_t(cells[__builtin_ctz(unsigned(marked))])]);
            }
        }
#else
        for (int64_t i = 0; i <= n; ++i) {
            const vec3 alongB = a + ab * (float(i) / fn);
            for (int64_t j = 0; j <= n - i; ++j) {
                const vec3 q = alongB + ac * (float(j) / fn);
                const int64_t cell = aoCellIndex((q - grid.origin) * inverse, grid.dims);
                if (cell >= 0) aoMark(grid.cells[std::size_t(cell)]);
            }
        }
#endif
    }
    least = lo;
    greatest = hi;
}

// Placed points: every slot is written by the placing loop before it is
// read, so the storage is not cleared first.
struct AOPoints {
    struct Free {
        void operator()(Point* p) const { ::operator delete(p); }
    };
    std::unique_ptr<Point[], Free> data;
    std::size_t size = 0;

    void allocate(std::size_t count) {
        static_assert(std::is_trivially_destructible_v<Point>);
        data.reset(count > 0 ? static_cast<Point*>(::operator new(count * sizeof(Point))) : nullptr);
        size = count;
    }
};

// One smoothing pass over the vertices [from, to) of `vertices`: each adds
// the other two corners of its triangles in triangle order, as the serial
// loop does, scanning only the corners [firstCorner, endCorner) that can
// reach the range.
void aoSmoothRange(const std::vector<uint32_t>& indices, std::size_t firstCorner, std::size_t endCorner,
                   std::size_t vertices, const float* current, float* out, std::size_t from, std::size_t to) {
    std::array<float, aoSmoothBlock> sum;
    std::array<uint32_t, aoSmoothBlock> triangles;
    const std::size_t span = to - from;
    std::copy(current + from, current + to, sum.begin());
    std::fill_n(triangles.begin(), span, 0u);
    for (std::size_t t = firstCorner; t + 2 < endCorner; t += 3) {
        const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        if (i0 >= vertices || i1 >= vertices || i2 >= vertices) continue;
        const std::size_t k0 = i0 - from, k1 = i1 - from, k2 = i2 - from;
        if (k0 < span) {
            sum[k0] += current[i1] + current[i2];
            ++triangles[k0];
        }
        if (k1 < span) {
            sum[k1] += current[i0] + current[i2];
            ++triangles[k1];
        }
        if (k2 < span) {
            sum[k2] += current[i0] + current[i1];
            ++triangles[k2];
        }
    }
    for (std::size_t k = 0; k < span; ++k) out[from + k] = sum[k] / float(int64_t(1) + 2 * int64_t(triangles[k]));
}

// Counts down `left`: true for the call that reaches zero.
bool aoFinished(std::atomic<int64_t>& left) { return left.fetch_sub(1, std::memory_order_acq_rel) == 1; }

} // namespace

const std::array<vec3, 24>& directions() {
    static const std::array<vec3, 24> table = [] {
        std::array<vec3, 24> d{};
        for (int i = 0; i < 24; ++i) {
            const float theta = float(i) * 2.399963f;
            const float r = std::sqrt((float(i) + 0.5f) / 24.0f);
            float z = std::sqrt(std::max(0.0f, 1.0f - r * r));
            if (z <= 0.2f) z = std::pow(z, 0.2f);
            d[std::size_t(i)] = normalize(vec3(std::cos(theta) * r, std::sin(theta) * r, z));
        }
        return d;
    }();
    return table;
}

float occlusionAt(const Point& point, std::span<const uint8_t> grid, std::array<int64_t, 3> dims, vec3 origin,
                  float cell, float reach, float step, float start, int64_t steps, float creases,
                  std::size_t firstRay, std::size_t stride) {
    const float len = length(point.n);
    // A zero, NaN or infinite normal faces up.
    const vec3 n = (len > 1e-6f && std::isfinite(len)) ? point.n / len : vec3(0, 1, 0);
    const vec3 h = std::fabs(n.x) < 0.9f ? vec3(1, 0, 0) : vec3(0, 1, 0);
    const vec3 t = normalize(cross(n, h));
    const vec3 b = cross(n, t);
    const vec3 o = point.p + n * start;
    const float inverse = 1.0f / cell;
    const int64_t gridSize = int64_t(grid.size());
    const std::array<vec3, 24>& rays = directions();
    float total = 0;
    std::size_t marched = 0;
#if defined(__x86_64__)
    const AOLanes lanes(origin, inverse, dims);
    const __m128 oLanes = aoLanes(o);
#endif
    for (std::size_t r = firstRay; r < rays.size(); r += std::max<std::size_t>(stride, 1), ++marched) {
        const vec3& d = rays[r];
        const vec3 w = t * d.x + b * d.y + n * d.z;
#if defined(__x86_64__)
        const __m128 wLanes = aoLanes(w);
#endif
        for (int64_t i = 0; i < steps; ++i) {
            const float s = step * float(i);
#if defined(__x86_64__)
            const int64_t index = lanes.cell(_mm_add_ps(oLanes, _mm_mul_ps(wLanes, _mm_set1_ps(s))));
#else
            const vec3 q = o + w * s;
            const int64_t index = aoCellIndex((q - origin) * inverse, dims);
#endif
            if (index < 0 || index >= gridSize) break;  // left the grid: a miss
            if (grid[std::size_t(index)] != 0) {
                total += 0.35f + 0.65f * std::max(0.0f, 1.0f - (start + s) / reach);
                break;
            }
        }
    }
    if (marched == 0) return 1;
    const float open = std::max(0.0f, 1.0f - total / float(marched));
    // A power of one is the value itself.
    return creases == 1.0f ? open : std::pow(open, creases);
}

std::vector<float> smoothed(const std::vector<float>& values, const std::vector<uint32_t>& indices) {
    std::vector<float> current = values, sum(values.size());
    std::vector<int64_t> count(values.size());
    for (int pass = 0; pass < 2; ++pass) {
        sum = current;
        std::fill(count.begin(), count.end(), 1);
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
            if (i0 >= current.size() || i1 >= current.size() || i2 >= current.size()) continue;
            sum[i0] += current[i1] + current[i2];
            sum[i1] += current[i0] + current[i2];
            sum[i2] += current[i0] + current[i1];
            count[i0] += 2;
            count[i1] += 2;
            count[i2] += 2;
        }
        for (std::size_t v = 0; v < current.size(); ++v) current[v] = sum[v] / float(count[v]);
    }
    return current;
}

namespace {

// The marching, and with `smoothInside` the smoothing of large meshes too,
// shared out on the workers; `done` then gets their values smoothed and
// false.
void aoBake(const std::vector<Placed>& placed, Scale scale, const MeshMarched& done, BlockLoop loop, bool smoothInside) {
    // Vertices are placed in blocks on the workers, each block with its own
    // bounds; the least and greatest of finite floats are the same in any order.
    std::vector<AOPoints> points(placed.size());
    struct VertexBlock {
        std::size_t mesh, first, end;
        vec3 lo{std::numeric_limits<float>::infinity()}, hi{-std::numeric_limits<float>::infinity()};
    };
    std::vector<VertexBlock> vertexBlocks;
    for (std::size_t m = 0; m < placed.size(); ++m) {
        const std::size_t size = placed[m].geometry.vertices.size();
        points[m].allocate(size);
        for (std::size_t first = 0; first < size; first += aoVertexBlock)
            vertexBlocks.push_back({m, first, std::min(size, first + aoVertexBlock)});
    }
    loop(int64_t(vertexBlocks.size()), [&](int64_t at) {
        VertexBlock& b = vertexBlocks[std::size_t(at)];
        const Placed& mesh = placed[b.mesh];
        // Kept here and stored once: the points' stores may alias the
        // block, whose neighbours other workers write.
        vec3 lo = b.lo, hi = b.hi;
        for (std::size_t v = b.first; v < b.end; ++v) {
            const MeshVertex& vertex = mesh.geometry.vertices[v];
            const Point p{mesh.rotation * vertex.position + mesh.translation, mesh.rotation * vertex.normal};
            for (int a = 0; a < 3; ++a) {
                if (!std::isfinite(p.p[a])) continue;
                lo[a] = std::min(lo[a], p.p[a]);
                hi[a] = std::max(hi[a], p.p[a]);
            }
            std::construct_at(&points[b.mesh].data[v], p);
        }
        b.lo = lo;
        b.hi = hi;
    });
    vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
    for (const VertexBlock& b : vertexBlocks)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) {
        // Nothing finite to occlude with: vertices that exist stay open.
        for (std::size_t m = 0; m < placed.size(); ++m) done(m, std::vector<float>(points[m].size, 1.0f), false);
        return;
    }
    const bool usable = std::isfinite(scale.cell) && scale.cell > 0 && std::isfinite(scale.reach) && scale.reach > 0;
    if (!usable) {
        for (std::size_t m = 0; m < placed.size(); ++m) done(m, std::vector<float>(points[m].size, 1.0f), false);
        return;
    }

    AOGrid grid;
    grid.cell = scale.cell;
    for (;;) {
        const std::array<double, 3> n = aoAxisCells(lo, hi, grid.cell);
        if (n[0] * n[1] * n[2] <= aoMaxGridCells) {
            for (int a = 0; a < 3; ++a) grid.dims[std::size_t(a)] = int64_t(n[std::size_t(a)]);
            break;
        }
        grid.cell *= 1.25f;
    }
    grid.origin = lo - vec3(2.0f * grid.cell);
    grid.cells.assign(std::size_t(grid.dims[0] * grid.dims[1] * grid.dims[2]), 0);
    // Each block also keeps the least and greatest vertex its triangles
    // use, so a range of vertices is smoothed from the blocks that reach it.
    struct TriangleBlock {
        std::size_t mesh, first, end;
        uint32_t lo = std::numeric_limits<uint32_t>::max(), hi = 0;
    };
    std::vector<TriangleBlock> triangleBlocks;
    std::vector<std::size_t> firstBlock(placed.size() + 1, 0);
    for (std::size_t m = 0; m < placed.size(); ++m) {
        firstBlock[m] = triangleBlocks.size();
        const std::size_t size = placed[m].geometry.indices.size();
        for (std::size_t first = 0; first + 2 < size; first += 3 * aoTriangleBlock)
            triangleBlocks.push_back({m, first, std::min(size, first + 3 * aoTriangleBlock)});
    }
    firstBlock[placed.size()] = triangleBlocks.size();
    loop(int64_t(triangleBlocks.size()), [&](int64_t block) {
        TriangleBlock& b = triangleBlocks[std::size_t(block)];
        aoVoxelise(grid, points[b.mesh].data.get(), points[b.mesh].size, placed[b.mesh].geometry.indices, b.first, b.end,
                   b.lo, b.hi);
    });

    const float step = 0.8f * grid.cell, start = 2.5f * grid.cell;
    const std::size_t raySets = std::size_t(std::clamp<int64_t>(scale.raySets, 1, 24));
    // Rays stop where they leave the grid, so no more steps than cross it are needed.
    const double gridSpan = double(grid.dims[0] + grid.dims[1] + grid.dims[2]) / 0.8 + 2.0;
    const double wantedSteps = std::ceil((double(scale.reach) - double(start)) / double(step));
    const int64_t steps = int64_t(std::clamp(wantedSteps, 1.0, gridSpan));

    // Every mesh's blocks go through one loop, as the triangles did: one
    // wake-up of the workers for all of them, and small meshes share the threads.
    std::vector<std::vector<float>> values(placed.size());
    std::vector<float> creases(placed.size(), 1.0f);
    std::vector<std::pair<std::size_t, int64_t>> blocks;
    // A mesh's values are final when its last block is done: the thread
    // that did it hands them on, so the hand-off needs no loop of its own.
    std::vector<std::atomic<int64_t>> blocksLeft(placed.size());
    for (std::size_t m = 0; m < placed.size(); ++m) {
        const float wear = placed[m].wear;
        if (wear > 0) creases[m] = 1.0f + 1.2f * std::min(wear, 1.0f);
        const int64_t count = int64_t(points[m].size);
        values[m].assign(std::size_t(count), 1.0f);
        const std::size_t before = blocks.size();
        for (int64_t first = 0; first < count; first += aoBlockSize) blocks.emplace_back(m, first);
        blocksLeft[m].store(int64_t(blocks.size() - before), std::memory_order_relaxed);
        if (blocks.size() == before) done(m, std::move(values[m]), true);
    }

    // A large mesh is smoothed in the same loop, each pass in ranges of
    // vertices, every vertex adding its neighbours in the serial order. A
    // range's pass runs on the thread that finishes the last work it reads,
    // so nothing waits and the passes go in among the marching.
    struct Range {
        std::size_t firstCorner = 0, endCorner = 0;
        std::size_t lo = 0, hi = 0;  // the ranges its triangles reach
        // Marching blocks left in the range, and ranges whose marching (for
        // its first pass) or first pass (for its second) is still to come.
        std::atomic<int64_t> marching{0}, first{0}, second{0};
    };
    struct Shared {
        std::unique_ptr<Range[]> ranges;
        std::unique_ptr<float[]> between;  // the first pass's values
        std::atomic<int64_t> secondLeft{0};
    };
    std::vector<std::unique_ptr<Shared>> sharedOf(placed.size());
    if (smoothInside)
        for (std::size_t m = 0; m < placed.size(); ++m) {
            const std::size_t size = points[m].size, count = (size + aoSmoothBlock - 1) / aoSmoothBlock;
            if (size < aoSharedSmoothing) continue;
            // Meshes whose triangles jump across the vertices would have every
            // range read most others: those stay with the serial smoothing.
            std::size_t reached = 0;
            for (std::size_t k = firstBlock[m]; k < firstBlock[m + 1]; ++k)
                if (triangleBlocks[k].lo <= triangleBlocks[k].hi)
                    reached += triangleBlocks[k].hi / aoSmoothBlock - triangleBlocks[k].lo / aoSmoothBlock + 1;
            if (reached > 4 * (firstBlock[m + 1] - firstBlock[m]) + count) continue;
            auto one = std::make_unique<Shared>();
            one->ranges = std::make_unique<Range[]>(count);
            for (std::size_t r = 0; r < count; ++r) one->ranges[r].lo = one->ranges[r].hi = r;
            for (std::size_t k = firstBlock[m]; k < firstBlock[m + 1]; ++k) {
                const TriangleBlock& b = triangleBlocks[k];
                if (b.lo > b.hi) continue;
                for (std::size_t r = b.lo / aoSmoothBlock; r <= b.hi / aoSmoothBlock; ++r) {
                    Range& range = one->ranges[r];
                    if (range.endCorner == 0) range.firstCorner = b.first;
                    range.endCorner = b.end;
                    range.lo = std::min<std::size_t>(range.lo, b.lo / aoSmoothBlock);
                    range.hi = std::max<std::size_t>(range.hi, b.hi / aoSmoothBlock);
                }
            }
            // Reaching is mutual: range q reaches r exactly when r reaches q,
            // so a range's count of ranges it reads is its own span.
            for (std::size_t r = 0; r < count; ++r) {
                Range& range = one->ranges[r];
                range.first.store(int64_t(range.hi - range.lo + 1), std::memory_order_relaxed);
                range.second.store(int64_t(range.hi - range.lo + 1), std::memory_order_relaxed);
            }
            for (int64_t first = 0; first < int64_t(size); first += aoBlockSize)
                one->ranges[std::size_t(first) / aoSmoothBlock].marching.fetch_add(1, std::memory_order_relaxed);
            one->between = std::make_unique_for_overwrite<float[]>(size);
            one->secondLeft.store(int64_t(count), std::memory_order_relaxed);
            sharedOf[m] = std::move(one);
        }

    // The passes a finished range of marching makes ready, run here in turn.
    const auto smoothFrom = [&](std::size_t m, std::size_t marchedRange) {
        Shared& one = *sharedOf[m];
        const std::size_t size = points[m].size;
        const std::vector<uint32_t>& indices = placed[m].geometry.indices;
        std::vector<std::pair<bool, std::size_t>> ready;  // second pass?, range
        const auto release = [&](std::size_t finished, bool second) {
            const Range& reaching = one.ranges[finished];
            for (std::size_t r = reaching.lo; r <= reaching.hi; ++r)
                if (aoFinished(second ? one.ranges[r].second : one.ranges[r].first)) ready.emplace_back(second, r);
        };
        release(marchedRange, false);
        while (!ready.empty()) {
            const auto [second, r] = ready.back();
            ready.pop_back();
            const Range& range = one.ranges[r];
            const std::size_t from = r * aoSmoothBlock, to = std::min(size, from + aoSmoothBlock);
            if (!second) {
                aoSmoothRange(indices, range.firstCorner, range.endCorner, size, values[m].data(), one.between.get(),
                              from, to);
                release(r, true);
                continue;
            }
            // Every first pass reading this range's marched values is done,
            // so the second pass writes over them.
            aoSmoothRange(indices, range.firstCorner, range.endCorner, size, one.between.get(), values[m].data(), from,
                          to);
            if (aoFinished(one.secondLeft)) done(m, std::move(values[m]), false);
        }
    };

    loop(int64_t(blocks.size()), [&](int64_t block) {
        const auto [m, first] = blocks[std::size_t(block)];
        const AOPoints& meshPoints = points[m];
        std::vector<float>& out = values[m];
        const int64_t end = std::min(int64_t(meshPoints.size), first + aoBlockSize);
        // Neighbouring vertices take turns over the sets of directions; the
        // smoothing blends each with the sets around it.
        for (int64_t v = first; v < end; ++v)
            out[std::size_t(v)] = occlusionAt(meshPoints.data[std::size_t(v)], grid.cells, grid.dims, grid.origin,
                                              grid.cell, scale.reach, step, start, steps, creases[m],
                                              std::size_t(v) % raySets, raySets);
        if (Shared* one = sharedOf[m].get()) {
            const std::size_t range = std::size_t(first) / aoSmoothBlock;
            if (aoFinished(one->ranges[range].marching)) smoothFrom(m, range);
        } else if (aoFinished(blocksLeft[m])) {
            done(m, std::move(values[m]), true);
        }
    });
}

} // namespace

void marched(const std::vector<Placed>& placed, Scale scale, const MeshMarched& done, BlockLoop loop) {
    aoBake(placed, scale, done, loop, false);
}

void baked(const std::vector<Placed>& placed, Scale scale, const MeshBaked& done, BlockLoop loop) {
    aoBake(
        placed, scale,
        [&](std::size_t m, std::vector<float>&& values, bool smoothing) {
            if (smoothing) values = smoothed(values, placed[m].geometry.indices);
            done(m, std::move(values));
        },
        loop, true);
}

std::vector<std::vector<float>> bake(const std::vector<Placed>& placed, Scale scale, BlockLoop loop) {
    std::vector<std::vector<float>> result(placed.size());
    baked(placed, scale, [&](std::size_t m, std::vector<float>&& values) { result[m] = std::move(values); }, loop);
    return result;
}

void store(const std::vector<float>& values, MeshGeometry& geometry) {
    if (values.size() != geometry.vertices.size()) return;
    if (!geometry.hasTangents()) geometry.generateTangents();
    for (std::size_t v = 0; v < values.size(); ++v) {
        vec4& tangent = geometry.vertices[v].tangent;
        const float sign = tangent.w < 0 ? -1.0f : 1.0f;
        const float value = values[v];
        // A NaN value stores as open rather than as a NaN handedness.
        const float magnitude = value <= 0.05f ? 0.05f : (value > 1.0f || std::isnan(value) ? 1.0f : value);
        tangent.w = sign * magnitude;
    }
}

namespace {

struct AOPositionKey {
    uint32_t x = 0, y = 0, z = 0;
    friend bool operator==(const AOPositionKey&, const AOPositionKey&) = default;
};

struct AOPositionKeyHash {
    std::size_t operator()(const AOPositionKey& k) const {
        return std::size_t(meshbuild::mixBits((uint64_t(k.x) << 32 | k.y) ^ meshbuild::mixBits(k.z)));
    }
};

AOPositionKey aoKeyOf(vec3 p) {
    AOPositionKey key;
    std::memcpy(&key.x, &p.x, 4);
    std::memcpy(&key.y, &p.y, 4);
    std::memcpy(&key.z, &p.z, 4);
    return key;
}

} // namespace

std::vector<float> copied(const MeshGeometry& to, const std::vector<MeshGeometry>& from) {
    std::size_t total = 0;
    for (const MeshGeometry& source : from) total += source.vertices.size();
    meshbuild::FlatHashMap<AOPositionKey, float, AOPositionKeyHash> table(total);
    for (const MeshGeometry& source : from) {
        for (const MeshVertex& v : source.vertices) {
            float w = v.tangent.w;
            if (std::isnan(w)) w = 1;
            const float value = w != 0 ? std::min(std::fabs(w), 1.0f) : 1.0f;
            auto [slot, inserted] = table.tryEmplace(aoKeyOf(v.position), value);
            if (!inserted) *slot = value;
        }
    }
    std::vector<float> result;
    result.reserve(to.vertices.size());
    for (const MeshVertex& v : to.vertices) {
        const float* found = table.find(aoKeyOf(v.position));
        result.push_back(found ? *found : 1.0f);
    }
    return result;
}

} // namespace quarn::MeshBuildAO
