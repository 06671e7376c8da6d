#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <optional>
#include <string_view>

namespace quarn {

/// The entity that hears; the first one found counts.
struct AudioListener {
    static constexpr std::string_view componentName = "AudioListener";
    static FieldHintTable fieldHints();

    /// Overall gain of everything heard spatially.
    float volume = 1;
    /// m/s, for Doppler.
    float speedOfSound = 343;
    /// 0 to 1: how much the far ear is muffled.
    float headShadow = 1;
    /// None derives it from the entity's movement.
    std::optional<vec3> velocity;

    AudioListener() = default;
    explicit AudioListener(float volume, float speedOfSound = 343, float headShadow = 1,
                           std::optional<vec3> velocity = std::nullopt)
        : volume(volume), speedOfSound(speedOfSound), headShadow(headShadow), velocity(velocity) {}

    friend bool operator==(const AudioListener&, const AudioListener&) = default;

    /// Every key; "velocity" only when set, and it may be missing on read.
    void encode(Encoder& encoder) const;
    static AudioListener decode(Decoder& decoder);
};

} // namespace quarn
