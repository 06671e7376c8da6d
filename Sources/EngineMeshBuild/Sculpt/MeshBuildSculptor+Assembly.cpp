/*
 * Runs the sculptor from grid to finished mesh and holds the last two stages. mesh() samples the
 * field, contours it, and with two or more groups splits the surface by owner before blendWeights
 * paints a soft transition along the seams. assemble then applies the part's scale, decides per
 * corner between smooth and creased normals, and welds corners into vertices. The split must come
 * before the weights and the assembly, since both use its vertex numbering and owners.
 */
#include "EngineMeshBuild/Geometry/FlatHashMap.h"
#include "EngineMeshBuild/Sculpt/MeshBuildSculptor.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::meshbuild {

namespace {

// Cosine of 40 degrees: faces turned further than this from the normal they are compared with
// start a crease.
constexpr float creaseCosine = 0.7660445f;

// Owner k writes colour k (0...3) or surface k - 4 (4...7); others nothing.
void paintChannel(VertexPaint& paint, int32_t owner, float value) {
    if (owner >= 0 && owner < 4) paint.color[owner] = value;
    else if (owner >= 4 && owner < 8) paint.surface[owner - 4] = value;
}

} // namespace

// A binary heap in two parallel arrays, where the children of slot i are 2i + 1 and 2i + 2. The
// new entry climbs while it is strictly smaller than its parent, and each swap must move key and
// value together.
void MinHeap::push(float key, int32_t value) {
    keys.push_back(key);
    values.push_back(value);
    size_t i = keys.size() - 1;
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!(keys[i] < keys[parent])) break;
        std::swap(keys[i], keys[parent]);
        std::swap(values[i], values[parent]);
        i = parent;
    }
}

std::optional<std::pair<float, int32_t>> MinHeap::pop() {
    if (keys.empty()) return std::nullopt;
    const std::pair<float, int32_t> top{keys[0], values[0]};
    // The last entry fills the root and sinks towards the smaller child. With a single entry this
    // copies it onto itself, and the loop ends at once on the empty arrays.
    keys[0] = keys.back();
    values[0] = values.back();
    keys.pop_back();
    values.pop_back();
    size_t i = 0;
    for (;;) {
        const size_t left = 2 * i + 1, right = left + 1;
        if (left >= keys.size()) break;
        const size_t child = right < keys.size() && keys[right] < keys[left] ? right : left;
        if (!(keys[child] < keys[i])) break;
        std::swap(keys[i], keys[child]);
        std::swap(values[i], values[child]);
        i = child;
    }
    return top;
}

