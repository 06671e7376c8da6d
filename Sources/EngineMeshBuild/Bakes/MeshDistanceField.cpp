#include "EngineMeshBuild/Bakes/MeshDistanceField.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineMeshBuild/Geometry/FlatHashMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

namespace quarn {

namespace {

constexpr float sdfFarSquared = 3.4028235e38f;
constexpr int sdfStackSize = 64;
// Gaps shrink by this share of the coordinates in play, well above the
// rounding of the frame test and of the triangle distances it stands for.
constexpr float sdfFrameSlack = 3e-5f;

struct SDFKey {
    int64_t x = 0, y = 0, z = 0;
    friend bool operator==(const SDFKey&, const SDFKey&) = default;
};

struct SDFKeyHash {
    std::size_t operator()(const SDFKey& k) const {
        return std::size_t(meshbuild::mixBits(uint64_t(k.x) ^ meshbuild::mixBits(uint64_t(k.y) ^ meshbuild::mixBits(uint64_t(k.z)))));
    }
};

// A triangle in the hierarchy's working array: its centroid and its number.
struct SDFItem {
    float centroid[3];
    uint32_t triangle;
};

struct SDFBuilder {
    const std::vector<vec3>& positions;
    const std::vector<std::array<uint32_t, 3>>& triangles;
    std::vector<SDFItem>& items;
    std::vector<MeshDistanceFieldNode>& nodes;

    int32_t build(std::size_t first, std::size_t end) {
        const std::size_t index = nodes.size();
        nodes.push_back({});
        if (end - first < 5) {
            // Leaf triangles in number order, whatever order the partition left.
            std::sort(items.begin() + std::ptrdiff_t(first), items.begin() + std::ptrdiff_t(end),
                      [](const SDFItem& a, const SDFItem& b) { return a.triangle < b.triangle; });
            MeshDistanceFieldNode& leaf = nodes[index];
            for (int a = 0; a < 3; ++a) {
                leaf.lo[a] = std::numeric_limits<float>::infinity();
                leaf.hi[a] = -std::numeric_limits<float>::infinity();
            }
            for (std::size_t i = first; i < end; ++i)
                for (uint32_t v : triangles[items[i].triangle])
                    for (int a = 0; a < 3; ++a) {
                        leaf.lo[a] = std::min(leaf.lo[a], positions[v][a]);
                        leaf.hi[a] = std::max(leaf.hi[a], positions[v][a]);
                    }
            leaf.first = int32_t(first);
            leaf.count = int32_t(end - first);
            return int32_t(index);
        }
        float clo[3], chi[3];
        for (int a = 0; a < 3; ++a) {
            clo[a] = std::numeric_limits<float>::infinity();
            chi[a] = -std::numeric_limits<float>::infinity();
        }
        for (std::size_t i = first; i < end; ++i)
            for (int a = 0; a < 3; ++a) {
                clo[a] = std::min(clo[a], items[i].centroid[a]);
                chi[a] = std::max(chi[a], items[i].centroid[a]);
            }
        const vec3 extent(chi[0] - clo[0], chi[1] - clo[1], chi[2] - clo[2]);
        const int axis = (extent.z <= extent.x && extent.x >= extent.y) ? 0 : (extent.z <= extent.y ? 1 : 2);
        // The median by centroid, ties by triangle number, so the split is the same everywhere.
        const std::size_t mid = first + (end - first) / 2;
        std::nth_element(items.begin() + std::ptrdiff_t(first), items.begin() + std::ptrdiff_t(mid),
                         items.begin() + std::ptrdiff_t(end), [axis](const SDFItem& a, const SDFItem& b) {
                             return a.centroid[axis] < b.centroid[axis] ||
                                    (a.centroid[axis] == b.centroid[axis] && a.triangle < b.triangle);
                         });
        build(first, mid);
        const int32_t right = build(mid, end);
        // Boxes are unions of exact corner values, so building them from the children changes nothing.
        const MeshDistanceFieldNode& l = nodes[index + 1];
        const MeshDistanceFieldNode& r = nodes[std::size_t(right)];
        MeshDistanceFieldNode inner{};
        for (int a = 0; a < 3; ++a) {
            inner.lo[a] = std::min(l.lo[a], r.lo[a]);
            inner.hi[a] = std::max(l.hi[a], r.hi[a]);
        }
        inner.first = right;
        inner.count = -1;
        nodes[index] = inner;
        return int32_t(index);
    }
};

// Branch-free: the walk measures two boxes per step. Lanes x, y, z as
// std::max(std::max(lo − p, p − hi), 0) gives them, NaN included, summed in
// that order; `p` and `xyz` have a zero fourth lane, and the load's fourth
// lane (the next field) is masked off.
[[gnu::always_inline]] inline float sdfBoxDistanceSquared(const float* lo, const float* hi, __m128 p, __m128 xyz) {
    const __m128 below = _mm_sub_ps(_mm_and_ps(_mm_loadu_ps(lo), xyz), p);
    const __m128 above = _mm_sub_ps(p, _mm_and_ps(_mm_loadu_ps(hi), xyz));
    const __m128 gap = _mm_max_ps(_mm_setzero_ps(), _mm_max_ps(above, below));
    const __m128 squared = _mm_mul_ps(gap, gap);
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(squared, _mm_shuffle_ps(squared, squared, 1)), _mm_shuffle_ps(squared, squared, 2)));
}

