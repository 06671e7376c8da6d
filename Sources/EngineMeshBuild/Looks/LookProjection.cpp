/*
 * Works out how a part's look lies on its mesh and rebuilds the mesh with matching texture
 * coordinates. The part's fields give a grain axis, a scale in meters and an offset from the
 * name's hash; `applyingLookUVs` gathers these with a radius and passes them to `lookProjected`.
 * There each triangle is assigned a chart, gets its coordinates, and shares vertices only with
 * triangles of the same chart. Bad field values fall back to usable ones here, while
 * `lookWarnings` reports them separately.
 */
#include "EngineMeshBuild/Looks/LookProjection.h"

#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineCore/FNV1a.h"
#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMeshBuild/Geometry/FlatHashMap.h"
#include "EngineMeshBuild/Looks/MeshBuildLeafLook.h"

#include <algorithm>
#include <cmath>

namespace quarn::meshbuild {

namespace {

// Both are one float step under the nearest floats to π and 2π, and `fullTurn` is exactly twice
// `halfTurn`, as the unwrapping in `lookProjected` expects.
constexpr float halfTurn = 3.1415925f;
constexpr float fullTurn = 6.283185f;

// Decides both the wrapped projection and the default y grain, so a shape added here changes in
// both respects.
bool isRound(MeshBuildShape shape) {
    switch (shape) {
    case MeshBuildShape::sphere:
    case MeshBuildShape::hemisphere:
    case MeshBuildShape::cylinder:
    case MeshBuildShape::cone:
    case MeshBuildShape::capsule:
    case MeshBuildShape::torus:
    case MeshBuildShape::tube:
    case MeshBuildShape::lathe: return true;
    default: return false;
    }
}

// The result views the part's own string and is valid only while that part lives unchanged.
std::string_view trimmedLook(const MeshBuildPart& part) {
    return part.look ? utf8::trimmingWhiteSpace(*part.look) : std::string_view();
}

// The axis of the largest component; x wins ties, then y.
int largestAxis(vec3 v) {
    const float x = std::fabs(v.x), y = std::fabs(v.y), z = std::fabs(v.z);
    if (x >= z && x >= y) return 0;
    return z <= y ? 1 : 2;
}

// Flattens a point onto the face whose normal is `axis`, with u along the grain if the grain lies
// in that face. A face that looks along the grain has no such direction and uses fixed axes
// instead. When v is the y axis it is negated, so v falls as y rises: facing z with grain x and
// `inv` 2, the point (1, 3, 0) gives (2, -6).
vec2 boxUV(vec3 p, int axis, int grain, float inv) {
    const int r0 = axis == 0 ? 1 : 0;
    const int r1 = axis == 2 ? 1 : 2;
    int u, v;
    if (grain != axis) {
        u = grain;
        v = grain == r0 ? r1 : r0;
    } else if (axis != 1) {
        v = 1;
        u = r0 == 1 ? r1 : r0;
    } else {
        u = 0;
        v = 2;
    }
    const float vv = p[v] * inv;
    return {p[u] * inv, v == 1 ? -vv : vv};
}

} // namespace

uint32_t nameHash(std::string_view name) { return FNV1a32::hash(name); }

std::optional<MeshBuildLook> resolvedLook(const MeshBuildPart& part) {
    const std::string_view look = trimmedLook(part);
    if (look.empty()) return std::nullopt;
    return lookNamed(look);
}

int lookGrainAxis(const MeshBuildPart& part) {
    if (part.grain) return axisIndex(*part.grain);
    if (isRound(part.shape)) return 1;
    // Thickness is ignored for a plane, and equal sides choose x.
    if (part.shape == MeshBuildShape::plane) return std::fabs(part.size.x) >= std::fabs(part.size.z) ? 0 : 2;
    return largestAxis(part.size);
}

// A named look that isn't in the catalogue, such as a leaf look, has an own scale of 1. The
// comparison is false for NaN and `isfinite` rejects infinity, so the result is finite and above
// 0.001 as long as the catalogue's defaults are.
float effectiveLookScale(const MeshBuildPart& part) {
    const bool named = !trimmedLook(part).empty();
    const std::optional<MeshBuildLook> look = resolvedLook(part);
    const float own = look ? defaultScale(*look) : 1.0f;
    const float s = part.lookScale ? *part.lookScale : (named ? own : 1.0f);
    if (s > 0.001f && std::isfinite(s)) return s;
    return named ? own : 1.0f;
}

std::vector<std::string> lookWarnings(const MeshBuildPart& part) {
    std::vector<std::string> out;
    const std::string_view look = trimmedLook(part);
    if (!look.empty() && !lookNamed(look) && !leafLookNamed(look) && part.shape != MeshBuildShape::foliage)
        out.push_back("unknown look '" + *part.look + "'; looks: " + lookNameList() +
                      "; leaf looks: " + leafLookNameList());
    // The range tests are negated as a whole so that NaN, which fails every comparison, is
    // reported too.
    if (part.lookScale && !(*part.lookScale > 0 && std::isfinite(*part.lookScale)))
        out.push_back("lookScale must be a number of meters > 0");
    if (part.wear && !(*part.wear >= 0 && *part.wear <= 1)) out.push_back("wear must be between 0 and 1");
    return out;
}

MeshGeometry applyingLookUVs(const MeshBuildPart& part, const MeshGeometry& mesh) {
    // The offset depends on the name alone: it stays the same from build to build, and parts with
    // equal names get equal offsets.
    const uint32_t h = nameHash(part.name);
    const vec2 offset(Hash32::unit(h, 1, 0, 0), Hash32::unit(h, 2, 0, 0));
    const bool round = isRound(part.shape);
    float radius = 0;
    if (part.shape == MeshBuildShape::lathe) {
        // Takes the farthest vertex from the y axis, since a box can understate it: a vertex at x
        // 3, z 4 is 5 away, though neither half extent need exceed 4.
        for (const MeshVertex& v : mesh.vertices)
            radius = std::max(radius, std::sqrt(v.position.x * v.position.x + v.position.z * v.position.z));
    } else if (round) {
        const Bounds b = mesh.bounds();
        radius = std::max(b.halfExtent.x, b.halfExtent.z);
    }
    return lookProjected(mesh, round, lookGrainAxis(part), effectiveLookScale(part), radius, offset);
}

MeshGeometry lookProjected(const MeshGeometry& mesh, bool round, int grain, float scale, float radius, vec2 offset) {
    // A scale that is not a number counts as the smallest.
    const float s = scale >= 0.0001f ? scale : 0.0001f;
    const float inv = 1 / s;
    // A whole number of repeats makes the pattern meet itself where the side closes. Radius 0.5 at
    // scale 0.25 spans 12.57 repeats, rounded to 13; a zero radius or a failed conversion gives 1.
    const int64_t repeats = std::max<int64_t>(1, roundToInt64(double(radius * fullTurn * inv)).value_or(1));
    grain = std::clamp(grain, 0, 2);

    MeshGeometry out;
    out.vertices.reserve(mesh.vertices.size());
    out.indices.reserve(mesh.indices.size());
    FlatHashMap<uint64_t, uint32_t, IntegerHash> cache(mesh.vertices.size() * 2);
    const std::size_t vertexCount = mesh.vertices.size();
    // A vertex's angle about the axis is the same in every triangle around
    // it: taken once, the first time a side triangle asks for it.
    enum : uint8_t { angleUnknown, angleNone, angleKnown };
    std::vector<uint8_t> angleState(round ? vertexCount : 0, angleUnknown);
    std::vector<float> vertexAngle(round ? vertexCount : 0);
    // An incomplete triple at the end is ignored, and a triangle with an index past the vertices
    // is dropped whole.
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t idx[3] = {mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
        if (idx[0] >= vertexCount || idx[1] >= vertexCount || idx[2] >= vertexCount) continue;
        const MeshVertex* v[3] = {&mesh.vertices[idx[0]], &mesh.vertices[idx[1]], &mesh.vertices[idx[2]]};
        const vec3 p[3] = {v[0]->position, v[1]->position, v[2]->position};
        // The summed vertex normals decide which way the triangle faces. If they cancel out or are
        // missing, the winding of its corners decides instead.
        vec3 n = v[0]->normal + v[1]->normal + v[2]->normal;
        if (length(n) < 1e-6f) n = cross(p[1] - p[0], p[2] - p[0]);
        uint32_t chart = 0;
        vec2 uv[3];
        if (!round) {
            const int axis = largestAxis(n);
            // Box charts are 5 to 10: x takes 5 and 6, y 7 and 8, z 9 and 10, the second of each
            // pair for the negative side. Round shapes use 0 to 4 and numbers from 16 up.
            chart = uint32_t(5 + 2 * axis + (n[axis] < 0 ? 1 : 0));
            for (int c = 0; c < 3; ++c) uv[c] = boxUV(p[c], axis, grain, inv);
        } else if (std::fabs(n.y) > 0.7f * length(n)) {
            chart = n.y >= 0 ? 3 : 4;
            for (int c = 0; c < 3; ++c) uv[c] = boxUV(p[c], 1, grain, inv);
        } else {
            float angle[3] = {0, 0, 0};
            bool has[3];
            int first = -1;
            for (int c = 0; c < 3; ++c) {
                uint8_t& state = angleState[idx[c]];
                if (state == angleUnknown) {
                    const float r = std::sqrt(p[c].x * p[c].x + p[c].z * p[c].z);
                    // A vertex on the axis has no angle. The limit scales with the radius, and a
                    // fixed one takes over when the radius is close to zero.
                    state = (radius <= 0.001f ? r > 1e-8f : r > radius * 1e-5f) ? angleKnown : angleNone;
                    if (state == angleKnown) vertexAngle[idx[c]] = std::atan2(p[c].x, p[c].z);
                }
                has[c] = state == angleKnown;
                if (has[c]) {
                    angle[c] = vertexAngle[idx[c]];
                    if (first < 0) first = c;
                }
            }
            if (first < 0) continue;
            const float reference = angle[first];
            bool wrapped = false;
            int withAngle = 0;
            float sum = 0;
            for (int c = 0; c < 3; ++c) {
                if (!has[c]) continue;
                float& a = angle[c];
                // Brings each angle within half a turn of the first one, so a triangle across the
                // seam doesn't stretch over the whole texture. With a reference of 3.0, an angle
                // of -3.0 becomes 3.283.
                if (a - reference > halfTurn) {
                    a -= fullTurn;
                    // Undoes the shift if rounding pushed the angle just past half a turn on the
                    // other side.
                    if (reference - a > halfTurn) a += fullTurn;
                    wrapped = true;
                } else if (reference - a > halfTurn) {
                    a += fullTurn;
                    wrapped = true;
                }
                sum += a;
                ++withAngle;
            }
            if (withAngle == 3) {
                // Seam triangles are kept apart by the side their reference lies on, because the
                // same vertex gets angles a full turn apart on the two sides.
                chart = !wrapped ? 0 : (reference >= 0 ? 1 : 2);
            } else {
                // A corner on the axis, such as a cone's tip, takes the mean of the others: 0.3
                // between 0.2 and 0.4. That value differs from triangle to triangle, hence mostly
                // a chart per triangle.
                const float mean = sum / float(withAngle);
                for (int c = 0; c < 3; ++c)
                    if (!has[c]) angle[c] = mean;
                chart = wrapped && reference < 0 ? 2 : uint32_t(16 + t);
            }
            for (int c = 0; c < 3; ++c) {
                const float turn = float(repeats) * angle[c] / fullTurn;
                uv[c] = grain == 1 ? vec2(inv * p[c].y, turn) : vec2(turn, -inv * p[c].y);
            }
        }
        for (int c = 0; c < 3; ++c) {
            const vec2 shifted = uv[c] + offset;
            const uint64_t key = uint64_t(chart) | (uint64_t(idx[c]) << 32);
            const uint32_t made = uint32_t(out.vertices.size());
            auto [cached, inserted] = cache.tryEmplace(key, made);
            // The chart and index alone don't guarantee equal coordinates, so a cached vertex is
            // reused only when they match exactly. Otherwise a new copy is appended and the cache
            // points to it from then on.
            if (!inserted && out.vertices[*cached].uv == shifted) {
                out.indices.push_back(*cached);
                continue;
            }
            out.append(MeshVertex(v[c]->position, v[c]->normal, shifted, vec4(0, 0, 0, 0)), mesh, idx[c]);
            *cached = made;
            out.indices.push_back(made);
        }
    }
    return out;
}

} // namespace quarn::meshbuild
