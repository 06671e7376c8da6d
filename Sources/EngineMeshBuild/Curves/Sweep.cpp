/*
 * Builds the triangle mesh of a closed section carried along a path. sweepSurface cleans the path
 * and its radius multipliers, gets an outline with its vertex columns, turns the points into
 * framed samples, writes one ring of vertices per sample, then joins neighbouring rings and caps
 * an open tube. The order matters: columns and caps rely on a counter-clockwise outline, and rings
 * are placed from samples that have been framed. The checks on path, profile, radius, size and
 * overflow give an empty result and leave their reason in the warnings. sweep is the same surface
 * with its normals refreshed.
 */
#include "EngineMeshBuild/Curves/Sweep.h"

#include "EngineCore/Math/Constants.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineMeshBuild/Curves/CurveSampling.h"
#include "EngineMeshBuild/Geometry/MeshDeform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quarn::meshbuild {

namespace {

// A zero vector comes back as it is, so a zero-length edge or two normals that cancel out cause no
// division by zero.
vec2 planeNormalize(vec2 v) {
    const float squared = planeDot(v, v);
    return squared > 0 ? v / std::sqrt(squared) : v;
}

// closedOutline and capTriangles square this to scale their tolerances to the size of the outline.
float largestCoordinate(const std::vector<vec2>& points) {
    float e = 0;
    for (const vec2& p : points) e = std::max({e, std::fabs(p.x), std::fabs(p.y)});
    return e;
}

// A point of the section placed on a sample: scaled into its frame, then
// slid along the tangent onto the corner's mitre plane.
vec3 ringPoint(const PathSample& s, const vec3& right, vec2 p) {
    // The scale acts on the offset alone, so a scale of 0 collapses the whole ring onto the
    // sample's position.
    vec3 q = s.position + (right * p.x + s.up * p.y) * s.scale;
    // With tangent (1, 0, 0), mitre normal (0.8, 0.6, 0) and an offset of (0, 1, 0), the slide is
    // 0.6 / 0.8 = 0.75 backwards; the offset becomes (-0.75, 1, 0), which is perpendicular to the
    // normal. The floor of 0.25 keeps a very sharp corner from throwing points far away; below it
    // they no longer land on the plane.
    if (s.miter) q = q - s.tangent * (dot(q - s.position, *s.miter) / std::max(dot(s.tangent, *s.miter), 0.25f));
    return q;
}

} // namespace

std::string tooManyVertices(std::string_view shape) {
    return "the " + std::string(shape) + " would need more than " + std::to_string(maxCurveVertices) +
           " vertices; nothing was built";
}

bool finiteCurveMesh(const MeshGeometry& mesh, std::string_view shape, std::vector<std::string>& warnings) {
    for (const MeshVertex& v : mesh.vertices)
        if (!isFinite(v.position)) {
            warnings.push_back("the " + std::string(shape) + "'s coordinates are too large to build with; nothing was built");
            return false;
        }
    return true;
}

std::optional<std::vector<vec2>> closedOutline(const std::vector<vec2>& points, std::string_view shape,
                                               std::vector<std::string>& warnings) {
    std::vector<vec2> outline = cleanProfile(points, shape, warnings);
    // Later loops wrap from the last point to the first by themselves, so a repeated start would
    // add a zero-length closing edge.
    if (outline.size() > 1 && planeLength(outline.back() - outline.front()) <= 1e-6f) outline.pop_back();
    const std::string name(shape);
    if (outline.size() < 3) {
        warnings.push_back("a " + name + " profile needs at least 3 [x, y] points (it has " +
                           std::to_string(outline.size()) + ")");
        return std::nullopt;
    }
    const float e = largestCoordinate(outline);
    const float area = doubleSignedArea(outline);
    // The limit grows with the square of the size: an outline reaching 10 m needs more than 1e-7.
    // At a reach of 0.001 m both branches give 1e-15, and smaller outlines keep that fixed limit.
    const bool hasArea = e * e <= 1e-6f ? std::fabs(area) > 1e-15f : std::fabs(area) > e * e * 1e-9f;
    if (!hasArea) {
        warnings.push_back("the " + name + " profile encloses no area (its points are on one line)");
        return std::nullopt;
    }
    // sectionColumns takes the right-hand side of each edge as outside and capTriangles takes left
    // turns as convex; both hold only for a counter-clockwise outline.
    if (area < 0) std::reverse(outline.begin(), outline.end());
    if (polygonSelfIntersects(outline)) {
        warnings.push_back("the " + name + " profile crosses itself (list the outline's corners in order around it)");
        return std::nullopt;
    }
    return outline;
}

