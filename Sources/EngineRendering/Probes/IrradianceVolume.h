#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

struct LightProbeFrame;

/// Probes along x, y and z.
using ProbeCounts = std::array<int64_t, 3>;

/// Fills a box centred on the entity with a regular grid of irradiance
/// probes whose light is interpolated at each shaded point. Stored values
/// are never clamped; the derived counts and boxes clamp.
struct IrradianceVolume {
    static constexpr std::string_view componentName = "IrradianceVolume";
    static constexpr bool isSerialized = true;
    /// The most probes along one axis.
    static constexpr int64_t maxCount = 64;
    /// Built anew on each call; `isEnabled` has no entry.
    static FieldHintTable fieldHints();

    vec3 size{10, 4, 10};
    int64_t countX = 4;
    int64_t countY = 2;
    int64_t countZ = 4;
    float blendDistance = 0.5f;
    /// Look-ups move off the surface along its normal by this much.
    float normalBias = 0.2f;
    /// Look-ups move toward the viewer by this much.
    float viewBias = 0.1f;
    float intensity = 1;
    /// Baked as 1 … 4.
    int64_t bounces = 2;
    bool isEnabled = true;

    IrradianceVolume() = default;
    IrradianceVolume(vec3 size, int64_t countX, int64_t countY, int64_t countZ, float blendDistance,
                     float normalBias, float viewBias, float intensity, int64_t bounces, bool isEnabled)
        : size(size), countX(countX), countY(countY), countZ(countZ), blendDistance(blendDistance),
          normalBias(normalBias), viewBias(viewBias), intensity(intensity), bounces(bounces),
          isEnabled(isEnabled) {}

    /// Each count clamped into 0 … `maxCount`.
    ProbeCounts counts() const;
    /// The product of `counts()`: 0 when any is 0.
    int64_t probeCount() const;
    /// max(size, 0) / 2 per axis.
    vec3 halfExtents() const;
    /// The probe of a grid cell in the volume's frame, at the centre of its
    /// slab of the box; a single probe on an axis sits at the centre.
    vec3 localPosition(const ProbeCounts& cell) const;
    /// The probe of index i, x varying fastest, then y, then z; the centre
    /// for a volume without probes.
    vec3 localPosition(int64_t index) const;
    /// "irradiance-" and 16 hexadecimal digits: changes with the placement,
    /// the stored size, the counts and the bounces only.
    std::string bakeKey(const LightProbeFrame& frame) const;

    bool operator==(const IrradianceVolume&) const = default;

    /// All ten keys.
    void encode(Encoder& encoder) const;
    /// As `ReflectionProbe::decode`.
    static IrradianceVolume decode(Decoder& decoder);
};

/// Registers the light-probe component types with the component registry.
void registerLightingComponents();

} // namespace quarn
