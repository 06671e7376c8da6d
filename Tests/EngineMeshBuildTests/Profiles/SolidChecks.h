#pragma once
// Mesh checks shared by the profile solid tests: watertightness by counting
// the triangles on each undirected edge, with positions matched to 1e-5 so
// a lathe's seam and two faces' common rim meet.
#include "EngineAssets/Meshes/MeshGeometry.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace quarn::meshbuildtest {

struct EdgeCount {
    /// Edges run by other than two triangles; 0 for a closed solid.
    std::size_t openEdges = 0;
    std::size_t edges = 0;
    /// Enclosed volume, positive when front faces point out.
    double volume = 0;
};

inline EdgeCount countEdges(const MeshGeometry& mesh) {
    std::map<std::array<int64_t, 3>, uint32_t> ids;
    auto id = [&](uint32_t index) {
        const vec3 p = mesh.vertices[index].position;
        const std::array<int64_t, 3> key{std::llround(double(p.x) * 1e5), std::llround(double(p.y) * 1e5),
                                         std::llround(double(p.z) * 1e5)};
        return ids.try_emplace(key, uint32_t(ids.size())).first->second;
    };
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    EdgeCount count;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const uint32_t a = id(mesh.indices[t]), b = id(mesh.indices[t + 1]), c = id(mesh.indices[t + 2]);
        if (a == b || b == c || c == a) continue;
        for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
            ++edges[{std::min(from, to), std::max(from, to)}];
        const vec3 p = mesh.vertices[mesh.indices[t]].position, q = mesh.vertices[mesh.indices[t + 1]].position,
                   r = mesh.vertices[mesh.indices[t + 2]].position;
        count.volume += double(dot(p, cross(q, r))) / 6.0;
    }
    count.edges = edges.size();
    for (const auto& [edge, n] : edges)
        if (n != 2) ++count.openEdges;
    return count;
}

} // namespace quarn::meshbuildtest
