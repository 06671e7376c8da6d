/*
 * Builds the mesh of a line from its points and settings, and stores those settings. `spec`
 * resolves the optional end entities into local points, `centerline` samples the spans with
 * smoothing and sag, and `geometry` sweeps a ribbon or tube along the samples. Sampling and
 * meshing depend only on the `Spec`, so comparing two specs tells whether a mesh must be rebuilt.
 * Decoded values are kept as given, which is why the lower limits are applied during sampling and
 * meshing.
 */
#include "EngineRendering/Effects/LineRenderer.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/Meshes/Spline.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace quarn {

using componentCoding::ranged;
using componentCoding::readDefaulted;
using componentCoding::tooltip;

namespace {

/// One step below the float nearest π, as the mesh primitives use it.
constexpr float linePi = std::bit_cast<float>(0x40490FDAu);

// Switches to the X axis once the unit tangent is within about 8 degrees of vertical, where a
// cross product with Y would shrink towards zero and give no usable direction.
vec3 referenceUp(const vec3& tangent) { return std::fabs(tangent.y) < 0.99f ? vec3{0, 1, 0} : vec3{1, 0, 0}; }

// Ignores the resulting w, so the matrix must be affine.
vec3 position(const Mat4& m, const vec3& p) {
    vec4 out = m * vec4{p.x, p.y, p.z, 1};
    return {out.x, out.y, out.z};
}

} // namespace

FieldHintTable LineRenderer::fieldHints() {
    return {
        {"width", ranged(0.001, 2, 0.005, "Tube diameter, or ribbon width, in local units")},
        {"sag", ranged(0, 50, 0.05, "How far the middle of each span hangs below its ends (local -Y)")},
        {"segments", ranged(1, 128, 1, "Samples per span between two points")},
        {"sides", ranged(3, 32, 1, "Tube cross-section corners")},
        {"tint", FieldHints{.color = true}},
        {"start", tooltip("With end: the path begins at this entity's position")},
        {"end", tooltip("With start: the path ends at this entity's position")},
    };
}

LineRenderer::Spec LineRenderer::spec(World& world, const Mat4& worldToLocal) const {
    Spec out{points, sag, curve, smooth, style, width, segments, sides};
    // Both references are needed: if either is unset, unresolved or without a transform, the line
    // keeps just its own points.
    if (start.isNone() || end.isNone()) return out;
    auto from = world.resolve(start);
    auto to = world.resolve(end);
    if (!from || !to) return out;
    std::optional<GlobalTransform> a = world.get<GlobalTransform>(*from);
    std::optional<GlobalTransform> b = world.get<GlobalTransform>(*to);
    if (!a || !b) return out;
    out.points.clear();
    out.points.reserve(points.size() + 2);
    // World positions are mapped into local space to match `points`, so moving either end relative
    // to this entity changes the spec.
    out.points.push_back(position(worldToLocal, a->matrix.c3.xyz()));
    out.points.insert(out.points.end(), points.begin(), points.end());
    out.points.push_back(position(worldToLocal, b->matrix.c3.xyz()));
    return out;
}

std::vector<vec3> LineRenderer::centerline(const Spec& spec) {
    const std::vector<vec3>& p = spec.points;
    if (p.size() < 2) return p;
    // Three points with 16 segments give 2 * 16 + 1 = 33 samples.
    const int64_t n = spec.segments < 1 ? 1 : spec.segments;
    const bool catenary = spec.curve == Curve::catenary;
    std::vector<vec3> out;
    out.reserve((p.size() - 1) * size_t(n) + 1);
    const size_t last = p.size() - 1;
    for (size_t i = 0; i < last; ++i) {
        // The first and last spans have no outer neighbour, so their own end point is repeated for
        // the spline.
        const vec3& before = p[i == 0 ? 0 : i - 1];
        const vec3& after = p[std::min(i + 2, last)];
        const float chord = length(p[i + 1] - p[i]);
        for (int64_t j = 0; j < n; ++j) {
            // t stops short of 1, because a span's end is the next span's first sample; the final
            // point is added after the loop. This keeps joints from being sampled twice.
            const float t = float(j) / float(n);
            vec3 q = spec.smooth ? CatmullRom::point(before, p[i], p[i + 1], after, t) : p[i] + (p[i + 1] - p[i]) * t;
            if (spec.sag > 0) q.y -= spec.sag * CableSag::profile(catenary, t, spec.sag, chord);
            out.push_back(q);
        }
    }
    out.push_back(p.back());
    return out;
}

