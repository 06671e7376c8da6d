#pragma once
#include "EngineAudio/Effects/AudioFilter.h"
#include "EngineAudio/Effects/AudioReverb.h"
#include "EngineCore/Coding.h"

#include <variant>

namespace quarn {

/// The stored description of one voice or bus effect: a biquad filter or a
/// reverb.
struct AudioEffect {
    /// Case order is the order of the coding keys.
    std::variant<AudioFilter, AudioReverb> value;

    static AudioEffect filter(AudioFilter filter) { return AudioEffect{filter}; }
    static AudioEffect reverb(AudioReverb reverb) { return AudioEffect{reverb}; }

    /// The case's payload, or null for the other case.
    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const AudioEffect&, const AudioEffect&) = default;

    /// An object with one key naming the case, "filter" or "reverb", holding
    /// {"_0": payload}. On read other keys are ignored; none or both of the
    /// two fail with a type mismatch, "Invalid number of keys found, expected
    /// one.".
    void encode(Encoder& encoder) const;
    static AudioEffect decode(Decoder& decoder);
};

} // namespace quarn