// How near (squared) any triangle under the frame may come to p: at least
// `best` says the walk would take none of them. `pointSlack` is the slack's
// share of p's own coordinates. NaN and infinite points give NaN or less.
// The three axes in the first three lanes, each computed in the order a
// scalar loop over them would; the fourth lane reads the next field and is
// never summed.
[[gnu::always_inline]] inline float sdfFrameGapSquared(const MeshDistanceFieldFrame& frame, vec3 p, float pointSlack) {
    const __m128 qx = _mm_set1_ps(p.x - frame.centre[0]), qy = _mm_set1_ps(p.y - frame.centre[1]),
                 qz = _mm_set1_ps(p.z - frame.centre[2]);
    const __m128 along = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, _mm_loadu_ps(&frame.axes[0])), _mm_mul_ps(qy, _mm_loadu_ps(&frame.axes[3]))),
                                    _mm_mul_ps(qz, _mm_loadu_ps(&frame.axes[6])));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), along);
    const __m128 slack = _mm_set1_ps(frame.slack + pointSlack);
    // Zero first, so a NaN gap stays NaN as std::max(gap, 0) keeps it.
    const __m128 gap = _mm_max_ps(_mm_setzero_ps(), _mm_sub_ps(_mm_sub_ps(magnitude, _mm_loadu_ps(frame.half)), slack));
    const __m128 squared = _mm_mul_ps(gap, gap);
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(squared, _mm_shuffle_ps(squared, squared, 1)), _mm_shuffle_ps(squared, squared, 2)));
}

// Whether a node whose frame gap is `gap` holds nothing the walk would take;
// until a triangle is measured nothing can be ruled out.
[[gnu::always_inline]] inline bool sdfRuledOut(float gap, float best) { return (best < sdfFarSquared) & (gap >= best); }

