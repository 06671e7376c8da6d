#pragma once
#include "EngineAudio/Effects/AudioFilter.h"
#include "EngineAudio/Spatial/SpatialSettings.h"
#include "EngineAudio/System/AudioBus.h"
#include "EngineCore/Math/Vector.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

class AudioSystem;

/// The handle of one playing sound. It names a slot and the generation the
/// voice got there, so a handle kept after its voice ended does nothing and
/// answers neutral values, also once another voice uses the slot. The empty
/// handle (no system) is what a start answers when nothing played. Main
/// thread, like the system.
struct Voice {
    std::shared_ptr<AudioSystem> system;
    int64_t slot = -1;
    uint64_t generation = 0;

    /// The handle names a system (also after its voice ended).
    bool isValid() const { return system != nullptr; }
    /// Live and not reported finished by the mixer: true while paused and
    /// while a stop fades out.
    bool isPlaying() const;
    bool isPaused() const;
    std::string name() const;
    std::optional<AudioBus> bus() const;
    /// Seconds of the source played; a looping voice wraps by the whole sound.
    double position() const;

    float volume() const;
    /// At least 0 (NaN as 0).
    void setVolume(float volume) const;
    float pitch() const;
    /// Held to 1/64 ... 64 (NaN as 1/64).
    void setPitch(float pitch) const;
    float pan() const;
    /// Held to -1 ... 1 (NaN as -1).
    void setPan(float pan) const;
    std::optional<AudioFilter> filter() const;
    void setFilter(std::optional<AudioFilter> filter) const;
    /// Present only for a spatial voice.
    std::optional<vec3> worldPosition() const;
    /// A value makes the voice spatial (with default settings if it was
    /// not); none makes it a plain voice again. A position that is not
    /// finite is ignored.
    void setWorldPosition(std::optional<vec3> position) const;
    std::optional<vec3> worldVelocity() const;
    /// None derives the velocity from the movement. Makes the voice spatial.
    void setWorldVelocity(std::optional<vec3> velocity) const;
    std::optional<vec3> worldDirection() const;
    /// The facing direction for the cone; none means no cone. Makes the voice spatial.
    void setWorldDirection(std::optional<vec3> direction) const;
    std::optional<SpatialSettings> spatial() const;
    void setSpatial(std::optional<SpatialSettings> settings) const;
    /// Also sends the voice to `to` at `level` (at least 0); none stops that.
    void setSend(std::optional<AudioBus> to, float level) const;
    std::optional<AudioBus> sendBus() const;
    float sendLevel() const;
    void pause(double fade) const;
    void resume(double fade) const;
    void stop(double fade) const;

    friend bool operator==(const Voice& a, const Voice& b) {
        return a.system == b.system && a.slot == b.slot && a.generation == b.generation;
    }
};

} // namespace quarn

template <> struct std::hash<quarn::Voice> {
    size_t operator()(const quarn::Voice& voice) const noexcept {
        return std::hash<int64_t>()(voice.slot) ^ (std::hash<uint64_t>()(voice.generation) * 0x9E3779B97F4A7C15ull);
    }
};