// Vertices below V belong to one owner, V + i is the vertex of seam i, and junctions have their
// own numbers. A shortest-path search spreads out from the seams, with distance measured in blend
// widths, and the distance becomes the mix of the two owners. Returns none when there is no seam
// or no seam has a width, so the mesh then carries no paint at all.
std::optional<std::vector<VertexPaint>> MeshBuildSculptor::blendWeights(const Surface& surface,
                                                                        const OwnerSplit& split) const {
    const size_t V = split.vertexOwners.size(), N = surface.positions.size(), S = split.seams.size();
    if (S == 0) return std::nullopt;
    const std::vector<int32_t>& owners = split.vertexOwners;
    auto endOwners = [&](size_t seam) {
        return std::pair{owners[size_t(split.seams[seam].first)], owners[size_t(split.seams[seam].second)]};
    };

    std::vector<float> widths(S, 0.0f);
    // Each block writes only its own 256 widths, so the blocks can run at the same time without a
    // lock.
    perform(int64_t((S + 255) / 256), [&](int64_t block) {
        const size_t end = std::min(S, size_t(block + 1) * 256);
        for (size_t i = size_t(block) * 256; i < end; ++i) {
            const auto [o1, o2] = endOwners(i);
            const vec3 at = surface.positions[V + i];
            const float n = displacement(at);
            float best1 = 0, best2 = 0;
            int64_t near1 = -1, near2 = -1;
            for (size_t p = 0; p < primitives.size(); ++p) {
                if (groups[p] != o1 && groups[p] != o2) continue;
                const SculptPrimitive& prim = primitives[p];
                float d = prim.distance(at.x, at.y, at.z);
                // Noise is applied with the signs field() uses, so the distance is measured to the
                // displaced surface; an intersect has no noise there either.
                if (prim.blend == MeshBuildBlend::add) d += n;
                else if (prim.blend == MeshBuildBlend::subtract) d -= n;
                const float e = std::fabs(d);
                float& best = groups[p] == o1 ? best1 : best2;
                int64_t& nearest = groups[p] == o1 ? near1 : near2;
                if (nearest < 0 || e < best) {
                    best = e;
                    nearest = int64_t(p);
                }
            }
            // field() folds primitives in order and blends with the smooth value of the one being
            // added, so the later of the two nearest primitives decides the width. A smooth of 0.2
            // gives 0.15; a smooth of zero leaves the width at 0 and the seam hard.
            const int64_t j = std::max(near1, near2);
            if (j < 0) continue;
            const float smooth = primitives[size_t(j)].smooth;
            if (!(std::isfinite(smooth) && smooth > 0)) continue;
            widths[i] = std::max(0.75f * smooth, 0.004f);
        }
    });
    if (std::none_of(widths.begin(), widths.end(), [](float w) { return w > 0; })) return std::nullopt;

    // Neighbours are packed into one array, with those of v between firstNeighbour[v] and
    // firstNeighbour[v + 1]. Each triangle adds two per corner, so a vertex across a shared edge
    // is listed twice, which costs time but changes no result.
    std::vector<uint32_t> firstNeighbour(N + 1, 0);
    for (const std::array<int32_t, 3>& t : surface.triangles)
        for (int32_t v : t) firstNeighbour[size_t(v) + 1] += 2;
    for (size_t v = 0; v < N; ++v) firstNeighbour[v + 1] += firstNeighbour[v];
    std::vector<int32_t> neighbours(firstNeighbour[N]);
    {
        std::vector<uint32_t> fill(firstNeighbour.begin(), firstNeighbour.end() - 1);
        for (const std::array<int32_t, 3>& t : surface.triangles)
            for (size_t k = 0; k < 3; ++k) {
                const auto v = size_t(t[k]);
                neighbours[fill[v]++] = t[(k + 1) % 3];
                neighbours[fill[v]++] = t[(k + 2) % 3];
            }
    }

    // Starting at 1 rather than infinity limits the search: a path counts only while it is shorter
    // than one blend width.
    std::vector<float> dist(N, 1.0f);
    std::vector<int32_t> seed(N, -1);
    MinHeap heap;
    for (size_t i = 0; i < S; ++i) {
        if (!(widths[i] > 0)) continue;
        dist[V + i] = 0;
        seed[V + i] = int32_t(i);
        heap.push(0, int32_t(V + i));
    }
    while (std::optional<std::pair<float, int32_t>> top = heap.pop()) {
        const auto u = size_t(top->second);
        // A vertex is pushed again whenever its distance drops, so an older, longer entry is
        // skipped here.
        if (top->first > dist[u]) continue;
        const auto s = size_t(seed[u]);
        const auto [o1, o2] = endOwners(s);
        const float w = widths[s];
        for (uint32_t k = firstNeighbour[u]; k < firstNeighbour[u + 1]; ++k) {
            const auto x = size_t(neighbours[k]);
            // Paths never enter other seam or junction vertices. A seam vertex may spread to both
            // of its owners, but from there a path stays with one owner, so the blend cannot leak
            // across a third group or back over the seam.
            if (x >= V) continue;
            const int32_t ox = owners[x];
            if (ox != o1 && ox != o2) continue;
            if (u < V && ox != owners[u]) continue;
            const float d = dist[u] + length(surface.positions[x] - surface.positions[u]) / w;
            if (d < dist[x]) {
                dist[x] = d;
                seed[x] = int32_t(s);
                heap.push(d, int32_t(x));
            }
        }
    }

    std::vector<VertexPaint> paint(N, VertexPaint{vec4(0, 0, 0, 0), vec4(0, 0, 0, 0)});
    for (size_t v = 0; v < N; ++v) {
        // A vertex that no seam reached keeps paint of all zeros.
        if (seed[v] < 0) continue;
        const auto [o1, o2] = endOwners(size_t(seed[v]));
        if (v < V) {
            const int32_t own = owners[v], other = own == o1 ? o2 : o1;
            // Distance 0 maps to t = 0.5 and an even mix, matching the seam vertices below.
            // Distance 0.5 gives t = 0.75, so the own channel gets 0.84375 and the other 0.15625;
            // towards distance 1 the own channel reaches 1.
            const float t = std::min(std::max((dist[v] + 1) / 2, 0.0f), 1.0f);
            const float s = t * t * (3 - 2 * t);
            paintChannel(paint[v], own, s);
            paintChannel(paint[v], other, 1 - s);
        } else {
            paintChannel(paint[v], o1, 0.5f);
            paintChannel(paint[v], o2, 0.5f);
        }
    }
    // The search skips junctions, so they are painted here: each owner gets a third, provided a
    // neighbouring seam vertex has a width.
    for (const Junction& junction : split.junctions) {
        const auto j = size_t(junction.vertex);
        bool touches = false;
        for (uint32_t k = firstNeighbour[j]; k < firstNeighbour[j + 1] && !touches; ++k) {
            const auto x = size_t(neighbours[k]);
            touches = x >= V && x < V + S && seed[x] >= 0;
        }
        if (!touches) continue;
        for (int32_t o : junction.owners) paintChannel(paint[j], o, 1.0f / 3.0f);
    }
    return paint;
}

