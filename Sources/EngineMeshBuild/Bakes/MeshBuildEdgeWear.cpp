/*
 * Finds the convex edges of a triangle mesh, rates how sharply the surface turns at each one and
 * gives every vertex a wear value that falls with its distance from them. Data runs from a band
 * width through convexEdges and coordinates to store, which hides the value in the normal
 * component of the tangent. Edge strength, distance in widths and the encoding share one scale
 * from -24 (no wear) to 1.5, so its limits must change together. The two parallel steps fill their
 * grids first; their loop bodies then only read them and write slots of their own, so results do
 * not depend on scheduling.
 */
#include "EngineMeshBuild/Bakes/MeshBuildEdgeWear.h"

#include "EngineCore/ForEachIndex.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineMeshBuild/Geometry/FlatHashMap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quarn::MeshBuildEdgeWear {

namespace {

// Floor of the wear scale. The cut-off at 25 widths in coordinates and the + 24 and / 25.5 in
// store are derived from it.
constexpr float ewNoWear = -24.0f;
constexpr int64_t ewSearchCellLimit = 4096;
// Vertices per loop body in coordinates: 600 vertices make 3 chunks, the last one holding 88.
constexpr int64_t ewChunkSize = 256;
// Marks a vertex without a weld id; an index beyond the vertex array is given the same mark, so
// one test drops both kinds of triangle.
constexpr uint32_t ewUnwelded = std::numeric_limits<uint32_t>::max();

struct EWCell {
    int64_t x = 0, y = 0, z = 0;
    friend bool operator==(const EWCell&, const EWCell&) = default;
};

struct EWCellHash {
    std::size_t operator()(const EWCell& c) const {
        return std::size_t(meshbuild::mixBits(uint64_t(c.x) ^ meshbuild::mixBits(uint64_t(c.y) ^ meshbuild::mixBits(uint64_t(c.z)))));
    }
};

struct EWPairHash {
    std::size_t operator()(uint64_t key) const { return std::size_t(meshbuild::mixBits(key)); }
};

// floor(p / size) per axis, none where a lane does not fit 64 bits.
std::optional<EWCell> ewCellOf(vec3 p, float size) {
    auto x = floorToInt64(p.x / size), y = floorToInt64(p.y / size), z = floorToInt64(p.z / size);
    if (!x || !y || !z) return std::nullopt;
    return EWCell{*x, *y, *z};
}

// The cells covering [lo, hi], none when they do not fit or number more than the limit.
std::optional<std::pair<EWCell, EWCell>> ewCellRange(vec3 lo, vec3 hi, float size) {
    auto first = ewCellOf(lo, size), last = ewCellOf(hi, size);
    if (!first || !last) return std::nullopt;
    // Counted in double because the product of three wide spans could overflow 64 bits. A box of
    // 16 x 16 x 16 cells is exactly 4096 and still passes.
    double count = 1;
    for (auto [a, b] : {std::pair{first->x, last->x}, {first->y, last->y}, {first->z, last->z}}) {
        if (b < a) return std::nullopt;
        count *= double(b) - double(a) + 1.0;
    }
    if (count > double(ewSearchCellLimit)) return std::nullopt;
    return std::pair{*first, *last};
}

// Distance from p to the segment, not to its infinite line: clamping t makes points past an end
// measure to that end. A segment of no length, or one whose squared length is NaN, falls back to
// the distance from a.
float ewSegmentDistance(vec3 p, vec3 a, vec3 b) {
    const vec3 d = b - a;
    const float dd = dot(d, d);
    if (!(dd > 0)) return length(p - a);
    const float t = std::clamp(dot(p - a, d) / dd, 0.0f, 1.0f);
    return length(p - (a + d * t));
}

// Lists of items by cell: one map from cell to list.
struct EWCellLists {
    meshbuild::FlatHashMap<EWCell, uint32_t, EWCellHash> slots;
    std::vector<std::vector<uint32_t>> lists;

