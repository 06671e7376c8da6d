#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

struct LightProbeFrame;

/// Captures the surroundings from one point into a reflection image and
/// lends it to surfaces inside its influence box, a box centred on the
/// entity. Stored values are never clamped; the derived boxes clamp.
struct ReflectionProbe {
    static constexpr std::string_view componentName = "ReflectionProbe";
    static constexpr bool isSerialized = true;
    /// Built anew on each call; `isEnabled` has no entry.
    static FieldHintTable fieldHints();

    /// Width, height and depth of the influence box, in metres.
    vec3 size{10, 5, 10};
    float blendDistance = 1;
    bool boxProjection = true;
    /// 0 on every axis: the influence box.
    vec3 projectionSize{0, 0, 0};
    /// The capture point relative to the entity; it turns with the entity.
    vec3 captureOffset{0, 0, 0};
    float intensity = 1;
    int64_t priority = 0;
    float nearClip = 0.05f;
    float farClip = 200;
    bool isEnabled = true;

    ReflectionProbe() = default;
    ReflectionProbe(vec3 size, float blendDistance, bool boxProjection, vec3 projectionSize, vec3 captureOffset,
                    float intensity, int64_t priority, float nearClip, float farClip, bool isEnabled)
        : size(size), blendDistance(blendDistance), boxProjection(boxProjection), projectionSize(projectionSize),
          captureOffset(captureOffset), intensity(intensity), priority(priority), nearClip(nearClip),
          farClip(farClip), isEnabled(isEnabled) {}

    /// max(size, 0) / 2 per axis.
    vec3 halfExtents() const;
    /// Half of `projectionSize` when any of its axes is not zero, else of
    /// `size`; each axis at least 0.
    vec3 projectionHalfExtents() const;
    /// "reflection-" and 16 hexadecimal digits: changes with the placement,
    /// the capture offset and the clip distances only.
    std::string bakeKey(const LightProbeFrame& frame) const;

    bool operator==(const ReflectionProbe&) const = default;

    /// All ten keys.
    void encode(Encoder& encoder) const;
    /// A missing or null key takes its default, a wrong type fails; a number
    /// that is not finite takes its field's default, so none enters a probe.
    static ReflectionProbe decode(Decoder& decoder);
};

} // namespace quarn
