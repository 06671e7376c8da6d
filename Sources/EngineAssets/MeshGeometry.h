#pragma once
#include "EngineCore/Vector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

/// One vertex of a static mesh. Its memory image is its GPU vertex record
/// and the record of mesh artifacts: 64 bytes, position at 0 and normal at
/// 16 (each followed by a spare lane), uv at 32 (followed by 8 spare bytes),
/// tangent at 48. The spare bytes are kept zero so that equal meshes give
/// equal bytes; nothing reads them.
struct MeshVertex {
    vec3 position;
    float positionPadding = 0;
    vec3 normal;
    float normalPadding = 0;
    vec2 uv;
    float uvPadding[2] = {0, 0};
    /// x, y, z: the tangent direction; w: the handedness sign (a magnitude
    /// below 1 may carry baked occlusion), 0 when the vertex has no tangent.
    vec4 tangent;

    MeshVertex() = default;
    MeshVertex(vec3 position, vec3 normal, vec2 uv, vec4 tangent)
        : position(position), normal(normal), uv(uv), tangent(tangent) {}

    /// Every lane of the four fields; the spare bytes are not compared.
    friend bool operator==(const MeshVertex& a, const MeshVertex& b) {
        return a.position == b.position && a.normal == b.normal && a.uv == b.uv && a.tangent == b.tangent;
    }
};
static_assert(sizeof(MeshVertex) == 64 && alignof(MeshVertex) == 16);
static_assert(offsetof(MeshVertex, position) == 0 && offsetof(MeshVertex, normal) == 16);
static_assert(offsetof(MeshVertex, uv) == 32 && offsetof(MeshVertex, tangent) == 48);

/// The skin of one vertex: four joint indices and one weight per slot. 32
/// bytes in memory (joints at 0, weights at 16); mesh artifacts store it in
/// 24 bytes.
struct SkinInfluence {
    std::array<uint16_t, 4> joints = {0, 0, 0, 0};
    uint16_t padding[4] = {0, 0, 0, 0};
    vec4 weights;

    SkinInfluence() = default;
    SkinInfluence(std::array<uint16_t, 4> joints, vec4 weights) : joints(joints), weights(weights) {}

    friend bool operator==(const SkinInfluence& a, const SkinInfluence& b) {
        return a.joints == b.joints && a.weights == b.weights;
    }
};
static_assert(sizeof(SkinInfluence) == 32 && offsetof(SkinInfluence, weights) == 16);

/// Painted colour and surface values of one vertex: 32 bytes, colour at 0,
/// surface at 16.
struct VertexPaint {
    vec4 color;
    vec4 surface;

    friend bool operator==(const VertexPaint&, const VertexPaint&) = default;
};
static_assert(sizeof(VertexPaint) == 32 && offsetof(VertexPaint, surface) == 16);

/// The engine's in-memory mesh: vertices, a triangle index list and two
/// optional per-vertex streams. A present stream is meant to hold one entry
/// per vertex; readers that depend on it check.
struct MeshGeometry {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
    std::optional<std::vector<SkinInfluence>> skin;
    std::optional<std::vector<VertexPaint>> paint;

    friend bool operator==(const MeshGeometry&, const MeshGeometry&) = default;
};

} // namespace quarn
