#pragma once
#include "EngineAssets/Animation/AnimationClipHandle.h"
#include "EngineAssets/Animator/AnimationParameter.h"
#include "EngineCore/Math/Vector.h"
#include "EngineCore/SmallVector.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

/// Blend spaces of up to this many entries weigh their clips without
/// allocating.
constexpr std::size_t inlineBlendEntries = 64;
/// Blend weights, one per entry; inline (no heap) for up to 64 entries.
using AnimationBlendWeights = SmallVector<float, inlineBlendEntries>;

/// One clip of a 1D blend space.
struct BlendSpaceEntry {
    AnimationClipHandle clip;
    /// The parameter value at which this clip plays alone.
    float position = 0;

    BlendSpaceEntry() = default;
    BlendSpaceEntry(AnimationClipHandle clip, float position) : clip(std::move(clip)), position(position) {}
    bool operator==(const BlendSpaceEntry&) const = default;

    /// {"clip", "position"}, both required.
    void encode(Encoder& encoder) const;
    static BlendSpaceEntry decode(Decoder& decoder);
};

/// One clip of a 2D blend space.
struct BlendSpace2DEntry {
    AnimationClipHandle clip;
    float x = 0;
    float y = 0;

    BlendSpace2DEntry() = default;
    BlendSpace2DEntry(AnimationClipHandle clip, float x, float y) : clip(std::move(clip)), x(x), y(y) {}
    bool operator==(const BlendSpace2DEntry&) const = default;

    /// {"clip", "x", "y"}, all required.
    void encode(Encoder& encoder) const;
    static BlendSpace2DEntry decode(Decoder& decoder);
};

/// What a state plays: one clip, or clips weighted along one float
/// parameter or over the plane of two.
struct AnimationMotion {
    struct Clip {
        AnimationClipHandle clip;
        bool operator==(const Clip&) const = default;
    };
    struct Blend1D {
        std::string parameter;
        std::vector<BlendSpaceEntry> entries;
        bool operator==(const Blend1D&) const = default;
    };
    struct Blend2D {
        std::string x;
        std::string y;
        std::vector<BlendSpace2DEntry> entries;
        bool operator==(const Blend2D&) const = default;
    };

    std::variant<Clip, Blend1D, Blend2D> value;

    static AnimationMotion clip(AnimationClipHandle handle) { return AnimationMotion{Clip{std::move(handle)}}; }
    static AnimationMotion blend1D(std::string parameter, std::vector<BlendSpaceEntry> entries) {
        return AnimationMotion{Blend1D{std::move(parameter), std::move(entries)}};
    }
    static AnimationMotion blend2D(std::string x, std::string y, std::vector<BlendSpace2DEntry> entries) {
        return AnimationMotion{Blend2D{std::move(x), std::move(y), std::move(entries)}};
    }

    /// The clips the motion uses, in entry order, repetitions included.
    std::vector<AnimationClipHandle> clips() const;

    /// One weight per position: the two neighbours around the value share
    /// it linearly (positions ordered ascending, ties by index), a value
    /// beyond either end goes wholly to that end, and a NaN value leaves
    /// every weight 0.
    static AnimationBlendWeights blendWeights(std::span<const float> positions, float value);
    /// One weight per point by gradient bands, normalised to sum 1; when
    /// they do not sum above 1e-6 (only for values that are not finite) the
    /// nearest point gets 1. Quadratic in the number of points.
    static AnimationBlendWeights blendWeights2D(std::span<const vec2> points, vec2 value);

    bool operator==(const AnimationMotion&) const = default;

    /// {"clip": {"_0": handle}}, {"blend1D": {"parameter", "entries"}} or
    /// {"blend2D": {"x", "y", "entries"}}.
    void encode(Encoder& encoder) const;
    static AnimationMotion decode(Decoder& decoder);
};

/// A named state of a state machine and how it plays its motion.
struct AnimationState {
    std::string name;
    AnimationMotion motion;
    /// Multiplies the playback rate.
    float speed = 1;
    /// A float parameter that further multiplies the rate; none, missing
    /// or of another kind counts as 1.
    std::optional<std::string> speedParameter;
    /// Wraps the normalised time when sampled (and takes exit times at every
    /// crossing); otherwise sampling holds at normalised time 1.
    bool loops = true;

    AnimationState() = default;
    AnimationState(std::string name, AnimationMotion motion, float speed = 1,
                   std::optional<std::string> speedParameter = std::nullopt, bool loops = true)
        : name(std::move(name)), motion(std::move(motion)), speed(speed), speedParameter(std::move(speedParameter)),
          loops(loops) {}

    bool operator==(const AnimationState&) const = default;

    /// {"name", "motion", "speed", "speedParameter", "loops"}; only
    /// "speedParameter" may be missing (and is left out when absent).
    void encode(Encoder& encoder) const;
    static AnimationState decode(Decoder& decoder);
};

/// Named states and the transitions between them. Nothing is validated:
/// names may repeat and lists may be empty.
struct AnimationStateMachine {
    /// A state's position is its identity at run time.
    std::vector<AnimationState> states;
    /// Evaluated in order; the first that fires wins.
    std::vector<AnimationTransition> transitions;
    /// Entered when an animator has no playback; none, or a name no state
    /// has, means the first state.
    std::optional<std::string> initialState;

    AnimationStateMachine() = default;
    AnimationStateMachine(std::vector<AnimationState> states, std::vector<AnimationTransition> transitions,
                          std::optional<std::string> initialState = std::nullopt)
        : states(std::move(states)), transitions(std::move(transitions)), initialState(std::move(initialState)) {}

    /// The first state named exactly `name`.
    std::optional<int64_t> index(std::string_view name) const;

    bool operator==(const AnimationStateMachine&) const = default;

    /// {"states", "transitions", "initialState"}; "initialState" may be
    /// missing (and is left out when absent).
    void encode(Encoder& encoder) const;
    static AnimationStateMachine decode(Decoder& decoder);
};

} // namespace quarn
