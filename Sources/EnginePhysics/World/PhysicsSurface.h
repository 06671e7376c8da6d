#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EnginePhysics/World/PhysicsMaterial.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Materials by area of a body, in its local horizontal plane (local x and
/// z): a grid of one-byte cells pointing into a palette of names.
struct PhysicsSurfaceGrid {
    std::vector<std::string> materials;
    /// Local (x, z) of the grid's minimum corner, metres.
    vec2 origin;
    vec2 cellSize{1, 1};
    int64_t columns = 0;
    int64_t rows = 0;
    /// Row by row: column c of row r at c + columns × r.
    std::vector<uint8_t> cells;

    /// The palette entry of the cell under local (x, z); none outside the
    /// grid, beyond the palette, or for an inconsistent grid.
    std::optional<std::string> material(float x, float z) const;

    friend bool operator==(const PhysicsSurfaceGrid&, const PhysicsSurfaceGrid&) = default;
    /// Cells as Base64 text, read leniently.
    void encode(Encoder& encoder) const;
    static PhysicsSurfaceGrid decode(Decoder& decoder);
};

/// What a body is made of where something touches it.
struct PhysicsSurface {
    static constexpr std::string_view componentName = "PhysicsSurface";
    static FieldHintTable fieldHints();

    /// A built-in material name or a .physmat path.
    std::string material;
    std::optional<PhysicsSurfaceGrid> regions;

    PhysicsSurface() = default;
    explicit PhysicsSurface(std::string material, std::optional<PhysicsSurfaceGrid> regions = std::nullopt)
        : material(std::move(material)), regions(std::move(regions)) {}

    /// The region's name under a body-local point, else `material`.
    std::string materialAt(const vec3& local) const;

    friend bool operator==(const PhysicsSurface&, const PhysicsSurface&) = default;
    void encode(Encoder& encoder) const;
    static PhysicsSurface decode(Decoder& decoder);
};

/// What a downward probe found.
struct SurfaceProbe {
    std::string name;
    PhysicsMaterial material;
    RaycastHit hit;
    friend bool operator==(const SurfaceProbe&, const SurfaceProbe&) = default;
};

} // namespace quarn
