/*
 * Sweeps a profile's flat outline along path samples to build a triangle mesh. `mesh` first takes
 * the outline at width 1, which fixes the point count, the edges and the texture coordinates, and
 * checks the vertex total before allocating. It then places one ring of points per sample and
 * joins neighbouring rings, with shared vertices for a tube and separate strips per edge for other
 * shapes. Closed outlines on a path that doesn't wrap also get end caps. All stages index the same
 * ring array, so the point count must not vary with a sample's width.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include "EngineAssets/Meshes/Spline.h"
#include "EngineCore/Math/Constants.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

/// `v` at least `floor`, NaN counting as the floor.
float sweepAtLeast(float v, float floor) { return v > floor ? v : floor; }

/// Writes the outline at a width factor into `out` (resized to the base
/// outline's count); the cheap per-sample form of `outline`. A tube takes
/// its unit circle from `circle` when given, so rings cost no trigonometry.
void sweepFillOutline(const PathProfile& profile, float widthScale, std::vector<vec2>& out,
                      const std::vector<vec2>* circle = nullptr) {
    // The floors keep a zero, negative or NaN width from collapsing or mirroring the outline.
    // Width 4 at factor 1.5 gives a half width of 3.
    const float scale = sweepAtLeast(widthScale, 0.001f);
    const float half = scale * sweepAtLeast(profile.width, 0.001f) * 0.5f;
    switch (profile.shape) {
    case PathProfileShape::flat:
        // Running from right to left makes the edge normal worked out in `mesh` point up.
        out.assign({vec2(half, 0), vec2(-half, 0)});
        return;
    case PathProfileShape::box: {
        const float h = sweepAtLeast(profile.height, 0.001f);
        // The box stands on the profile's offset rather than being centred on it, and its height
        // ignores the width factor.
        out.assign({vec2(-half, 0), vec2(half, 0), vec2(half, h), vec2(-half, h)});
        return;
    }
    case PathProfileShape::tube: {
        const int64_t n = std::clamp<int64_t>(profile.sides, 3, 64);
        out.resize(std::size_t(n));
        // A circle of another size is ignored and the points are worked out below instead.
        if (circle && circle->size() == std::size_t(n)) {
            for (std::size_t k = 0; k < std::size_t(n); ++k) out[k] = vec2(half * (*circle)[k].x, half * (*circle)[k].y);
            return;
        }
        for (int64_t k = 0; k < n; ++k) {
            const float a = (float(k) / float(n)) * 2 * pi;
            out[std::size_t(k)] = vec2(half * std::cos(a), half * std::sin(a));
        }
        return;
    }
    case PathProfileShape::custom:
        // The factor stretches a custom outline sideways only; its heights stay as drawn.
        out.resize(profile.points.size());
        for (std::size_t k = 0; k < profile.points.size(); ++k)
            out[k] = vec2(profile.points[k].x * scale, profile.points[k].y);
        return;
    }
}

bool sweepClosed(const PathProfile& profile) {
    switch (profile.shape) {
    case PathProfileShape::flat: return false;
    case PathProfileShape::box:
    case PathProfileShape::tube: return true;
    // Two points can't enclose an area, so a closed custom outline needs at least three.
    case PathProfileShape::custom: return profile.closedShape && profile.points.size() > 2;
    }
    return false;
}

vec3 sweepNormalOr(const vec3& v, const vec3& fallback) {
    return length(v) <= 1e-6f ? fallback : normalize(v);
}

/// Two triangles of the quad, wound to face the side of a's normal.
void sweepQuad(const std::vector<MeshVertex>& v, std::vector<uint32_t>& indices, uint32_t a, uint32_t b, uint32_t c,
               uint32_t d) {
    // `a` and `b` must lie on one ring, with `c` and `d` opposite them on the next. The first
    // triangle's side decides the winding of both, giving a, b, c and b, d, c, or the reverse of
    // each.
    const vec3 pa = v[a].position;
    const bool facing = dot(cross(v[b].position - pa, v[c].position - pa), v[a].normal) >= 0;
    // Pushed one by one: the room is reserved, and a range insert per quad costs a call.
    indices.push_back(a);
    indices.push_back(facing ? b : c);
    indices.push_back(facing ? c : b);
    indices.push_back(b);
    indices.push_back(facing ? d : c);
    indices.push_back(facing ? c : d);
}

} // namespace

PathProfile::Outline PathProfile::outline(float widthScale) const {
    Outline result;
    sweepFillOutline(*this, widthScale, result.points);
    result.closed = sweepClosed(*this);
    result.smooth = shape == PathProfileShape::tube;
    return result;
}

std::optional<MeshGeometry> PathBuild::mesh(const PathProfile& profile, std::span<const PathSample> samples) const {
    const PathProfile::Outline base = profile.outline(1);
    const std::size_t count = base.points.size();
    const std::size_t rings = samples.size();
    if (rings < 2 || count < 2) return std::nullopt;
    // A closed outline has an extra edge from its last point to its first: a box has 4 points and
    // 4 edges, a flat strip 2 points and 1 edge.
    const std::size_t edges = base.closed ? count : count - 1;
    const bool caps = base.closed && !wraps();

    // Counted before anything is reserved: a huge custom outline on a long
    // path must not ask for gigabytes.
    const int64_t k64 = int64_t(rings), b64 = int64_t(count);
    if (b64 > maxMeshVertices || k64 > maxMeshVertices) return std::nullopt;
    // A tube repeats one vertex per ring for its texture seam; other shapes use two per edge and
    // ring. Over 10 rings an 8-sided tube takes 90 vertices and a box 80, plus 18 and 10 for caps.
    const int64_t strips = base.smooth ? k64 * (b64 + 1) : int64_t(edges) * 2 * k64;
    const int64_t total = strips + (caps ? 2 * (b64 + 1) : 0);
    if (total > maxMeshVertices) return std::nullopt;

    // Every ring's points, sample after sample.
    std::vector<vec3> ringPoints(rings * count);
    std::vector<vec2> scaled;
    std::vector<vec2> circle;
    if (profile.shape == PathProfileShape::tube) {
        circle.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            const float a = (float(k) / float(count)) * 2 * pi;
            circle[k] = vec2(std::cos(a), std::sin(a));
        }
    }
    const std::vector<vec3> controls = controlPositions();
    const int64_t controlCount = int64_t(controls.size());
    // A wrapping path has one more segment, from the last control point back to the first.
    const int64_t segments = controlCount < 2 ? 0 : (wraps() ? controlCount : controlCount - 1);
    const bool sags = profile.sag > 0 && controlCount >= 2;
    for (std::size_t j = 0; j < rings; ++j) {
        const PathSample& s = samples[j];
        sweepFillOutline(profile, s.width, scaled, &circle);
        vec3 centre = s.position + s.right * profile.offset.x + s.up * profile.offset.y;
        if (sags) {
            const float u = s.u;
            int64_t i = 0;
            const float fl = std::floor(u);
            // The whole part of `u` picks the segment. On an open path with 4 controls, u = 3 is
            // held to segment 2 with t = 1, the end of the last span. Negative or NaN values stay
            // on segment 0, and comparing as floats keeps huge values out of the integer cast.
            if (fl > 0) i = fl >= float(segments - 1) ? segments - 1 : int64_t(fl);
            const vec3 chordVector = controls[std::size_t((i + 1) % controlCount)] - controls[std::size_t(i % controlCount)];
            const float t = u - float(i);
            // The drop is along world y whatever the tilt of the sample, and the span's straight
            // length goes into its shape.
            centre.y -= profile.sag * CableSag::profile(true, t, profile.sag, quarn::length(chordVector));
        }
        const vec3 lift = centre - s.position;
        vec3* ring = ringPoints.data() + j * count;
        for (std::size_t k = 0; k < count; ++k) {
            vec3 v = lift + s.right * scaled[k].x + s.up * scaled[k].y;
            // Mitering acts on the offset from the sample, so the position is added only
            // afterwards.
            if (s.miter != 1) v = s.mitered(v);
            ring[k] = s.position + v;
        }
    }

    MeshGeometry out;
    out.vertices.reserve(std::size_t(total));
    // Caps included, so the list never grows by copying.
    out.indices.reserve((base.smooth ? (rings - 1) * count : edges * (rings - 1)) * 6 + (caps ? 6 * count : 0));
    const vec4 noTangent(0, 0, 0, 0);
    const vec2 ts = profile.textureScale;
    if (base.smooth) {
        for (std::size_t j = 0; j < rings; ++j) {
            const PathSample& s = samples[j];
            const vec3* ring = ringPoints.data() + j * count;
            vec3 mean(0, 0, 0);
            for (std::size_t k = 0; k < count; ++k) mean = mean + ring[k];
            // The average of the placed points serves as the ring's centre, so offset and sag
            // don't skew the normals.
            mean = mean / float(count);
            // The last pass repeats point 0 with the full texture coordinate; sharing the first
            // vertex would run the whole texture backwards across the last side.
            for (std::size_t k = 0; k <= count; ++k) {
                const vec3 p = ring[k % count];
                out.vertices.emplace_back(p, sweepNormalOr(p - mean, s.up),
                                          vec2(ts.x * float(k) / float(count), ts.y * s.distance), noTangent);
            }
        }
        const uint32_t stride = uint32_t(count + 1);
        for (std::size_t j = 0; j + 1 < rings; ++j)
            for (std::size_t k = 0; k < count; ++k) {
                const uint32_t a = uint32_t(j) * stride + uint32_t(k);
                sweepQuad(out.vertices, out.indices, a, a + 1, a + stride, a + stride + 1);
            }
    } else {
        // Texture coordinates follow length along the outline. A 2 by 1 box has marks 0, 2, 3, 5
        // and 6, so its second edge covers 2/6 to 3/6 of the texture scale.
        std::vector<float> along(edges + 1, 0);
        for (std::size_t e = 0; e < edges; ++e) {
            const vec2 d = base.points[(e + 1) % count] - base.points[e];
            along[e + 1] = along[e] + std::sqrt(d.x * d.x + d.y * d.y);
        }
        // Keeps an outline whose points all coincide from dividing by zero.
        const float lambda = std::max(along[edges], 1e-5f);
        for (std::size_t e = 0; e < edges; ++e) {
            const vec2 d = base.points[(e + 1) % count] - base.points[e];
            const float u0 = ts.x * along[e] / lambda, u1 = ts.x * along[e + 1] / lambda;
            const uint32_t first = uint32_t(out.vertices.size());
            for (std::size_t j = 0; j < rings; ++j) {
                const PathSample& s = samples[j];
                // The edge direction turned a quarter clockwise: a box's bottom edge (2, 0) gives
                // a normal pointing down. Vertices aren't shared between edges, which keeps the
                // corners sharp.
                const vec3 normal = sweepNormalOr(s.right * d.y - s.up * d.x, s.up);
                const vec3* ring = ringPoints.data() + j * count;
                out.vertices.emplace_back(ring[e], normal, vec2(u0, ts.y * s.distance), noTangent);
                out.vertices.emplace_back(ring[(e + 1) % count], normal, vec2(u1, ts.y * s.distance), noTangent);
            }
            for (std::size_t j = 0; j + 1 < rings; ++j) {
                // Each ring added two vertices to this strip, so `a` and `a + 1` lie on ring j and
                // the next two on ring j + 1.
                const uint32_t a = first + 2 * uint32_t(j);
                sweepQuad(out.vertices, out.indices, a, a + 1, a + 2, a + 3);
            }
        }
    }

    if (caps) {
        for (int end = 0; end < 2; ++end) {
            const std::size_t j = end == 0 ? 0 : rings - 1;
            // Caps face away from the path, backwards at the start and forwards at the end. They
            // need vertices of their own because the side vertices carry other normals.
            const vec3 capNormal = end == 0 ? -samples[j].forward : samples[j].forward;
            const vec3* ring = ringPoints.data() + j * count;
            vec3 mean(0, 0, 0);
            for (std::size_t k = 0; k < count; ++k) mean = mean + ring[k];
            mean = mean / float(count);
            const uint32_t centre = uint32_t(out.vertices.size());
            out.vertices.emplace_back(mean, capNormal, vec2(0.5f, 0.5f), noTangent);
            for (std::size_t k = 0; k < count; ++k)
                out.vertices.emplace_back(ring[k], capNormal, base.points[k] * ts.x, noTangent);
            for (std::size_t k = 0; k < count; ++k) {
                const uint32_t a = centre + 1 + uint32_t(k), b = centre + 1 + uint32_t((k + 1) % count);
                // Each triangle of the fan is wound by its own test, so the direction in which the
                // outline was drawn doesn't matter.
                if (dot(cross(ring[k] - mean, ring[(k + 1) % count] - mean), capNormal) >= 0)
                    out.indices.insert(out.indices.end(), {centre, a, b});
                else
                    out.indices.insert(out.indices.end(), {centre, b, a});
            }
        }
    }
    if (out.indices.empty()) return std::nullopt;
    return out;
}

} // namespace quarn