std::optional<MeshGeometry> LineRenderer::geometry(const Spec& spec) {
    if (spec.points.size() < 2) return std::nullopt;
    const int64_t m = spec.sides < 3 ? 3 : spec.sides;
    const bool ribbon = spec.style == Style::ribbon;
    // Counted before anything is sampled, so an absurd segment or side count
    // is refused instead of allocated.
    const double perSample = ribbon ? 4.0 : double(m) + 1;
    const double samples = double(spec.points.size() - 1) * double(spec.segments < 1 ? 1 : spec.segments) + 1;
    if (samples * perSample > double(UINT32_MAX))
        throw GraphicsError("Line of " + std::to_string(int64_t(samples)) +
                            " samples has more vertices than 32-bit indices address");

    // Samples closer than 1e-6 to the last kept one are dropped, since they give no direction for
    // a tangent. Points that all coincide leave one sample and so no mesh.
    std::vector<vec3> q;
    for (const vec3& sample : centerline(spec))
        if (q.empty() || length(sample - q.back()) > 1e-6f) q.push_back(sample);
    if (q.size() < 2) return std::nullopt;
    const size_t count = q.size();
    const size_t last = count - 1;

    std::vector<vec3> tangent(count);
    std::vector<float> along(count, 0);
    for (size_t k = 0; k < count; ++k) {
        // Inner samples take the direction between both neighbours, which averages the bend; the
        // two ends use their only neighbour.
        vec3 d = k == 0 ? q[1] - q[0] : q[std::min(k + 1, last)] - q[k - 1];
        tangent[k] = normalize(d);
        // A path that doubles back can have equal neighbours and so no direction; it then keeps
        // the previous tangent.
        if (!(dot(tangent[k], tangent[k]) > 0)) tangent[k] = k == 0 ? vec3{1, 0, 0} : tangent[k - 1];
        // Running length in local units becomes the second texture coordinate, so uneven sample
        // spacing does not stretch the texture.
        if (k > 0) along[k] = along[k - 1] + length(q[k] - q[k - 1]);
    }
    const float r = (spec.width > 1e-5f ? spec.width : 1e-5f) * 0.5f;

    MeshGeometry mesh;
    const vec4 noTangent{0, 0, 0, 0};
    if (ribbon) {
        mesh.vertices.reserve(4 * count);
        mesh.indices.reserve(12 * last);
        // Each face has its own vertices because the normals are opposite. The second pass also
        // swaps two corners of every triangle, so the winding agrees with its normal.
        for (float sign : {1.0f, -1.0f}) {
            const uint32_t b = uint32_t(mesh.vertices.size());
            for (size_t k = 0; k < count; ++k) {
                vec3 side = normalize(cross(tangent[k], referenceUp(tangent[k])));
                vec3 normal = normalize(cross(side, tangent[k])) * sign;
                mesh.vertices.emplace_back(q[k] - side * r, normal, vec2{0, along[k]}, noTangent);
                mesh.vertices.emplace_back(q[k] + side * r, normal, vec2{1, along[k]}, noTangent);
            }
            for (uint32_t i = 0; i < uint32_t(last); ++i) {
                const uint32_t e = b + 2 * i;
                if (sign > 0) mesh.indices.insert(mesh.indices.end(), {e, e + 1, e + 2, e + 1, e + 3, e + 2});
                else mesh.indices.insert(mesh.indices.end(), {e, e + 2, e + 1, e + 1, e + 2, e + 3});
            }
        }
        return mesh;
    }

    std::vector<vec3> normal(count);
    normal[0] = normalize(cross(referenceUp(tangent[0]), tangent[0]));
    for (size_t k = 1; k < count; ++k) {
        // Parallel transport keeps the tube from twisting between samples.
        vec3 p = normal[k - 1] - tangent[k] * dot(normal[k - 1], tangent[k]);
        // After a sharp turn the old normal can lie almost along the new tangent, leaving nothing
        // to project, so a fresh one is built from the reference axis.
        normal[k] = length(p) > 1e-6f ? normalize(p) : normalize(cross(referenceUp(tangent[k]), tangent[k]));
    }
    // The first corner is repeated at the end of each ring so that u can run from 0 to 1 without
    // wrapping back: 8 sides make 9 vertices.
    const size_t ring = size_t(m) + 1;
    mesh.vertices.reserve(ring * count);
    mesh.indices.reserve(6 * size_t(m) * last);
    for (size_t k = 0; k < count; ++k) {
        const vec3 binormal = cross(tangent[k], normal[k]);
        for (int64_t j = 0; j <= m; ++j) {
            const float u = float(j) / float(m);
            const float theta = u * 2 * linePi;
            // The normal and binormal are perpendicular unit vectors, so d has unit length and
            // serves as the vertex normal as well.
            vec3 d = normal[k] * std::cos(theta) + binormal * std::sin(theta);
            mesh.vertices.emplace_back(q[k] + d * r, d, vec2{u, along[k]}, noTangent);
        }
    }
    for (size_t k = 0; k < last; ++k)
        for (size_t j = 0; j < size_t(m); ++j) {
            // a is a corner on this ring and c the same corner on the next. With 8 sides, k = 1
            // and j = 2 give a = 11 and c = 20, so the triangles are 11, 12, 20 and 12, 21, 20.
            // The ends stay open.
            const uint32_t a = uint32_t(k * ring + j);
            const uint32_t c = a + uint32_t(ring);
            mesh.indices.insert(mesh.indices.end(), {a, a + 1, c, a + 1, c + 1, c});
        }
    return mesh;
}

