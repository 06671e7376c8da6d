#pragma once
#include "EngineAssets/Animation/AnimationClipHandle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// How a layer combines with the pose below it.
enum class AnimationLayerBlend : uint8_t { additive, override };

template <>
struct EnumText<AnimationLayerBlend> {
    static constexpr std::array<AnimationLayerBlend, 2> allCases = {AnimationLayerBlend::additive,
                                                                    AnimationLayerBlend::override};
    /// "additive", "override"; reading is exact (case-sensitive).
    static std::string_view name(AnimationLayerBlend value);
    static std::optional<AnimationLayerBlend> fromName(std::string_view text);
};

/// One layer played over an animator's state machine (additive or, by its
/// `blend`, override).
struct AdditiveAnimationLayer {
    AnimationClipHandle clip;
    /// Strength: not clamped for additive layers, clamped to [0, 1] for override ones.
    float weight = 1;
    /// Multiplies the time step that advances `time`.
    float speed = 1;
    /// Clip time in seconds, wrapped into the clip's duration when sampled.
    float time = 0;
    /// Clip time of the additive reference pose, taken unwrapped.
    float referenceTime = 0;
    /// None blends additively.
    std::optional<AnimationLayerBlend> blend;
    /// Bone names whose subtrees the layer affects.
    std::optional<std::vector<std::string>> mask;
    /// The mask resolved to target indices, ascending.
    std::optional<std::vector<int64_t>> maskTargets;

    AdditiveAnimationLayer() = default;
    /// Leaves `maskTargets` absent.
    AdditiveAnimationLayer(AnimationClipHandle clip, float weight, float speed, float time, float referenceTime,
                           std::optional<AnimationLayerBlend> blend = std::nullopt,
                           std::optional<std::vector<std::string>> mask = std::nullopt)
        : clip(std::move(clip)), weight(weight), speed(speed), time(time), referenceTime(referenceTime), blend(blend),
          mask(std::move(mask)) {}

    bool operator==(const AdditiveAnimationLayer&) const = default;

    /// {"clip", "weight", "speed", "time", "referenceTime"} always (and
    /// required), "blend", "mask" and "maskTargets" only when present.
    void encode(Encoder& encoder) const;
    static AdditiveAnimationLayer decode(Decoder& decoder);
};

} // namespace quarn
