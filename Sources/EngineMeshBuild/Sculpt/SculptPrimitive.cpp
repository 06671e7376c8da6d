/*
 * Turns one sculpt child into a signed-distance solid and answers distance queries on it.
 * `primitive` rejects what can't be a solid, then picks a formula or a triangle mesh, fills in the
 * parameters in unrotated local axes, and last derives the frame, the bounding box and the
 * tightness from them. `distance` carries a point into those local axes and evaluates the formula
 * its tag selects, so the meaning of `a` to `d` and `numbers` must agree between the two.
 * `lowerBound` avoids the formulas and works from the box and tightness, with help from the mesh
 * field where there is one.
 */
#include "EngineMeshBuild/Sculpt/SculptPrimitive.h"

#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Parts/PartGeometry.h"
#include "EngineMeshBuild/Profiles/FieldWarnings.h"
#include "EngineMeshBuild/Profiles/ProfileTools.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::meshbuild {

namespace {

// Answer where there is no surface to measure; it is finite, unlike the infinity below.
constexpr float sculptPrimLargest = std::numeric_limits<float>::max();
constexpr float sculptPrimInfinity = std::numeric_limits<float>::infinity();

float sculptPrimLength2(float x, float y) { return std::sqrt(x * x + y * y); }
float sculptPrimLength3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }
// NaN also gives 0, because the comparison is false.
float sculptPrimPositive(float v) { return v > 0 ? v : 0; }

// The usual ellipsoid estimate: exact on the surface, close near it.
float sculptPrimEllipsoid(float x, float y, float z, float a, float b, float c) {
    const float k0 = sculptPrimLength3(x / a, y / b, z / c);
    const float k1 = sculptPrimLength3(x / (a * a), y / (b * b), z / (c * c));
    // With semi-axes 2, 1, 1 and the point (3, 0, 0), k0 is 1.5 and k1 is 0.75, giving 1.5 * 0.5 /
    // 0.75 = 1, the true distance.
    if (k1 > 0) return k0 * (k0 - 1) / k1;
    // At the centre k1 is 0 and the quotient has no value; the nearest surface is the smallest
    // semi-axis away.
    return -std::min({a, b, c});
}

// The NaN-free extremes of a set of points, starting empty.
struct SculptPrimBox {
    // Inverted limits let the first number on an axis replace both; an axis that gets no number
    // stays inverted.
    vec3 lo{sculptPrimInfinity, sculptPrimInfinity, sculptPrimInfinity};
    vec3 hi{-sculptPrimInfinity, -sculptPrimInfinity, -sculptPrimInfinity};

    void add(vec3 p) {
        for (int axis = 0; axis < 3; ++axis) {
            const float v = p[axis];
            if (std::isnan(v)) continue;
            if (v < lo[axis]) lo[axis] = v;
            if (v > hi[axis]) hi[axis] = v;
        }
    }
};

bool sculptPrimFinite(vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// Keeps the smallest squared distance to an edge and finds the sign by counting crossings, so the
// points may run either way round. The last point joins the first by itself and need not be
// repeated.
float SculptPrimitive::polygonDistance(const std::vector<float>& points, float x, float y, bool skippingAxis) {
    const std::size_t n = points.size() / 2;
    // Must come before `n - 1`, which would wrap around for an empty list.
    if (n == 0) return sculptPrimLargest;
    const float* p = points.data();
    float best = sculptPrimLargest;
    float sign = 1;
    std::size_t j = n - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const float pix = p[2 * i], piy = p[2 * i + 1], pjx = p[2 * j], pjy = p[2 * j + 1];
        const float ex = pjx - pix, ey = pjy - piy;
        const float wx = x - pix, wy = y - piy;
        // A revolved profile closes along its axis, which lies within the solid and is no surface.
        // Such an edge must not pull the distance to zero, but the crossing count below still
        // needs it.
        if (!(skippingAxis && pix == 0 && pjx == 0)) {
            // Projects the point onto the edge and clamps to its ends. For the edge (0, 0) to (4,
            // 0) and the point (1, 3), t is 4 / 16 = 0.25 and the remainder is (0, 3). The floor
            // on the divisor covers two equal points.
            const float t = std::clamp((wx * ex + wy * ey) / std::max(ex * ex + ey * ey, 1e-20f), 0.0f, 1.0f);
            const float dx = wx - ex * t, dy = wy - ey * t;
            best = std::min(best, dx * dx + dy * dy);
        }
        // One height test includes its end and the other does not, so a corner shared by two edges
        // isn't counted twice.
        const bool c1 = y >= piy, c2 = y < pjy, c3 = wx * ey < wy * ex;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
        j = i;
    }
    return sign * std::sqrt(best);
}

