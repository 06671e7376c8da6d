/*
 * Turns a filter and its type into keyed text and back; the type travels as a name, not a number.
 */
#include "EngineAudio/Effects/AudioFilter.h"

namespace quarn {

namespace {

// Indexed by the enumerator's value, so the order must match the enum: bandPass is 2 and reads the
// third name.
constexpr std::array<std::string_view, 3> filterTypeNames{"lowPass", "highPass", "bandPass"};

} // namespace

std::string_view EnumText<AudioFilterType>::name(AudioFilterType type) { return filterTypeNames[size_t(type)]; }

void AudioFilter::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(type, "type");
    c.encode(cutoff, "cutoff");
    c.encode(q, "q");
}

AudioFilter AudioFilter::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AudioFilterType type = c.decode<AudioFilterType>("type");
    float cutoff = c.decode<float>("cutoff");
    float q = c.decode<float>("q");
    return AudioFilter(type, cutoff, q);
}

} // namespace quarn
