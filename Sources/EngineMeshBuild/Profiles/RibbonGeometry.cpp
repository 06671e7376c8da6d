/*
 * Sweeps an open line of profile points along a path into a single sheet. The profile is chosen
 * first, then path points and their scales are cleaned side by side, sampled and given frames.
 * Every sample writes one row of n vertices, and a second pass joins neighbouring rows by index.
 * That pass relies on row k starting at vertex k * n, so no sample may skip its row.
 */
#include "EngineMeshBuild/Profiles/RibbonGeometry.h"

#include "EngineMeshBuild/Curves/CurveSampling.h"
#include "EngineMeshBuild/Curves/Sweep.h"
#include "EngineMeshBuild/Geometry/MeshDeform.h"
#include "EngineMeshBuild/Parts/Foliage.h"
#include "EngineMeshBuild/Profiles/ProfileTools.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quarn::meshbuild {

namespace {

// One point of the open profile with its normal in the profile plane.
struct RibbonProfileVertex {
    vec2 p{0, 0};
    vec2 n{0, 1};
    // Share of the profile's length up to this point, from 0 to 1.
    float u = 0;
};

vec2 ribbonUnit(vec2 v) {
    const double x = v.x, y = v.y, len = std::sqrt(x * x + y * y);
    return len > 0 ? vec2(float(x / len), float(y / len)) : v;
}

// A zero vector comes back unchanged instead of being divided by 0.
vec3 ribbonNormalize(const vec3& v) {
    const float len = length(v);
    return len > 0 ? v / len : v;
}

// Needs at least two points, because m - 1 sizes the normals and the first and last points read
// them without a check.
std::vector<RibbonProfileVertex> ribbonProfileVertices(const std::vector<vec2>& q) {
    const std::size_t m = q.size();
    std::vector<vec2> normals(m - 1);
    std::vector<float> along(m, 0);
    for (std::size_t i = 1; i < m; ++i) {
        const vec2 d = q[i] - q[i - 1];
        const float len = planeLength(d);
        // The normal lies to the left of the direction of travel: a profile running along +x gets
        // [0, 1].
        normals[i - 1] = len > 0 ? ribbonUnit(vec2(-d.y, d.x)) : vec2(0, 1);
        along[i] = along[i - 1] + len;
    }
    const float total = std::max(along[m - 1], 0.000001f);
    std::vector<RibbonProfileVertex> out;
    out.reserve(2 * m);
    for (std::size_t i = 0; i < m; ++i) {
        const float u = along[i] / total;
        if (i == 0) out.push_back({q[i], normals[0], u});
        else if (i == m - 1) out.push_back({q[i], normals[m - 2], u});
        else {
            const vec2 in = normals[i - 1], outgoing = normals[i];
            // The limit is the cosine of 40°. A sharper bend gets two vertices at the same place,
            // one for each side's normal, while a gentler one shares the mean. Three points with a
            // right angle in the middle therefore give four columns.
            if (planeDot(in, outgoing) < 0.7660445f) {
                out.push_back({q[i], in, u});
                out.push_back({q[i], outgoing, u});
            } else {
                out.push_back({q[i], ribbonUnit(in + outgoing), u});
            }
        }
    }
    return out;
}

} // namespace

