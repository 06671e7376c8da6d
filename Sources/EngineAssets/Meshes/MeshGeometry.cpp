/*
 * Describes the vertex memory layouts and works on finished geometry: bounds, tangents, and
 * vertices appended together with their paint. The tangent's w doubles as a flag, where 0 means
 * none, and generateTangents() leaves it at 1 or -1 on every vertex. withTangents() relies on this
 * to decide whether a copy must be filled. The append functions check their source indices before
 * changing anything, so vertices and paint grow together.
 */
#include "EngineAssets/Meshes/MeshGeometry.h"

#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ranges>
#include <string>

namespace quarn {

const VertexLayout& MeshVertex::layout() {
    // Stride first, then attribute index, format and byte offset. Each float3 takes a 16-byte
    // slot, so uv starts at 32 and not 24; change these numbers together with the struct.
    static const VertexLayout layout{64,
                                     {{0, VertexFormat::float3, 0},
                                      {1, VertexFormat::float3, 16},
                                      {2, VertexFormat::float2, 32},
                                      {13, VertexFormat::float4, 48}}};
    return layout;
}

const VertexLayout& SkinnedMeshVertex::layout() {
    static const VertexLayout layout = [] {
        // Extends the plain layout, so its first 64 bytes read the same; two float4 more bring the
        // stride to 64 + 32 = 96.
        VertexLayout l{96, MeshVertex::layout().attributes};
        l.attributes.push_back({14, VertexFormat::float4, 64});
        l.attributes.push_back({15, VertexFormat::float4, 80});
        return l;
    }();
    return layout;
}

const VertexLayout& VertexPaint::layout() {
    // Offsets start at 0 because paint lies in its own stream. Indices 14 and 15 are also those of
    // the skinned layout, so the two cannot be combined unchanged.
    static const VertexLayout layout{32, {{14, VertexFormat::float4, 0}, {15, VertexFormat::float4, 16}}};
    return layout;
}

Bounds MeshGeometry::bounds() const {
    return Bounds::enclosing(vertices | std::views::transform([](const MeshVertex& v) { return v.position; }));
}

// The result is indexed by joint and ends at the highest joint with a positive weight. If only
// joints 0 and 3 move vertices, it has four entries, with 1 and 2 empty.
std::vector<std::optional<Bounds>> MeshGeometry::jointBounds() const {
    if (!skin) return {};
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<vec3> lows, highs;
    const size_t n = std::min(vertices.size(), skin->size());
    for (size_t i = 0; i < n; ++i) {
        const vec3& p = vertices[i].position;
        const SkinInfluence& influence = (*skin)[i];
        for (int j = 0; j < 4; ++j) {
            // Written as a negation so that a NaN weight is skipped as well.
            if (!(influence.weights[j] > 0)) continue;
            size_t k = influence.joints[size_t(j)];
            if (k >= lows.size()) {
                lows.resize(k + 1, vec3(inf));
                highs.resize(k + 1, vec3(-inf));
            }
            // fmin/fmax keep the stored lane when p's lane is NaN.
            lows[k] = min(lows[k], p);
            highs[k] = max(highs[k], p);
        }
    }
    std::vector<std::optional<Bounds>> result(lows.size());
    // A joint no vertex reached still has low = +infinity and high = -infinity, fails this test
    // and stays empty.
    for (size_t k = 0; k < lows.size(); ++k)
        if (highs[k].x >= lows[k].x) result[k] = Bounds((lows[k] + highs[k]) * 0.5f, (highs[k] - lows[k]) * 0.5f);
    return result;
}

bool MeshGeometry::hasTangents() const {
    return !vertices.empty() &&
           std::all_of(vertices.begin(), vertices.end(), [](const MeshVertex& v) { return v.tangent.w != 0; });
}

namespace {

// The part of `v` across `n`, normalised and scaled; nothing when it degenerates.
void accumulate(vec3& sum, const vec3& v, const vec3& n, float angle) {
    vec3 across = v - n * dot(n, v);
    float squared = dot(across, across), length = std::sqrt(squared);
    if (squared > 0 && std::isfinite(length)) sum += across / length * angle;
}

} // namespace

void MeshGeometry::generateTangents() {
    const size_t n = vertices.size();
    std::vector<vec3> tangents(n), bitangents(n);
    // Leftover indices that do not form a whole triangle are ignored.
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const uint32_t corner[3] = {indices[t], indices[t + 1], indices[t + 2]};
        if (corner[0] >= n || corner[1] >= n || corner[2] >= n) continue;
        const MeshVertex* v[3] = {&vertices[corner[0]], &vertices[corner[1]], &vertices[corner[2]]};
        vec3 e1 = v[1]->position - v[0]->position, e2 = v[2]->position - v[0]->position;
        float du1 = v[1]->uv.x - v[0]->uv.x, dv1 = v[1]->uv.y - v[0]->uv.y;
        float du2 = v[2]->uv.x - v[0]->uv.x, dv2 = v[2]->uv.y - v[0]->uv.y;
        float det = du1 * dv2 - du2 * dv1;
        // Twice the signed uv area. Near zero, the uv mapping has no usable direction and the
        // division below would blow up, so the triangle contributes nothing.
        if (!std::isfinite(det) || std::fabs(det) <= 1e-12f) continue;
        vec3 T = (e1 * dv2 - e2 * dv1) / det;
        vec3 B = (e2 * du1 - e1 * du2) / det;
        // Weighting by corner angle makes the result independent of how a flat face is split: two
        // 45° corners add as much as one of 90°.
        for (int c = 0; c < 3; ++c) {
            const vec3& p = v[c]->position;
            vec3 a = v[(c + 1) % 3]->position - p, b = v[(c + 2) % 3]->position - p;
            float aa = dot(a, a), bb = dot(b, b);
            if (!(aa > 0) || !(bb > 0)) continue;
            float cosine = dot(a, b) / (std::sqrt(aa) * std::sqrt(bb));
            // A NaN angle (from infinite edges) spoils only this vertex's sums,
            // which the per-vertex finite test then sets aside.
            float angle = std::acos(std::clamp(cosine, -1.0f, 1.0f));
            const vec3& normal = v[c]->normal;
            accumulate(tangents[corner[c]], T, normal, angle);
            accumulate(bitangents[corner[c]], B, normal, angle);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        MeshVertex& vertex = vertices[i];
        const vec3& N = vertex.normal;
        const vec3& S = tangents[i];
        vec3 across = S - N * dot(N, S);
        float L = length(across);
        vec3 T;
        if (L > 1e-8f && std::isfinite(L)) {
            T = across / L;
        } else {
            // No usable sum, for instance without uvs: take an axis not nearly parallel to N and
            // keep its part across N. N = (0, 1, 0) gives T = (1, 0, 0). A zero normal ends in the
            // fixed x axis.
            vec3 reference = std::fabs(N.x) < 0.9f ? vec3(1, 0, 0) : vec3(0, 1, 0);
            vec3 V = cross(cross(N, reference), N);
            float squared = dot(V, V);
            T = squared > 0 ? V / std::sqrt(squared) : vec3(1, 0, 0);
        }
        // For N = +z, u along +x and v running down, the bitangent is -y and N × T is +y, so w =
        // 1. Mirrored uvs give -1.
        float w = dot(cross(N, T), bitangents[i]) > 0 ? -1.0f : 1.0f;
        vertex.tangent = vec4(T, w);
    }
}

// The result refers to this geometry or to `filled`, so both must outlive its use. `filled` is
// written only when tangents were missing.
const MeshGeometry& MeshGeometry::withTangents(std::optional<MeshGeometry>& filled) const {
    if (hasTangents()) return *this;
    filled = *this;
    filled->generateTangents();
    return *filled;
}

// The caller supplies the finished vertex; only the paint is averaged here, from a and b. The new
// vertex gets the last index, and the triangles are left to the caller.
void MeshGeometry::appendMidpoint(const MeshVertex& vertex, uint32_t a, uint32_t b) {
    const size_t limit = paint ? std::min(vertices.size(), paint->size()) : vertices.size();
    if (a >= limit || b >= limit)
        engineFatal("MeshGeometry.appendMidpoint: index " + std::to_string(std::max(a, b)) + " is out of range (" +
                    std::to_string(limit) + " vertices with their streams)");
    vertices.push_back(vertex);
    if (paint) {
        const VertexPaint &p = (*paint)[a], &q = (*paint)[b];
        paint->push_back({(p.color + q.color) * 0.5f, (p.surface + q.surface) * 0.5f});
    }
}

void MeshGeometry::append(const MeshVertex& vertex, const MeshGeometry& source, uint32_t index) {
    const size_t limit =
        source.paint ? std::min(source.vertices.size(), source.paint->size()) : source.vertices.size();
    if (index >= limit)
        engineFatal("MeshGeometry.append: source index " + std::to_string(index) + " is out of range (" +
                    std::to_string(limit) + " vertices with their streams)");
    // Read the paint first: `source` may be this geometry.
    std::optional<VertexPaint> painted;
    // Copied by value because the push_back calls below may reallocate the very array it comes
    // from.
    if (source.paint) painted = (*source.paint)[index];
    vertices.push_back(vertex);
    if (painted) {
        if (!paint) paint.emplace();
        paint->push_back(*painted);
    }
}

} // namespace quarn