// Each node's frame from the triangles under it, in the order the corners hold them.
void sdfBuildSteps(const std::vector<MeshDistanceFieldNode>& nodes, const std::vector<float>& corners,
                   std::vector<MeshDistanceFieldStep>& steps) {
    const std::size_t n = corners.size() / 9;
    // Twice the area along the normal, and whether a sliver's distance could
    // round past what any box can promise.
    std::vector<std::array<double, 3>> areas(n);
    std::vector<uint8_t> slivers(n);
    for (std::size_t t = 0; t < n; ++t) {
        const float* c = &corners[t * 9];
        const double e[3][3] = {{double(c[3]) - c[0], double(c[4]) - c[1], double(c[5]) - c[2]},
                                {double(c[6]) - c[0], double(c[7]) - c[1], double(c[8]) - c[2]},
                                {double(c[6]) - c[3], double(c[7]) - c[4], double(c[8]) - c[5]}};
        const std::array<double, 3> area = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                                            e[0][0] * e[1][1] - e[0][1] * e[1][0]};
        double longest = 0;
        for (const auto& edge : e) longest = std::max(longest, edge[0] * edge[0] + edge[1] * edge[1] + edge[2] * edge[2]);
        const double size = std::sqrt(area[0] * area[0] + area[1] * area[1] + area[2] * area[2]);
        areas[t] = area;
        slivers[t] = !(size >= 1e-3 * longest);
    }
    // Children follow their parents, so one backward pass gathers each range.
    std::vector<std::pair<int32_t, int32_t>> ranges(nodes.size());
    for (std::size_t i = nodes.size(); i-- > 0;) {
        const MeshDistanceFieldNode& node = nodes[i];
        ranges[i] = node.count >= 0 ? std::pair{node.first, node.first + node.count}
                                    : std::pair{ranges[i + 1].first, ranges[std::size_t(node.first)].second};
    }
    std::vector<MeshDistanceFieldFrame> frames(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const MeshDistanceFieldNode& node = nodes[i];
        MeshDistanceFieldFrame& frame = frames[i];
        frame.slack = std::numeric_limits<float>::infinity();
        const auto [first, end] = ranges[i];
        double normal[3] = {0, 0, 0};
        bool sliver = false;
        for (int32_t t = first; t < end; ++t) {
            for (int a = 0; a < 3; ++a) normal[a] += areas[std::size_t(t)][std::size_t(a)];
            sliver = sliver || slivers[std::size_t(t)];
        }
        if (sliver) continue;
        const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        if (!(length > 0) || !std::isfinite(length)) continue;
        for (double& v : normal) v /= length;
        // Across: the first edge laid into the plane, else the world axis most across the normal.
        const float* c = &corners[std::size_t(first) * 9];
        double across[3] = {double(c[3]) - c[0], double(c[4]) - c[1], double(c[5]) - c[2]};
        double along = across[0] * normal[0] + across[1] * normal[1] + across[2] * normal[2];
        for (int a = 0; a < 3; ++a) across[a] -= along * normal[a];
        double size = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
        if (!(size > 1e-12)) {
            const int least = std::abs(normal[0]) <= std::abs(normal[1]) && std::abs(normal[0]) <= std::abs(normal[2])
                                  ? 0
                                  : (std::abs(normal[1]) <= std::abs(normal[2]) ? 1 : 2);
            double axis[3] = {0, 0, 0};
            axis[least] = 1;
            along = normal[least];
            for (int a = 0; a < 3; ++a) across[a] = axis[a] - along * normal[a];
            size = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
        }
        for (double& v : across) v /= size;
        const double other[3] = {normal[1] * across[2] - normal[2] * across[1], normal[2] * across[0] - normal[0] * across[2],
                                 normal[0] * across[1] - normal[1] * across[0]};
        for (int a = 0; a < 3; ++a) {
            frame.axes[a * 3] = float(across[a]);
            frame.axes[a * 3 + 1] = float(other[a]);
            frame.axes[a * 3 + 2] = float(normal[a]);
        }
        for (int a = 0; a < 3; ++a) frame.centre[a] = (node.lo[a] + node.hi[a]) * 0.5f;
        double half[3] = {0, 0, 0};
        for (std::size_t k = std::size_t(first) * 3; k < std::size_t(end) * 3; ++k) {
            const float* v = &corners[k * 3];
            const double q[3] = {double(v[0]) - frame.centre[0], double(v[1]) - frame.centre[1], double(v[2]) - frame.centre[2]};
            for (int a = 0; a < 3; ++a) {
                const float* axis = &frame.axes[a];
                half[a] = std::max(half[a], std::abs(q[0] * axis[0] + q[1] * axis[3] + q[2] * axis[6]));
            }
        }
        // The centre counts twice: once for the corners' coordinates, once
        // for the distance from p to the centre, which the query's share
        // bounds with p's coordinates alone.
        double reach = 0;
        for (int a = 0; a < 3; ++a) {
            frame.half[a] = float(half[a] * (1 + 1e-6));
            reach += 2 * std::abs(double(frame.centre[a])) + half[a];
        }
        const float slack = float(double(sdfFrameSlack) * reach);
        if (std::isfinite(reach) && std::isfinite(slack)) frame.slack = slack;
    }
    // Inner nodes level by level: each step's inner children take the next
    // numbers, so the children of adjacent steps follow one another and a
    // step's grandchildren are one run of at most four.
    std::vector<std::size_t> order;  // the node of each step
    std::vector<int32_t> stepOf(nodes.size(), -1), childrenFrom;
    if (nodes[0].count < 0) {
        stepOf[0] = 0;
        order.push_back(0);
    }
    for (std::size_t s = 0; s < order.size(); ++s) {
        childrenFrom.push_back(int32_t(order.size()));
        for (const std::size_t c : {order[s] + 1, std::size_t(nodes[order[s]].first)})
            if (nodes[c].count < 0) {
                stepOf[c] = int32_t(order.size());
                order.push_back(c);
            }
    }
    childrenFrom.push_back(int32_t(order.size()));
    steps.assign(order.size(), MeshDistanceFieldStep{});
    for (std::size_t s = 0; s < order.size(); ++s) {
        const std::size_t i = order[s];
        MeshDistanceFieldStep& step = steps[s];
        const std::size_t children[2] = {i + 1, std::size_t(nodes[i].first)};
        step.grandchildren = childrenFrom[std::size_t(childrenFrom[s])];
        for (int k = 0; k < 2; ++k) {
            const MeshDistanceFieldNode& child = nodes[children[k]];
            step.frames[k] = frames[children[k]];
            for (int a = 0; a < 3; ++a) {
                step.childLo[k][a] = child.lo[a];
                step.childHi[k][a] = child.hi[a];
            }
            step.child[k] = child.count >= 0 ? child.first : stepOf[children[k]];
            step.count[k] = int16_t(child.count >= 0 ? child.count : -1);
        }
    }
}

// Bounds over boxes end twelve levels down; quads sit at every other level
// from the root, each level's after the one above.
constexpr int sdfBoundDepth = 12;

