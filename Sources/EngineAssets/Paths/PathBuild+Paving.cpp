/*
 * Paves the join where one path's arm runs into the side of another. The arm is cut back from the
 * other path's edge, and two curves flare from the cut's corners onto that edge. The area between
 * them is filled with a grid, and box-shaped paving also gets walls hanging from both curves. The
 * range returned runs between the arm's reach and the cut. Each refusal returns before any
 * geometry is added, so a null result leaves the mesh as it was.
 */
#include "EngineAssets/Paths/PathBuild.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

/// A quadratic Bezier from p0 to p2 with control p1, as n + 1 points.
std::vector<vec3> pavingCurve(int n, const vec3& p0, const vec3& p1, const vec3& p2) {
    std::vector<vec3> points;
    points.reserve(std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        // `n` must be above 0, or this divides zero by zero; `pave` passes 2 or 8.
        const float t = float(i) / float(n);
        points.push_back(p0 * ((1 - t) * (1 - t)) + p1 * (2 * t * (1 - t)) + p2 * (t * t));
    }
    return points;
}

} // namespace

std::optional<PathDistanceRange> PathBuild::pave(const Approach& arm, const PathJunctionTarget& target, float half,
                                                 float radius, const PathProfile& paving,
                                                 std::span<const PathSample> samples, bool closed,
                                                 MeshGeometry& into) {
    const std::optional<PathSample> anchorSample = sample(samples, arm.anchor, closed);
    if (!anchorSample) return std::nullopt;
    const PathSample& p = *anchorSample;
    const float w = p.width;

    const float fl = std::sqrt(p.forward.x * p.forward.x + p.forward.z * p.forward.z);
    // Only the flat heading counts; a path pointing straight up or down has none and takes -z.
    const vec3 dir = fl > 1e-6f ? vec3(p.forward.x / fl, 0, p.forward.z / fl) : vec3(0, 0, -1);
    const vec3 a = dir * arm.sign;

    const vec3 m = arm.mainForward;
    // Of the two flat perpendiculars to the main heading, the one facing back against the arm, so
    // `c` is never positive for finite headings.
    const vec3 n = dot(a, vec3(-m.z, 0, m.x)) > 0 ? vec3(m.z, 0, -m.x) : vec3(-m.z, 0, m.x);
    const float c = dot(a, n);
    // Also refuses NaN headings.
    if (!(c < -0.2f)) return std::nullopt;

    const std::optional<PathSample> mainSample = nearestSample(arm.center, target.samples());
    const float bigH = target.halfWidth * (mainSample ? mainSample->width : 1.0f);
    const vec3 edgePoint = arm.center + n * bigH;

    const float h = half * w;
    // Distance along `a` from a point to the edge line. A step of t along `a` changes the offset
    // along `n` by c · t, so a point 2 m out with c = -0.5 needs 4 m. It is negative once past the
    // line.
    auto toEdge = [&](float x, float z) { return ((x - edgePoint.x) * n.x + (z - edgePoint.z) * n.z) / -c; };
    const float t1 = toEdge(p.position.x + a.z * h, p.position.z - a.x * h);
    const float t2 = toEdge(p.position.x - a.z * h, p.position.z + a.x * h);
    // The side nearer the edge decides, so that both sides have at least `radius` to turn in. With
    // radius 3 and distances 1 and 2 the cut moves back 2 m; with distances 4 and 5 it stays at
    // the anchor.
    const float back = std::max(0.0f, radius - std::min(t1, t2));
    const float cut = arm.anchor - arm.sign * back;
    const PathDistanceRange range{std::min(arm.reach, cut), std::max(arm.reach, cut)};

    const std::optional<PathSample> cutSample = sample(samples, cut, closed);
    if (!cutSample) return std::nullopt;
    const PathSample& q = *cutSample;
    const float hw = q.width * std::max(paving.width, 0.001f) * 0.5f;
    const bool box = paving.shape == PathProfileShape::box;
    // A box's offset marks its underside, so its surface lies a height above that; other shapes
    // are paved at the offset itself.
    const float top = box ? std::max(paving.height, 0.001f) : 0.0f;
    const vec3 left = q.position + q.mitered(q.right * (paving.offset.x - hw) + q.up * (paving.offset.y + top));
    const vec3 right = q.position + q.mitered(q.right * (paving.offset.x + hw) + q.up * (paving.offset.y + top));
    const vec3 across = left - right;
    const float k = a.x * across.z - a.z * across.x;
    // `a1` is always the corner on the (a.z, -a.x) side of the arm's travel. Left and right swap
    // when `sign` reverses the travel, and the flare below depends on a fixed side.
    const vec3 a1 = k < 0 ? left : right;
    const vec3 a2 = k < 0 ? right : left;

    auto hitPoint = [&](const vec3& e) {
        const float tau = toEdge(e.x, e.z);
        return vec3(e.x + a.x * tau, 0, e.z + a.z * tau);
    };
    const vec3 g1 = hitPoint(a1), g2 = hitPoint(a2);
    vec3 d = m * radius;
    // Turns `d` towards the side of `a1`, so that adding it to `g1` and taking it from `g2` widens
    // the mouth at both corners instead of crossing the curves.
    if (a.z * m.x - a.x * m.z < 0) d = -d;
    const vec3 f1 = g1 + d, f2 = g2 - d;

    // Moves a point sideways onto the target's real edge, at its surface height, since the
    // straight edge line used so far ignores bends and slopes. Without a projection the point
    // keeps its x and z and takes the centre's height.
    auto onOtherEdge = [&](const vec3& point) {
        const std::optional<PathSample> s = project(point, target.samples());
        if (!s) return vec3(point.x, arm.center.y + target.surface, point.z);
        const vec3 off = point - s->position;
        const float side = off.x * s->right.x + off.z * s->right.z >= 0 ? 1.0f : -1.0f;
        return s->position + s->mitered(s->right * (side * target.halfWidth * s->width) + s->up * target.surface);
    };

    const int steps = radius > 0.01f ? 8 : 2;
    const std::vector<vec3> curve1 = pavingCurve(steps, a1, onOtherEdge(g1), onOtherEdge(f1));
    const std::vector<vec3> curve2 = pavingCurve(steps, a2, onOtherEdge(g2), onOtherEdge(f2));

    std::vector<std::vector<vec3>> rows(std::size_t(steps) + 1, std::vector<vec3>(8));
    vec3 sum(0, 0, 0);
    for (int i = 0; i <= steps; ++i) {
        std::vector<vec3>& row = rows[std::size_t(i)];
        for (int j = 0; j < 8; ++j) {
            vec3 point = curve1[std::size_t(i)] + (curve2[std::size_t(i)] - curve1[std::size_t(i)]) * (float(j) / 7);
            // The row's two ends are already on the edge; the six between lie on a straight chord
            // and would leave gaps or overlaps along a bent edge.
            if (i == steps && j >= 1 && j <= 6) point = onOtherEdge(point);
            row[std::size_t(j)] = point;
            sum = sum + point;
        }
    }
    addGrid(rows, into, paving.textureScale);
    if (box) {
        const float depth = std::max(paving.height, 0.001f);
        // The mean of all grid points, 72 of them with 8 steps, tells `addSkirt` which side is
        // inside.
        const vec3 centroid = sum / float(rows.size() * 8);
        addSkirt(curve1, depth, centroid, into);
        addSkirt(curve2, depth, centroid, into);
    }
    return range;
}