    void add(const EWCell& cell, uint32_t item) {
        // The slot stored for a new cell is the index its list is about to get, so the
        // emplace_back must follow every successful insert and nothing else may grow `lists`.
        auto [slot, inserted] = slots.tryEmplace(cell, uint32_t(lists.size()));
        if (inserted) lists.emplace_back();
        lists[*slot].push_back(item);
    }
    // Null for a cell that holds nothing. The pointer is good only until the next add, which may
    // move the lists.
    const std::vector<uint32_t>* at(const EWCell& cell) const {
        const uint32_t* slot = slots.find(cell);
        return slot ? &lists[*slot] : nullptr;
    }
};

struct EWFace {
    vec3 normal;
    vec3 centroid;
};

// One undirected edge between two welded vertices, the smaller id in the upper half of `key`.
// `count` goes on past 2 although only the first two faces are kept; `far` holds each kept face's
// vertex opposite the edge.
struct EWEdgeRecord {
    uint64_t key = 0;
    int count = 0;
    std::array<uint32_t, 2> faces{};
    std::array<uint32_t, 2> far{};
};

struct EWBend {
    vec3 a, b;
    uint32_t f = 0, g = 0;
};

// The largest half extent over finite lanes, so one far vertex cannot widen the weld.
float ewLargestHalfExtent(const MeshGeometry& mesh) {
    vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
    for (const MeshVertex& v : mesh.vertices)
        for (int a = 0; a < 3; ++a)
            if (std::isfinite(v.position[a])) {
                lo[a] = std::min(lo[a], v.position[a]);
                hi[a] = std::max(hi[a], v.position[a]);
            }
    float largest = 0;
    // A lane without any finite value still has lo above hi and is passed over, so such a mesh
    // yields 0. The subtraction is done in double because two large floats of opposite sign could
    // overflow.
    for (int a = 0; a < 3; ++a)
        if (lo[a] <= hi[a]) largest = std::max(largest, float((double(hi[a]) - double(lo[a])) * 0.5));
    return largest;
}

} // namespace

float lookFactor(std::optional<MeshBuildLook> look) {
    if (!look) return 1.25f;
    switch (*look) {
    case MeshBuildLook::paintedWood:
    case MeshBuildLook::paintedMetal: return 1.0f;
    case MeshBuildLook::brushedMetal:
    case MeshBuildLook::polishedMetal:
    case MeshBuildLook::rustyMetal:
    case MeshBuildLook::gold:
    case MeshBuildLook::copper:
    case MeshBuildLook::brass: return 0.8f;
    case MeshBuildLook::ceramic:
    case MeshBuildLook::plastic:
    case MeshBuildLook::rubber:
    case MeshBuildLook::glass:
    case MeshBuildLook::leather: return 1.1f;
    default: return 1.25f;
    }
}

// Takes 5% of the middle side, scales it by the look and caps it at a third of the thinnest side;
// wear then picks between half and all of that. Size (1, 0.5, 0.02) without a look gives 0.025 *
// 1.25 = 0.03125, capped to about 0.0067, so 0.0033 at wear 0 and 0.0067 at wear 1.
float bandWidth(vec3 size, float wear, std::optional<MeshBuildLook> look) {
    // A non-finite size lane counts as 0 and a NaN wear as none.
    std::array<float, 3> sides{};
    for (int a = 0; a < 3; ++a) sides[std::size_t(a)] = std::isfinite(size[a]) ? std::fabs(size[a]) : 0.0f;
    std::sort(sides.begin(), sides.end());
    const float base = std::clamp(sides[1] * 0.05f, 0.004f, 0.03f);
    float w = base * lookFactor(look);
    const float t = sides[0] / 3.0f;
    // A side of no thickness would cap the width to 0, so the cap never goes below 0.001.
    if (t > 0.001f) w = std::min(w, t);
    else if (w > 0.001f) w = 0.001f;
    const float amount = std::isnan(wear) ? 0.0f : std::clamp(wear, 0.0f, 1.0f);
    return w * (0.5f + 0.5f * amount);
}