void sdfBuildQuads(const std::vector<MeshDistanceFieldNode>& nodes, std::vector<MeshDistanceFieldQuad>& quads) {
    quads.clear();
    struct Entry {
        std::size_t node;
        int depth;
    };
    std::vector<Entry> order{{0, 0}};
    for (std::size_t q = 0; q < order.size(); ++q) {
        const Entry entry = order[q];
        MeshDistanceFieldQuad quad{};
        int slot = 0;
        auto put = [&](std::size_t c, int depth) {
            const MeshDistanceFieldNode& node = nodes[c];
            for (int a = 0; a < 3; ++a) {
                quad.lo[a][slot] = node.lo[a];
                quad.hi[a][slot] = node.hi[a];
            }
            if (node.count >= 0 || depth >= sdfBoundDepth) {
                quad.next[slot] = -1;
            } else {
                quad.next[slot] = int32_t(order.size());
                order.push_back({c, depth});
            }
            ++slot;
        };
        const MeshDistanceFieldNode& here = nodes[entry.node];
        if (here.count >= 0) {
            put(entry.node, entry.depth);  // a root that is a leaf: its one box
        } else {
            for (const std::size_t c : {entry.node + 1, std::size_t(here.first)}) {
                if (nodes[c].count >= 0) {
                    put(c, entry.depth + 1);
                } else {
                    put(c + 1, entry.depth + 2);
                    put(std::size_t(nodes[c].first), entry.depth + 2);
                }
            }
        }
        for (; slot < 4; ++slot) quad.next[slot] = -2;
        quads.push_back(quad);
    }
}

// A leaf's triangles against p, one to a lane: each lane takes the closest
// point by the triangle's Voronoi regions, tested in the order A, B, AB, C,
// AC, BC, face, and computes it with the same float operations in the same
// order a scalar version would. `region` is 0 face, 1–3 corners A B C, 4–6
// edges AB BC CA.
struct SDFLeafLanes {
    alignas(16) float squared[4];
    alignas(16) float difference[3][4];
    alignas(16) int32_t region[4];
};

