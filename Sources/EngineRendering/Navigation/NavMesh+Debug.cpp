/*
 * Draws a navigation mesh, its off-mesh links and finished paths as DebugDraw shapes.
 * NavMesh::drawDebug emits polygons first, coloured through regionColor, then links sampled along
 * linkPoint, while drawPath needs only a list of points. Both work on copies raised by `lift`, so
 * the mesh and the path stay unchanged. Polygons follow the caller's depth mode, but links and
 * paths are drawn on top.
 */
#include "EngineRendering/Navigation/NavMesh.h"

#include <cmath>
#include <cstdint>

namespace quarn {

namespace {

constexpr vec3 cutOffIslandColor{0.95f, 0.2f, 0.15f};
constexpr vec4 outlineColor{0.05f, 0.25f, 0.3f, 0.8f};
constexpr vec4 ladderLinkColor{1, 0.85f, 0.2f, 1};
constexpr vec4 otherLinkColor{0.2f, 0.9f, 1, 1};
constexpr int linkPathSteps = 16;

DebugDraw::Style debugStyle(float width, DebugDepth depth) { return {width, false, depth}; }

} // namespace

// Steps the hue by 37 degrees per region, so neighbouring numbers look distinct; as 37 and 360
// share no factor, hues repeat only after 360 regions. Region 1 has hue 37, sector 0 and f of
// about 0.62, giving roughly (0.95, 0.73, 0.38).
vec3 NavMesh::regionColor(int32_t region) {
    // In 64 bits, so large region numbers don't overflow; % keeps the dividend's sign.
    const int64_t h = (int64_t(region) * 37) % 360;
    const float h6 = float(h) / 360 * 6;
    const int s = int(h6);
    const float f = h6 - float(s);
    constexpr float v = 0.95f, p = 0.38f;
    const float q = v * (1 - 0.6f * f), t = v * (1 - 0.6f * (1 - f));
    switch (s) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

void NavMesh::drawDebug(DebugDraw& into, NavMeshDebugOptions options, float lift, float alpha,
                        DebugDepth depth) const {
    const bool fills = options.contains(NavMeshDebugOption::polygons);
    const bool outlines = options.contains(NavMeshDebugOption::edges);
    // With fewer than two islands nothing is cut off, so the region colours stay.
    const bool marksIslands = options.contains(NavMeshDebugOption::islands) && islandCount >= 2;
    if (fills || outlines) {
        const int32_t main = mainIsland();
        std::vector<vec3> raised;
        for (const NavMeshPolygon& polygon : polygons) {
            if (polygon.vertices.size() < 3) continue;
            raised.clear();
            for (const vec3& v : polygon.vertices) raised.push_back({v.x, v.y + lift, v.z});
            if (fills) {
                const vec3 rgb = marksIslands && polygon.island != main ? cutOffIslandColor : regionColor(polygon.region);
                const vec4 color(rgb, alpha);
                // A fan around vertex 0, which covers convex polygons: five vertices give three
                // triangles. Polygons with fewer than three were skipped above.
                for (size_t k = 1; k + 1 < raised.size(); ++k) into.triangle(raised[0], raised[k], raised[k + 1], color, depth);
            }
            if (outlines) into.polyline(raised, true, outlineColor, debugStyle(1, depth));
        }
    }
    if (!options.contains(NavMeshDebugOption::links)) return;
    std::vector<vec3> path(linkPathSteps + 1);
    for (const NavMeshOffMeshLink& link : offMeshLinks) {
        const vec3 a{link.start.x, link.start.y + lift, link.start.z};
        const vec3 b{link.end.x, link.end.y + lift, link.end.z};
        // Both ends are included, so 16 steps fill 17 points, and each link overwrites the whole
        // buffer.
        for (int i = 0; i <= linkPathSteps; ++i) path[size_t(i)] = linkPoint(a, b, link.kind, float(i) / linkPathSteps);
        const vec4 color = link.kind == NavigationLinkKind::ladder ? ladderLinkColor : otherLinkColor;
        into.polyline(path, false, color, debugStyle(2.5f, DebugDepth::onTop));
        into.circle(a, {0, 1, 0}, 0.25f, color, std::nullopt, debugStyle(2, DebugDepth::onTop));
        into.circle(b, {0, 1, 0}, 0.25f, color, std::nullopt, debugStyle(2, DebugDepth::onTop));
        // Takes the last sampled step, so the arrowhead follows the direction in which the path
        // arrives rather than the straight line from start to end.
        if (!link.bidirectional)
            into.arrow(path[linkPathSteps - 1], path[linkPathSteps], color, 0.3f, debugStyle(2.5f, DebugDepth::onTop));
    }
}

void NavMesh::drawPath(const std::vector<vec3>& points, DebugDraw& into, vec4 color, float lift) {
    std::vector<vec3> raised;
    raised.reserve(points.size());
    for (const vec3& p : points) raised.push_back({p.x, p.y + lift, p.z});
    into.polyline(raised, false, color, debugStyle(2.5f, DebugDepth::onTop));
    for (const vec3& p : raised) into.circle(p, {0, 1, 0}, 0.12f, color, std::nullopt, debugStyle(2, DebugDepth::onTop));
}

} // namespace quarn
