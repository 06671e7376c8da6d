#pragma once
#include "EngineAudio/Effects/AudioFilter.h"
#include "EngineAudio/Effects/ReverbMemory.h"
#include "EngineAudio/Mixer/StreamRing.h"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

namespace quarn {

// The plain values the front end sends to the mixer. They hold numbers and
// raw views of memory only (sample data, stream rings, reverb memory); the
// main thread keeps that memory alive for as long as the mixer may read it.

/// What a voice plays: a whole sound in memory or a stream.
struct VoiceSource {
    /// Interleaved frames of a whole decoded sound; null for a stream.
    const float* samples = nullptr;
    /// Frames in `samples`.
    int64_t frameCount = 0;
    /// 1 (mono, heard on both sides) or 2 (left, right).
    int64_t channels = 1;
    /// Hz; the mixer resamples to its own rate.
    double sampleRate = 1;
    /// First frame of the loop range (0 when the whole sound loops).
    int64_t loopStart = 0;
    /// Frame after the loop range (`frameCount` when the whole sound loops).
    int64_t loopEnd = 0;
    /// The ring of a streamed sound; none for a sound in memory.
    std::optional<StreamRing> stream;

    friend bool operator==(const VoiceSource&, const VoiceSource&) = default;
};

/// The first per-ear gains and low-pass cutoffs (Hz) of a spatial voice.
struct SpatialStart {
    float gainL = 1, gainR = 1;
    float cutoffL = 24000, cutoffR = 24000;

    friend bool operator==(const SpatialStart&, const SpatialStart&) = default;
};

/// Everything a voice needs at its start.
struct VoiceStart {
    VoiceSource source;
    /// A bus that does not exist yet means the master bus.
    int64_t bus = 0;
    float volume = 1;
    /// -1 (left) to +1 (right); beyond counts as the nearest end.
    float pan = 0;
    /// Playback-rate factor, 1/64 to 64.
    float pitch = 1;
    bool loop = false;
    /// Seconds; 0 or less starts at full level.
    double fadeIn = 0;
    /// Present for a spatial voice.
    std::optional<SpatialStart> spatial;

    friend bool operator==(const VoiceStart&, const VoiceStart&) = default;
};

/// One effect as it travels in a command.
struct EffectSpec {
    /// A biquad filter.
    struct Filter {
        AudioFilterType type = AudioFilterType::lowPass;
        /// Hz.
        float cutoff = 24000;
        float q = 0.7071f;
        friend bool operator==(const Filter&, const Filter&) = default;
    };
    /// A reverb working in the delay memory `memory` points into.
    struct Reverb {
        float roomSize = 0, damping = 0, width = 0, wet = 0, dry = 0;
        ReverbRef memory;
        friend bool operator==(const Reverb&, const Reverb&) = default;
    };
    /// No effect.
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };

    std::variant<Filter, Reverb, None> value = None{};

    static EffectSpec filter(AudioFilterType type, float cutoff, float q) { return {Filter{type, cutoff, q}}; }
    static EffectSpec reverb(float roomSize, float damping, float width, float wet, float dry, ReverbRef memory) {
        return {Reverb{roomSize, damping, width, wet, dry, memory}};
    }
    static EffectSpec none() { return {None{}}; }

    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const EffectSpec&, const EffectSpec&) = default;
};

