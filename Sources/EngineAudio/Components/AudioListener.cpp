/*
 * Holds the listener's field hints and its keyed encoding and decoding. Both directions must use
 * the same key texts for a saved listener to load again.
 */
#include "EngineAudio/Components/AudioListener.h"

#include "EngineCore/Math/Math+Coding.h"

namespace quarn {

FieldHintTable AudioListener::fieldHints() {
    return {
        {"volume", FieldHints{.range = {{0, 4}}, .step = 0.01}},
        {"speedOfSound", FieldHints{.range = {{1, 2000}}, .step = 1, .tooltip = "Meters per second"}},
        {"headShadow",
         FieldHints{.range = {{0, 1}}, .step = 0.01, .tooltip = "How much the far ear is muffled (0 = off)"}},
        {"velocity", FieldHints{.tooltip = "Empty derives it from the entity's movement"}},
    };
}

void AudioListener::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(volume, "volume");
    c.encode(speedOfSound, "speedOfSound");
    c.encode(headShadow, "headShadow");
    // Leaving the key out is what marks the velocity as unset; decode reads its absence as an
    // empty optional.
    c.encodeIfPresent(velocity, "velocity");
}

AudioListener AudioListener::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AudioListener l;
    // No clamping happens on load; the hint ranges above are not consulted.
    l.volume = c.decode<float>("volume");
    l.speedOfSound = c.decode<float>("speedOfSound");
    l.headShadow = c.decode<float>("headShadow");
    l.velocity = c.decodeIfPresent<vec3>("velocity");
    return l;
}

} // namespace quarn
