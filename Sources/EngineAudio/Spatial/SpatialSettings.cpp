/*
 * Converts spatial settings to and from keyed data and roll-offs to their text, with `decode`
 * asking for exactly the ten keys that `encode` writes.
 */
#include "EngineAudio/Spatial/SpatialSettings.h"

namespace quarn {

namespace {

// Looked up by enum value, so the order must follow `AudioRolloff`.
constexpr std::array<std::string_view, 3> rolloffNames{"inverse", "linear", "exponential"};

} // namespace

std::string_view EnumText<AudioRolloff>::name(AudioRolloff rolloff) { return rolloffNames[size_t(rolloff)]; }

void SpatialSettings::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(minDistance, "minDistance");
    c.encode(maxDistance, "maxDistance");
    c.encode(rolloff, "rolloff");
    c.encode(rolloffFactor, "rolloffFactor");
    c.encode(coneInnerAngle, "coneInnerAngle");
    c.encode(coneOuterAngle, "coneOuterAngle");
    c.encode(coneOuterGain, "coneOuterGain");
    c.encode(dopplerFactor, "dopplerFactor");
    c.encode(distanceLowPass, "distanceLowPass");
    c.encode(farCutoff, "farCutoff");
}

// No struct default shows through, because each field is overwritten. Ranges are not checked here:
// a minimum of 100 with a maximum of 50 loads as it is, and `SpatialAudio::attenuation` copes with
// it later.
SpatialSettings SpatialSettings::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    SpatialSettings s;
    s.minDistance = c.decode<float>("minDistance");
    s.maxDistance = c.decode<float>("maxDistance");
    s.rolloff = c.decode<AudioRolloff>("rolloff");
    s.rolloffFactor = c.decode<float>("rolloffFactor");
    s.coneInnerAngle = c.decode<float>("coneInnerAngle");
    s.coneOuterAngle = c.decode<float>("coneOuterAngle");
    s.coneOuterGain = c.decode<float>("coneOuterGain");
    s.dopplerFactor = c.decode<float>("dopplerFactor");
    s.distanceLowPass = c.decode<bool>("distanceLowPass");
    s.farCutoff = c.decode<float>("farCutoff");
    return s;
}

} // namespace quarn
