#pragma once
#include "EngineAudio/Effects/AudioFilter.h"
#include "EngineAudio/Spatial/SpatialSettings.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {

/// An entity that plays a sound at its position.
struct AudioEmitter {
    static constexpr std::string_view componentName = "AudioEmitter";
    static FieldHintTable fieldHints();

    /// A sound registered with the audio system by name.
    std::string sound;
    /// An audio asset ("asset:" reference or bare identifier); when set it
    /// plays instead of `sound`.
    std::string clip;
    /// An unknown bus name plays on the effects bus.
    std::string bus;
    float volume = 1;
    /// Playback-rate factor.
    float pitch = 1;
    bool loop = false;
    /// The emitter wants to sound; turned off when a voice ends by itself.
    bool isPlaying = false;
    SpatialSettings spatial;
    /// Send level to `reverbBus`, 0 to 1.
    float reverbSend = 0;
    std::string reverbBus;
    std::optional<AudioFilter> filter;
    /// World velocity for Doppler; none derives it from the entity's movement.
    std::optional<vec3> velocity;

    AudioEmitter() = default;
    AudioEmitter(std::string sound, std::string clip, std::string bus, float volume, float pitch, bool loop,
                 bool isPlaying, SpatialSettings spatial, float reverbSend, std::string reverbBus,
                 std::optional<AudioFilter> filter = std::nullopt, std::optional<vec3> velocity = std::nullopt)
        : sound(std::move(sound)), clip(std::move(clip)), bus(std::move(bus)), volume(volume), pitch(pitch),
          loop(loop), isPlaying(isPlaying), spatial(spatial), reverbSend(reverbSend),
          reverbBus(std::move(reverbBus)), filter(filter), velocity(velocity) {}

    friend bool operator==(const AudioEmitter&, const AudioEmitter&) = default;

    /// Every key; "filter" and "velocity" only when set. On read "clip",
    /// "filter" and "velocity" may be missing.
    void encode(Encoder& encoder) const;
    static AudioEmitter decode(Decoder& decoder);
};

} // namespace quarn