[[gnu::always_inline]] inline void sdfLeafDistances(const float* corners, int32_t count, vec3 p, SDFLeafLanes& out) {
    // Lanes past the leaf's end repeat its last triangle and are never read.
    const float* t[4];
    for (int32_t k = 0; k < 4; ++k) t[k] = corners + std::size_t(std::min(k, count - 1)) * 9;
    auto gather = [&](int i) { return _mm_setr_ps(t[0][i], t[1][i], t[2][i], t[3][i]); };
    const __m128 ax = gather(0), ay = gather(1), az = gather(2), bx = gather(3), by = gather(4), bz = gather(5),
                 cx = gather(6), cy = gather(7), cz = gather(8);
    const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y), pz = _mm_set1_ps(p.z), zero = _mm_setzero_ps();
    auto dot3 = [](__m128 ux, __m128 uy, __m128 uz, __m128 vx, __m128 vy, __m128 vz) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ux, vx), _mm_mul_ps(uy, vy)), _mm_mul_ps(uz, vz));
    };
    auto pick = [](__m128 mask, __m128 chosen, __m128 other) { return _mm_or_ps(_mm_and_ps(mask, chosen), _mm_andnot_ps(mask, other)); };
    const __m128 abx = _mm_sub_ps(bx, ax), aby = _mm_sub_ps(by, ay), abz = _mm_sub_ps(bz, az);
    const __m128 acx = _mm_sub_ps(cx, ax), acy = _mm_sub_ps(cy, ay), acz = _mm_sub_ps(cz, az);
    const __m128 apx = _mm_sub_ps(px, ax), apy = _mm_sub_ps(py, ay), apz = _mm_sub_ps(pz, az);
    const __m128 bpx = _mm_sub_ps(px, bx), bpy = _mm_sub_ps(py, by), bpz = _mm_sub_ps(pz, bz);
    const __m128 cpx = _mm_sub_ps(px, cx), cpy = _mm_sub_ps(py, cy), cpz = _mm_sub_ps(pz, cz);
    const __m128 d1 = dot3(abx, aby, abz, apx, apy, apz), d2 = dot3(acx, acy, acz, apx, apy, apz);
    const __m128 d3 = dot3(abx, aby, abz, bpx, bpy, bpz), d4 = dot3(acx, acy, acz, bpx, bpy, bpz);
    const __m128 d5 = dot3(abx, aby, abz, cpx, cpy, cpz), d6 = dot3(acx, acy, acz, cpx, cpy, cpz);
    const __m128 vc = _mm_sub_ps(_mm_mul_ps(d1, d4), _mm_mul_ps(d3, d2));
    const __m128 vb = _mm_sub_ps(_mm_mul_ps(d5, d2), _mm_mul_ps(d1, d6));
    const __m128 va = _mm_sub_ps(_mm_mul_ps(d3, d6), _mm_mul_ps(d5, d4));
    const __m128 e43 = _mm_sub_ps(d4, d3), e56 = _mm_sub_ps(d5, d6);
    const __m128 inA = _mm_and_ps(_mm_cmple_ps(d1, zero), _mm_cmple_ps(d2, zero));
    const __m128 inB = _mm_and_ps(_mm_cmpge_ps(d3, zero), _mm_cmple_ps(d4, d3));
    const __m128 inAB = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(vc, zero), _mm_cmpge_ps(d1, zero)), _mm_cmple_ps(d3, zero));
    const __m128 inC = _mm_and_ps(_mm_cmpge_ps(d6, zero), _mm_cmple_ps(d5, d6));
    const __m128 inAC = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(vb, zero), _mm_cmpge_ps(d2, zero)), _mm_cmple_ps(d6, zero));
    const __m128 inBC = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(va, zero), _mm_cmpge_ps(e43, zero)), _mm_cmpge_ps(e56, zero));
    // The face, then each region over it from the last tested to the first.
    const __m128 scale = _mm_div_ps(_mm_set1_ps(1.0f), _mm_add_ps(_mm_add_ps(va, vb), vc));
    const __m128 sb = _mm_mul_ps(vb, scale), sc = _mm_mul_ps(vc, scale);
    __m128 qx = _mm_add_ps(_mm_add_ps(ax, _mm_mul_ps(abx, sb)), _mm_mul_ps(acx, sc));
    __m128 qy = _mm_add_ps(_mm_add_ps(ay, _mm_mul_ps(aby, sb)), _mm_mul_ps(acy, sc));
    __m128 qz = _mm_add_ps(_mm_add_ps(az, _mm_mul_ps(abz, sb)), _mm_mul_ps(acz, sc));
    __m128 region = _mm_setzero_ps();
    auto over = [&](__m128 mask, __m128 x, __m128 y, __m128 z, int r) {
        qx = pick(mask, x, qx);
        qy = pick(mask, y, qy);
        qz = pick(mask, z, qz);
        region = pick(mask, _mm_castsi128_ps(_mm_set1_epi32(r)), region);
    };
    const __m128 sBC = _mm_div_ps(e43, _mm_add_ps(e43, e56));
    over(inBC, _mm_add_ps(bx, _mm_mul_ps(_mm_sub_ps(cx, bx), sBC)), _mm_add_ps(by, _mm_mul_ps(_mm_sub_ps(cy, by), sBC)),
         _mm_add_ps(bz, _mm_mul_ps(_mm_sub_ps(cz, bz), sBC)), 5);
    const __m128 sAC = _mm_div_ps(d2, _mm_sub_ps(d2, d6));
    over(inAC, _mm_add_ps(ax, _mm_mul_ps(acx, sAC)), _mm_add_ps(ay, _mm_mul_ps(acy, sAC)), _mm_add_ps(az, _mm_mul_ps(acz, sAC)), 6);
    over(inC, cx, cy, cz, 3);
    const __m128 sAB = _mm_div_ps(d1, _mm_sub_ps(d1, d3));
    over(inAB, _mm_add_ps(ax, _mm_mul_ps(abx, sAB)), _mm_add_ps(ay, _mm_mul_ps(aby, sAB)), _mm_add_ps(az, _mm_mul_ps(abz, sAB)), 4);
    over(inB, bx, by, bz, 2);
    over(inA, ax, ay, az, 1);
    const __m128 dx = _mm_sub_ps(px, qx), dy = _mm_sub_ps(py, qy), dz = _mm_sub_ps(pz, qz);
    _mm_store_ps(out.squared, dot3(dx, dy, dz, dx, dy, dz));
    _mm_store_ps(out.difference[0], dx);
    _mm_store_ps(out.difference[1], dy);
    _mm_store_ps(out.difference[2], dz);
    _mm_store_ps(reinterpret_cast<float*>(out.region), region);
}

} // namespace