std::string LineRenderer::meshKey(Entity entity) {
    // Including the generation keeps an entity that reuses an index from sharing the earlier one's
    // key.
    return "line/" + std::to_string(entity.index) + "." + std::to_string(entity.generation);
}

void LineRenderer::encode(Encoder& encoder) const {
    // These names must match the ones in `decode`, or a saved value would be read back as its
    // default.
    KeyedEncodingContainer c = encoder.container();
    c.encode(points, "points");
    c.encode(start, "start");
    c.encode(end, "end");
    c.encode(sag, "sag");
    c.encode(curve, "curve");
    c.encode(smooth, "smooth");
    c.encode(style, "style");
    c.encode(width, "width");
    c.encode(segments, "segments");
    c.encode(sides, "sides");
    c.encode(material, "material");
    c.encode(tint, "tint");
    c.encode(opacity, "opacity");
    c.encode(castsShadows, "castsShadows");
    c.encode(receivesShadows, "receivesShadows");
    c.encode(isVisible, "isVisible");
}

LineRenderer LineRenderer::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    // Starts from the member defaults, which remain wherever a key is absent.
    LineRenderer l;
    readDefaulted(c, "points", l.points);
    readDefaulted(c, "start", l.start);
    readDefaulted(c, "end", l.end);
    readDefaulted(c, "sag", l.sag);
    readDefaulted(c, "curve", l.curve);
    readDefaulted(c, "smooth", l.smooth);
    readDefaulted(c, "style", l.style);
    readDefaulted(c, "width", l.width);
    readDefaulted(c, "segments", l.segments);
    readDefaulted(c, "sides", l.sides);
    readDefaulted(c, "material", l.material);
    readDefaulted(c, "tint", l.tint);
    readDefaulted(c, "opacity", l.opacity);
    readDefaulted(c, "castsShadows", l.castsShadows);
    readDefaulted(c, "receivesShadows", l.receivesShadows);
    readDefaulted(c, "isVisible", l.isVisible);
    return l;
}

} // namespace quarn