// Expects normals per position and, unless `triangleOwners` is empty, one owner per triangle.
// Positions are scaled first because face directions, creases and texture coordinates all depend
// on the final shape.
std::optional<MeshGeometry> MeshBuildSculptor::assemble(const std::vector<vec3>& positions,
                                                        const std::vector<vec3>& normals,
                                                        const std::vector<std::array<int32_t, 3>>& triangles,
                                                        const std::vector<int32_t>& triangleOwners,
                                                        const std::optional<std::vector<VertexPaint>>& weights) const {
    if (triangles.empty()) return std::nullopt;
    const size_t N = positions.size(), T = triangles.size();
    std::vector<vec3> P(N), vertexNormals(N);
    for (size_t v = 0; v < N; ++v) {
        P[v] = positions[v] * scale;
        vec3 n = normals[v];
        // Normals divide by the scale where positions multiply, or they would lean off a stretched
        // surface. With scale (2, 1, 1) the normal (0.707, 0.707, 0) becomes about (0.447, 0.894,
        // 0). An axis flattened to zero drops out, and if nothing is left the unscaled normal
        // stays.
        for (int axis = 0; axis < 3; ++axis) n[axis] = scale[axis] > 0 ? n[axis] / scale[axis] : 0.0f;
        const float squared = dot(n, n);
        vertexNormals[v] = squared > 0 ? n / std::sqrt(squared) : normals[v];
    }
    std::vector<vec3> faces(T);
    for (size_t t = 0; t < T; ++t) {
        const auto [a, b, c] = triangles[t];
        // Left unnormalised on purpose of the sums below: the length is twice the triangle's area,
        // so larger faces weigh more in a creased normal.
        faces[t] = cross(P[size_t(b)] - P[size_t(a)], P[size_t(c)] - P[size_t(a)]);
    }

    std::vector<uint32_t> first(N + 1, 0);
    for (const std::array<int32_t, 3>& t : triangles)
        for (int32_t v : t) ++first[size_t(v) + 1];
    for (size_t v = 0; v < N; ++v) first[v + 1] += first[v];
    // A corner is numbered 3t + k, so dividing by 3 gives back its triangle.
    std::vector<uint32_t> corners(first[N]);
    {
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (size_t t = 0; t < T; ++t)
            for (size_t k = 0; k < 3; ++k) corners[fill[size_t(triangles[t][k])]++] = uint32_t(t * 3 + k);
    }
    std::vector<vec3> cornerNormals(T * 3);
    std::vector<uint8_t> cornerClusters(T * 3, 0);
    std::vector<vec3> directions, firsts, sums;
    for (size_t v = 0; v < N; ++v) {
        const vec3 vn = vertexNormals[v];
        directions.clear();
        bool smooth = true;
        for (uint32_t k = first[v]; k < first[v + 1]; ++k) {
            const vec3 face = faces[corners[k] / 3];
            const float squared = dot(face, face);
            // A triangle without area has no direction and takes the vertex normal, so it cannot
            // cause a crease.
            const vec3 d = squared > 0 ? face / std::sqrt(squared) : vn;
            directions.push_back(d);
            if (!(dot(d, vn) >= creaseCosine)) smooth = false;
        }
        if (smooth) {
            for (uint32_t k = first[v]; k < first[v + 1]; ++k) cornerNormals[corners[k]] = vn;
            continue;
        }
        firsts.clear();
        sums.clear();
        std::vector<size_t> clusterOf;
        for (uint32_t k = first[v]; k < first[v + 1]; ++k) {
            const vec3 d = directions[k - first[v]], face = faces[corners[k] / 3];
            // A face joins the first cluster whose first face lies within the crease angle,
            // otherwise it opens a new one. Comparing with that fixed first direction, not the
            // growing sum, keeps a cluster from drifting around a curve.
            size_t c = 0;
            while (c < firsts.size() && !(dot(firsts[c], d) >= creaseCosine)) ++c;
            if (c == firsts.size()) {
                firsts.push_back(d);
                sums.push_back(face);
            } else {
                sums[c] += face;
            }
            clusterOf.push_back(c);
        }
        for (uint32_t k = first[v]; k < first[v + 1]; ++k) {
            const size_t c = clusterOf[k - first[v]];
            const float squared = dot(sums[c], sums[c]);
            cornerNormals[corners[k]] = squared > 0 ? sums[c] / std::sqrt(squared) : vn;
            cornerClusters[corners[k]] = uint8_t(std::min<size_t>(c, 63));
        }
    }

    MeshGeometry out;
    out.indices.reserve(T * 3);
    out.vertices.reserve(N + N / 2);
    if (weights) out.paint.emplace().reserve(N + N / 2);
    // Corners share an output vertex only if source vertex, normal cluster, projection direction
    // and owner all agree. The key packs them as 32, 8, 8 and 16 bits, so a triangle of one owner
    // never shares vertices with another's.
    FlatHashMap<uint64_t, uint32_t, IntegerHash> welded(N * 2);
    for (size_t t = 0; t < T; ++t) {
        const vec3 face = faces[t];
        const vec3 m(std::fabs(face.x), std::fabs(face.y), std::fabs(face.z));
        // Texture coordinates are projected along the face's dominant axis, in scaled units. Ties
        // go to x, then y, and a triangle without area ends up with direction 1.
        const int axis = m.x >= m.y && m.x >= m.z ? 0 : (m.y >= m.z ? 1 : 2);
        const bool positive = face[axis] > 0;
        const uint64_t direction = uint64_t(axis * 2 + (positive ? 0 : 1));
        const uint64_t owner = triangleOwners.empty() ? 0 : uint64_t(uint16_t(triangleOwners[t]));
        for (size_t k = 0; k < 3; ++k) {
            const auto source = uint32_t(triangles[t][k]);
            const uint64_t key = (uint64_t(source) << 32) | (uint64_t(cornerClusters[t * 3 + k]) << 24) |
                                 (direction << 16) | owner;
            auto [slot, inserted] = welded.tryEmplace(key, uint32_t(out.vertices.size()));
            if (inserted) {
                const vec3 p = P[source];
                vec2 uv;
                switch (direction) {
                case 0: uv = vec2(-p.z, -p.y); break;
                case 1: uv = vec2(p.z, -p.y); break;
                case 2: uv = vec2(p.x, p.z); break;
                case 3: uv = vec2(p.x, -p.z); break;
                case 4: uv = vec2(p.x, -p.y); break;
                default: uv = vec2(-p.x, -p.y); break;
                }
                out.vertices.emplace_back(p, cornerNormals[t * 3 + k], uv, vec4(0, 0, 0, 0));
                // Pushed together with the vertex, so paint and vertices keep the same index.
                if (weights) out.paint->push_back((*weights)[source]);
            }
            out.indices.push_back(*slot);
        }
    }
    return out;
}

