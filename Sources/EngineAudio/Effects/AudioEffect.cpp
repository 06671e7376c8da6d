/*
 * Stores an effect as an object whose single key names the case, with the payload nested under
 * "_0". Encoding picks the key from the variant, and decoding picks the payload type from the key.
 */
#include "EngineAudio/Effects/AudioEffect.h"

#include "EngineCore/TypeName.h"

namespace quarn {

void AudioEffect::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    if (const AudioFilter* filter = as<AudioFilter>()) {
        KeyedEncodingContainer payload = c.nestedContainer("filter");
        payload.encode(*filter, "_0");
    } else {
        KeyedEncodingContainer payload = c.nestedContainer("reverb");
        // With two cases in the variant, not a filter means a reverb, so the pointer is not null.
        payload.encode(*as<AudioReverb>(), "_0");
    }
}

AudioEffect AudioEffect::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    std::string key = oneCaseKey(c, {"filter", "reverb"}, typeName<AudioEffect>());
    KeyedDecodingContainer payload = c.nestedContainer(key);
    if (key == "filter") return filter(payload.decode<AudioFilter>("_0"));
    return reverb(payload.decode<AudioReverb>("_0"));
}

} // namespace quarn