// Welds the vertices, pairs the faces along each edge, keeps the pairs that bend outwards and
// rates each by the turn of the surface within `width` of it. Fewer than six indices cannot hold
// the two triangles a bend needs.
std::vector<Edge> convexEdges(const MeshGeometry& mesh, float width, WorkLoop loop) {
    if (mesh.vertices.empty() || mesh.indices.size() < 6) return {};
    const std::size_t vertexCount = mesh.vertices.size();
    // The weld step follows the mesh size: a half extent of 1 gives 2e-5. The floor keeps the
    // divisions below from meeting a zero.
    const float e = std::max(2e-5f * ewLargestHalfExtent(mesh), 1e-7f);

    // Weld by 64-bit keys; a vertex whose key does not fit joins no face.
    meshbuild::FlatHashMap<EWCell, uint32_t, EWCellHash> weldKeys(vertexCount);
    std::vector<uint32_t> welded(vertexCount, ewUnwelded);
    std::vector<vec3> positions;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        const vec3 p = mesh.vertices[v].position;
        auto x = roundToInt64(p.x / e), y = roundToInt64(p.y / e), z = roundToInt64(p.z / e);
        if (!x || !y || !z) continue;
        auto [slot, inserted] = weldKeys.tryEmplace(EWCell{*x, *y, *z}, uint32_t(positions.size()));
        if (inserted) positions.push_back(p);
        welded[v] = *slot;
    }

    std::vector<EWFace> faces;
    meshbuild::FlatHashMap<uint64_t, uint32_t, EWPairHash> edgeSlots(mesh.indices.size());
    std::vector<EWEdgeRecord> records;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        std::array<uint32_t, 3> w{};
        bool usable = true;
        for (std::size_t k = 0; k < 3; ++k) {
            const uint32_t index = mesh.indices[t + k];
            w[k] = index < vertexCount ? welded[index] : ewUnwelded;
            usable = usable && w[k] != ewUnwelded;
        }
        // Corners welded into one leave no area and would give an edge from a vertex to itself.
        if (!usable || w[0] == w[1] || w[1] == w[2] || w[0] == w[2]) continue;
        const vec3 pa = positions[w[0]], pb = positions[w[1]], pc = positions[w[2]];
        const vec3 n = cross(pb - pa, pc - pa);
        const float len = length(n);
        // Written so that a NaN length is refused too; the normal is divided by `len` just below.
        if (!(len > e * e) || !std::isfinite(len)) continue;
        const uint32_t f = uint32_t(faces.size());
        faces.push_back({n / len, (pa + pb + pc) / 3.0f});
        for (std::size_t k = 0; k < 3; ++k) {
            const uint32_t i = w[k], j = w[(k + 1) % 3], far = w[(k + 2) % 3];
            // Ordering the ids lets both neighbours find the same record whichever way they run
            // along the edge: 5 to 2 and 2 to 5 both give 2 << 32 | 5.
            const uint64_t key = uint64_t(std::min(i, j)) << 32 | std::max(i, j);
            auto [slot, inserted] = edgeSlots.tryEmplace(key, uint32_t(records.size()));
            if (inserted) records.push_back({key, 0, {}, {}});
            EWEdgeRecord& record = records[*slot];
            if (record.count < 2) {
                record.faces[std::size_t(record.count)] = f;
                record.far[std::size_t(record.count)] = far;
            }
            ++record.count;
        }
    }

    // Sorted key order, so one mesh lists its edges the same way in every run.
    std::sort(records.begin(), records.end(), [](const EWEdgeRecord& a, const EWEdgeRecord& b) { return a.key < b.key; });
    std::vector<EWBend> bends;
    for (const EWEdgeRecord& r : records) {
        // One face is an open border, and three or more leave no single pair to compare.
        if (r.count != 2) continue;
        const EWFace &F = faces[r.faces[0]], &G = faces[r.faces[1]];
        // Normals less than about 4 degrees apart count as flat.
        if (!(dot(F.normal, G.normal) < 0.9975f)) continue;
        const vec3 A = positions[std::size_t(r.key >> 32)], B = positions[std::size_t(r.key & 0xffffffffu)];
        // Convex means that each face's far vertex lies behind the plane of the other; in a
        // concave fold they lie in front.
        if (dot(F.normal, positions[r.far[1]] - A) < 0 && dot(G.normal, positions[r.far[0]] - A) < 0)
            bends.push_back({A, B, r.faces[0], r.faces[1]});
    }
    if (bends.empty()) return {};

    // A width that is not a finite number ≥ 0 searches no band: each bend keeps its own normals.
    const bool searchBand = std::isfinite(width) && width >= 0;
    const float g = searchBand ? std::max(width, 10.0f * e) : 10.0f * e;
    EWCellLists faceGrid;
    if (searchBand)
        for (std::size_t f = 0; f < faces.size(); ++f)
            if (auto cell = ewCellOf(faces[f].centroid, g)) faceGrid.add(*cell, uint32_t(f));

    std::vector<float> strengths(bends.size(), 0.0f);
    // `loop` must not return before every body has run: the bodies hold references to locals, and
    // `strengths` is read right after.
    loop(int64_t(bends.size()), [&](int64_t index) {
        const EWBend& bend = bends[std::size_t(index)];
        const vec3 d = bend.b - bend.a;
        const float dd = dot(d, d);
        if (!(dd > 0)) return;
        const vec3 dir = d / std::sqrt(dd);
        const EWFace &F = faces[bend.f], &G = faces[bend.g];
        const vec3 v = normalize(F.normal + G.normal);
        vec3 side = cross(dir, v);
        // Turns `side` towards F, so that m collects normals from F's side of the edge and o from
        // G's.
        if (dot(side, F.centroid - bend.a) < 0) side = -side;
        vec3 m = F.normal, o = G.normal;
        const auto range = searchBand ? ewCellRange(min(bend.a, bend.b) - vec3(width), max(bend.a, bend.b) + vec3(width), g)
                                      : std::nullopt;
        if (range) {
            const auto [first, last] = *range;
            for (int64_t cz = first.z; cz <= last.z; ++cz)
                for (int64_t cy = first.y; cy <= last.y; ++cy)
                    for (int64_t cx = first.x; cx <= last.x; ++cx) {
                        const std::vector<uint32_t>* list = faceGrid.at(EWCell{cx, cy, cz});
                        if (!list) continue;
                        for (uint32_t k : *list) {
                            if (k == bend.f || k == bend.g) continue;
                            const vec3 q = faces[k].normal, c = faces[k].centroid;
                            const float vq = dot(v, q);
                            // Faces turned well away from the bend's middle direction are left
                            // out, such as the back of a thin panel, which would otherwise pass
                            // for a very sharp turn.
                            if (!(vq > -0.2f) || !(ewSegmentDistance(c, bend.a, bend.b) <= width)) continue;
                            if (dot(side, c - bend.a) >= 0) {
                                // Keeps the normal that leans furthest from the middle direction
                                // on this side. A rounded edge cut into several small bends is
                                // thus rated by the turn found across the band, not by one small
                                // step.
                                if (vq < dot(v, m)) m = q;
                            } else if (vq < dot(v, o)) {
                                o = q;
                            }
                        }
                    }
        }
        // Rounding can push the dot of two unit normals just past 1, where acos gives NaN.
        const float angle = std::acos(std::clamp(dot(m, o), -1.0f, 1.0f));
        // Smooth ramp from 0 at 0.45 rad (about 26 degrees) to 1 at 1 rad (about 57). A turn of 45
        // degrees gives s = 0.61 and a strength of about 0.66; 90 degrees gives 1.
        const float s = std::clamp((angle - 0.45f) / 0.55f, 0.0f, 1.0f);
        strengths[std::size_t(index)] = s * s * (3.0f - 2.0f * s);
    });

    std::vector<Edge> edges;
    for (std::size_t i = 0; i < bends.size(); ++i)
        if (strengths[i] > 0.01f) edges.push_back({bends[i].a, bends[i].b, strengths[i]});
    return edges;
}