std::shared_ptr<const MeshDistanceField> MeshDistanceField::make(const MeshGeometry& mesh) {
    const std::size_t vertexCount = mesh.vertices.size();
    if (mesh.indices.size() < 3) return nullptr;
    // The weld step from the finite lanes only, so one far vertex cannot widen it.
    vec3 blo(std::numeric_limits<float>::infinity()), bhi(-std::numeric_limits<float>::infinity());
    for (const MeshVertex& v : mesh.vertices)
        if (isFinite(v.position)) {
            blo = min(blo, v.position);
            bhi = max(bhi, v.position);
        }
    float half = 0;
    for (int a = 0; a < 3; ++a)
        if (blo[a] <= bhi[a]) half = std::max(half, float((double(bhi[a]) - double(blo[a])) * 0.5));
    const float q = 2e-6f * std::max(half, 1e-6f);

    constexpr uint32_t unwelded = std::numeric_limits<uint32_t>::max();
    meshbuild::FlatHashMap<SDFKey, uint32_t, SDFKeyHash> keys(vertexCount);
    std::vector<uint32_t> welded(vertexCount, unwelded);
    std::vector<vec3> positions;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const vec3 p = mesh.vertices[v].position;
        // A vertex off the 64-bit lattice (NaN, infinite) joins no triangle.
        auto x = roundToInt64(p.x / q), y = roundToInt64(p.y / q), z = roundToInt64(p.z / q);
        if (!x || !y || !z) continue;
        auto [slot, inserted] = keys.tryEmplace(SDFKey{*x, *y, *z}, uint32_t(positions.size()));
        if (inserted) {
            if (positions.size() >= std::size_t(std::numeric_limits<int32_t>::max())) return nullptr;
            positions.push_back(p);
        }
        welded[v] = *slot;
    }

    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<vec3> faceNormals;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        std::array<uint32_t, 3> w{};
        bool usable = true;
        for (std::size_t k = 0; k < 3; ++k) {
            const uint32_t index = mesh.indices[t + k];
            w[k] = index < vertexCount ? welded[index] : unwelded;
            usable = usable && w[k] != unwelded;
        }
        if (!usable || w[0] == w[1] || w[1] == w[2] || w[0] == w[2]) continue;
        const vec3 n = cross(positions[w[1]] - positions[w[0]], positions[w[2]] - positions[w[0]]);
        const float len = length(n);
        // An overflowing cross product has no usable normal either.
        if (!(len > 1e-14f) || !std::isfinite(len)) continue;
        triangles.push_back(w);
        faceNormals.push_back(n / len);
    }
    // Links are 32-bit: node counts reach twice the triangles.
    if (triangles.empty() || triangles.size() > std::size_t(std::numeric_limits<int32_t>::max() / 2)) return nullptr;

    // Edges grouped by their lower vertex in flat arrays: each slot is one
    // triangle side, filled in triangle order, so a shared edge sums its face
    // normals in that order.
    const std::size_t n = triangles.size();
    std::vector<uint32_t> edgeStart(positions.size() + 1, 0);
    for (const std::array<uint32_t, 3>& w : triangles)
        for (std::size_t k = 0; k < 3; ++k) ++edgeStart[std::min(w[k], w[(k + 1) % 3]) + 1];
    for (std::size_t v = 0; v < positions.size(); ++v) edgeStart[v + 1] += edgeStart[v];
    std::vector<uint64_t> edgeKeys(n * 3);  // the upper vertex above the side's number
    {
        std::vector<uint32_t> fill(edgeStart.begin(), edgeStart.end() - 1);
        for (std::size_t t = 0; t < n; ++t)
            for (std::size_t k = 0; k < 3; ++k) {
                const uint32_t i = triangles[t][k], j = triangles[t][(k + 1) % 3];
                edgeKeys[fill[std::min(i, j)]++] = uint64_t(std::max(i, j)) << 32 | uint64_t(t * 3 + k);
            }
    }
    std::vector<vec3> sideNormals(n * 3);
    for (std::size_t v = 0; v < positions.size(); ++v) {
        const auto from = edgeKeys.begin() + std::ptrdiff_t(edgeStart[v]), to = edgeKeys.begin() + std::ptrdiff_t(edgeStart[v + 1]);
        std::sort(from, to);
        for (auto group = from; group != to;) {
            auto past = group;
            vec3 sum(0);
            while (past != to && *past >> 32 == *group >> 32) sum += faceNormals[std::size_t(*past++ & 0xFFFFFFFFu) / 3];
            for (auto side = group; side != past; ++side) sideNormals[std::size_t(*side & 0xFFFFFFFFu)] = sum;
            group = past;
        }
    }

    std::vector<vec3> cornerNormals(positions.size());
    std::vector<SDFItem> items(n);
    for (std::size_t t = 0; t < n; ++t) {
        const std::array<uint32_t, 3>& w = triangles[t];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t next = (k + 1) % 3, previous = (k + 2) % 3;
            const vec3 u = positions[w[next]] - positions[w[k]], v = positions[w[previous]] - positions[w[k]];
            const float angle = std::acos(std::clamp(dot(u, v) / std::max(length(u) * length(v), 1e-30f), -1.0f, 1.0f));
            cornerNormals[w[k]] += faceNormals[t] * angle;
        }
        const vec3 centroid = (positions[w[0]] + positions[w[1]] + positions[w[2]]) / 3.0f;
        items[t] = {{centroid.x, centroid.y, centroid.z}, uint32_t(t)};
    }

    std::shared_ptr<MeshDistanceField> field(new MeshDistanceField());
    field->nodes_.reserve(n * 2);
    SDFBuilder builder{positions, triangles, items, field->nodes_};
    builder.build(0, n);

    field->corners_.resize(n * 9);
    field->normals_.resize(n * 21);
    float* corner = field->corners_.data();
    float* normal = field->normals_.data();
    auto putNormal = [&](vec3 v) {
        if (dot(v, v) > 0) v = v / std::sqrt(dot(v, v));
        *normal++ = v.x;
        *normal++ = v.y;
        *normal++ = v.z;
    };
    for (const SDFItem& item : items) {
        const uint32_t t = item.triangle;
        const std::array<uint32_t, 3>& w = triangles[t];
        for (uint32_t v : w) {
            *corner++ = positions[v].x;
            *corner++ = positions[v].y;
            *corner++ = positions[v].z;
        }
        putNormal(faceNormals[t]);
        for (uint32_t v : w) putNormal(cornerNormals[v]);
        for (std::size_t k = 0; k < 3; ++k) putNormal(sideNormals[std::size_t(t) * 3 + k]);
    }
    sdfBuildSteps(field->nodes_, field->corners_, field->steps_);
    sdfBuildQuads(field->nodes_, field->quads_);
    field->triangleCount_ = int64_t(n);
    field->nodeCount_ = int64_t(field->nodes_.size());
    const MeshDistanceFieldNode& root = field->nodes_[0];
    field->lo_ = vec3(root.lo[0], root.lo[1], root.lo[2]);
    field->hi_ = vec3(root.hi[0], root.hi[1], root.hi[2]);
    return field;
}

