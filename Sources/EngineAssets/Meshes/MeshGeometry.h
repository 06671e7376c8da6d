#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Vector.h"
#include "EngineGraphics/Descriptors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

    /// Stride 64: position (location 0, float3, 0), normal (1, float3, 16),
    /// uv (2, float2, 32), tangent (13, float4, 48). Made once, thread-safely.
    static const VertexLayout& layout();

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
/// 24 bytes. Weights are never renormalised.
struct SkinInfluence {
    std::array<uint16_t, 4> joints = {0, 0, 0, 0};
    uint16_t padding[4] = {0, 0, 0, 0};
    vec4 weights;

    SkinInfluence() = default;
    SkinInfluence(std::array<uint16_t, 4> joints, vec4 weights) : joints(joints), weights(weights) {}
    /// Rigid: joints (joint, 0, 0, 0), weights (1, 0, 0, 0).
    explicit SkinInfluence(uint16_t joint) : joints{joint, 0, 0, 0}, weights(1, 0, 0, 0) {}

    friend bool operator==(const SkinInfluence& a, const SkinInfluence& b) {
        return a.joints == b.joints && a.weights == b.weights;
    }
};
static_assert(sizeof(SkinInfluence) == 32 && offsetof(SkinInfluence, weights) == 16);

/// The GPU vertex of a skinned mesh, 96 bytes: the vertex unchanged, then
/// the four joint indices as floats (3 becomes 3.0) and the four weights.
struct SkinnedMeshVertex {
    MeshVertex vertex;
    vec4 joints;
    vec4 weights;

    SkinnedMeshVertex() = default;
    SkinnedMeshVertex(const MeshVertex& vertex, const SkinInfluence& skin)
        : vertex(vertex), joints(float(skin.joints[0]), float(skin.joints[1]), float(skin.joints[2]),
                                 float(skin.joints[3])),
          weights(skin.weights) {}

    /// Stride 96: the four attributes of `MeshVertex::layout()`, then joints
    /// (14, float4, 64) and weights (15, float4, 80).
    static const VertexLayout& layout();

    friend bool operator==(const SkinnedMeshVertex&, const SkinnedMeshVertex&) = default;
};
static_assert(sizeof(SkinnedMeshVertex) == 96 && offsetof(SkinnedMeshVertex, vertex) == 0);
static_assert(offsetof(SkinnedMeshVertex, joints) == 64 && offsetof(SkinnedMeshVertex, weights) == 80);

/// Painted colour and four surface factors of one vertex: 32 bytes, colour
/// at 0, surface at 16, uploaded as a second vertex stream.
struct VertexPaint {
    vec4 color;
    vec4 surface;

    /// Colour (1, 1, 1, 1), surface (1, 1, 1, 0): paints nothing.
    static const VertexPaint none;

    /// Stride 32: color (14, float4, 0), surface (15, float4, 16). The
    /// skinned layout uses the same locations, so a draw carries a skin or
    /// paint, never both.
    static const VertexLayout& layout();

    friend bool operator==(const VertexPaint&, const VertexPaint&) = default;
};
static_assert(sizeof(VertexPaint) == 32 && offsetof(VertexPaint, surface) == 16);

inline const VertexPaint VertexPaint::none{vec4(1, 1, 1, 1), vec4(1, 1, 1, 0)};

/// The engine's in-memory mesh: vertices, a counter-clockwise triangle
/// list and two optional per-vertex streams. Every index is meant to be
/// below the vertex count and a present stream to hold one entry per
/// vertex; mesh registration checks, and the operations here say what they
/// do with data that breaks it.
struct MeshGeometry {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;
    std::optional<std::vector<SkinInfluence>> skin;
    std::optional<std::vector<VertexPaint>> paint;

    friend bool operator==(const MeshGeometry&, const MeshGeometry&) = default;

    // ---- Derived values -------------------------------------------------

