#pragma once
// The farthest detail level of a plant: three crossed vertical quads, each
// showing the plant from its own side, rendered in software into a colour
// and a normal atlas.
#include "EngineAssets/Meshes/MeshGeometry.h"
#include "EngineCore/Images/Image.h"
#include "EngineCore/Math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn::MeshBuildImpostor {

/// One part's mesh in build space; tangent w magnitudes carry occlusion.
struct Source {
    MeshGeometry geometry;
    /// RGBA8 sRGB colour, sampled with the vertex uv.
    std::optional<Image> image;
    /// Linear colour times the texture, or alone without one.
    vec3 tint{1, 1, 1};
    /// Texture samples with alpha below it are not drawn.
    std::optional<float> cutoff;
    bool leafy = false;
};

struct Baked {
    /// 512 × 512 RGBA8: sRGB colour, alpha the coverage.
    Image albedo;
    /// 512 × 512 RGBA8: view-space normal as 0.5·n + 0.5, alpha 255.
    Image normal;
    /// 12 vertices and 18 indices in build space.
    MeshGeometry mesh;
    bool leafy = false;
};

/// One direction rendered at `res` × `res`, rows top first.
struct View {
    int64_t res = 0;
    std::vector<vec3> albedo;
    std::vector<vec3> normals;
    std::vector<bool> covered;
};

inline constexpr int64_t renderResolution = 512;
inline constexpr int64_t atlasSize = 512;

/// Linear values of the 256 sRGB bytes, built once.
const std::array<float, 256>& srgbTable();

/// The nearest texel with wrap-around: linear r, g, b and alpha in 0 … 1.
vec4 sample(const Image& image, vec2 uv);

/// The sources seen along −`facing` onto the square of edge `side` whose
/// bottom edge lies at height `bottom`, centred on `axis` along `right`.
View render(const std::vector<Source>& sources, vec3 axis, vec3 right, vec3 facing, float bottom, float side,
            int64_t res);

/// The view halved into the tile at (x0, y0) of both atlases (rows of
/// `rowLength` pixels), gaps dilated and filled.
void write(const View& view, std::vector<uint8_t>& albedo, std::vector<uint8_t>& normals, int64_t rowLength,
           int64_t x0, int64_t y0);

/// The impostor of the sources; none when no source has a triangle.
std::optional<Baked> bake(const std::vector<Source>& sources);

} // namespace quarn::MeshBuildImpostor