// Appends a grid of rows as upward triangles, with texture coordinates taken from x and z so they
// run on across separate grids of equal scale. A row shorter than the first refuses the whole grid
// before anything is added.
void PathBuild::addGrid(const std::vector<std::vector<vec3>>& rows, MeshGeometry& mesh, vec2 uvScale) {
    if (rows.size() < 2 || rows.front().size() < 2) return;
    const std::size_t cols = rows.front().size();
    for (const std::vector<vec3>& row : rows)
        if (row.size() < cols) return;
    const uint32_t base = uint32_t(mesh.vertices.size());
    for (const std::vector<vec3>& row : rows)
        for (std::size_t j = 0; j < cols; ++j) {
            const vec3& p = row[j];
            mesh.vertices.emplace_back(p, vec3(0, 1, 0), vec2(p.x * uvScale.x, p.z * uvScale.y), vec4(0, 0, 0, 0));
        }
    auto add = [&](uint32_t i0, uint32_t i1, uint32_t i2) {
        const vec3 p0 = mesh.vertices[i0].position;
        const vec3 x = cross(mesh.vertices[i1].position - p0, mesh.vertices[i2].position - p0);
        // NaN corners count as degenerate.
        if (!(quarn::length(x) > 1e-9f)) return;
        // Swaps two corners where needed, so triangles face up whichever way the rows and columns
        // run.
        if (x.y >= 0)
            mesh.indices.insert(mesh.indices.end(), {i0, i1, i2});
        else
            mesh.indices.insert(mesh.indices.end(), {i0, i2, i1});
    };
    for (std::size_t r = 0; r + 1 < rows.size(); ++r)
        for (std::size_t j = 0; j + 1 < cols; ++j) {
            // `f` is the point below `e` in the next row: with 8 columns, row 1 and column 2 give
            // base + 10 and base + 18.
            const uint32_t e = base + uint32_t(r * cols + j), f = e + uint32_t(cols);
            add(e, e + 1, f);
            add(e + 1, f + 1, f);
        }
}

// Hangs a wall of height `depth` under each stretch of the chain. Stretches share no vertices, so
// each keeps its own flat normal.
void PathBuild::addSkirt(std::span<const vec3> chain, float depth, const vec3& awayFrom, MeshGeometry& mesh) {
    if (chain.size() < 2) return;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        const vec3 b = chain[i], c = chain[i + 1];
        const vec3 along = c - b;
        // A stretch with no flat length has no sideways normal to take; NaN is skipped too.
        if (!(std::sqrt(along.x * along.x + along.z * along.z) > 1e-6f)) continue;
        vec3 m = normalize(vec3(along.z, 0, -along.x));
        if (dot((b + c) * 0.5f - awayFrom, m) < 0) m = -m;
        const vec3 down(0, depth, 0);
        const uint32_t k = uint32_t(mesh.vertices.size());
        for (const vec3& p : {b, c, b - down, c - down})
            mesh.vertices.emplace_back(p, m, vec2(p.x + p.z, p.y), vec4(0, 0, 0, 0));
        // Picks the winding that agrees with the outward normal.
        if (dot(cross(along, -down), m) >= 0)
            mesh.indices.insert(mesh.indices.end(), {k, k + 1, k + 2, k + 1, k + 3, k + 2});
        else
            mesh.indices.insert(mesh.indices.end(), {k, k + 2, k + 1, k + 1, k + 2, k + 3});
    }
}

} // namespace quarn
