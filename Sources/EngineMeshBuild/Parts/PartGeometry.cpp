/*
 * Turns one part description into a mesh in the part's own space. geometry swaps an unusable size
 * for the default one, shapeGeometry runs the generator for the shape, and then deformers, leaf
 * coordinates and reflection are applied in that order. Several primitives leave their generator
 * at unit size and are stretched by scale, which also corrects normals and winding. Shapes with
 * round edges are first built at real size on their narrow side, so the rounding is not squashed
 * there. Messages join the caller's warning list along the way.
 */
#include "EngineMeshBuild/Parts/PartGeometry.h"

#include "EngineCore/Math/Constants.h"
#include "EngineMeshBuild/Curves/Loft.h"
#include "EngineMeshBuild/Geometry/MeshDeform.h"
#include "EngineMeshBuild/Looks/LookProjection.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Profiles/FieldWarnings.h"
#include "EngineMeshBuild/Profiles/ProfileSolids.h"
#include "EngineMeshBuild/Profiles/SculptMesh.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarn::meshbuild {

namespace {

// Corners of the unit box the wedge and pyramid are cut from.
constexpr vec3 hullCornerA{-0.5f, -0.5f, -0.5f}, hullCornerB{0.5f, -0.5f, -0.5f}, hullCornerC{0.5f, -0.5f, 0.5f},
    hullCornerD{-0.5f, -0.5f, 0.5f}, hullCornerE{-0.5f, 0.5f, -0.5f}, hullCornerF{0.5f, 0.5f, -0.5f};

// The world-aligned box projection of a `worldUV` part: one metre per
// texture unit, the chart picked by the normal's largest component.
void projectWorldUVs(MeshGeometry& mesh) {
    // Runs before deformers and reflection, so the texture is laid out on the undeformed shape and
    // then moves with it.
    for (MeshVertex& v : mesh.vertices) {
        const vec3 p = v.position, n = v.normal;
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        // Ties go to x first, then y. On the walls the normal's sign flips u, so the picture is
        // not mirrored on opposite sides: a point (2, 3, 0) gets (2, -3) under a +z normal and
        // (-2, -3) under a -z normal.
        if (ax >= ay && ax >= az) v.uv = vec2(n.x > 0 ? -p.z : p.z, -p.y);
        else if (ay >= az) v.uv = vec2(p.x, n.y > 0 ? p.z : -p.z);
        else v.uv = vec2(n.z > 0 ? p.x : -p.x, -p.y);
    }
}

// The stretch of a shape built round on its narrow side: radius ρ becomes
// half of each wide extent; none when ρ is not positive.
vec3 roundStretch(vec3 size, float rho) {
    // The negated test also catches a NaN radius. A size of (4, 1, 2) has ρ = 1 and gives (2, 1,
    // 1), leaving the narrow axis as built.
    if (!(rho > 0)) return vec3(1, 1, 1);
    return vec3(size.x / (2 * rho), 1, size.z / (2 * rho));
}

MeshGeometry scaledBy(MeshGeometry mesh, vec3 factors) {
    scale(mesh, factors);
    return mesh;
}

// Steps 1 and 2 of the pipeline: the field warnings of the part as authored,
// then the generator of the part's shape at its size.
std::optional<MeshGeometry> shapeGeometry(const MeshBuildPart& part, const MeshBuildPart& authored,
                                          std::vector<std::string>& warnings) {
    // Read from the authored part, because the one being built may already carry the default size
    // in place of the bad one.
    for (std::string& w : fieldWarnings(authored)) warnings.push_back(std::move(w));
    // A negative size builds the same solid as its positive twin; mirroring is left to the part's
    // reflection.
    const vec3 S = abs(part.size);
    const int64_t stored = part.segments;
    // Generators get the clamped count, while the stored one decides when a second count falls
    // back to its minimum. A sphere stored with 4 segments gets 4 and 2; one stored with 200 gets
    // 128 and 64.
    const int64_t seg = std::clamp(stored, minPartSegments, maxPartSegments);
    const float bevel = part.bevel && std::isfinite(*part.bevel) && *part.bevel > 0 ? *part.bevel : 0.0f;
    auto finish = [&part](MeshGeometry mesh) {
        if (part.worldUV) projectWorldUVs(mesh);
        return mesh;
    };
    switch (part.shape) {
    case MeshBuildShape::group: return std::nullopt;
    case MeshBuildShape::box:
        // Rounded at the final half extents, so the bevel is not stretched with the size as it
        // would be on a scaled unit box.
        if (bevel > 0) return finish(roundedBox(S * 0.5f, bevel, seg));
        return finish(scaledBy(MeshGeometry::cube(1), S));
    case MeshBuildShape::sphere:
        return finish(scaledBy(MeshGeometry::sphere(0.5f, seg, stored < 6 ? 2 : seg / 2), S));
    case MeshBuildShape::hemisphere: return finish(scaledBy(hemisphere(seg), S));
    case MeshBuildShape::cylinder:
        if (bevel > 0) {
            // Radius, height and bevel are real sizes here; the stretch then widens the longer of
            // x and z. A size of (4, 3, 2) builds radius 1 and doubles x, so the bevel keeps its
            // size along z.
            const float rho = std::min(S.x, S.z) / 2;
            return finish(scaledBy(roundedCylinder(rho, S.y, bevel, seg), roundStretch(S, rho)));
        }
        return finish(scaledBy(MeshGeometry::cylinder(0.5f, 1, seg), S));
    case MeshBuildShape::cone: return finish(scaledBy(MeshGeometry::cone(0.5f, 1, seg), S));
    case MeshBuildShape::capsule: {
        const float rho = std::min(S.x, S.z) / 2;
        MeshGeometry mesh = MeshGeometry::capsule(std::min(rho, S.y / 2), S.y, seg, stored < 12 ? 2 : seg / 4);
        return finish(scaledBy(std::move(mesh), roundStretch(S, rho)));
    }
    case MeshBuildShape::torus: {
        // The ring's thickness follows the height until the height passes R, then stays at R / 2,
        // so minor never exceeds major. A size of (4, 1, 4) gives R = 2, minor 0.5 and major 1.5,
        // which reaches the outer radius 2 with no stretch.
        const float R = std::min(S.x, S.z) / 2;
        const float minor = std::min(R, S.y) / 2;
        const float major = std::max(0.0f, R - minor);
        MeshGeometry mesh = MeshGeometry::torus(major, minor, seg, stored < 8 ? 3 : seg / 2);
        return finish(scaledBy(std::move(mesh), roundStretch(S, major + minor)));
    }
    case MeshBuildShape::tube: {
        // The wall is measured on the narrow side of a unit tube that is scaled afterwards. With x
        // = 2, z = 4 and thickness 0.2, inner is 0.4, so the wall ends up 0.2 thick along x and
        // 0.4 along z. A thickness of half the narrow side or more closes the hole.
        const float inner = std::max(0.0f, 0.5f - part.thickness / std::max(std::min(S.x, S.z), 0.0001f));
        return finish(scaledBy(tube(0.5f, inner, seg), S));
    }
    // The y factor stays 1, so the part's height has no effect on a plane, even when it is zero.
    case MeshBuildShape::plane: return finish(scaledBy(MeshGeometry::plane(1, 1), vec3(S.x, 1, S.z)));
    case MeshBuildShape::wedge: return finish(scaledBy(convexHullFaces(wedgeFaces()), S));
    case MeshBuildShape::pyramid: return finish(scaledBy(convexHullFaces(pyramidFaces()), S));
    case MeshBuildShape::lathe: {
        std::optional<MeshGeometry> mesh = lathe(part.profile.value_or(std::vector<vec2>{}), seg, 40, warnings);
        if (!mesh) return std::nullopt;
        return finish(scaledBy(std::move(*mesh), S));
    }
    case MeshBuildShape::extrude: {
        std::vector<vec2> outline = part.profile.value_or(std::vector<vec2>{});
        // The outline is brought to size here and the depth is passed at real size, so the
        // extruded mesh must not be scaled again.
        for (vec2& p : outline) p = vec2(p.x * S.x, p.y * S.y);
        std::optional<MeshGeometry> mesh = extrude(outline, S.z, 40, warnings);
        if (!mesh) return std::nullopt;
        return finish(std::move(*mesh));
    }
    case MeshBuildShape::sculpt: {
        const std::shared_ptr<const MeshBuildSculptMesh> sculpted = sculptMesh(part, warnings);
        if (!sculpted) return std::nullopt;
        // A copy, because the shared sculpt is const and must keep its paint. Neither the size nor
        // worldUV is applied to it here.
        MeshGeometry mesh = sculpted->geometry;
        mesh.paint.reset();
        return mesh;
    }
    case MeshBuildShape::sweep:
    case MeshBuildShape::loft: {
        std::optional<MeshGeometry> mesh = curveGeometry(part, seg, warnings);
        if (!mesh) return std::nullopt;
        return finish(scaledBy(std::move(*mesh), S));
    }
    case MeshBuildShape::foliage: return foliageGeometry(part, warnings);
    }
    return std::nullopt;
}

} // namespace

