#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"

#include <optional>

namespace quarn {

/// A rotation about one axis, eased between a rest pose (progress 0) and a
/// swung pose (progress 1): the moving part of doors, levers and container
/// lids.
struct SwingMotion {
    /// Degrees of rotation at progress 1; the sign picks the direction.
    float angle = 90;
    /// Rotation axis in the moving entity's rest frame; need not be unit length.
    vec3 axis{0, 1, 0};
    /// Progress per second; values up to 0.01 (and NaN) count as 0.01.
    float speed = 2;
    /// 0 at rest, 1 fully swung.
    float progress = 0;
    /// The rotation at progress 0, captured from the entity the first time
    /// the motion advances.
    std::optional<Quat> rest;

    SwingMotion() = default;
    SwingMotion(float angle, vec3 axis, float speed, float progress)
        : angle(angle), axis(axis), speed(speed), progress(progress) {}

    /// Moves `progress` towards `target` by `dt` x `speed` without passing
    /// it, capturing `rest` from `current` the first time, and answers the
    /// rotation to give the entity: `rest` times the turn about the axis by
    /// the smoothstep of the progress times `angle`. A NaN step, or an
    /// infinitely negative one, does not move; a progress that is not finite
    /// starts again from 0; a rotation that would not be finite gives the
    /// rest pose (or the identity).
    Quat advance(float target, float dt, const Quat& current);

    friend bool operator==(const SwingMotion&, const SwingMotion&) = default;

    /// "angle", "axis", "speed", "progress", and "rest" when set; each is
    /// optional on reading, with the defaults above (90, (0, 1, 0), 2, 0, none).
    void encode(Encoder& encoder) const;
    static SwingMotion decode(Decoder& decoder);
};

} // namespace quarn
