#pragma once
#include "EngineAssets/Components/RenderHandles.h"
#include "EngineAssets/Components/Wind.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

/// What the sky shows: nothing (`color`), the analytic sky, or the
/// environment map. Written as its exact, case-sensitive name.
enum class SkyMode : uint8_t { color, procedural, map };

template <>
struct EnumText<SkyMode> : EnumTextFromCases<SkyMode> {
    static constexpr std::array<SkyMode, 3> allCases{SkyMode::color, SkyMode::procedural, SkyMode::map};
    static std::string_view name(SkyMode mode);
};

/// The analytic sky drawn when the sky mode is `procedural`.
struct ProceduralSky {
    vec3 zenithColor{0.12f, 0.26f, 0.62f};
    vec3 horizonColor{0.55f, 0.62f, 0.74f};
    vec3 groundColor{0.13f, 0.12f, 0.11f};
    /// Angular radius of the sun disc, radians.
    float sunSize = 0.012f;
    float sunIntensity = 40;
    float sunGlow = 0.5f;

    ProceduralSky() = default;
    ProceduralSky(vec3 zenithColor, vec3 horizonColor, vec3 groundColor, float sunSize, float sunIntensity,
                  float sunGlow)
        : zenithColor(zenithColor), horizonColor(horizonColor), groundColor(groundColor), sunSize(sunSize),
          sunIntensity(sunIntensity), sunGlow(sunGlow) {}

    bool operator==(const ProceduralSky&) const = default;

    void encode(Encoder& encoder) const;
    /// Every key optional.
    static ProceduralSky decode(Decoder& decoder);
};

/// Settings of the ray-marched fog. Stored as given; the fog pass limits
/// the steps, anisotropy and distance.
struct VolumetricFog {
    static FieldHintTable fieldHints();

    bool enabled = false;
    float intensity = 1;
    float anisotropy = 0.5f;
    float maxDistance = 100;
    int64_t steps = 32;
    /// Whether the clustered point and spot lights feed the fog.
    bool localLights = true;

    VolumetricFog() = default;
    VolumetricFog(bool enabled, float intensity, float anisotropy, float maxDistance, int64_t steps,
                  bool localLights)
        : enabled(enabled), intensity(intensity), anisotropy(anisotropy), maxDistance(maxDistance), steps(steps),
          localLights(localLights) {}

    bool operator==(const VolumetricFog&) const = default;

    void encode(Encoder& encoder) const;
    /// Every key optional.
    static VolumetricFog decode(Decoder& decoder);
};

/// A world's surroundings: hemisphere ambient, distance and height fog,
/// volumetric fog, the sky, image-based lighting and the wind. A
/// default-made value is the environment a world without one gets.
struct SceneEnvironment {
    static constexpr std::string_view componentName = "SceneEnvironment";
    static FieldHintTable fieldHints();

    vec3 skyColor{0.55f, 0.65f, 0.85f};
    vec3 groundColor{0.12f, 0.10f, 0.09f};
    float ambientIntensity = 0.3f;
    vec3 fogColor{0.62f, 0.70f, 0.82f};
    /// The volumetric fog runs only when this is above 0.
    float fogDensity = 0;
    /// 0: uniform fog; else density falls by e^−falloff per unit above the base.
    float fogHeightFalloff = 0;
    float fogBaseHeight = 0;
    VolumetricFog volumetricFog;
    SkyMode sky = SkyMode::color;
    /// Used when the sky mode is `map`.
    std::optional<TextureHandle> environmentMap;
    float environmentIntensity = 1;
    /// Turns the environment map about +Y, radians.
    float environmentRotation = 0;
    bool imageBasedLighting = true;
    ProceduralSky proceduralSky;
    Wind wind;

    SceneEnvironment() = default;
    /// The arguments run in this order, not the field order: the height fog,
    /// the volumetric fog and the wind come last.
    SceneEnvironment(vec3 skyColor, vec3 groundColor, float ambientIntensity, vec3 fogColor, float fogDensity,
                     SkyMode sky, std::optional<TextureHandle> environmentMap, float environmentIntensity,
                     float environmentRotation, bool imageBasedLighting, ProceduralSky proceduralSky,
                     float fogHeightFalloff, float fogBaseHeight, VolumetricFog volumetricFog, Wind wind);

    bool operator==(const SceneEnvironment&) const = default;

    /// Every key in field order; "environmentMap" only when set.
    void encode(Encoder& encoder) const;
    /// Every key optional; keys are read in the initializer's argument
    /// order, so the first wrong one in that order is the error. An unknown
    /// sky name is corrupted data.
    static SceneEnvironment decode(Decoder& decoder);
};

} // namespace quarn
