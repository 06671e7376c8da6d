/*
 * Writes and reads the five reverb settings under matching keys, passing values through without
 * clamping.
 */
#include "EngineAudio/Effects/AudioReverb.h"

namespace quarn {

void AudioReverb::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(roomSize, "roomSize");
    c.encode(damping, "damping");
    c.encode(width, "width");
    c.encode(wet, "wet");
    c.encode(dry, "dry");
}

AudioReverb AudioReverb::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    float roomSize = c.decode<float>("roomSize");
    float damping = c.decode<float>("damping");
    float width = c.decode<float>("width");
    float wet = c.decode<float>("wet");
    float dry = c.decode<float>("dry");
    // All five arguments are floats, so the compiler would not notice two swapped; keep the
    // constructor's order.
    return AudioReverb(roomSize, damping, width, wet, dry);
}

} // namespace quarn
