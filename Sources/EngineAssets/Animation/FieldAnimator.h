#pragma once
#include "EngineAssets/Animation/AnimationTrack.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class World;
struct FieldLane;

/// Animates float fields of its own entity's components with a list of
/// tracks: absolute tracks overwrite their field, additive and rotation
/// tracks add only their change since the last frame, so they combine with
/// the authored value and with other writers without drift. Only the
/// tracks, the flag and the speed are saved; the clock and the applied
/// contributions start over whenever the component is made or loaded.
struct FieldAnimator {
    static constexpr std::string_view componentName = "FieldAnimator";
    static FieldHintTable fieldHints();

    /// Evaluated in list order.
    std::vector<AnimationTrack> tracks;
    /// When false the clock stands still and nothing is written.
    bool enabled = true;
    /// Multiplies the frame time before it reaches the clock; NaN counts as 0.
    float speed = 1;
    /// The animator's clock, seconds.
    double time = 0;
    /// What each additive track contributed last, one per track.
    std::vector<float> applied;
    /// The Euler rotation (degrees) the rotation tracks contributed last.
    vec3 rotationApplied{0, 0, 0};

    /// Each track's resolved lane, kept so that the steady path looks no
    /// name up; not part of the value.
    struct LaneCache {
        const FieldLane* lane = nullptr;
        const std::string* name = nullptr;
        uint64_t generation = 0;
    };
    std::vector<LaneCache> lanes;

    FieldAnimator() = default;
    explicit FieldAnimator(std::vector<AnimationTrack> tracks, bool enabled = true, float speed = 1)
        : tracks(std::move(tracks)), enabled(enabled), speed(speed) {}

    /// The six fields; the lane cache is not compared.
    bool operator==(const FieldAnimator& o) const {
        return tracks == o.tracks && enabled == o.enabled && speed == o.speed && time == o.time &&
               applied == o.applied && rotationApplied == o.rotationApplied;
    }

    /// {"tracks", "enabled", "speed"} always; each optional when read.
    void encode(Encoder& encoder) const;
    static FieldAnimator decode(Decoder& decoder);

    /// One frame of this animator on entity `e` with frame time `dt`.
    void step(World& world, Entity e, float dt);
};

/// Advances every field animator of the world by the frame time and writes
/// its tracks through their lanes; the body of "builtin.fieldAnimator".
/// Main thread.
void runFieldAnimators(World& world);

} // namespace quarn