float MeshDistanceField::distance(float x, float y, float z) const {
    const vec3 p(x, y, z);
    float best = sdfFarSquared;
    int64_t bestTriangle = -1;
    int bestRegion = 0;
    vec3 bestDifference;
    const float pointSlack = sdfFrameSlack * (std::abs(x) + std::abs(y) + std::abs(z));
    struct Pending {
        int32_t target, count;
        float boxDistance, frameGap;
    };
    std::array<Pending, sdfStackSize + 1> stack;  // one past the last kept, for the write that is not
    int depth = 0;
    // The node being entered: a step (count −1) or a leaf's triangles; its
    // frame, if any, has let it in already.
    int32_t target = steps_.empty() ? nodes_[0].first : 0;
    int32_t count = steps_.empty() ? nodes_[0].count : -1;
    const std::size_t lastStep = steps_.empty() ? 0 : steps_.size() - 1;
    const __m128 lanes = _mm_setr_ps(x, y, z, 0.0f);
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    for (;;) {
        if (count < 0) {
            const MeshDistanceFieldStep& here = steps_[std::size_t(target)];
            // Both children were fetched from their grandparent; start the loads
            // of this step's grandchildren, two steps ahead, and of leaf triangles.
            for (std::size_t g = 0; g < 4; ++g) {
                const MeshDistanceFieldStep& next = steps_[std::min(std::size_t(here.grandchildren) + g, lastStep)];
                __builtin_prefetch(&next.frames[0]);
                __builtin_prefetch(&next.frames[1]);
                __builtin_prefetch(&next.childLo);
            }
            for (int k = 0; k < 2; ++k) {
                if (here.count[k] >= 0) {
                    // Up to four triangles: 144 bytes, which may touch four lines.
                    const float* c = &corners_[std::size_t(here.child[k]) * 9];
                    const float* last = c + std::size_t(here.count[k]) * 9 - 1;
                    __builtin_prefetch(c);
                    __builtin_prefetch(std::min(c + 16, last));
                    __builtin_prefetch(std::min(c + 32, last));
                    __builtin_prefetch(last);
                }
            }
            // The frame gaps depend on p alone: both now, side by side, and the
            // far child's kept for when the walk comes back to it.
            const float gl = sdfFrameGapSquared(here.frames[0], p, pointSlack);
            const float gr = sdfFrameGapSquared(here.frames[1], p, pointSlack);
            const float dl = sdfBoxDistanceSquared(here.childLo[0], here.childHi[0], lanes, xyz);
            const float dr = sdfBoxDistanceSquared(here.childLo[1], here.childHi[1], lanes, xyz);
            // The nearer child is picked by index: a branch on it would be
            // guessed wrong half the time.
            const float boxes[2] = {dl, dr}, gaps[2] = {gl, gr};
            const int near = int(!(dl <= dr)), far = near ^ 1;
            const float dn = boxes[near], df = boxes[far];
            const bool open = best > dn;
            stack[std::size_t(depth)] = {here.child[far], here.count[far], df, gaps[far]};
            depth += int(open & (best > df) & (depth <= sdfStackSize - 1));
            if (open & !sdfRuledOut(gaps[near], best)) {
                target = here.child[near];
                count = here.count[near];
                continue;
            }
        } else {
            SDFLeafLanes leaf;
            sdfLeafDistances(&corners_[std::size_t(target) * 9], count, p, leaf);
            for (int32_t k = 0; k < count; ++k)
                if (leaf.squared[k] < best) {
                    best = leaf.squared[k];
                    bestTriangle = target + k;
                    bestRegion = leaf.region[k];
                    bestDifference = vec3(leaf.difference[0][k], leaf.difference[1][k], leaf.difference[2][k]);
                }
            // The sign reads the winner's normal last: start its load while the walk goes on.
            if (bestTriangle >= target)
                __builtin_prefetch(&normals_[std::size_t(bestTriangle) * 21 + std::size_t(bestRegion) * 3]);
        }
        bool resumed = false;
        while (depth > 0) {
            const Pending next = stack[std::size_t(--depth)];
            if (next.boxDistance < best && !sdfRuledOut(next.frameGap, best)) {
                target = next.target;
                count = next.count;
                resumed = true;
                break;
            }
        }
        if (!resumed) break;
    }
    const float d = std::sqrt(best);
    if (bestTriangle < 0) return d;  // a point no box could be measured to (NaN): far from everything
    const float* n = &normals_[std::size_t(bestTriangle) * 21 + std::size_t(bestRegion) * 3];
    return dot(bestDifference, vec3(n[0], n[1], n[2])) < 0 ? -d : d;
}

