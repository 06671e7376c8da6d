#pragma once
// Whether a mesh bounds a solid: with vertices matched by position, every
// edge of a non-degenerate triangle is run once each way, and the enclosed
// volume is positive (front faces out).
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace quarn::meshbuildtest {

struct SurfaceCheck {
    /// Empty when closed and outward; else the first fault found.
    std::string fault;
    double volume = 0;
};

inline SurfaceCheck closedSurface(const MeshGeometry& mesh) {
    SurfaceCheck check;
    std::map<std::array<float, 3>, uint32_t> ids;
    auto id = [&](uint32_t index) {
        const vec3 p = mesh.vertices[index].position;
        return ids.try_emplace({p.x, p.y, p.z}, uint32_t(ids.size())).first->second;
    };
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t a = id(mesh.indices[t]), b = id(mesh.indices[t + 1]), c = id(mesh.indices[t + 2]);
        if (a == b || b == c || c == a) continue;
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) ++edges[{from, to}];
        const vec3 p = mesh.vertices[mesh.indices[t]].position, q = mesh.vertices[mesh.indices[t + 1]].position,
                   r = mesh.vertices[mesh.indices[t + 2]].position;
        check.volume += double(dot(p, cross(q, r))) / 6.0;
    }
    for (const auto& [edge, count] : edges) {
        const auto back = edges.find({edge.second, edge.first});
        if (count != 1 || back == edges.end() || back->second != 1) {
            check.fault = "edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " runs " +
                          std::to_string(count) + " times, back " +
                          std::to_string(back == edges.end() ? 0 : back->second);
            return check;
        }
    }
    if (edges.empty()) check.fault = "no triangles";
    else if (!(check.volume > 0)) check.fault = "volume " + std::to_string(check.volume);
    return check;
}

} // namespace quarn::meshbuildtest