float SculptPrimitive::distance(float px, float py, float pz) const {
    // The matrix holds rotation and mirror only, so the position has to come off first.
    const float ox = px - tx, oy = py - ty, oz = pz - tz;
    const float x = m00 * ox + m01 * oy + m02 * oz;
    const float y = m10 * ox + m11 * oy + m12 * oz;
    const float z = m20 * ox + m21 * oy + m22 * oz;
    switch (tag) {
    case Tag::box: {
        // `a`, `b`, `c` are half extents already reduced by the rounding `d`. For a 2 x 2 x 2 box
        // with bevel 0.25, `a` is 0.75; at x = 1 on the axis qx is 0.25, and taking off `d` gives
        // 0.
        const float qx = std::fabs(x) - a, qy = std::fabs(y) - b, qz = std::fabs(z) - c;
        return sculptPrimLength3(sculptPrimPositive(qx), sculptPrimPositive(qy), sculptPrimPositive(qz)) +
               std::min(std::max({qx, qy, qz}), 0.0f) - d;
    }
    case Tag::ellipsoid: return sculptPrimEllipsoid(x, y, z, a, b, c);
    case Tag::sphere: return sculptPrimLength3(x, y, z) - a;
    case Tag::dome: {
        // The ellipsoid is centred on the base at y = `d`; the maximum with the base plane keeps
        // only the half above it.
        const float e = sculptPrimEllipsoid(x, y - d, z, a, b, c);
        return std::max(e, -(y - d));
    }
    case Tag::cylinder: {
        // `sx` and `sz` squeeze an oval section into a circle of radius `a`. The result can then
        // be shorter than the true distance, which `tightness` accounts for.
        const float p = sculptPrimLength2(x * sx, z * sz);
        const float ux = p - a + c, uy = std::fabs(y) - b + c;
        return std::min(std::max(ux, uy), 0.0f) + sculptPrimLength2(sculptPrimPositive(ux), sculptPrimPositive(uy)) - c;
    }
    // Subtracting the clamped y measures to the nearest point of the core segment from -`b` to
    // `b`.
    case Tag::capsule: return sculptPrimLength3(x * sx, y - std::clamp(y, -b, b), z * sz) - a;
    case Tag::torus: return sculptPrimLength2(sculptPrimLength2(x * sx, z * sz) - a, y) - b;
    case Tag::tube: {
        // `a` is the radius at the middle of the wall and `b` half the wall, so the section is a
        // rectangle centred on `a`.
        const float ux = std::fabs(sculptPrimLength2(x * sx, z * sz) - a) - b, uy = std::fabs(y) - c;
        return std::min(std::max(ux, uy), 0.0f) + sculptPrimLength2(sculptPrimPositive(ux), sculptPrimPositive(uy));
    }
    case Tag::revolve:
        if (numbers.size() < 4) return sculptPrimLargest;
        // The solid is measured in its half plane, with the radius as x and the height as y.
        return polygonDistance(numbers, sculptPrimLength2(x * sx, z * sz), y, true);
    case Tag::prism: {
        const float w = std::fabs(z) - a;
        const float e = numbers.size() < 4 ? sculptPrimLargest : polygonDistance(numbers, x, y, false);
        // Joins the outline and the slab in z as two sides of a box: the larger value when inside
        // both, the length of the positive parts otherwise.
        return std::min(std::max(e, w), 0.0f) + sculptPrimLength2(sculptPrimPositive(e), sculptPrimPositive(w));
    }
    case Tag::convex: {
        if (numbers.size() < 4) return -sculptPrimInfinity;
        // The largest plane distance is negative only behind all planes. Beyond an edge or corner
        // it falls short of the true distance.
        float best = -sculptPrimInfinity;
        const float* plane = numbers.data();
        for (std::size_t i = 0; i + 3 < numbers.size(); i += 4)
            best = std::max(best, plane[i] * x + plane[i + 1] * y + plane[i + 2] * z - plane[i + 3]);
        return best;
    }
    case Tag::mesh: return meshField ? meshField->distance(x, y, z) : sculptPrimLargest;
    }
    return sculptPrimLargest;
}

