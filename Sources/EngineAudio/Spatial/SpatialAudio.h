#pragma once
#include "EngineAudio/Spatial/AudioListenerState.h"
#include "EngineAudio/Spatial/SpatialSettings.h"
#include "EngineCore/Math/Vector.h"

#include <optional>
#include <utility>

namespace quarn {

/// What one source sounds like to the listener.
struct SpatialResult {
    /// Listener to source, metres.
    float distance = 0;
    /// Distance and cone gain, before the volumes.
    float gain = 1;
    /// -1 (left) to 1 (right).
    float pan = 0;
    /// The final ear gains.
    float gainL = 0, gainR = 0;
    /// The Doppler factor.
    float pitch = 1;
    /// Each ear's low-pass cutoff, Hz.
    float cutoffL = 24000, cutoffR = 24000;

    friend bool operator==(const SpatialResult&, const SpatialResult&) = default;
};

/// The spatial model: pure functions that turn a listener and a source into
/// ear gains, a pitch factor and ear cutoffs. Distances of 1e-5 or less
/// count as zero; minimum distances are at least 1e-4.
namespace SpatialAudio {

/// The Doppler factor stays within this range.
inline constexpr std::pair<float, float> dopplerRange{0.5f, 2.0f};
/// The cutoff of a filter that is wide open, Hz.
inline constexpr float openCutoff = 24000;

/// Everything together. `listenerVelocity` is the velocity to use (the
/// caller resolves the listener's optional one); `volume` is the source's.
/// Numbers that are not finite come out as silence at pitch 1 with open
/// filters, never as NaN.
SpatialResult compute(const AudioListenerState& listener, vec3 listenerVelocity, vec3 position, vec3 velocity,
                      std::optional<vec3> direction, const SpatialSettings& settings, float volume);

/// The distance gain of a roll-off between the (raised) minimum and maximum.
float attenuation(float distance, float minDistance, float maxDistance, AudioRolloff rolloff, float factor);
/// The cone gain at `angle` radians off the facing direction; cone angles
/// are full angles in degrees.
float coneGain(float angle, float inner, float outer, float outerGain);
/// (cos θ, sin θ) with θ = (pan + 1) x π/4, pan clamped to -1 ... 1.
std::pair<float, float> equalPowerGains(float pan);
/// The Doppler factor of a moving source heard by a moving listener.
float doppler(vec3 listenerPosition, vec3 listenerVelocity, vec3 sourcePosition, vec3 sourceVelocity,
              float speedOfSound, float factor);

} // namespace SpatialAudio

} // namespace quarn
