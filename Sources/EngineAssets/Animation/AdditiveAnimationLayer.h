#pragma once
#include "EngineAssets/Animation/AnimationClipHandle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// How a layer combines with the pose below it.
enum class AnimationLayerBlend : uint8_t { additive, override };

/// One layer played over an animator's state machine. So far the fields
/// that `AnimationPose::apply` reads; the animator adds its coding.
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

    bool operator==(const AdditiveAnimationLayer&) const = default;
};

} // namespace quarn