float MeshDistanceField::lowerBound(vec3 boxLo, vec3 boxHi) const {
    // A box with a NaN corner has no distance to bound; 0 never overstates one.
    if (std::isnan(boxLo.x) || std::isnan(boxLo.y) || std::isnan(boxLo.z) || std::isnan(boxHi.x) ||
        std::isnan(boxHi.y) || std::isnan(boxHi.z))
        return 0;
    // A box's gap is std::max({lo − qhi, qlo − hi, 0}) on each axis, squared
    // and summed x, y, then z: the three terms are finite, so any tie among
    // them squares to the same bits.
    float best = sdfFarSquared;
    const __m128 qlo[3] = {_mm_set1_ps(boxLo.x), _mm_set1_ps(boxLo.y), _mm_set1_ps(boxLo.z)};
    const __m128 qhi[3] = {_mm_set1_ps(boxHi.x), _mm_set1_ps(boxHi.y), _mm_set1_ps(boxHi.z)};
    // A box is never nearer than its parent's, so the bound is the least gap
    // over the boxes the walk ends at, whatever the order; nearer ones first
    // find it soon and rule out the rest.
    struct Pending {
        int32_t quad;
        float gap;
    };
    std::array<Pending, 4 * sdfBoundDepth / 2> stack;
    std::size_t size = 0;
    int32_t quad = 0;
    for (;;) {
        const MeshDistanceFieldQuad& here = quads_[std::size_t(quad)];
        __m128 sum = _mm_setzero_ps();
        for (int a = 0; a < 3; ++a) {
            const __m128 below = _mm_sub_ps(_mm_load_ps(here.lo[a]), qhi[a]);
            const __m128 above = _mm_sub_ps(qlo[a], _mm_load_ps(here.hi[a]));
            const __m128 d = _mm_max_ps(_mm_max_ps(below, above), _mm_setzero_ps());
            sum = a == 0 ? _mm_mul_ps(d, d) : _mm_add_ps(sum, _mm_mul_ps(d, d));
        }
        alignas(16) float gaps[4];  // an empty slot's is never read
        _mm_store_ps(gaps, sum);
        // Ends first, so the inner boxes meet the tightest bound there is.
        for (int k = 0; k < 4; ++k)
            if (here.next[k] == -1 && gaps[k] < best) {
                if (gaps[k] == 0) return 0;
                best = gaps[k];
            }
        // Inner boxes still in reach onto the stack, the nearest on top.
        const std::size_t base = size;
        for (int k = 0; k < 4; ++k)
            if (here.next[k] >= 0 && gaps[k] < best) {
                std::size_t at = size++;
                for (; at > base && stack[at - 1].gap < gaps[k]; --at) stack[at] = stack[at - 1];
                stack[at] = {here.next[k], gaps[k]};
            }
        bool resumed = false;
        while (size > 0) {
            const Pending pending = stack[--size];
            if (pending.gap < best) {
                quad = pending.quad;
                resumed = true;
                break;
            }
        }
        if (!resumed) break;
    }
    return std::sqrt(best);
}

} // namespace quarn