// Each vertex takes the highest strength minus distance in widths over the edges near it, plus a
// share of a second edge that runs across the first. Vertices that no edge reaches keep the floor
// value.
std::vector<float> coordinates(const MeshGeometry& mesh, const std::vector<Edge>& edges, float width, WorkLoop loop) {
    const std::size_t vertexCount = mesh.vertices.size();
    std::vector<float> values(vertexCount, ewNoWear);
    // An infinite width is as meaningless as none.
    if (edges.empty() || !(width > 0) || !std::isfinite(width)) return values;

    float longest = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t ia = mesh.indices[t], ib = mesh.indices[t + 1], ic = mesh.indices[t + 2];
        if (ia >= vertexCount || ib >= vertexCount || ic >= vertexCount) continue;
        const vec3 a = mesh.vertices[ia].position, b = mesh.vertices[ib].position, c = mesh.vertices[ic].position;
        for (float len : {length(b - a), length(c - b), length(a - c)})
            if (len > longest) longest = len;
    }
    // The second bound loses nothing for strengths up to 1: at 25 widths the value is at most 1 -
    // 25 = -24, already no wear. Width 0.01 and a longest side of 0.5 give min(0.515, 0.25) =
    // 0.25.
    const float reach = std::min(1.5f * width + longest, 25.0f * width);

    EWCellLists edgeGrid;
    std::vector<uint32_t> longEdges;
    std::vector<vec3> directions(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Edge& edge = edges[i];
        directions[i] = normalize(edge.b - edge.a);
        if (!isFinite(directions[i])) directions[i] = vec3(0);
        // Each edge is entered in every cell its box, grown by `reach`, touches. A vertex
        // therefore needs only its own cell, provided the lookup below uses the same cell size.
        const auto range = ewCellRange(min(edge.a, edge.b) - vec3(reach), max(edge.a, edge.b) + vec3(reach), reach);
        if (!range) {
            // An edge covering too many cells is tested against every vertex instead. It goes into
            // one place or the other, so no vertex meets it twice.
            longEdges.push_back(uint32_t(i));
            continue;
        }
        const auto [first, last] = *range;
        for (int64_t cz = first.z; cz <= last.z; ++cz)
            for (int64_t cy = first.y; cy <= last.y; ++cy)
                for (int64_t cx = first.x; cx <= last.x; ++cx) edgeGrid.add(EWCell{cx, cy, cz}, uint32_t(i));
    }

    const int64_t chunks = (int64_t(vertexCount) + ewChunkSize - 1) / ewChunkSize;
    loop(chunks, [&](int64_t chunk) {
        std::vector<Candidate> candidates;
        const int64_t end = std::min(int64_t(vertexCount), (chunk + 1) * ewChunkSize);
        forEachIndex(chunk * ewChunkSize, end, [&](int64_t v) {
            const vec3 p = mesh.vertices[std::size_t(v)].position;
            float best = ewNoWear;
            int64_t bestEdge = -1;
            candidates.clear();
            auto consider = [&](uint32_t i) {
                const Edge& edge = edges[i];
                const float value = edge.strength - ewSegmentDistance(p, edge.a, edge.b) / width;
                if (value > ewNoWear) candidates.push_back({value, int64_t(i)});
                if (value > best) {
                    best = value;
                    bestEdge = int64_t(i);
                }
            };
            if (auto cell = ewCellOf(p, reach))
                if (const std::vector<uint32_t>* list = edgeGrid.at(*cell))
                    for (uint32_t i : *list) consider(i);
            for (uint32_t i : longEdges) consider(i);
            if (bestEdge < 0) return;
            float second = ewNoWear;
            const vec3 bestDirection = directions[std::size_t(bestEdge)];
            // Only an edge at more than about 45 degrees to the best one counts as second, so the
            // next piece of the same straight line adds nothing. The absolute value is needed
            // because an edge may be listed in either direction.
            for (const Candidate& c : candidates)
                if (c.edge != bestEdge && std::fabs(dot(directions[std::size_t(c.edge)], bestDirection)) < 0.7f)
                    second = std::max(second, c.e);
            // Brightens corners: a best of 0.8 and a second of 0.6 give 0.8 + 0.2 = 1. A second
            // below 0 is ignored, so it cannot lower the best.
            values[std::size_t(v)] = std::min(std::max(best + std::max(second, 0.0f) / 3.0f, ewNoWear), 1.5f);
        });
    });
    return values;
}

