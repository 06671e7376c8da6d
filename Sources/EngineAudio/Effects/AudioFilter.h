#pragma once
#include "EngineCore/Coding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarn {

enum class AudioFilterType : uint8_t { lowPass, highPass, bandPass };

/// Exact text only: "lowpass" is no filter type.
template <> struct EnumText<AudioFilterType> : EnumTextFromCases<AudioFilterType> {
    static constexpr std::array<AudioFilterType, 3> allCases{AudioFilterType::lowPass, AudioFilterType::highPass,
                                                             AudioFilterType::bandPass};
    static std::string_view name(AudioFilterType type);
};

/// A biquad filter as stored with a voice or a bus.
struct AudioFilter {
    AudioFilterType type;
    /// Hz.
    float cutoff;
    /// Quality factor.
    float q;

    AudioFilter(AudioFilterType type, float cutoff, float q) : type(type), cutoff(cutoff), q(q) {}

    friend bool operator==(const AudioFilter&, const AudioFilter&) = default;

    /// "type", "cutoff" and "q", all required on read.
    void encode(Encoder& encoder) const;
    static AudioFilter decode(Decoder& decoder);
};

} // namespace quarn
