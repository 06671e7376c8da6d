#pragma once
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Math/Vector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// Fur geometry grown from the mesh it covers and a fur material: per-vertex
/// length and comb fields, the shell mesh, seeded guide strands, hair cards
/// and an authoring budget report. Plain CPU work on values; nothing here
/// throws. Triangles with an index past the vertex list are skipped.
namespace GroomGeometry {

/// The most guide strands (and so cards) one groom makes.
inline constexpr int64_t maxCards = 12000;
/// Fur triangles above which the report warns.
inline constexpr int64_t triangleBudget = 1500000;

/// One entry per vertex, in vertex order.
struct VertexFields {
    /// Fur length as a factor of the groom's length, 0 … 2; 0 is no fur.
    std::vector<float> lengths;
    /// The direction the fur is combed toward, tangent to the surface; its
    /// length, 0 … 1, is how strongly.
    std::vector<vec3> combs;
};

/// One guide strand: the root on the surface, then one point per segment.
struct Guide {
    std::vector<vec3> points;
    /// The unit surface normal at the root.
    vec3 normal;
    /// The skin of the root's nearest corner, for skinned meshes.
    std::optional<SkinInfluence> skin;

    bool operator==(const Guide&) const = default;
};

struct Guides {
    std::vector<Guide> guides;
    /// Strands the density asks for before the cap; 0 without fur.
    int64_t requested = 0;
};

/// How a groom will fare on a mesh, before anything is grown.
struct Report {
    /// Index count / 3.
    int64_t triangles = 0;
    /// Share of the area that grows fur, weighted by length (capped at 1).
    float coverage = 0;
    int64_t furTriangles = 0;
    /// 0 for a shell groom.
    int64_t cards = 0;
    bool hasUVs = false;
    std::vector<std::string> warnings;

    bool operator==(const Report&) const = default;
};

/// The unit direction of v's part across the unit normal n, or zero.
vec3 tangential(vec3 v, vec3 n);

/// The groom's mask, vertex paint, cut strokes, comb direction, flow map
/// and comb strokes, per vertex.
VertexFields vertexFields(const MeshGeometry& mesh, const MaterialFur& fur);

/// The vertices of triangles with fur, in order of first use: normal
/// normalised, tangent = (comb, length + 1). Skin is kept when every
/// emitted vertex has an entry. Nothing when no triangle has fur.
std::optional<MeshGeometry> shells(const MeshGeometry& mesh, const MaterialFur& fur);

/// Strands scattered over the fur by area and shaped by the groom, the
/// same for the same mesh, fur and seed; at most `maxCards`.
Guides guides(const MeshGeometry& mesh, const MaterialFur& fur);

/// Ribbons along the first `fraction` of the strands (0.01 … 1), wider as
/// fewer are used. Nothing when no strand has two points.
std::optional<MeshGeometry> cards(const std::vector<Guide>& guides, const MaterialFur& fur, float fraction,
                                  bool skinned);
/// `cards` over the strands `guides` grows on the mesh, skinned when it is.
std::optional<MeshGeometry> cards(const MeshGeometry& mesh, const MaterialFur& fur, float fraction);

/// The budget and its warnings. Without `usesTextures` the fur decides: it
/// uses textures when it has a mask or flow image or names a texture.
Report report(const MeshGeometry& mesh, const MaterialFur& fur, std::optional<bool> usesTextures = std::nullopt);

} // namespace GroomGeometry

} // namespace quarn
