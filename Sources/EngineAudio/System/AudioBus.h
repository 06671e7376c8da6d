#pragma once
#include "EngineAudio/Effects/AudioEffect.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class AudioSystem;

/// The handle of one bus of an audio system. Handles are made only by the
/// system, so the index is always in range. Main thread, like the system.
struct AudioBus {
    /// Ducking of the bus while another bus sounds.
    struct Ducking {
        /// The bus whose sound ducks this one.
        int64_t trigger = -1;
        /// The level the bus comes down to (the mixer holds it to 0 ... 1).
        float gain = 1;
        /// Seconds to go down and to come back.
        double attack = 0, release = 0;
        friend bool operator==(const Ducking&, const Ducking&) = default;
    };

    std::shared_ptr<AudioSystem> system;
    int64_t index = 0;

    std::string name() const;
    /// None for the master.
    std::optional<AudioBus> parent() const;
    std::optional<Ducking> ducking() const;
    float volume() const;
    /// Stored as at least 0 (NaN as 0); every write tells the mixer.
    void setVolume(float volume) const;
    bool isMuted() const;
    void setMuted(bool muted) const;
    bool isPaused() const;
    void setPaused(bool paused) const;
    const std::vector<AudioEffect>& effects() const;
    void setEffects(std::vector<AudioEffect> effects) const;
    void send(std::optional<AudioBus> to, float level) const;
    std::optional<AudioBus> sendTarget() const;
    float sendLevel() const;
    /// The bus's peak as read at the system's last update or render.
    float level() const;

    friend bool operator==(const AudioBus& a, const AudioBus& b) {
        return a.system == b.system && a.index == b.index;
    }
};

} // namespace quarn

template <> struct std::hash<quarn::AudioBus> {
    size_t operator()(const quarn::AudioBus& bus) const noexcept { return std::hash<int64_t>()(bus.index); }
};