std::optional<MeshGeometry> geometry(const MeshBuildPart& given, std::vector<std::string>& warnings) {
    // A size that is not finite builds at the default size (its warning
    // comes with the field warnings), so no vertex goes non-finite.
    std::optional<MeshBuildPart> sized;
    // The part is copied just for this case; the reference below then picks the copy or the
    // original.
    if (!isFinite(given.size)) {
        sized = given;
        sized->size = MeshBuildPart().size;
    }
    const MeshBuildPart& part = sized ? *sized : given;
    std::optional<MeshGeometry> mesh = shapeGeometry(part, given, warnings);
    if (!mesh) return std::nullopt;
    // Deformers see the shape at full size but not yet mirrored. Leaf coordinates come after them
    // and overwrite any world projection.
    if (part.deform && !part.deform->empty()) mesh = deformed(part, std::move(*mesh), warnings);
    if (part.shape != MeshBuildShape::foliage && resolvedLeafLook(part)) mesh = leafSprigUVs(part, std::move(*mesh));
    // Reflection comes last and goes through scale, so a factor such as (-1, 1, 1) also turns the
    // triangles round.
    if (part.reflection != vec3(1, 1, 1)) scale(*mesh, part.reflection);
    return mesh;
}

std::optional<MeshGeometry> geometry(const MeshBuildPart& part) {
    std::vector<std::string> dropped;
    return geometry(part, dropped);
}

