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
#include <utility>

namespace quarn {

/// Paints a texture and tint, or a material graph, onto whatever surfaces lie
/// inside the entity's box (the unit cube from −0.5 to 0.5 under its world
/// transform), projected along the entity's −Z axis onto the scene depth.
/// Values are stored as given; drawing clamps them.
struct Decal {
    static constexpr std::string_view componentName = "Decal";
    static FieldHintTable fieldHints();

    /// None: the tint alone.
    std::optional<TextureHandle> texture;
    /// Linear RGB multiplied with the texture.
    vec3 tint{1, 1, 1};
    /// Not drawn at 0 or below; drawn with at most 1.
    float opacity = 1;
    /// Unlit glow in multiples of the colour; drawn with at least 0.
    float emissive = 0;
    /// For the specular light of the sun, the lights and the environment;
    /// drawn clamped into 0.045 … 1.
    float roughness = 0.9f;
    /// Alpha = cos(angle to the projection axis) / angleFade; 0 disables.
    float angleFade = 0.5f;
    /// Higher orders draw over lower ones.
    int64_t sortOrder = 0;
    bool isVisible = true;
    /// A material whose graph is painted instead of the texture and tint.
    std::optional<MaterialHandle> material;

    Decal() = default;
    Decal(std::optional<TextureHandle> texture, vec3 tint, float opacity, float emissive, float roughness,
          float angleFade, int64_t sortOrder, bool isVisible, std::optional<MaterialHandle> material)
        : texture(std::move(texture)), tint(tint), opacity(opacity), emissive(emissive), roughness(roughness),
          angleFade(angleFade), sortOrder(sortOrder), isVisible(isVisible), material(std::move(material)) {}

    /// The world box of the decal's unit cube under `world`.
    static Bounds bounds(const Mat4& world);

    bool operator==(const Decal&) const = default;

    /// Seven keys always; "texture" and "material" only when present.
    void encode(Encoder& encoder) const;
    /// Every key may be missing or null; an empty "material" key is no
    /// material, while an empty "texture" key stays a handle.
    static Decal decode(Decoder& decoder);
};

} // namespace quarn