void store(const std::vector<float>& values, MeshGeometry& mesh) {
    if (values.size() != mesh.vertices.size()) return;
    if (!mesh.hasTangents()) mesh.generateTangents();
    for (std::size_t i = 0; i < values.size(); ++i) {
        MeshVertex& vertex = mesh.vertices[i];
        const float len = length(vertex.normal);
        const vec3 n = (len > 1e-8f && std::isfinite(len)) ? vertex.normal / len : vec3(0, 1, 0);
        const vec3 t(vertex.tangent.x, vertex.tangent.y, vertex.tangent.z);
        // Removing the part along the normal also removes a value stored earlier, so a second call
        // replaces it instead of adding to it.
        vec3 perpendicular = t - n * dot(t, n);
        const float plen = length(perpendicular);
        // A tangent that is parallel to the normal or not finite gives no usable direction. The
        // axis is chosen by n.x so that it is never nearly parallel to n, which would make the
        // cross product vanish.
        if (!(plen >= 1e-6f) || !std::isfinite(plen))
            perpendicular = std::fabs(n.x) < 0.9f ? cross(n, vec3(1, 0, 0)) : cross(n, vec3(0, 1, 0));
        perpendicular = normalize(perpendicular);
        const float v = values[i];
        // NaN counts as no wear.
        const float c = (v <= ewNoWear || std::isnan(v)) ? 0.0f : (std::min(v, 1.5f) + 24.0f) / 25.5f;
        const vec3 encoded = perpendicular + n * c;
        // w passes through unchanged, since its sign is the handedness and its magnitude holds the
        // baked occlusion.
        vertex.tangent = vec4(encoded.x, encoded.y, encoded.z, vertex.tangent.w);
    }
}

} // namespace quarn::MeshBuildEdgeWear
