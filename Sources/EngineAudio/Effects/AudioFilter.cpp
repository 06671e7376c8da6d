#include "EngineAudio/Effects/AudioFilter.h"

namespace quarn {

namespace {

constexpr std::array<std::string_view, 3> filterTypeNames{"lowPass", "highPass", "bandPass"};

} // namespace

std::string_view EnumText<AudioFilterType>::name(AudioFilterType type) { return filterTypeNames[size_t(type)]; }

std::optional<AudioFilterType> EnumText<AudioFilterType>::fromName(std::string_view text) {
    for (AudioFilterType type : allCases)
        if (name(type) == text) return type;
    return std::nullopt;
}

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