std::vector<SectionColumn> sectionColumns(const std::vector<vec2>& outline, float sharpAngle) {
    const std::size_t n = outline.size();
    std::vector<SectionColumn> columns;
    if (n == 0) return columns;
    std::vector<vec2> normals(n);
    std::vector<float> along(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const vec2 d = outline[(i + 1) % n] - outline[i];
        const float len = planeLength(d);
        // The edge turned a quarter to the right: a bottom edge running along (1, 0) gets the
        // normal (0, -1), which points out of a counter-clockwise outline.
        const vec2 raw(d.y, -d.x);
        normals[i] = len > 0 ? raw / len : raw;
        along[i + 1] = along[i] + len;
    }
    const float total = along[n] <= 1e-9f ? 1e-9f : along[n];
    // Two edge normals closer than the sharp angle have a dot product of at least this cosine. At
    // 180 degrees it is -1, so every corner is smooth.
    const float threshold = std::cos(sharpAngle * pi / 180.0f);
    columns.reserve(2 * n + 1);
    // The first point is visited twice, as u 0 and as u 1, so the texture closes without running
    // backwards across the last edge.
    for (std::size_t i = 0; i <= n; ++i) {
        const vec2 p = outline[i % n];
        const vec2 a = normals[(i + n - 1) % n];
        const vec2 b = normals[i % n];
        const float u = i < n ? along[i] / total : 1.0f;
        if (planeDot(a, b) >= threshold) {
            columns.push_back({p, planeNormalize(a + b), u});
        } else {
            // The seam gets one side only at each visit: the leaving edge's normal at the start,
            // the arriving edge's at the end. A square with 90 degree corners and a sharp angle of
            // 30 thus gives 1 + 3 * 2 + 1 = 8 columns, a smooth one 5.
            if (i > 0) columns.push_back({p, a, u});
            if (i < n) columns.push_back({p, b, u});
        }
    }
    return columns;
}

std::optional<CapTriangulation> capTriangles(const std::vector<vec2>& outline) {
    const std::size_t n = outline.size();
    if (n < 3) return std::nullopt;
    const float e = largestCoordinate(outline);
    // Slightly negative, so that rounding on a straight run of points doesn't make a convex
    // outline count as concave.
    const float floor = -1e-7f * std::max(e * e, 1e-9f);
    bool convex = true;
    for (std::size_t i = 0; i < n && convex; ++i) {
        const vec2 a = outline[i], b = outline[(i + 1) % n], c = outline[(i + 2) % n];
        const vec2 d1 = b - a, d2 = c - b;
        convex = d1.x * d2.y - d1.y * d2.x >= floor;
    }
    CapTriangulation cap;
    if (convex) {
        vec2 sum(0, 0);
        for (const vec2& p : outline) sum += p;
        // The mean of the points lies inside a convex outline, so a fan around it covers the cap
        // without overlaps.
        cap.center = sum / float(n);
        cap.triangles.reserve(n);
        for (std::size_t i = 0; i < n; ++i) cap.triangles.push_back({uint32_t(n), uint32_t(i), uint32_t((i + 1) % n)});
        return cap;
    }
    std::optional<std::vector<IndexTriple>> clipped = earClip(outline);
    if (!clipped) return std::nullopt;
    cap.triangles = std::move(*clipped);
    return cap;
}

