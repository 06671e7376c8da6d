#pragma once
// The sculptor of one sculpt part: its children as signed-distance
// primitives combined into one field, sampled on a grid in blocks of
// 4 × 4 × 4 cells, contoured into a closed surface, split between the look
// groups of its children and assembled into a mesh with blend weights.
#include "EngineAssets/MeshBuilds/MeshBuildPart.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Vector.h"
#include "EngineMeshBuild/Profiles/SculptMesh.h"
#include "EngineMeshBuild/Sculpt/SculptPrimitive.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn::meshbuild {

/// How the parallel passes run their iterations; the pool by default.
using SculptLoop = void (*)(int64_t count, const std::function<void(int64_t)>& body);

struct MeshBuildSculptor {
    std::vector<SculptPrimitive> primitives;
    /// The owner of each primitive; negative owns nothing.
    std::vector<int32_t> groups;
    int64_t groupCount = 1;
    /// Cells along the box's longest side, 8...128.
    int64_t resolution = 64;
    std::optional<MeshBuildNoise> noise;
    /// Output positions are multiplied by this.
    vec3 scale{1, 1, 1};
    /// The box the surface lies in, in the sculpt's frame.
    vec3 lo{0, 0, 0}, hi{0, 0, 0};
    /// Working: the parallel loop, and whether sampling skips far blocks
    /// (off, every point evaluates every primitive; for measuring only).
    SculptLoop loop = nullptr;
    bool blockPass = true;

    /// Per block of 4 × 4 × 4 cells, x fastest: the primitives that matter
    /// there, or none for all of them.
    struct ActiveLists {
        std::vector<std::optional<std::vector<int32_t>>> lists;
        int64_t bx = 0, by = 0, bz = 0;

        /// The list of the block holding grid point (i, j, k); null for all.
        const std::vector<int32_t>* list(int64_t i, int64_t j, int64_t k) const;
    };

    struct Sampling {
        std::vector<float> values;
        ActiveLists active;
    };

    /// One vertex per crossed cell; triangles wound inside to outside.
    struct Surface {
        std::vector<vec3> positions;
        std::vector<vec3> normals;
        std::vector<std::array<int32_t, 3>> triangles;
    };

    struct Junction {
        int32_t vertex = 0;
        std::array<int32_t, 3> owners{};
        bool operator==(const Junction&) const = default;
    };

    struct OwnerSplit {
        std::vector<int32_t> triangleOwners;
        std::vector<int32_t> vertexOwners;
        /// Smaller index first; seam k is vertex vertexOwners.size() + k.
        std::vector<std::pair<int32_t, int32_t>> seams;
        std::vector<Junction> junctions;
    };

    struct Eigen {
        std::array<float, 3> values{};
        /// vectors[i] belongs to values[i].
        std::array<vec3, 3> vectors{};
    };

    /// The sculptor of a gathered sculpt part; none (with the reason in
    /// `warnings`) when it has nothing to add. `groups` holds one owner per
    /// child index and may be shorter than the children.
    static std::optional<MeshBuildSculptor> make(const MeshBuildPart& sculpt, const std::vector<int64_t>& groups,
                                                 std::vector<std::string>& warnings);

    /// The combined field at a point; `active` null uses every primitive.
    float field(float x, float y, float z, const std::vector<int32_t>* active = nullptr) const;
    /// The noise displacement at a point, 0 without noise.
    float displacement(vec3 p) const;
    static float fbm(vec3 p, int64_t seed);
    static float gradientNoise(vec3 p, int64_t seed);
    /// The unit gradient from four samples; (0, 1, 0) where flat.
    vec3 normal(vec3 at, float step, const std::vector<int32_t>* active = nullptr) const;
    Sampling sample(vec3 origin, float cell, std::array<int64_t, 3> n) const;

    std::optional<Surface> contour(const std::vector<float>& values, const ActiveLists& active, vec3 origin,
                                   float cell, std::array<int64_t, 3> n, std::vector<std::string>& warnings) const;
    static vec3 solveQEF(const std::vector<vec3>& points, const std::vector<vec3>& normals, vec3 cellMin,
                         float cellSize);
    /// Cyclic Jacobi on a symmetric matrix given row by row.
    static Eigen symmetricEigen(const std::array<float, 9>& matrix);

    OwnerSplit splitByOwner(Surface& surface, const ActiveLists& active, vec3 origin, float cell) const;
    int32_t owner(vec3 at, const std::vector<int32_t>* list) const;
    const std::vector<int32_t>* list(vec3 at, const ActiveLists& active, vec3 origin, float cell) const;

    std::optional<MeshBuildSculptMesh> mesh(std::vector<std::string>& warnings) const;
    std::optional<std::vector<VertexPaint>> blendWeights(const Surface& surface, const OwnerSplit& split) const;
    std::optional<MeshGeometry> assemble(const std::vector<vec3>& positions, const std::vector<vec3>& normals,
                                         const std::vector<std::array<int32_t, 3>>& triangles,
                                         const std::vector<int32_t>& groups,
                                         const std::optional<std::vector<VertexPaint>>& weights) const;

    /// The grid `mesh` samples: origin, cell and points per axis; none when
    /// the box is not finite.
    struct Grid {
        vec3 origin;
        float cell = 0;
        std::array<int64_t, 3> n{};
    };
    std::optional<Grid> grid() const;

    /// For loops and grids run by hand.
    void perform(int64_t count, const std::function<void(int64_t)>& body) const;
};

/// A binary min-heap of float keys with integer values.
struct MinHeap {
    std::vector<float> keys;
    std::vector<int32_t> values;

    void push(float key, int32_t value);
    std::optional<std::pair<float, int32_t>> pop();
};

inline constexpr const char* sculptNeedsAddMessage =
    "a sculpt needs an added (blend \"add\") child before any subtract or intersect; nothing was built";
inline constexpr const char* sculptNothingLeftMessage =
    "the sculpt's children leave nothing (everything was subtracted or nothing overlaps an intersect); nothing was "
    "built";

} // namespace quarn::meshbuild