MeshGeometry leafSprigUVs(const MeshBuildPart& part, MeshGeometry mesh) {
    // The two lowest bits of the hash pick column and row, so equal names share a quarter. Bits 10
    // give the cell (0, 0.5), where uv (0.5, 0.25) becomes (0.25, 0.625). Coordinates are clamped
    // first, or tiling ones would run into a neighbouring quarter.
    const uint32_t h = nameHash(part.name);
    const vec2 cell(float(h & 1u) * 0.5f, float((h >> 1) & 1u) * 0.5f);
    for (MeshVertex& v : mesh.vertices)
        v.uv = vec2(cell.x + std::clamp(v.uv.x, 0.0f, 1.0f) * 0.5f, cell.y + std::clamp(v.uv.y, 0.0f, 1.0f) * 0.5f);
    return mesh;
}

void scale(MeshGeometry& mesh, vec3 factors) {
    if (factors == vec3(1, 1, 1)) return;
    // A flattened axis would have an infinite reciprocal; zero drops that lane of the normal
    // instead.
    auto reciprocal = [](float s) { return s == 0 ? 0.0f : 1 / s; };
    const vec3 r(reciprocal(factors.x), reciprocal(factors.y), reciprocal(factors.z));
    // The three lanes of a normal divided by its length in one vector
    // division: each lane rounds as its own division would.
    using Lanes = float __attribute__((vector_size(16)));
    for (MeshVertex& v : mesh.vertices) {
        v.position = v.position * factors;
        const vec3 n = v.normal * r;
        const float squared = dot(n, n);
        // The position is already scaled at this point; just the normal is left alone. Factors (2,
        // 0, 2) turn an upward normal into zero, and it stays (0, 1, 0).
        if (!(squared > 0)) continue;
        const Lanes divided = Lanes{n.x, n.y, n.z, 0} / std::sqrt(squared);
        v.normal = vec3(divided[0], divided[1], divided[2]);
    }
    // One or three negative factors mirror the mesh, two amount to a half turn and need no swap.
    if (factors.x * factors.y * factors.z < 0 && mesh.indices.size() >= 3)
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
}

MeshGeometry hemisphere(int64_t segments) {
    const int64_t rings = segments < 12 ? 2 : segments / 4;
    std::vector<MeshGeometry::LathePoint> profile;
    profile.reserve(std::size_t(rings) + 1);
    for (int64_t i = 0; i <= rings; ++i) {
        const float t = float(i) / float(rings), theta = t * pi / 2;
        const float s = std::sin(theta), c = std::cos(theta);
        // The dome is 0.5 in radius but 1 high, so its normal is that of an ellipsoid, (s, 0.5c)
        // before normalising, and not the direction from the centre.
        float nr = s, ny = 0.5f * c;
        const float len = std::sqrt(nr * nr + ny * ny);
        if (len > 0) nr /= len, ny /= len;
        profile.push_back({0.5f * s, c - 0.5f, nr, ny, t});
    }
    MeshGeometry mesh;
    mesh.appendLathe(profile, segments);
    mesh.appendCap(0.5f, -0.5f, false, segments);
    return mesh;
}

