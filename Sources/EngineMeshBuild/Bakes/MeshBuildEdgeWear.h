#pragma once
// Worn edges: the convex edges of a part's mesh, how near each vertex lies to
// one, and that measure stored in the tangents for the look shader, which
// reads it back as the tangent's dot product with the normal.
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Vector.h"
#include "EngineCore/Threads/Concurrency.h"
#include "EngineMeshBuild/Looks/MeshBuildLook.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quarn::MeshBuildEdgeWear {

/// A worn edge from `a` to `b`; 0.01 < strength ≤ 1.
struct Edge {
    vec3 a;
    vec3 b;
    float strength = 0;
};

/// One edge's wear value for a vertex.
struct Candidate {
    float e = 0;
    int64_t edge = 0;
};

/// Runs body(i) for i in [0, count); bends and vertex chunks go through it.
using WorkLoop = void (*)(int64_t count, const std::function<void(int64_t)>& body);

/// The look's factor of the band width; `none` for a part without a known look.
float lookFactor(std::optional<MeshBuildLook> look);

/// The band width in metres for a part of this full size, wear and look.
float bandWidth(vec3 size, float wear, std::optional<MeshBuildLook> look);

/// The convex edges that bend sharply enough to wear, in sorted edge order.
std::vector<Edge> convexEdges(const MeshGeometry& mesh, float width, WorkLoop loop = &quarn::concurrentPerform);

/// Per vertex, its wear value: the edge strength at an edge line, falling by
/// 1 per band width, −24 where no worn edge is near.
std::vector<float> coordinates(const MeshGeometry& mesh, const std::vector<Edge>& edges, float width,
                               WorkLoop loop = &quarn::concurrentPerform);

/// Writes the values into the tangent directions (t⊥ + c·n, w kept); nothing
/// happens when the count differs from the vertex count.
void store(const std::vector<float>& values, MeshGeometry& mesh);

} // namespace quarn::MeshBuildEdgeWear