std::optional<MeshGeometry> ribbonGeometry(const MeshBuildPart& part, int64_t, std::vector<std::string>& warnings) {
    const bool hasProfile = part.profile && !part.profile->empty();
    std::vector<vec2> profile;
    // A width of 0.2 gives a strip from [-0.1, 0] to [0.1, 0]. A NaN, infinite, zero or negative
    // width falls through to the authored profile, or to the default strip when there is none.
    if (part.ribbon && std::isfinite(*part.ribbon) && *part.ribbon > 0) {
        const float w = *part.ribbon;
        profile = {vec2(-w / 2, 0), vec2(w / 2, 0)};
        if (hasProfile)
            warnings.push_back("a ribbon is a flat strip, so its profile is ignored (use open:true for a curved one)");
    } else if (hasProfile) {
        profile = cleanProfile(*part.profile, "sweep", warnings);
        if (profile.size() < 2) {
            warnings.push_back("an open sweep profile needs at least 2 different [x, y] points; nothing was built");
            return std::nullopt;
        }
    } else {
        // With neither a ribbon width nor a profile, the strip is 0.05 wide.
        profile = {vec2(-0.025f, 0), vec2(0.025f, 0)};
    }

    const std::vector<vec3> path = part.path.value_or(std::vector<vec3>{});
    // The count is compared with the path as written, before cleaning, so the numbers match what
    // the author typed.
    if (part.radii && part.radii->size() != path.size())
        warnings.push_back("sweep radii has " + std::to_string(part.radii->size()) + " values for " +
                           std::to_string(path.size()) + " path points; missing ones are 1, extras are ignored");
    std::vector<vec3> points;
    std::vector<float> scales;
    points.reserve(path.size());
    scales.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The radius is looked up by the original index, so dropping this point does not shift the
        // radii of those after it.
        if (!isFinite(path[i])) continue;
        // A missing or non-finite radius leaves the scale at 1; a negative one becomes 0.
        float s = 1;
        if (part.radii && i < part.radii->size() && std::isfinite((*part.radii)[i]))
            s = (*part.radii)[i] > 0 ? (*part.radii)[i] : 0.0f;
        if (!points.empty() && length(path[i] - points.back()) <= 0.000001f) {
            // A repeated point adds no entry, but its scale replaces the earlier one, so the last
            // radius given for a place wins.
            scales.back() = s;
            continue;
        }
        points.push_back(path[i]);
        scales.push_back(s);
    }
    const bool closed = part.closed.value_or(false);
    // A closed path that repeats its first point at the end loses that copy, as the loop returns
    // there anyway. The path A, B, A shrinks to two points and is then swept as an open strip.
    if (closed && points.size() >= 3 && length(points.back() - points.front()) <= 0.000001f) {
        points.pop_back();
        scales.pop_back();
    }
    if (points.size() < 2) {
        warnings.push_back("a sweep needs a path of at least 2 different [x, y, z] points (it has " +
                           std::to_string(points.size()) + "); nothing was built");
        return std::nullopt;
    }
    const bool loop = closed && points.size() > 2;
    std::vector<PathSample> samples = part.straight.value_or(false)
                                          ? cornerSamples(points, scales, loop)
                                          : smoothSamples(points, scales, loop, part.curveRingStep);
    if (samples.size() < 2) return std::nullopt;
    frame(samples, loop);

    const std::vector<RibbonProfileVertex> columns = ribbonProfileVertices(profile);
    const std::size_t n = columns.size();
    // At least two samples are left here, so the divisor is not 0, and dividing the limit avoids a
    // product that could overflow.
    if (int64_t(n) > maxCurveVertices / int64_t(samples.size())) {
        warnings.push_back(tooManyVertices("sweep"));
        return std::nullopt;
    }
    float profileLength = 0;
    for (std::size_t i = 1; i < profile.size(); ++i) profileLength += planeLength(profile[i] - profile[i - 1]);
    float pathLength = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) pathLength += length(samples[i].position - samples[i - 1].position);
    const bool leafy = resolvedLeafLook(part).has_value();

    MeshGeometry mesh;
    mesh.vertices.reserve(samples.size() * n);
    mesh.indices.reserve((samples.size() - 1) * (n - 1) * 6);
    std::vector<vec3> ring(n), first(n);
    float distance = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const PathSample& s = samples[k];
        if (k > 0) distance += length(s.position - samples[k - 1].position);
        const vec3 side = ribbonNormalize(cross(s.tangent, s.up));
        // The last row of a loop reuses the stored first ring, so both ends meet at exactly the
        // same positions.
        if (loop && k + 1 == samples.size()) {
            ring = first;
        } else if (!(s.join && k > 0)) {
            // A join sample after the first doesn't come here: it writes the previous ring's
            // positions again, with normals from its own side and up.
            for (std::size_t l = 0; l < n; ++l) {
                vec3 p = s.position + (side * columns[l].p.x + s.up * columns[l].p.y) * s.scale;
                // Slides the point along the tangent onto the plane through the sample that has
                // the miter as its normal. An offset of 0.1 along the miter with a miter-tangent
                // dot of 0.5 moves it by 0.2. The floor of 0.25 limits the slide to four times the
                // offset on very sharp bends.
                if (s.miter)
                    p = p - s.tangent * (dot(*s.miter, p - s.position) / std::max(dot(*s.miter, s.tangent), 0.25f));
                ring[l] = p;
            }
        }
        if (k == 0) first = ring;
        // For a leaf look v falls from 1 to 0 over the whole path. Otherwise it counts profile
        // lengths, so a 0.05 wide strip reaches v = 4 after 0.2 of path.
        const float v = leafy ? 1 - distance / std::max(pathLength, 0.000001f)
                              : distance / std::max(profileLength, 0.000001f);
        for (std::size_t l = 0; l < n; ++l)
            mesh.vertices.emplace_back(ring[l], side * columns[l].n.x + s.up * columns[l].n.y,
                                       vec2(columns[l].u, v), vec4(0));
    }
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
        // A join row repeats the ring before it, so quads between the two would have no area.
        if (samples[k + 1].join) continue;
        for (std::size_t l = 0; l + 1 < n; ++l) {
            // The two columns of a hard bend share one point, so there is no face between them.
            if (columns[l].p == columns[l + 1].p) continue;
            // With n = 3, k = 1 and l = 0, a is 3 and b is 6, giving the triangles 3, 4, 7 and 3,
            // 7, 6.
            const auto a = uint32_t(k * n + l), b = uint32_t((k + 1) * n + l);
            mesh.indices.insert(mesh.indices.end(), {a, a + 1, b + 1, a, b + 1, b});
        }
    }
    if (!finiteCurveMesh(mesh, "sweep", warnings)) return std::nullopt;
    refreshNormals(mesh, 40);
    return mesh;
}

} // namespace quarn::meshbuild