std::optional<MeshBuildSculptMesh> MeshBuildSculptor::mesh(std::vector<std::string>& warnings) const {
    const std::optional<Grid> g = grid();
    if (!g) {
        warnings.emplace_back(sculptNothingLeftMessage);
        return std::nullopt;
    }
    Sampling sampled = sample(g->origin, g->cell, g->n);
    std::optional<Surface> surface = contour(sampled.values, sampled.active, g->origin, g->cell, g->n, warnings);
    if (!surface) return std::nullopt;
    std::vector<int32_t> owners;
    std::optional<std::vector<VertexPaint>> weights;
    if (groupCount >= 2) {
        // Weights must be computed before the owners are moved out of the split. With a single
        // group this is skipped, and the empty owner list leaves `triangleGroups` empty as well.
        OwnerSplit split = splitByOwner(*surface, sampled.active, g->origin, g->cell);
        weights = blendWeights(*surface, split);
        owners = std::move(split.triangleOwners);
        // Owners are stored in 16 bits both in the weld key and in `triangleGroups`; a larger one
        // would silently pass for another group.
        for (int32_t o : owners)
            if (o < 0 || o > 65535) engineFatal("sculpt triangle owner " + std::to_string(o) + " past 65535");
    }
    std::optional<MeshGeometry> geometry =
        assemble(surface->positions, surface->normals, surface->triangles, owners, weights);
    if (!geometry) return std::nullopt;
    MeshBuildSculptMesh out;
    out.geometry = std::move(*geometry);
    out.triangleGroups.reserve(owners.size());
    for (int32_t o : owners) out.triangleGroups.push_back(uint16_t(o));
    out.groupCount = groupCount;
    return out;
}

} // namespace quarn::meshbuild