float SculptPrimitive::lowerBound(vec3 boxLo, vec3 boxHi) const {
    // The gap between the two boxes on this axis, 0 where they overlap. With `hi.x` 1 and
    // `boxLo.x` 3 it is 2.
    float gx = std::max({lo.x - boxHi.x, boxLo.x - hi.x, 0.0f});
    float gy = std::max({lo.y - boxHi.y, boxLo.y - hi.y, 0.0f});
    float gz = std::max({lo.z - boxHi.z, boxLo.z - hi.z, 0.0f});
    float bound = tightness * sculptPrimLength3(gx, gy, gz);
    if (tag != Tag::mesh || !meshField) return bound;
    // The mesh field works in local axes. The box around the eight transformed corners contains
    // the whole turned query box, so a bound for it also holds for the original.
    SculptPrimBox local;
    for (int corner = 0; corner < 8; ++corner) {
        const float ox = ((corner & 1) ? boxHi.x : boxLo.x) - tx;
        const float oy = ((corner & 2) ? boxHi.y : boxLo.y) - ty;
        const float oz = ((corner & 4) ? boxHi.z : boxLo.z) - tz;
        local.add({m00 * ox + m01 * oy + m02 * oz, m10 * ox + m11 * oy + m12 * oz, m20 * ox + m21 * oy + m22 * oz});
    }
    const float field = meshField->lowerBound(local.lo, local.hi);
    if (std::isnan(bound)) return field;
    // Keeps the stronger of the two bounds; a NaN field value fails the comparison and leaves
    // `bound`.
    return field > bound ? field : bound;
}

