#pragma once
#include "EngineCore/Math/Vector.h"

#include <optional>

namespace quarn {

/// The listener of the spatial model: where it is, where it looks, and how
/// it hears. The default looks down -z with +y up, so +x is its right.
struct AudioListenerState {
    vec3 position{0, 0, 0};
    /// Facing direction; need not be unit length.
    vec3 forward{0, 0, -1};
    vec3 up{0, 1, 0};
    /// None lets the audio system derive it from the movement.
    std::optional<vec3> velocity;
    /// Gain of everything heard spatially.
    float volume = 1;
    /// Metres per second, for Doppler.
    float speedOfSound = 343;
    /// 0 to 1: how much the ear turned away from a source is muffled.
    float headShadow = 1;

    friend bool operator==(const AudioListenerState&, const AudioListenerState&) = default;
};

} // namespace quarn
