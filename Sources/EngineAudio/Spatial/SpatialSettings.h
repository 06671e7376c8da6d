#pragma once
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

/// How a voice fades with distance between `minDistance` and `maxDistance`.
enum class AudioRolloff : uint8_t { inverse, linear, exponential };

/// Exact text only: "Linear" is no roll-off.
template <> struct EnumText<AudioRolloff> : EnumTextFromCases<AudioRolloff> {
    static constexpr std::array<AudioRolloff, 3> allCases{AudioRolloff::inverse, AudioRolloff::linear,
                                                          AudioRolloff::exponential};
    static std::string_view name(AudioRolloff rolloff);
};

/// How a sound source is heard in the world: distance, cone, Doppler and
/// distance low-pass. Distances in metres, angles in degrees, cutoffs in Hz.
struct SpatialSettings {
    /// Full level inside this distance.
    float minDistance = 1;
    /// No further attenuation beyond this distance.
    float maxDistance = 50;
    AudioRolloff rolloff = AudioRolloff::inverse;
    float rolloffFactor = 1;
    /// Full angle of the cone of full level around the facing direction.
    float coneInnerAngle = 360;
    /// Full angle outside which `coneOuterGain` applies.
    float coneOuterAngle = 360;
    float coneOuterGain = 0;
    /// 0 turns the Doppler shift off.
    float dopplerFactor = 1;
    /// Closes a low-pass filter with distance.
    bool distanceLowPass = true;
    /// The cutoff reached at `maxDistance`.
    float farCutoff = 2500;

    friend bool operator==(const SpatialSettings&, const SpatialSettings&) = default;

    /// Every key, always; every key is required on read.
    void encode(Encoder& encoder) const;
    static SpatialSettings decode(Decoder& decoder);
};

} // namespace quarn
