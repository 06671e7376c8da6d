/*
 * Builds boxes and cylinders with rounded edges. roundedBox lays a sample grid over each of the
 * six faces and pushes the points of a shrunken inner box outward by the radius, so flats, edges
 * and corners all come from one formula. roundedCylinder draws half a cross-section with two
 * quarter arcs and has lathe turn it. Both first cut the rounding down to what the shape can hold.
 */
#include "EngineMeshBuild/Profiles/ProfileSolids.h"

#include "EngineCore/Math/Constants.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace quarn::meshbuild {

namespace {

// One grid line of a rounded box face: the inner box's coordinate and the
// offset onto the rounding.
struct RoundedSample {
    float inner = 0;
    float offset = 0;
};

// Runs from the negative end of the axis to the positive one, normally 2k + 2 samples. The tangent
// puts the offsets at equal angles of the rounding, and the last is exactly r so that two faces
// agree on the edge they share. With h = 1, r = 0.25 and k = 1 the pairs are (-0.75, -0.25),
// (-0.75, 0), (0.75, 0), (0.75, 0.25).
std::vector<RoundedSample> roundedSamples(float h, float r, int64_t k) {
    std::vector<RoundedSample> half;
    half.reserve(std::size_t(k) + 1);
    for (int64_t i = 0; i <= k; ++i)
        half.push_back({h - r, i == k ? r : r * std::tan(float(i) / float(k) * pi / 4)});
    std::vector<RoundedSample> all;
    all.reserve(2 * half.size());
    for (auto it = half.rbegin(); it != half.rend(); ++it) all.push_back({-it->inner, -it->offset});
    // A fully rounded axis meets at one centre sample, not two.
    if (h - r <= 0) all.pop_back();
    all.insert(all.end(), half.begin(), half.end());
    return all;
}

struct RoundedFace {
    int normalAxis, uAxis, vAxis;
    float normalSign, uSign, vSign;
};

} // namespace

MeshGeometry roundedBox(vec3 halfExtent, float radius, int64_t segments) {
    const float r = std::min({halfExtent.x, halfExtent.y, halfExtent.z, radius});
    // Without a rounding the directions below would have no length, so a plain scaled box is
    // returned.
    if (!(r > 0)) {
        MeshGeometry mesh = MeshGeometry::cube(1);
        scale(mesh, halfExtent * 2.0f);
        return mesh;
    }
    // Each face carries half of a quarter turn, so 32 segments give k = 4: 8 steps per edge, 32
    // around.
    const int64_t k = segments < 16 ? 1 : segments / 8;
    const float h[3] = {halfExtent.x, halfExtent.y, halfExtent.z};
    const std::vector<RoundedSample> samples[3] = {roundedSamples(h[0], r, k), roundedSamples(h[1], r, k),
                                                   roundedSamples(h[2], r, k)};
    // The signs make u cross v point along the face normal, which keeps the triangles
    // counterclockwise seen from outside.
    static constexpr RoundedFace faces[6] = {{0, 2, 1, 1, -1, 1},  {0, 2, 1, -1, 1, 1}, {1, 0, 2, 1, 1, -1},
                                             {1, 0, 2, -1, 1, 1},  {2, 0, 1, 1, 1, 1},  {2, 0, 1, -1, -1, 1}};
    MeshGeometry mesh;
    for (const RoundedFace& f : faces) {
        const std::vector<RoundedSample>& rows = samples[f.vAxis];
        const std::vector<RoundedSample>& columns = samples[f.uAxis];
        const auto base = uint32_t(mesh.vertices.size());
        for (const RoundedSample& sv : rows)
            for (const RoundedSample& su : columns) {
                float core[3], dir[3];
                core[f.normalAxis] = f.normalSign * (h[f.normalAxis] - r);
                core[f.uAxis] = f.uSign * su.inner;
                core[f.vAxis] = f.vSign * sv.inner;
                dir[f.normalAxis] = f.normalSign * r;
                dir[f.uAxis] = f.uSign * su.offset;
                dir[f.vAxis] = f.vSign * sv.offset;
                const vec3 d(dir[0], dir[1], dir[2]);
                const float len = length(d);
                const vec3 n = len > 0 ? d / len : d;
                const vec2 uv(((su.inner + su.offset) / h[f.uAxis] + 1) * 0.5f,
                              (1 - (sv.inner + sv.offset) / h[f.vAxis]) * 0.5f);
                mesh.vertices.emplace_back(vec3(core[0], core[1], core[2]) + n * r, n, uv, vec4(0));
            }
        const auto C = uint32_t(columns.size());
        for (uint32_t row = 0; row + 1 < uint32_t(rows.size()); ++row)
            for (uint32_t col = 0; col + 1 < C; ++col) {
                const uint32_t q = base + row * C + col;
                mesh.indices.insert(mesh.indices.end(), {q, q + 1, q + C + 1, q, q + C + 1, q + C});
            }
    }
    return mesh;
}

MeshGeometry roundedCylinder(float radius, float height, float bevel, int64_t segments) {
    const float half = height / 2;
    // A bevel above half the height or the radius would make the two arcs overlap or cross the
    // axis.
    const float b = std::min({half, radius, bevel});
    const int64_t k = segments < 12 ? 2 : segments / 4;
    std::vector<vec2> outline;
    outline.reserve(2 * std::size_t(k) + 4);
    outline.push_back(vec2(0, -half));
    for (int64_t i = 0; i <= k; ++i) {
        const float theta = float(i) / float(k) * pi / 2 - pi / 2;
        outline.push_back(vec2(radius - b + b * std::cos(theta), -half + b + b * std::sin(theta)));
    }
    for (int64_t j = 0; j <= k; ++j) {
        const float theta = float(j) / float(k) * pi / 2;
        outline.push_back(vec2(radius - b + b * std::cos(theta), half - b + b * std::sin(theta)));
    }
    outline.push_back(vec2(0, half));
    std::vector<std::string> dropped;
    // The messages in `dropped` are not passed on; when lathe gives no mesh, the plain cylinder
    // stands in.
    if (std::optional<MeshGeometry> turned = lathe(outline, segments, 89, dropped)) return std::move(*turned);
    return MeshGeometry::cylinder(radius, height, segments);
}

} // namespace quarn::meshbuild