std::optional<MeshGeometry> sweepSurface(const std::vector<vec3>& path, float radius, const std::optional<std::vector<float>>& radii,
                                  const std::optional<std::vector<vec2>>& profile, bool closed, bool smooth,
                                  int64_t segments, float sharpAngle, float ringStep,
                                  std::vector<std::string>& warnings) {
    if (radii && radii->size() != path.size())
        warnings.push_back("sweep radii has " + std::to_string(radii->size()) + " values for " +
                           std::to_string(path.size()) + " path points; missing ones are 1, extras are ignored");

    std::vector<vec3> points;
    std::vector<float> scales;
    points.reserve(path.size());
    scales.reserve(path.size());
    std::size_t skipped = 0, replaced = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!isFinite(path[i])) {
            ++skipped;
            continue;
        }
        // Looked up by the index in the given path, not in the kept points, so a skipped point
        // doesn't shift the multipliers of those after it.
        float multiplier = radii && i < radii->size() ? (*radii)[i] : 1.0f;
        if (!std::isfinite(multiplier)) {
            multiplier = 1;
            ++replaced;
        } else if (multiplier < 0) {
            multiplier = 0;
            ++replaced;
        }
        // A point on top of the last kept one would give a segment without direction. It is
        // dropped, but its multiplier replaces the earlier one.
        if (!points.empty() && length(path[i] - points.back()) <= 1e-6f) {
            scales.back() = multiplier;
            continue;
        }
        points.push_back(path[i]);
        scales.push_back(multiplier);
    }
    if (skipped > 0)
        warnings.push_back("sweep path: " + std::to_string(skipped) + " point(s) that aren't numbers were left out");
    if (replaced > 0)
        warnings.push_back("sweep radii must be numbers ≥ 0: " + std::to_string(replaced) +
                           " value(s) were replaced (negative: 0, not a number: 1)");

    // The closing segment is implied, so a repeated start goes, along with its multiplier. A
    // closed path A, B, A shrinks to two points here and is left open below.
    if (closed && points.size() > 2 && length(points.back() - points.front()) <= 1e-6f) {
        points.pop_back();
        scales.pop_back();
    }
    if (points.size() < 2) {
        warnings.push_back("a sweep needs a path of at least 2 different [x, y, z] points (it has " +
                           std::to_string(points.size()) + "); nothing was built");
        return std::nullopt;
    }
    // Has to be settled before sampling, since the samples, the frames, the seam and the caps all
    // depend on the flag.
    if (closed && points.size() == 2) {
        warnings.push_back("a closed sweep needs at least 3 path points; this one was left open");
        closed = false;
    }

    std::vector<vec2> outline;
    std::vector<SectionColumn> columns;
    // An empty profile counts as none and gives the round tube. With a profile the radius isn't
    // read at all.
    if (profile && !profile->empty()) {
        std::optional<std::vector<vec2>> accepted = closedOutline(*profile, "sweep", warnings);
        if (!accepted) {
            warnings.push_back("the sweep was not built");
            return std::nullopt;
        }
        outline = std::move(*accepted);
        columns = sectionColumns(outline, sharpAngle);
    } else {
        // Written as a negation so that NaN, which fails every comparison, is refused too.
        if (!(radius > 0) || !std::isfinite(radius)) {
            warnings.push_back("a sweep needs a radius > 0 m (it has " + shortestFloatText(radius) +
                               "); nothing was built");
            return std::nullopt;
        }
        const int64_t n = std::max<int64_t>(segments, 3);
        outline.reserve(std::size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            const float theta = (float(i) / float(n)) * 2 * pi;
            outline.push_back(vec2(std::cos(theta), std::sin(theta)) * radius);
        }
        // The angle of 180 keeps the facets of the round section smooth, whatever the caller's
        // sharp angle: n + 1 columns for n segments.
        columns = sectionColumns(outline, 180);
    }
    float perimeter = 0;
    for (std::size_t i = 0; i < outline.size(); ++i)
        perimeter += planeLength(outline[(i + 1) % outline.size()] - outline[i]);

    std::vector<PathSample> samples =
        smooth ? smoothSamples(points, scales, closed, ringStep) : cornerSamples(points, scales, closed);
    if (samples.size() < 2) return std::nullopt;
    frame(samples, closed);

    const std::size_t C = columns.size();
    // An upper limit, since both caps and their centres are counted even when the tube is closed.
    // It is checked in 64 bits before any mesh memory is reserved.
    const int64_t vertexCount = int64_t(samples.size()) * int64_t(C) + 2 * (int64_t(outline.size()) + 1);
    if (vertexCount > maxCurveVertices) {
        warnings.push_back(tooManyVertices("sweep"));
        return std::nullopt;
    }

    MeshGeometry mesh;
    mesh.vertices.reserve(std::size_t(vertexCount));
    mesh.indices.reserve((samples.size() - 1) * (C - 1) * 6 + 6 * (outline.size() + 1));
    std::vector<vec3> ring(C), first(C);
    std::vector<vec3> rights(samples.size());
    float distance = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const PathSample& s = samples[i];
        if (i > 0) distance += length(s.position - samples[i - 1].position);
        // Distance is measured in perimeters to match u, which covers one perimeter from 0 to 1: a
        // section 0.5 m around on a 2 m path ends at v = 4.
        const float v = perimeter <= 1e-6f ? distance / 1e-6f : distance / perimeter;
        const vec3 right = normalize(cross(s.tangent, s.up));
        rights[i] = right;
        // The last ring of a closed path copies the first one's positions exactly, so rounding
        // along the way can't open a gap; its v still runs on.
        const bool reuseFirst = closed && i == samples.size() - 1;
        // A join sample leaves the previous ring in place: the same positions are written again
        // with this sample's own normals.
        if (reuseFirst)
            ring = first;
        else if (!(s.join && i > 0))
            for (std::size_t j = 0; j < C; ++j) ring[j] = ringPoint(s, right, columns[j].p);
        if (i == 0) first = ring;
        for (std::size_t j = 0; j < C; ++j) {
            const SectionColumn& col = columns[j];
            mesh.vertices.emplace_back(ring[j], right * col.n.x + s.up * col.n.y, vec2(col.u, v), vec4(0));
        }
    }
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        // Both rings lie on the same positions, so quads between them would have no area.
        if (samples[i + 1].join) continue;
        for (std::size_t j = 0; j + 1 < C; ++j) {
            // The two columns of a sharp corner share one point, and nothing is to be drawn
            // between them.
            if (!(planeLength(columns[j + 1].p - columns[j].p) > 1e-9f)) continue;
            // a and b lie on this ring, c and d on the next. As right is tangent x up, this
            // winding faces outwards.
            const uint32_t a = uint32_t(i * C + j), b = a + 1, c = uint32_t((i + 1) * C + j), d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, c, d, a, d, b});
        }
    }
    if (!closed) {
        if (const std::optional<CapTriangulation> cap = capTriangles(outline)) {
            vec2 lo = outline[0], hi = outline[0];
            for (const vec2& p : outline) {
                lo = min(lo, p);
                hi = max(hi, p);
            }
            const vec2 size = max(hi - lo, vec2(1e-6f));
            for (const bool end : {false, true}) {
                const std::size_t i = end ? samples.size() - 1 : 0;
                const PathSample& s = samples[i];
                // A tube that tapers to a point has no opening there to cover.
                if (!(s.scale > 1e-6f)) continue;
                const uint32_t base = uint32_t(mesh.vertices.size());
                const vec3 normal = end ? s.tangent : -s.tangent;
                // Caps get vertices of their own for their flat normal and texture, yet go through
                // ringPoint with the stored right vector, so they meet the sides exactly.
                auto add = [&](vec2 p) {
                    const vec2 uv((p.x - lo.x) / size.x, 1 - (p.y - lo.y) / size.y);
                    mesh.vertices.emplace_back(ringPoint(s, rights[i], p), normal, uv, vec4(0));
                };
                for (const vec2& p : outline) add(p);
                if (cap->center) add(*cap->center);
                for (const IndexTriple& t : cap->triangles) {
                    // The cap's counter-clockwise triangles face against the tangent, which is
                    // right for the start; the far end swaps two corners to face forward.
                    if (end)
                        mesh.indices.insert(mesh.indices.end(), {base + t[0], base + t[2], base + t[1]});
                    else
                        mesh.indices.insert(mesh.indices.end(), {base + t[0], base + t[1], base + t[2]});
                }
            }
        }
    }
    // Finite points far enough apart overflow on the way; such a mesh
    // would poison every bound and collider built from it.
    if (!finiteCurveMesh(mesh, "sweep", warnings)) return std::nullopt;
    return mesh;
}

std::optional<MeshGeometry> sweep(const std::vector<vec3>& path, float radius, const std::optional<std::vector<float>>& radii,
                                  const std::optional<std::vector<vec2>>& profile, bool closed, bool smooth,
                                  int64_t segments, float sharpAngle, float ringStep,
                                  std::vector<std::string>& warnings) {
    std::optional<MeshGeometry> mesh =
        sweepSurface(path, radius, radii, profile, closed, smooth, segments, sharpAngle, ringStep, warnings);
    if (mesh) refreshNormals(*mesh, sharpAngle);
    return mesh;
}

} // namespace quarn::meshbuild
