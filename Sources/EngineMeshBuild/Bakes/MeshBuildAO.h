#pragma once
// Baked ambient occlusion for the meshes of one build placed together: one
// shared occupancy grid, short rays in 24 directions shared out among
// neighbouring vertices, kept in the magnitude of each tangent's w (its sign
// stays the handedness).
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineCore/Threads/Concurrency.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quarn::MeshBuildAO {

/// One mesh in bake space: rotated, then moved; `wear` ≤ 0 for none.
struct Placed {
    MeshGeometry geometry;
    Quat rotation = Quat::identity;
    vec3 translation;
    float wear = 0;
};

/// A vertex in bake space; `n` need not be unit.
struct Point {
    vec3 p;
    vec3 n;
};

/// Metres: the longest occluding distance and the edge of one grid cell.
/// Vertex v marches every `raySets`-th direction from v mod `raySets`, and
/// the smoothing blends in the sets of its neighbours: 3 gives the picture
/// of all 24 at every vertex for a third of the rays; 1 (or less) marches all.
struct Scale {
    float reach = 0;
    float cell = 0;
    int64_t raySets = 3;
};

/// Runs body(i) for i in [0, count); the bake's blocks go through it.
using BlockLoop = void (*)(int64_t count, const std::function<void(int64_t)>& body);

/// The 24 ray directions on the hemisphere around +z, built once.
const std::array<vec3, 24>& directions();

/// Per placed mesh, one value per vertex (0 fully occluded, 1 open). A cell
/// or reach that is not a positive finite number leaves every vertex open.
std::vector<std::vector<float>> bake(const std::vector<Placed>& placed, Scale scale,
                                     BlockLoop loop = &quarn::concurrentPerform);

/// The bake before its smoothing: `done` runs once for every placed mesh
/// as soon as its marched values are final, from the thread that finished
/// them (on the calling thread when no vertex marches), with the values and
/// whether they still take `smoothed` over the mesh's triangles (not when
/// every vertex was left open). A caller can so finish each mesh in the
/// bake's own loop; `done` must be safe to call from several threads.
using MeshMarched = std::function<void(std::size_t mesh, std::vector<float>&& values, bool smoothing)>;
void marched(const std::vector<Placed>& placed, Scale scale, const MeshMarched& done,
             BlockLoop loop = &quarn::concurrentPerform);

/// The whole bake, each mesh handed on with its final values as soon as
/// they are, from the thread that finished them (as with `marched`); a large
/// mesh is smoothed on the workers, a small one by the thread handing it on.
using MeshBaked = std::function<void(std::size_t mesh, std::vector<float>&& values)>;
void baked(const std::vector<Placed>& placed, Scale scale, const MeshBaked& done,
           BlockLoop loop = &quarn::concurrentPerform);

/// The occlusion of one vertex against the byte grid along every
/// `stride`-th direction from `firstRay` (all 24 by default), each hit
/// weighing as it does among all of them.
float occlusionAt(const Point& point, std::span<const uint8_t> grid, std::array<int64_t, 3> dims, vec3 origin,
                  float cell, float reach, float step, float start, int64_t steps, float creases,
                  std::size_t firstRay = 0, std::size_t stride = 1);

/// Two passes of averaging with the neighbours of every whole triangle.
std::vector<float> smoothed(const std::vector<float>& values, const std::vector<uint32_t>& indices);

/// Writes the values into the tangents' w magnitudes (0.05 … 1); nothing
/// happens when the count differs from the vertex count.
void store(const std::vector<float>& values, MeshGeometry& geometry);

/// The stored occlusion of the sources at exactly the target's positions
/// (bit for bit), 1 where none matches.
std::vector<float> copied(const MeshGeometry& to, const std::vector<MeshGeometry>& from);

} // namespace quarn::MeshBuildAO
