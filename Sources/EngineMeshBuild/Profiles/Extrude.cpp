/*
 * Turns a closed 2D outline into a solid centred on z = 0, made of a front cap, a back cap and one
 * wall per outline edge. The outline is tidied, checked and brought into counter-clockwise order
 * first, because the cap triangles and the outward wall normals depend on that direction. Both
 * caps use the same triangulation, and the walls have vertices of their own, so the rims stay
 * sharp. An unusable profile or depth adds a warning and yields no mesh.
 */
#include "EngineMeshBuild/Profiles/ProfileSolids.h"

#include "EngineCore/Math/Constants.h"
#include "EngineMeshBuild/Curves/Sweep.h"
#include "EngineMeshBuild/Profiles/ProfileTools.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quarn::meshbuild {

namespace {

// Works in double so that squaring very small or very large floats neither vanishes nor overflows.
// A zero vector comes back unchanged.
vec2 extrudeUnit(vec2 v) {
    const double x = v.x, y = v.y, len = std::sqrt(x * x + y * y);
    return len > 0 ? vec2(float(x / len), float(y / len)) : v;
}

} // namespace

std::optional<MeshGeometry> extrude(const std::vector<vec2>& profile, float depth, float sharpAngle,
                                    std::vector<std::string>& warnings) {
    std::vector<vec2> p = cleanProfile(profile, "extrude", warnings);
    // The walls join the last point to the first by themselves, so a repeated closing point would
    // add a wall without length: a square typed with five points becomes four.
    if (p.size() > 1 && planeLength(p.back() - p.front()) <= 0.000001f) p.pop_back();
    if (p.size() <= 2) {
        warnings.push_back("an extrude needs a profile of at least 3 [x, y] points (it has " +
                           std::to_string(p.size()) + "); nothing was built");
        return std::nullopt;
    }
    vec2 lo = p[0], hi = p[0];
    for (const vec2& q : p) {
        lo = min(lo, q);
        hi = max(hi, q);
    }
    const float a = doubleSignedArea(p);
    if (!enclosesArea(std::max(hi.x - lo.x, hi.y - lo.y), a)) {
        warnings.push_back("the extrude profile encloses no area (its points are on one line); nothing was built");
        return std::nullopt;
    }
    // Written as a negated test so that NaN is refused along with zero and negative depths.
    if (!(depth > 0)) {
        warnings.push_back("an extrude needs a depth: size.z is 0; nothing was built");
        return std::nullopt;
    }
    // Has to come before the triangulation, whose indices refer to the points in this order.
    if (a < 0) std::reverse(p.begin(), p.end());
    const std::size_t n = p.size();
    // The crossing test and the clipper grow with the square and cube of the
    // point count; a hand-typed outline never comes near this.
    if (n > maxTriangulatedPoints) {
        warnings.push_back("the extrude profile couldn't be triangulated; nothing was built");
        return std::nullopt;
    }
    if (polygonSelfIntersects(p)) {
        warnings.push_back("the extrude profile crosses itself; nothing was built (list the outline's corners in "
                           "order around it)");
        return std::nullopt;
    }
    const std::optional<std::vector<IndexTriple>> triangles = earClip(p);
    if (!triangles) {
        warnings.push_back("the extrude profile couldn't be triangulated; nothing was built");
        return std::nullopt;
    }

    // The lower limit keeps the uv divisions below away from zero.
    const vec2 s = max(hi - lo, vec2(0.000001f));
    const float front = depth / 2, back = -depth / 2;
    MeshGeometry mesh;
    // n vertices for each cap and 4n for the walls. A square has 24 vertices and, with 2 triangles
    // per cap, 12 + 24 = 36 indices.
    mesh.vertices.reserve(6 * n);
    mesh.indices.reserve(6 * triangles->size() + 6 * n);
    for (const vec2& q : p)
        mesh.vertices.emplace_back(vec3(q.x, q.y, front), vec3(0, 0, 1),
                                   vec2((q.x - lo.x) / s.x, 1 - (q.y - lo.y) / s.y), vec4(0));
    for (const IndexTriple& t : *triangles) mesh.indices.insert(mesh.indices.end(), {t[0], t[1], t[2]});
    const auto backBase = uint32_t(n);
    // u is mirrored so that a texture is not reversed when the back is seen from behind.
    for (const vec2& q : p)
        mesh.vertices.emplace_back(vec3(q.x, q.y, back), vec3(0, 0, -1),
                                   vec2(1 - (q.x - lo.x) / s.x, 1 - (q.y - lo.y) / s.y), vec4(0));
    // Two corners are swapped, which turns the winding round to match the normal along −z.
    for (const IndexTriple& t : *triangles)
        mesh.indices.insert(mesh.indices.end(), {backBase + t[0], backBase + t[2], backBase + t[1]});

    std::vector<vec2> normals(n);
    std::vector<float> along(n + 1, 0);
    for (std::size_t m = 0; m < n; ++m) {
        const vec2 d = p[(m + 1) % n] - p[m];
        // The edge direction turned a quarter clockwise points outwards on a counter-clockwise
        // outline: the bottom edge (1, 0) gets (0, −1).
        normals[m] = extrudeUnit(vec2(d.y, -d.x));
        along[m + 1] = along[m] + planeLength(d);
    }
    const float perimeter = std::max(along[n], 0.000001f);
    const float c = std::cos(sharpAngle * pi / 180.0f);
    std::vector<std::optional<vec2>> smooth(n);
    for (std::size_t k = 0; k < n; ++k) {
        const vec2 before = normals[(k + n - 1) % n], after = normals[k];
        // Entry k belongs to the point between wall k − 1 and wall k. At a sharpAngle of 30 the
        // limit is about 0.866, so a square's corners, with a dot product of 0, stay sharp.
        if (planeDot(before, after) >= c) smooth[k] = extrudeUnit(before + after);
    }
    for (std::size_t m = 0; m < n; ++m) {
        const std::size_t next = (m + 1) % n;
        const vec2 nm = normals[m];
        const vec2 n0 = smooth[m].value_or(nm), n1 = smooth[next].value_or(nm);
        // The far end reads along[m + 1], not along[next]: on the last wall next is 0, which would
        // run u back to 0 instead of on to 1.
        const float u0 = along[m] / perimeter, u1 = along[m + 1] / perimeter;
        const auto A = uint32_t(mesh.vertices.size());
        // Four vertices per wall let neighbours keep different normals at a sharp corner and let u
        // be both 0 and 1 at the first point.
        mesh.vertices.emplace_back(vec3(p[m].x, p[m].y, front), vec3(n0.x, n0.y, 0), vec2(u0, 0), vec4(0));
        mesh.vertices.emplace_back(vec3(p[m].x, p[m].y, back), vec3(n0.x, n0.y, 0), vec2(u0, 1), vec4(0));
        mesh.vertices.emplace_back(vec3(p[next].x, p[next].y, back), vec3(n1.x, n1.y, 0), vec2(u1, 1), vec4(0));
        mesh.vertices.emplace_back(vec3(p[next].x, p[next].y, front), vec3(n1.x, n1.y, 0), vec2(u1, 0), vec4(0));
        mesh.indices.insert(mesh.indices.end(), {A, A + 1, A + 2, A, A + 2, A + 3});
    }
    if (!finiteCurveMesh(mesh, "extrude", warnings)) return std::nullopt;
    return mesh;
}

} // namespace quarn::meshbuild
