#pragma once
#include "EngineCore/Coding.h"

namespace quarn {

/// A stereo reverb as stored with a bus effect slot.
struct AudioReverb {
    /// 0 to 1: how long the tail rings.
    float roomSize;
    /// 0 to 1: how fast high frequencies die away in the tail.
    float damping;
    /// 0 (mono tail) to 1 (each side keeps its own tail).
    float width;
    /// Linear gain of the reverberated signal, 0 or more.
    float wet;
    /// Linear gain of the untouched signal, 0 or more.
    float dry;

    AudioReverb(float roomSize, float damping, float width, float wet, float dry)
        : roomSize(roomSize), damping(damping), width(width), wet(wet), dry(dry) {}

    friend bool operator==(const AudioReverb&, const AudioReverb&) = default;

    /// "roomSize", "damping", "width", "wet" and "dry", all required on read.
    void encode(Encoder& encoder) const;
    static AudioReverb decode(Decoder& decoder);
};

} // namespace quarn