std::optional<SculptPrimitive> primitive(const MeshBuildSculptChild& child, std::vector<std::string>& warnings) {
    const MeshBuildPart& part = child.part;
    // Checked before anything is derived, since these values feed the frame, the box and nearly
    // all parameters.
    if (!sculptPrimFinite(child.position) || !sculptPrimFinite(part.size) ||
        !sculptPrimFinite(child.rotation.imaginary()) || !std::isfinite(child.rotation.w())) {
        warnings.emplace_back(sculptNotANumberMessage);
        return std::nullopt;
    }
    switch (part.shape) {
    case MeshBuildShape::group:
    case MeshBuildShape::sculpt: return std::nullopt;
    case MeshBuildShape::plane: warnings.emplace_back(sculptPlaneMessage); return std::nullopt;
    case MeshBuildShape::foliage: warnings.emplace_back(sculptFoliageMessage); return std::nullopt;
    case MeshBuildShape::sweep:
        if (isRibbon(part)) {
            warnings.emplace_back(sculptRibbonMessage);
            return std::nullopt;
        }
        break;
    default: break;
    }

    const vec3 s{std::fabs(part.size.x), std::fabs(part.size.y), std::fabs(part.size.z)};
    const float m = std::min(s.x, s.z);
    const vec3 h = s * 0.5f;
    // A missing, negative or non-finite bevel means sharp edges.
    const float r0 = (part.bevel && std::isfinite(*part.bevel) && *part.bevel > 0) ? *part.bevel : 0.0f;
    const float R = m / 2;
    // Round shapes use the smaller of width and depth as diameter. For x = 4 and z = 2, `m` is 2,
    // `R` is 1 and the x factor 0.5, so local x = 2 lands on radius 1. A zero size gets 1 to avoid
    // dividing by zero.
    const float sxFactor = s.x != 0 ? m / s.x : 1.0f;
    const float szFactor = s.z != 0 ? m / s.z : 1.0f;

    SculptPrimitive prim;
    // The full part size by default; shapes that fill it differently replace it below.
    Bounds localBox(vec3{0, 0, 0}, h);
    // These have no formula here, so their distance comes from built triangles.
    const bool asMesh = part.shape == MeshBuildShape::sweep || part.shape == MeshBuildShape::loft ||
                        (part.deform && !part.deform->empty());
    auto roundFactors = [&] {
        prim.sx = sxFactor;
        prim.sz = szFactor;
    };

    if (asMesh) {
        MeshBuildPart copy = part;
        copy.segments = std::max(copy.segments, sculptMeshMinSegments);
        std::vector<std::string> built;
        const auto mesh = geometry(copy, built);
        // Messages that `fieldWarnings` also gives for the part are held back; only the others
        // reach the caller.
        const std::vector<std::string> own = fieldWarnings(part);
        for (auto& w : built)
            if (std::find(own.begin(), own.end(), w) == own.end()) warnings.push_back(std::move(w));
        if (!mesh) return std::nullopt;
        prim.meshField = MeshDistanceField::make(*mesh);
        if (!prim.meshField) {
            warnings.emplace_back(sculptNoAreaMessage);
            return std::nullopt;
        }
        prim.tag = SculptPrimitive::Tag::mesh;
        localBox = mesh->bounds();
    } else {
        switch (part.shape) {
        case MeshBuildShape::box: {
            // Capped at the smallest half extent so that none of the reduced extents goes
            // negative. The outer size stays that of the part.
            const float r = std::min({h.x, h.y, h.z, r0});
            prim.tag = SculptPrimitive::Tag::box;
            prim.a = h.x - r;
            prim.b = h.y - r;
            prim.c = h.z - r;
            prim.d = r;
            break;
        }
        case MeshBuildShape::sphere: {
            // The floor keeps a flattened sphere from dividing by zero in the ellipsoid estimate.
            const float ra = std::max(h.x, 0.00001f), rb = std::max(h.y, 0.00001f), rc = std::max(h.z, 0.00001f);
            prim.tag = (ra == rb && rb == rc) ? SculptPrimitive::Tag::sphere : SculptPrimitive::Tag::ellipsoid;
            prim.a = ra;
            prim.b = rb;
            prim.c = rc;
            break;
        }
        case MeshBuildShape::hemisphere:
            prim.tag = SculptPrimitive::Tag::dome;
            prim.a = std::max(h.x, 0.00001f);
            // The full height, not half: the ellipsoid's centre sits on the base at -h.y, so its
            // top reaches h.y.
            prim.b = std::max(s.y, 0.00001f);
            prim.c = std::max(h.z, 0.00001f);
            prim.d = -h.y;
            break;
        case MeshBuildShape::cylinder:
            prim.tag = SculptPrimitive::Tag::cylinder;
            prim.a = R;
            prim.b = h.y;
            prim.c = std::min({h.y, R, r0});
            roundFactors();
            break;
        case MeshBuildShape::cone:
            prim.tag = SculptPrimitive::Tag::revolve;
            // Base centre, rim, tip. The closing edge from tip to base runs along the axis and is
            // skipped for distance.
            prim.numbers = {0, -h.y, R, -h.y, 0, h.y};
            roundFactors();
            break;
        case MeshBuildShape::capsule: {
            // A capsule lower than it is wide becomes a ball of radius h.y with a core of length
            // 0; `b` can't go negative, as the clamp in `distance` requires.
            const float r = std::min(h.y, R);
            prim.tag = SculptPrimitive::Tag::capsule;
            prim.a = r;
            prim.b = h.y - r;
            roundFactors();
            break;
        }
        case MeshBuildShape::torus: {
            const float t = std::min(R, s.y) / 2;
            prim.tag = SculptPrimitive::Tag::torus;
            prim.a = std::max(R - t, 0.0f);
            prim.b = t;
            roundFactors();
            // The ring is only `t` high on each side, which can be less than half the part's
            // height.
            localBox = Bounds(vec3{0, 0, 0}, vec3{h.x, t, h.z});
            break;
        }
        case MeshBuildShape::tube: {
            // With `R` 1 and thickness 0.25 the inner radius is 0.75, so `a` is 0.875 and `b`
            // 0.125. A thickness of `R` or more closes the hole.
            const float gap = R - part.thickness;
            const float inner = gap > 0 ? gap : 0.0f;  // a NaN thickness leaves no hole, as the part's own mesh
            prim.tag = SculptPrimitive::Tag::tube;
            prim.a = (R + inner) / 2;
            prim.b = (R - inner) / 2;
            prim.c = h.y;
            roundFactors();
            break;
        }
        case MeshBuildShape::wedge:
        case MeshBuildShape::pyramid: {
            MeshBuildPart copy = part;
            // The mirror is applied through the frame further down; leaving it in the mesh would
            // apply it twice.
            copy.reflection = {1, 1, 1};
            std::vector<std::string> dropped;
            const auto mesh = geometry(copy, dropped);
            if (!mesh) return std::nullopt;
            prim.tag = SculptPrimitive::Tag::convex;
            const auto& idx = mesh->indices;
            const auto& vs = mesh->vertices;
            for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
                if (idx[i] >= vs.size() || idx[i + 1] >= vs.size() || idx[i + 2] >= vs.size()) continue;
                const vec3 A = vs[idx[i]].position, B = vs[idx[i + 1]].position, C = vs[idx[i + 2]].position;
                // The planes must face outward for `distance` to be negative inside, so this
                // relies on the winding of the mesh's triangles.
                vec3 n = cross(B - A, C - A);
                const float len = length(n);
                // Written as a negation so that a NaN length is skipped along with slivers.
                if (!(len > 0.000000001f)) continue;
                n = n / len;
                const float offset = dot(n, A);
                bool repeated = false;
                for (std::size_t k = 0; k + 3 < prim.numbers.size() && !repeated; k += 4) {
                    const float dx = n.x - prim.numbers[k], dy = n.y - prim.numbers[k + 1],
                                dz = n.z - prim.numbers[k + 2], dw = offset - prim.numbers[k + 3];
                    // Triangles of one flat face give the same plane; one copy is enough, and
                    // fewer planes make each query cheaper.
                    repeated = dx * dx + dy * dy + dz * dz + dw * dw < 0.00000001f;
                }
                if (!repeated) prim.numbers.insert(prim.numbers.end(), {n.x, n.y, n.z, offset});
            }
            break;
        }
        case MeshBuildShape::lathe: {
            MeshBuildPart copy = part;
            // Built at unit size to validate the profile, collect warnings and get bounds, which
            // are scaled by the real size below.
            copy.size = {1, 1, 1};
            copy.reflection = {1, 1, 1};
            const auto mesh = geometry(copy, warnings);
            if (!mesh) return std::nullopt;
            std::vector<vec2> points = part.profile.value_or(std::vector<vec2>{});
            for (vec2& p : points) p.x = std::max(p.x, 0.0f);  // NaN goes in cleaning
            std::vector<std::string> dropped;
            points = cleanProfile(points, "lathe", dropped);
            if (!points.empty()) {
                // Closes the outline to the axis at both ends, so that the joining edge lies on x
                // = 0. A profile from (0.5, -0.5) to (0.5, 0.5) gains (0, -0.5) and (0, 0.5),
                // which form the end caps.
                if (points.front().x > 0) points.insert(points.begin(), vec2(0, points.front().y));
                if (points.back().x > 0) points.push_back(vec2(0, points.back().y));
            }
            prim.tag = SculptPrimitive::Tag::revolve;
            prim.numbers.reserve(points.size() * 2);
            // x is scaled by `m` alone; the round factors supply the rest of an uneven width or
            // depth.
            for (vec2 p : points) prim.numbers.insert(prim.numbers.end(), {p.x * m, p.y * s.y});
            roundFactors();
            const Bounds built = mesh->bounds();
            localBox = Bounds(built.center * s, built.halfExtent * s);
            break;
        }
        case MeshBuildShape::extrude: {
            MeshBuildPart copy = part;
            copy.reflection = {1, 1, 1};
            const auto mesh = geometry(copy, warnings);
            if (!mesh) return std::nullopt;
            std::vector<vec2> points = part.profile.value_or(std::vector<vec2>{});
            for (vec2& p : points) p = vec2(p.x * s.x, p.y * s.y);
            std::vector<std::string> dropped;
            points = cleanProfile(points, "extrude", dropped);
            // `polygonDistance` closes the outline itself, so a repeated first point is dropped.
            if (points.size() > 1 && planeLength(points.back() - points.front()) <= 0.000001f) points.pop_back();
            prim.tag = SculptPrimitive::Tag::prism;
            prim.a = h.z;
            prim.numbers.reserve(points.size() * 2);
            for (vec2 p : points) prim.numbers.insert(prim.numbers.end(), {p.x, p.y});
            localBox = mesh->bounds();
            break;
        }
        default: return std::nullopt;
        }
    }

    // The mirror of an analytic shape lives in its frame; a mesh already carries it.
    const vec3 U = prim.tag == SculptPrimitive::Tag::mesh ? vec3{1, 1, 1} : part.reflection;
    const Mat4 inverse = child.rotation.inverse().matrix();
    float* rows[3][3] = {{&prim.m00, &prim.m01, &prim.m02}, {&prim.m10, &prim.m11, &prim.m12},
                         {&prim.m20, &prim.m21, &prim.m22}};
    // Local = mirror * inverse rotation * offset. `inverse` is indexed column first, while the
    // fields are row-major.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) *rows[row][column] = U[row] * inverse[column][row];
    prim.tx = child.position.x;
    prim.ty = child.position.y;
    prim.tz = child.position.z;

    SculptPrimBox box;
    for (int corner = 0; corner < 8; ++corner) {
        const vec3 offset{(corner & 1) ? localBox.halfExtent.x : -localBox.halfExtent.x,
                          (corner & 2) ? localBox.halfExtent.y : -localBox.halfExtent.y,
                          (corner & 4) ? localBox.halfExtent.z : -localBox.halfExtent.z};
        // The forward path, mirror then rotate then move, has to stay the reverse of the frame
        // above, or the box would no longer surround the solid.
        box.add(child.rotation * ((localBox.center + offset) * U) + child.position);
    }
    prim.lo = box.lo;
    prim.hi = box.hi;

    prim.blend = part.blend.value_or(MeshBuildBlend::add);
    prim.smooth = (part.smooth && std::isfinite(*part.smooth) && *part.smooth > 0) ? *part.smooth : 0.0f;

    // The share of the true distance that the formula is taken to keep: shortest over longest
    // semi-axis for ellipsoids, the smaller squeeze factor for round sections. Semi-axes 2, 1, 1
    // give 0.5.
    float t = 1;
    switch (prim.tag) {
    case SculptPrimitive::Tag::sphere:
    case SculptPrimitive::Tag::ellipsoid:
    case SculptPrimitive::Tag::dome: t = std::min({prim.a, prim.b, prim.c}) / std::max({prim.a, prim.b, prim.c}); break;
    case SculptPrimitive::Tag::convex: t = 0.25f; break;
    case SculptPrimitive::Tag::cylinder:
    case SculptPrimitive::Tag::capsule:
    case SculptPrimitive::Tag::torus:
    case SculptPrimitive::Tag::tube:
    case SculptPrimitive::Tag::revolve: t = std::min(prim.sx, prim.sz); break;
    default: t = 1; break;
    }
    // The floor keeps a very flat shape's bound from shrinking to nothing; NaN gets the same
    // value.
    prim.tightness = std::isnan(t) ? 0.05f : std::max(t, 0.05f);
    return prim;
}

} // namespace quarn::meshbuild