    /// The box around every vertex position (NaN lanes skipped); the zero
    /// box at the origin for an empty mesh.
    Bounds bounds() const;
    /// Per joint index, the box of the vertices it influences with a weight
    /// above 0; none for a joint no vertex reaches. Empty without a skin;
    /// otherwise as long as the highest influenced joint plus one.
    std::vector<std::optional<Bounds>> jointBounds() const;
    /// At least one vertex, and every tangent's w is not 0.
    bool hasTangents() const;

    /// Overwrites every tangent from the positions, normals and uvs
    /// (angle-weighted, projected off the stored normal, handedness in w as
    /// ±1). A triangle with an index at or past the vertex count is skipped;
    /// one or two trailing indices are ignored. Linear in vertices plus
    /// indices.
    void generateTangents();
    /// This geometry when it has tangents (no copy); otherwise `filled` is
    /// set to a copy with generated tangents and returned.
    const MeshGeometry& withTangents(std::optional<MeshGeometry>& filled) const;
    /// The meshes with indices, one after another (indices moved on by the
    /// vertices before); skin and paint are not carried. None when no mesh
    /// has indices.
    static std::optional<MeshGeometry> joined(std::span<const MeshGeometry> meshes);

    // ---- Paint-keeping appends (one vertex, no indices) ------------------

    /// Appends `vertex`; with paint, also the paint halfway between entries
    /// a and b. The skin is not touched. An index beyond the vertices, or
    /// beyond the paint when there is paint, stops the program.
    void appendMidpoint(const MeshVertex& vertex, uint32_t a, uint32_t b);
    /// Appends `vertex`; when `source` has paint, also its entry at `index`
    /// (making this geometry's paint list first if it had none). The skin
    /// is not touched. An index beyond the source's vertices, or its paint
    /// when it has paint, stops the program.
    void append(const MeshVertex& vertex, const MeshGeometry& source, uint32_t index);

    // ---- Built-in primitives ----------------------------------------------
    // Y up; angle θ about Y runs from +Z toward +X; tangents are all zero
    // (registration fills them); no skin or paint. Counts below a
    // generator's minimum are raised to it; a shape whose vertices would not
    // fit 32-bit indices stops the program naming the generator.

    /// One ring of a lathe profile: radius, height, radial and vertical
    /// normal parts, and the ring's texture v.
    struct LathePoint {
        float r = 0, y = 0, nr = 0, ny = 0, v = 0;
    };

    /// 24 vertices, 36 indices.
    static MeshGeometry cube(float size);
    /// In XZ facing +Y; segments at least 1.
    static MeshGeometry plane(float size, int64_t segments);
    /// Segments at least 3, rings at least 2; ring 0 is the top pole.
    static MeshGeometry sphere(float radius, int64_t segments, int64_t rings);
    /// Top cap, wall, bottom cap; segments at least 3.
    static MeshGeometry cylinder(float radius, float height, int64_t segments);
    /// One lathe of two hemispheres and the wall; segments at least 3, rings at least 1.
    static MeshGeometry capsule(float radius, float height, int64_t segments, int64_t rings);
    /// Side and bottom cap, no top cap; segments at least 3.
    static MeshGeometry cone(float radius, float height, int64_t segments);
    /// Around Y in the XZ plane; segments and sides at least 3.
    static MeshGeometry torus(float majorRadius, float minorRadius, int64_t segments, int64_t sides);

    /// Revolves the profile about Y: one ring of segments + 1 vertices per
    /// point (normals not renormalised); triangles between consecutive
    /// rings, dropping those that collapse onto a ring of radius ≤ 0. An
    /// empty profile appends nothing; segments at least 1.
    void appendLathe(const std::vector<LathePoint>& profile, int64_t segments);
    /// A flat disc at height y facing +Y (`up`) or −Y; segments at least 1.
    void appendCap(float radius, float y, bool up, int64_t segments);

    /// The geometry of a built-in key ("cube", "plane", "sphere", "cylinder",
    /// "capsule", "cone", "torus", exact case); none for any other key.
    static std::optional<MeshGeometry> builtin(const MeshHandle& handle);
    /// The seven built-in handles, cube first, torus last.
    static const std::vector<MeshHandle>& builtinHandles();
};

} // namespace quarn
