#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Bounds.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

/// Swaps an entity's mesh (and optionally its material) for cheaper ones as
/// the camera moves away. Level 0 is the entity's `MeshRenderer`; this lists
/// levels 1, 2, … and the distances where each takes over. It only
/// describes and decides; render preparation keeps the current level.
struct MeshLOD {
    static constexpr std::string_view componentName = "MeshLOD";
    static FieldHintTable fieldHints();

    /// Meshes of levels 1, 2, …
    std::vector<MeshHandle> meshes;
    /// Metres from the camera, ascending; entry k belongs to level k + 1.
    std::vector<float> distances;
    /// Fraction past a threshold before the level changes; used limited to 0 … 0.5.
    float hysteresis = 0.1f;
    /// Drawn instead of the renderer's material on low quality.
    std::optional<MaterialHandle> lowQualityMaterial;
    /// Materials of levels 1, 2, …; an empty key keeps the renderer's material.
    std::vector<MaterialHandle> materials;
    /// Measuring sphere: centre (x, y, z) in the entity's space, radius w.
    /// None: the mesh bounds are measured.
    std::optional<vec4> sphere;

    MeshLOD() = default;
    MeshLOD(std::vector<MeshHandle> meshes, std::vector<float> distances, float hysteresis,
            std::optional<MaterialHandle> lowQualityMaterial, std::vector<MaterialHandle> materials,
            std::optional<vec4> sphere)
        : meshes(std::move(meshes)), distances(std::move(distances)), hysteresis(hysteresis),
          lowQualityMaterial(std::move(lowQualityMaterial)), materials(std::move(materials)), sphere(sphere) {}

    /// Levels beyond 0: the shorter of `meshes` and `distances`.
    int64_t levelCount() const;
    /// The level for `distance`, 0 … `levelCount()`, from `current` (negative
    /// for none yet) with hysteresis; several levels may be crossed at once.
    /// An infinite or NaN distance gives level 0.
    int64_t level(float distance, int64_t current) const;
    /// The mesh of a level 1 … `levelCount()`; `base` otherwise.
    const MeshHandle& mesh(int64_t level, const MeshHandle& base) const;
    /// The material override of a level, when it has one with a key.
    std::optional<MaterialHandle> material(int64_t level) const;

    /// From `camera` to the sphere placed by `model` (scaled by the longest
    /// axis), never below 0.
    static float distance(const vec3& camera, const vec4& sphere, const Mat4& model);
    /// From `point` to the box, 0 inside it.
    static float distance(const vec3& point, const Bounds& bounds);

    bool operator==(const MeshLOD&) const = default;

    /// "meshes", "distances" and "hysteresis" always; "lowQualityMaterial"
    /// and "sphere" when set; "materials" when not empty.
    void encode(Encoder& encoder) const;
    /// Every key optional.
    static MeshLOD decode(Decoder& decoder);
};

} // namespace quarn
