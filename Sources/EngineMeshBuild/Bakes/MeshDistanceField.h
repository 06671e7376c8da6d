#pragma once
// Signed distances to a triangle mesh through a bounding-volume hierarchy in
// flat buffers: negative inside, judged by angle-weighted pseudo-normals.
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarn {

/// A hierarchy node; one cache line holds two, each box beside its links.
struct MeshDistanceFieldNode {
    float lo[3];
    int32_t first;  // leaf: its first triangle; inner: the right child (the left is the next node)
    float hi[3];
    int32_t count;  // leaf: its triangles; inner: −1
};

/// A node's triangles in a box on their own axes: the mean face normal and
/// two across it. Far tighter than the node's axis box on a nearly flat patch.
struct alignas(64) MeshDistanceFieldFrame {
    float centre[3];
    float half[3];   // extents along the axes
    float axes[9];   // across, across, normal: x of each, then y, then z
    float slack;     // taken off every gap before it counts; infinite: never rules out
};

/// What the distance walk reads at an inner node, in three adjacent cache
/// lines: its children's frames, then their axis boxes and links, so a child
/// its frame rules out costs no load of its own. Steps sit level by level,
/// so a step's inner children are adjacent and so are its grandchildren.
struct alignas(64) MeshDistanceFieldStep {
    MeshDistanceFieldFrame frames[2];  // left, right
    float childLo[2][3];
    float childHi[2][3];
    int32_t child[2];  // inner: its step; leaf: its first triangle
    int16_t count[2];  // leaf: its triangles; inner: −1
    int32_t grandchildren;  // the first step under either child; up to four in a row
};
static_assert(sizeof(MeshDistanceFieldStep) == 192);

/// Four boxes of the hierarchy's first twelve levels side by side: a node's
/// children, or its grandchildren under an inner child. What a bound over a
/// box reads; the quads of those levels fit in a few hundred kilobytes.
struct alignas(64) MeshDistanceFieldQuad {
    float lo[3][4];   // x of the four boxes, then y, then z
    float hi[3][4];
    int32_t next[4];  // inner: its quad; a box the bound ends at: −1; no box: −2
};

/// Immutable once made, so any number of threads may query one field.
class MeshDistanceField {
public:
    /// The field of a mesh; null when no usable triangle remains (or the
    /// mesh welds to more than 2³¹ − 1 vertices).
    static std::shared_ptr<const MeshDistanceField> make(const MeshGeometry& mesh);

    /// The distance to the nearest point of the mesh, negative on its inner side.
    float distance(float x, float y, float z) const;
    /// Never above the unsigned distance from any point of the box to the mesh.
    float lowerBound(vec3 boxLo, vec3 boxHi) const;

    int64_t triangleCount() const { return triangleCount_; }
    int64_t nodeCount() const { return nodeCount_; }
    vec3 lo() const { return lo_; }
    vec3 hi() const { return hi_; }

private:
    MeshDistanceField() = default;

    std::vector<float> corners_;  // 9 per triangle, BVH order
    std::vector<float> normals_;  // 21 per triangle: face, corners A B C, edges AB BC CA
    std::vector<MeshDistanceFieldNode> nodes_;
    std::vector<MeshDistanceFieldStep> steps_;  // one per inner node, the root first
    std::vector<MeshDistanceFieldQuad> quads_;  // every other level down to the twelfth, the root first
    int64_t triangleCount_ = 0;
    int64_t nodeCount_ = 0;
    vec3 lo_, hi_;
};

} // namespace quarn
