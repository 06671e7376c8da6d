#pragma once
// Hand-built meshes for the navigation tests: axis-aligned quads wound
// counter-clockwise in the xz-plane, joined along shared edges with portals
// oriented as the bake orients them.
#include "EngineRendering/Navigation/NavMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quarn::navtest {

inline NavMeshPolygon quad(float x0, float z0, float x1, float z1, float y = 0) {
    NavMeshPolygon p;
    p.vertices = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
    return p;
}

// Whether v lies on the segment from a to b.
inline bool onSegment(const vec3& v, const vec3& a, const vec3& b) {
    const float cross = (b.x - a.x) * (v.z - a.z) - (b.z - a.z) * (v.x - a.x);
    return std::fabs(cross) < 1e-4f && std::min(a.x, b.x) - 1e-4f <= v.x && v.x <= std::max(a.x, b.x) + 1e-4f &&
           std::min(a.z, b.z) - 1e-4f <= v.z && v.z <= std::max(a.z, b.z) + 1e-4f;
}

// The edge of `p` that holds both points, or -1.
inline int32_t edgeHolding(const NavMeshPolygon& p, const vec3& u, const vec3& v) {
    for (std::size_t i = 0; i < p.vertices.size(); ++i) {
        const vec3& a = p.vertices[i];
        const vec3& b = p.vertices[(i + 1) % p.vertices.size()];
        if (onSegment(u, a, b) && onSegment(v, a, b)) return int32_t(i);
    }
    return -1;
}

// The edge of `p` whose ends both lie on the other polygon's outline.
inline int32_t sharedEdge(const NavMeshPolygon& p, const NavMeshPolygon& q) {
    auto on = [&](const vec3& v) {
        for (std::size_t i = 0; i < q.vertices.size(); ++i)
            if (onSegment(v, q.vertices[i], q.vertices[(i + 1) % q.vertices.size()])) return true;
        return false;
    };
    for (std::size_t i = 0; i < p.vertices.size(); ++i)
        if (on(p.vertices[i]) && on(p.vertices[(i + 1) % p.vertices.size()])) return int32_t(i);
    return -1;
}

// A link from polygon a to b across their shared edge: the whole edge of a,
// or, where b's edge is the shorter, b's edge within the edge of a holding it.
inline NavMeshLink edgeLink(const std::vector<NavMeshPolygon>& polygons, int32_t a, int32_t b) {
    const NavMeshPolygon& p = polygons[std::size_t(a)];
    const NavMeshPolygon& q = polygons[std::size_t(b)];
    int32_t edge = sharedEdge(p, q);
    vec3 u, v;
    if (edge >= 0) {
        u = p.vertices[std::size_t(edge)];
        v = p.vertices[std::size_t(edge + 1) % p.vertices.size()];
    } else {
        const int32_t other = sharedEdge(q, p);
        EXPECT_GE(other, 0) << "polygons " << a << " and " << b << " share no edge";
        if (other < 0) return {};
        u = q.vertices[std::size_t(other)];
        v = q.vertices[std::size_t(other + 1) % q.vertices.size()];
        edge = edgeHolding(p, u, v);
    }
    const vec3 d = q.center() - p.center();
    const vec3 m = (u + v) * 0.5f;
    // The right end satisfies d.x (r.z − m.z) − d.z (r.x − m.x) < 0.
    const bool uRight = d.x * (u.z - m.z) - d.z * (u.x - m.x) < 0;
    NavMeshLink link;
    link.polygon = b;
    link.left = uRight ? v : u;
    link.right = uRight ? u : v;
    link.edge = edge;
    return link;
}

inline void join(std::vector<NavMeshPolygon>& polygons, int32_t a, int32_t b) {
    polygons[std::size_t(a)].links.push_back(edgeLink(polygons, a, b));
    polygons[std::size_t(b)].links.push_back(edgeLink(polygons, b, a));
}

inline NavigationSettings testSettings() {
    NavigationSettings s;
    s.stepHeight = 0.2f;
    s.agentHeight = 1.8f;
    return s;
}

inline NavMesh mesh(std::vector<NavMeshPolygon> polygons, std::vector<NavMeshOffMeshLink> links = {},
                    float voxel = 0.1f) {
    return NavMesh(testSettings(), voxel, std::move(polygons), std::move(links));
}

// A row of quads 0..n-1 along +x, each `width` wide and 2 deep, joined.
inline std::vector<NavMeshPolygon> corridor(int n, float width = 2) {
    std::vector<NavMeshPolygon> polygons;
    for (int i = 0; i < n; ++i) polygons.push_back(quad(float(i) * width, 0, float(i + 1) * width, 2));
    for (int i = 0; i + 1 < n; ++i) join(polygons, i, i + 1);
    return polygons;
}

} // namespace quarn::navtest
