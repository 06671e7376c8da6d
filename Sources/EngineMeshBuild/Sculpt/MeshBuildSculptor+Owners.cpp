/*
 * Gives each vertex of a contoured surface an owner and cuts the triangles that straddle owners,
 * so none spans two. splitByOwner labels the vertices through owner, places one seam vertex on
 * each edge whose ends differ, then rewrites the triangles over old, seam and junction vertices.
 * It edits the surface in place and only appends vertices, so the original indices keep their
 * meaning. presentGroups and submesh later read a finished mesh back by group.
 */
#include "EngineMeshBuild/Geometry/FlatHashMap.h"
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::meshbuild {

namespace {

constexpr float ownerFar = std::numeric_limits<float>::max();

// Measures how close a point is to one primitive's own skin, from either side, so a wall carved by
// a subtracting primitive can belong to that primitive. The noise n shifts added and subtracted
// shapes in opposite directions: with d = -0.3 and n = 0.1, an added one gives 0.2 and a
// subtracted one 0.4.
float ownershipDistance(const SculptPrimitive& p, vec3 at, float n) {
    float d = p.distance(at.x, at.y, at.z);
    if (p.blend == MeshBuildBlend::add) d += n;
    else if (p.blend == MeshBuildBlend::subtract) d -= n;
    return std::fabs(d);
}

// Both directions of an edge give one key: (7, 3) and (3, 7) both put 3 in the high half and 7 in
// the low. Neighbouring triangles walk their common edge in opposite directions and must find the
// same seam vertex, or the surface would crack open there.
uint64_t ownerEdgeKey(int32_t a, int32_t b) {
    const auto lo = uint32_t(std::min(a, b)), hi = uint32_t(std::max(a, b));
    return (uint64_t(lo) << 32) | hi;
}

void ownerCheckIndex(std::size_t count) {
    if (count >= (std::size_t(1) << 31)) engineFatal("sculpt split vertices past 2^31");
}

// Truncated cell coordinate, 0 below the grid; a huge one lands in the last block.
int64_t ownerCellOf(float coordinate, float origin, float cell) {
    const float c = (coordinate - origin) / cell;
    // The negated test also sends NaN to cell 0, since NaN fails every comparison.
    if (!(c > 0)) return 0;
    // The clamp has to come before the cast, because converting a float beyond the int64_t range
    // is undefined.
    if (c >= 4.0e18f) return int64_t(4e18);
    return int64_t(c);
}

} // namespace

const std::vector<int32_t>* MeshBuildSculptor::list(vec3 at, const ActiveLists& active, vec3 origin,
                                                    float cell) const {
    return active.list(ownerCellOf(at.x, origin.x, cell), ownerCellOf(at.y, origin.y, cell),
                       ownerCellOf(at.z, origin.z, cell));
}

// Tries the primitives listed for the block first and scans all of them only when the list is
// null, empty or holds no owning primitive. The strict comparison gives a tie to the primitive met
// first. If nothing owns the point, the answer is 0, not a negative number, so callers need no
// special case.
int32_t MeshBuildSculptor::owner(vec3 at, const std::vector<int32_t>* listed) const {
    const float n = displacement(at);
    if (listed && !listed->empty()) {
        float best = ownerFar;
        int32_t winner = -1;
        for (int32_t index : *listed) {
            // A primitive with a negative group may shape the field, but the surface near it goes
            // to the closest primitive that has an owner.
            if (groups[size_t(index)] < 0) continue;
            const float e = ownershipDistance(primitives[size_t(index)], at, n);
            if (e < best) {
                best = e;
                winner = groups[size_t(index)];
            }
        }
        if (winner >= 0) return winner;
    }
    float best = ownerFar;
    int32_t winner = 0;
    for (size_t i = 0; i < primitives.size(); ++i) {
        if (groups[i] < 0) continue;
        const float e = ownershipDistance(primitives[i], at, n);
        if (e < best) {
            best = e;
            winner = groups[i];
        }
    }
    return winner;
}

MeshBuildSculptor::OwnerSplit MeshBuildSculptor::splitByOwner(Surface& surface, const ActiveLists& active,
                                                              vec3 origin, float cell) const {
    OwnerSplit split;
    const size_t V = surface.positions.size();
    split.vertexOwners.assign(V, 0);
    // Blocks of 256 vertices may run in parallel without a lock, because each writes only its own
    // range of a vector already at full size. 600 vertices make 3 blocks, the last covering 512 to
    // 599.
    perform(int64_t((V + 255) / 256), [&](int64_t block) {
        const size_t end = std::min(V, size_t(block + 1) * 256);
        for (size_t v = size_t(block) * 256; v < end; ++v) {
            const vec3 at = surface.positions[v];
            split.vertexOwners[v] = owner(at, list(at, active, origin, cell));
        }
    });
    const std::vector<int32_t>& owners = split.vertexOwners;

    // Seams are numbered in the order the triangles first reach them. This pass is sequential, so
    // the numbering does not depend on how the parallel loops are scheduled.
    FlatHashMap<uint64_t, int32_t, IntegerHash> seamOf(surface.triangles.size());
    for (const std::array<int32_t, 3>& t : surface.triangles)
        for (int k = 0; k < 3; ++k) {
            const int32_t a = t[size_t(k)], b = t[size_t((k + 1) % 3)];
            if (owners[size_t(a)] == owners[size_t(b)]) continue;
            if (seamOf.tryEmplace(ownerEdgeKey(a, b), int32_t(split.seams.size())).second) {
                ownerCheckIndex(V + split.seams.size() + 1);
                split.seams.emplace_back(std::min(a, b), std::max(a, b));
            }
        }
    if (split.seams.empty()) {
        split.triangleOwners.assign(surface.triangles.size(), V == 0 ? 0 : owners[0]);
        return split;
    }

    // Where the nearest primitive changes along each seam, pulled onto the surface.
    auto projected = [&](vec3 q, vec3& normalOut) {
        const std::vector<int32_t>* at = list(q, active, origin, cell);
        const vec3 n = normal(q, cell / 4, at);
        const float f = field(q.x, q.y, q.z, at);
        // One step along the unit gradient cancels the field value, whichever its sign. It is
        // taken only close to the surface: with a cell of 0.2, a value of 0.05 moves the point and
        // 0.15 leaves it in place. The normal is then sampled again where the point ended up.
        if (std::fabs(f) < cell / 2) q = q - n * f;
        normalOut = normal(q, cell / 4, at);
        return q;
    };
    const size_t S = split.seams.size();
    std::vector<vec3> seamPositions(S), seamNormals(S);
    perform(int64_t((S + 255) / 256), [&](int64_t block) {
        const size_t end = std::min(S, size_t(block + 1) * 256);
        for (size_t i = size_t(block) * 256; i < end; ++i) {
            const auto [a, b] = split.seams[i];
            const int32_t A = owners[size_t(a)], B = owners[size_t(b)];
            const vec3 pa = surface.positions[size_t(a)], pb = surface.positions[size_t(b)];
            float lo = 0, hi = 1;
            // Bisects the edge for the point where both owners are equally near. lo stays on the
            // side of A and hi on the side of B, and ten halvings narrow the span to 1/1024 of the
            // edge.
            for (int step = 0; step < 10; ++step) {
                const float mid = (lo + hi) / 2;
                const vec3 q = pa + (pb - pa) * mid;
                const float n = displacement(q);
                float dA = ownerFar, dB = ownerFar;
                for (size_t p = 0; p < primitives.size(); ++p) {
                    // An owner may have several primitives, so each side keeps the distance of its
                    // nearest one.
                    if (groups[p] != A && groups[p] != B) continue;
                    const float e = ownershipDistance(primitives[p], q, n);
                    if (groups[p] == A) dA = std::min(dA, e);
                    else dB = std::min(dB, e);
                }
                if (dA - dB <= 0) lo = mid;
                else hi = mid;
            }
            const vec3 q = pa + (pb - pa) * ((lo + hi) / 2);
            seamPositions[i] = projected(q, seamNormals[i]);
        }
    });
    surface.positions.insert(surface.positions.end(), seamPositions.begin(), seamPositions.end());
    surface.normals.insert(surface.normals.end(), seamNormals.begin(), seamNormals.end());

    // Valid only for an edge whose ends have different owners. Other edges were never entered in
    // seamOf, and the lookup result is dereferenced unchecked.
    auto seamPoint = [&](int32_t a, int32_t b) { return int32_t(V) + *seamOf.find(ownerEdgeKey(a, b)); };
    const std::vector<std::array<int32_t, 3>> before = std::move(surface.triangles);
    std::vector<std::array<int32_t, 3>>& out = surface.triangles;
    out.clear();
    // On a closed surface two triangles share each seam, and a two-owner triangle adds two
    // triangles over its two seams, which comes to S * 2. Three-owner triangles add five each and
    // may make the vectors grow.
    out.reserve(before.size() + S * 2);
    split.triangleOwners.reserve(before.size() + S * 2);
    auto emit = [&](int32_t a, int32_t b, int32_t c, int32_t owner) {
        out.push_back({a, b, c});
        split.triangleOwners.push_back(owner);
    };
    // P refers to the vector itself, not to its storage, so it stays usable when a junction
    // appended below reallocates the positions.
    const std::vector<vec3>& P = surface.positions;
    for (const std::array<int32_t, 3>& t : before) {
        const int32_t oa = owners[size_t(t[0])], ob = owners[size_t(t[1])], oc = owners[size_t(t[2])];
        if (oa == ob && ob == oc) {
            emit(t[0], t[1], t[2], oa);
        } else if (oa == ob || ob == oc || oa == oc) {
            // Finds the corner that differs from the other two: owners (5, 2, 2) give 0. From
            // there n is the next corner and p the previous one, which lets the triangles below
            // keep the original winding.
            const int odd = ob == oc ? 0 : (oa == oc ? 1 : 2);
            const int32_t o = t[size_t(odd)], p = t[size_t((odd + 2) % 3)], n = t[size_t((odd + 1) % 3)];
            const int32_t K = seamPoint(o, p), M = seamPoint(o, n);
            const int32_t shared = owners[size_t(n)];
            // Cutting off the odd corner leaves the quad n, p, K, M, which is split along its
            // shorter diagonal.
            if (length(P[size_t(n)] - P[size_t(K)]) <= length(P[size_t(p)] - P[size_t(M)])) {
                emit(n, p, K, shared);
                emit(n, K, M, shared);
            } else {
                emit(n, p, M, shared);
                emit(p, K, M, shared);
            }
            emit(K, o, M, owners[size_t(o)]);
        } else {
            // Three owners meet at a new vertex J inside the triangle, and each gets two triangles
            // around its corner. Neighbours share only the seam points X, Y and Z, so J needs no
            // entry in seamOf.
            const int32_t a = t[0], b = t[1], c = t[2];
            const int32_t X = seamPoint(a, b), Y = seamPoint(b, c), Z = seamPoint(c, a);
            const vec3 mean = (P[size_t(X)] + P[size_t(Y)] + P[size_t(Z)]) / 3.0f;
            vec3 centreNormal;
            const vec3 centre = projected(mean, centreNormal);
            ownerCheckIndex(surface.positions.size() + 1);
            const auto J = int32_t(surface.positions.size());
            surface.positions.push_back(centre);
            surface.normals.push_back(centreNormal);
            split.junctions.push_back({J, {oa, ob, oc}});
            emit(a, X, J, oa);
            emit(a, J, Z, oa);
            emit(X, b, Y, ob);
            emit(X, Y, J, ob);
            emit(Y, c, Z, oc);
            emit(Y, Z, J, oc);
        }
    }
    return split;
}

// Marks every possible 16-bit group, so the result is ascending and free of duplicates. A mesh
// with indices but no triangle groups counts as group 0 alone.
std::vector<int64_t> MeshBuildSculptMesh::presentGroups() const {
    if (triangleGroups.empty()) return geometry.indices.empty() ? std::vector<int64_t>{} : std::vector<int64_t>{0};
    std::vector<bool> seen(65536, false);
    for (uint16_t g : triangleGroups) seen[g] = true;
    std::vector<int64_t> out;
    for (int64_t g = 0; g < 65536; ++g)
        if (seen[size_t(g)]) out.push_back(g);
    return out;
}

// Copies the triangles of one group with just the vertices they use, renumbered by first use: (7,
// 2, 9) and (9, 2, 5) become (0, 1, 2) and (2, 1, 3). The maximum value in remap means not copied
// yet. A vertex used by several groups is copied into each of their submeshes.
MeshGeometry MeshBuildSculptMesh::submesh(int64_t group) const {
    if (triangleGroups.empty()) return group == 0 ? geometry : MeshGeometry{};
    MeshGeometry out;
    std::vector<uint32_t> remap(geometry.vertices.size(), std::numeric_limits<uint32_t>::max());
    const size_t triangles = std::min(triangleGroups.size(), geometry.indices.size() / 3);
    for (size_t t = 0; t < triangles; ++t) {
        if (int64_t(triangleGroups[t]) != group) continue;
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t source = geometry.indices[t * 3 + k];
            uint32_t& mapped = remap[source];
            if (mapped == std::numeric_limits<uint32_t>::max()) {
                // The new index is the vertex count before the append, so the order of these two
                // lines matters.
                mapped = uint32_t(out.vertices.size());
                out.append(geometry.vertices[source], geometry, source);
            }
            out.indices.push_back(mapped);
        }
    }
    return out;
}

} // namespace quarn::meshbuild