MeshGeometry tube(float outerRadius, float innerRadius, int64_t segments) {
    // An inner radius at or beyond the outer one is pulled in, so the wall keeps some width.
    const float outer = outerRadius, inner = std::min(innerRadius, 0.999f * outerRadius);
    MeshGeometry mesh;
    // The four strips run outwards on top, down the outer wall, inwards below and up the inner
    // wall. Each has its own vertices, which keeps the edges sharp, while the last value of a
    // strip continues in the next.
    mesh.appendLathe({{inner, 0.5f, 0, 1, 0}, {outer, 0.5f, 0, 1, 0.1f}}, segments);
    mesh.appendLathe({{outer, 0.5f, 1, 0, 0.1f}, {outer, -0.5f, 1, 0, 0.5f}}, segments);
    mesh.appendLathe({{outer, -0.5f, 0, -1, 0.5f}, {inner, -0.5f, 0, -1, 0.6f}}, segments);
    if (inner > 0) mesh.appendLathe({{inner, -0.5f, -1, 0, 0.6f}, {inner, 0.5f, -1, 0, 1.0f}}, segments);
    return mesh;
}

MeshGeometry convexHullFaces(const std::vector<std::vector<vec3>>& faces) {
    // Corners shared by several faces count several times. That shifts the average but keeps it
    // within the solid, which is enough to tell outside from inside.
    vec3 centre(0, 0, 0);
    std::size_t corners = 0;
    for (const std::vector<vec3>& face : faces)
        for (const vec3& p : face) centre = centre + p, ++corners;
    centre = centre / float(std::max<std::size_t>(1, corners));

    MeshGeometry mesh;
    for (const std::vector<vec3>& given : faces) {
        if (given.size() < 3) continue;
        std::vector<vec3> face = given;
        vec3 N(0, 0, 0), middle(0, 0, 0);
        for (std::size_t i = 0; i < face.size(); ++i) {
            const vec3 p = face[i], q = face[(i + 1) % face.size()];
            // Summing over the edges gives a normal of twice the face's area, whichever corner
            // comes first. The wedge's floor sums to (0, -2, 0).
            N = N + vec3((p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y));
            middle = middle + p;
        }
        middle = middle / float(face.size());
        // Order and normal are flipped together, so the winding agrees with the stored normal and
        // the face lists may run either way round.
        if (dot(N, middle - centre) < 0) {
            std::reverse(face.begin(), face.end());
            N = -N;
        }
        // Taken after a possible reversal. The first edge sets the direction of u, so the first
        // two points of a face must differ.
        const vec3 n = normalize(N), u = normalize(face[1] - face[0]), w = cross(n, u);
        std::vector<vec2> planar;
        planar.reserve(face.size());
        vec2 low(INFINITY, INFINITY), high(-INFINITY, -INFINITY);
        for (const vec3& p : face) {
            const vec3 d = p - face[0];
            const vec2 q(dot(d, u), dot(d, w));
            planar.push_back(q);
            low = min(low, q);
            high = max(high, q);
        }
        // The uvs fill 0 to 1 over the face's own bounds; the floor avoids a division by zero on a
        // sliver.
        const vec2 extent(std::max(high.x - low.x, 1e-6f), std::max(high.y - low.y, 1e-6f));
        // Faces share no vertices, because each corner needs a separate flat normal per face.
        const auto first = uint32_t(mesh.vertices.size());
        for (std::size_t i = 0; i < face.size(); ++i) {
            const vec2 t((planar[i].x - low.x) / extent.x, (planar[i].y - low.y) / extent.y);
            mesh.vertices.emplace_back(face[i], n, vec2(t.x, 1 - t.y), vec4(0, 0, 0, 0));
        }
        // A quad becomes (0, 1, 2) and (0, 2, 3); a fan like this needs a convex face.
        for (uint32_t k = 1; k + 1 < uint32_t(face.size()); ++k)
            mesh.indices.insert(mesh.indices.end(), {first, first + k, first + k + 1});
    }
    return mesh;
}

const std::vector<std::vector<vec3>>& wedgeFaces() {
    static const std::vector<std::vector<vec3>> faces = {{hullCornerA, hullCornerB, hullCornerC, hullCornerD},
                                                         {hullCornerA, hullCornerE, hullCornerF, hullCornerB},
                                                         {hullCornerE, hullCornerD, hullCornerC, hullCornerF},
                                                         {hullCornerA, hullCornerD, hullCornerE},
                                                         {hullCornerB, hullCornerF, hullCornerC}};
    return faces;
}

const std::vector<std::vector<vec3>>& pyramidFaces() {
    static const std::vector<std::vector<vec3>> faces = [] {
        const std::vector<vec3> base = {hullCornerA, hullCornerB, hullCornerC, hullCornerD};
        std::vector<std::vector<vec3>> all = {base};
        // The remainder joins the last base corner back to the first, so the fourth side closes
        // the pyramid.
        for (std::size_t i = 0; i < base.size(); ++i) all.push_back({base[i], base[(i + 1) % 4], vec3(0, 0.5f, 0)});
        return all;
    }();
    return faces;
}

} // namespace quarn::meshbuild