/// One change for the mixer, pushed by the front end through the command
/// ring. Voice commands name a slot and the generation the front end gave
/// the voice there; the mixer ignores them when the slot holds no voice of
/// that generation. Bus 0 is the master; bus indices run to 31.
struct AudioCommand {
    /// Starts a voice in the slot, replacing whatever it held.
    struct Start {
        int64_t slot = 0;
        uint64_t generation = 0;
        VoiceStart voice;
        friend bool operator==(const Start&, const Start&) = default;
    };
    /// New volume, pan and pitch of a plain voice.
    struct SetVoice {
        int64_t slot = 0;
        uint64_t generation = 0;
        float volume = 1, pan = 0, pitch = 1;
        friend bool operator==(const SetVoice&, const SetVoice&) = default;
    };
    /// New per-ear gains, pitch (Doppler included) and per-ear low-pass
    /// cutoffs (Hz) of a spatial voice.
    struct SetVoiceSpatial {
        int64_t slot = 0;
        uint64_t generation = 0;
        float gainL = 1, gainR = 1, pitch = 1, cutoffL = 24000, cutoffR = 24000;
        friend bool operator==(const SetVoiceSpatial&, const SetVoiceSpatial&) = default;
    };
    /// Sets (a filter spec) or clears (any other spec) the voice's own filter.
    struct SetVoiceFilter {
        int64_t slot = 0;
        uint64_t generation = 0;
        EffectSpec effect;
        friend bool operator==(const SetVoiceFilter&, const SetVoiceFilter&) = default;
    };
    /// Routes a copy of the voice to a bus (below 0: no send).
    struct SetVoiceSend {
        int64_t slot = 0;
        uint64_t generation = 0;
        int64_t bus = -1;
        float level = 0;
        friend bool operator==(const SetVoiceSend&, const SetVoiceSend&) = default;
    };
    /// Sets one of the bus's four effect slots (0 to 3).
    struct SetBusEffect {
        int64_t bus = 0;
        int64_t slot = 0;
        EffectSpec effect;
        friend bool operator==(const SetBusEffect&, const SetBusEffect&) = default;
    };
    /// Routes a copy of the bus output to another bus (below 0: none).
    struct SetBusSend {
        int64_t bus = 0;
        int64_t target = -1;
        float level = 0;
        friend bool operator==(const SetBusSend&, const SetBusSend&) = default;
    };
    /// Pauses or resumes the voice with a fade of `fade` seconds.
    struct PauseVoice {
        int64_t slot = 0;
        uint64_t generation = 0;
        bool paused = false;
        double fade = 0;
        friend bool operator==(const PauseVoice&, const PauseVoice&) = default;
    };
    /// Stops the voice with a fade of `fade` seconds.
    struct StopVoice {
        int64_t slot = 0;
        uint64_t generation = 0;
        double fade = 0;
        friend bool operator==(const StopVoice&, const StopVoice&) = default;
    };
    /// Creates or updates a bus.
    struct SetBus {
        int64_t index = 0;
        int64_t parent = -1;
        float volume = 1;
        bool muted = false;
        bool paused = false;
        friend bool operator==(const SetBus&, const SetBus&) = default;
    };
    /// Ducks the bus to `gain` while the trigger bus has voices playing
    /// (trigger below 0: no ducking); attack and release in seconds.
    struct SetDucking {
        int64_t bus = 0;
        int64_t trigger = -1;
        float gain = 1;
        double attack = 0, release = 0;
        friend bool operator==(const SetDucking&, const SetDucking&) = default;
    };

    /// Case order is the declaration order of the cases.
    std::variant<Start, SetVoice, SetVoiceSpatial, SetVoiceFilter, SetVoiceSend, SetBusEffect, SetBusSend, PauseVoice,
                 StopVoice, SetBus, SetDucking>
        value = Start{};

    static AudioCommand start(int64_t slot, uint64_t generation, const VoiceStart& voice) {
        return {Start{slot, generation, voice}};
    }
    static AudioCommand setVoice(int64_t slot, uint64_t generation, float volume, float pan, float pitch) {
        return {SetVoice{slot, generation, volume, pan, pitch}};
    }
    static AudioCommand setVoiceSpatial(int64_t slot, uint64_t generation, float gainL, float gainR, float pitch,
                                        float cutoffL, float cutoffR) {
        return {SetVoiceSpatial{slot, generation, gainL, gainR, pitch, cutoffL, cutoffR}};
    }
    static AudioCommand setVoiceFilter(int64_t slot, uint64_t generation, const EffectSpec& effect) {
        return {SetVoiceFilter{slot, generation, effect}};
    }
    static AudioCommand setVoiceSend(int64_t slot, uint64_t generation, int64_t bus, float level) {
        return {SetVoiceSend{slot, generation, bus, level}};
    }
    static AudioCommand setBusEffect(int64_t bus, int64_t slot, const EffectSpec& effect) {
        return {SetBusEffect{bus, slot, effect}};
    }
    static AudioCommand setBusSend(int64_t bus, int64_t target, float level) { return {SetBusSend{bus, target, level}}; }
    static AudioCommand pauseVoice(int64_t slot, uint64_t generation, bool paused, double fade) {
        return {PauseVoice{slot, generation, paused, fade}};
    }
    static AudioCommand stopVoice(int64_t slot, uint64_t generation, double fade) {
        return {StopVoice{slot, generation, fade}};
    }
    static AudioCommand setBus(int64_t index, int64_t parent, float volume, bool muted, bool paused) {
        return {SetBus{index, parent, volume, muted, paused}};
    }
    static AudioCommand setDucking(int64_t bus, int64_t trigger, float gain, double attack, double release) {
        return {SetDucking{bus, trigger, gain, attack, release}};
    }

    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const AudioCommand&, const AudioCommand&) = default;
};

// Commands cross to the render thread by plain copy into ring slots. The
// start case, with its source, stream view and spatial start at the widths
// the values need, sets the size: under three cache lines.
static_assert(std::is_trivially_copyable_v<AudioCommand>);
static_assert(sizeof(AudioCommand) <= 192);

} // namespace quarn
