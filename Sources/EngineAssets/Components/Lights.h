#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Mat4.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

// The three light components. Values are stored as given: the passes that
// use them clamp (cascade counts and blends, cone angles). Colours are
// linear RGB. Every key may be missing or null and then takes its default;
// a value of the wrong JSON type fails decoding.

/// A sun: parallel light with the scene's cascaded or single-box shadow.
struct DirectionalLight {
    static constexpr std::string_view componentName = "DirectionalLight";
    static FieldHintTable fieldHints();

    vec3 color{1, 1, 1};
    float intensity = 1.3f;
    /// World direction the light travels in; none: the entity's −Z axis.
    std::optional<vec3> direction;
    bool castsShadows = true;
    /// Half size of the single shadow box; without a shadow centre the box
    /// lies this far ahead of the camera.
    float shadowExtent = 30;
    /// Fixed world centre of a single shadow box; when set, no cascades.
    std::optional<vec3> shadowCenter;
    /// How far beyond the shadow volume, toward the light, casters count.
    float shadowDistance = 60;
    float shadowBias = 0.0005f;
    /// None: the render quality's count.
    std::optional<int64_t> cascadeCount;
    /// None: twice `shadowExtent`.
    std::optional<float> shadowMaxDistance;
    float cascadeSplitLambda = 0.75f;
    float cascadeBlend = 0.1f;
    /// In shadow-map texels along the receiver's normal.
    float shadowNormalOffset = 1;

    DirectionalLight() = default;
    DirectionalLight(vec3 color, float intensity, std::optional<vec3> direction, bool castsShadows,
                     float shadowExtent, std::optional<vec3> shadowCenter, float shadowDistance, float shadowBias,
                     std::optional<int64_t> cascadeCount, std::optional<float> shadowMaxDistance,
                     float cascadeSplitLambda, float cascadeBlend, float shadowNormalOffset)
        : color(color), intensity(intensity), direction(direction), castsShadows(castsShadows),
          shadowExtent(shadowExtent), shadowCenter(shadowCenter), shadowDistance(shadowDistance),
          shadowBias(shadowBias), cascadeCount(cascadeCount), shadowMaxDistance(shadowMaxDistance),
          cascadeSplitLambda(cascadeSplitLambda), cascadeBlend(cascadeBlend), shadowNormalOffset(shadowNormalOffset) {}

    /// The unit vector the light travels along: the normalised `direction`,
    /// else the normalised −Z axis (third column) of `world`. A zero vector
    /// stays zero.
    vec3 travelDirection(const Mat4& world) const;

    bool operator==(const DirectionalLight&) const = default;

    /// Nine keys always; the four optional ones only when set.
    void encode(Encoder& encoder) const;
    static DirectionalLight decode(Decoder& decoder);
};

/// Light from the entity's position in all directions, gone at `range`.
struct PointLight {
    static constexpr std::string_view componentName = "PointLight";
    static FieldHintTable fieldHints();

    vec3 color{1, 1, 1};
    float intensity = 5;
    float range = 10;
    /// Six faces in the shadow atlas.
    bool castsShadows = false;

    PointLight() = default;
    PointLight(vec3 color, float intensity, float range, bool castsShadows)
        : color(color), intensity(intensity), range(range), castsShadows(castsShadows) {}

    bool operator==(const PointLight&) const = default;

    void encode(Encoder& encoder) const;
    static PointLight decode(Decoder& decoder);
};

/// A cone of light from the entity's position along its −Z axis.
struct SpotLight {
    static constexpr std::string_view componentName = "SpotLight";
    static FieldHintTable fieldHints();

    vec3 color{1, 1, 1};
    float intensity = 10;
    float range = 15;
    /// Half-angles in radians: full intensity inside the inner one, none
    /// beyond the outer one.
    float innerConeAngle = 0.35f;
    float outerConeAngle = 0.5f;
    bool castsShadows = false;

    SpotLight() = default;
    SpotLight(vec3 color, float intensity, float range, float innerConeAngle, float outerConeAngle,
              bool castsShadows)
        : color(color), intensity(intensity), range(range), innerConeAngle(innerConeAngle),
          outerConeAngle(outerConeAngle), castsShadows(castsShadows) {}

    bool operator==(const SpotLight&) const = default;

    void encode(Encoder& encoder) const;
    static SpotLight decode(Decoder& decoder);
};

} // namespace quarn
