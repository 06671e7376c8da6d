#pragma once
#include "EngineAudio/Effects/ReverbMemory.h"
#include "EngineAudio/Effects/StereoFilter.h"
#include "EngineAudio/Mixer/AudioCommand.h"
#include "EngineAudio/Mixer/Ramp.h"

#include <cstdint>
#include <optional>

namespace quarn {

// The mixer's per-slot state. It lives on the render thread: only the
// thread that calls `AudioMixer::render` reads or writes it.

/// One voice slot. The defaults are a slot's state when the mixer is made.
struct VoiceState {
    /// The slot plays a voice.
    bool active = false;
    /// Given by the front end at the start.
    uint64_t generation = 0;
    VoiceSource source;
    /// Bus the voice is mixed into.
    int64_t bus = 0;
    bool loop = false;
    /// Source frames advanced per output frame.
    double step = 1;
    float pitch = 1;
    /// What `step` glides toward when `smoothStep` is set.
    double stepTarget = 1;
    /// Glide `step` once per block instead of jumping (spatial voices, whose
    /// pitch follows the listener).
    bool smoothStep = false;
    /// The interpolation window holds its first two frames.
    bool primed = false;
    /// Frame a (at or before the read position) and frame b (the next one).
    float aL = 0, aR = 0, bL = 0, bR = 0;
    /// Position between frame a (0) and frame b (1).
    double frac = 0;
    /// The source has no further frames; frame b is silence.
    bool draining = false;
    /// Next frame of a sound in memory to fetch.
    int64_t readIndex = 0;
    /// Frames taken from the stream ring.
    uint64_t streamRead = 0;
    /// Frames known to be in the ring beyond `streamRead`.
    uint64_t streamAvailable = 0;
    /// Source frames passed over since the start, every pass of a loop
    /// counted (published in `positions`).
    uint64_t consumed = 0;
    /// Per-side gain: volume and pan, or the spatial gains.
    Ramp gainL = Ramp::at(1), gainR = Ramp::at(1);
    /// Fade-in, pause and stop envelope.
    Ramp fade = Ramp::at(1);
    /// The voice ends when its fade reaches 0.
    bool stopping = false;
    /// The voice holds when its fade reaches 0.
    bool paused = false;
    /// Per-ear distance low-pass of a spatial voice.
    StereoFilter spatialFilter;
    /// The voice's own filter.
    StereoFilter filter;
    /// Bus that receives a copy of the voice (-1: none).
    int64_t sendBus = -1;
    Ramp sendLevel = Ramp::at(0);
};

/// One bus slot. The defaults are a slot's state when the mixer is made
/// (bus 0 is made used).
struct BusState {
    /// The bus exists; a bus is never removed.
    bool used = false;
    /// Bus this one mixes into (-1 for the master).
    int64_t parent = -1;
    /// 0 when muted.
    Ramp volume = Ramp::at(1);
    Ramp duck = Ramp::at(1);
    /// 0 when paused, 1 otherwise.
    Ramp pause = Ramp::at(1);
    /// The bus itself is paused.
    bool paused = false;
    /// Bus whose activity ducks this one (-1: none).
    int64_t duckTrigger = -1;
    /// Gain while ducked, 0 to 1.
    float duckGain = 1;
    /// Seconds to go down from 1 to `duckGain`, and to come back up.
    double duckAttack = 0, duckRelease = 0;
    /// Bus that receives a copy of this bus's output (-1: none).
    int64_t sendTarget = -1;
    Ramp sendLevel = Ramp::at(0);
    /// Voices playing into this bus or its descendants in the current block.
    int64_t activeVoices = 0;
    /// This bus or an ancestor is paused.
    bool effectivelyPaused = false;
    /// Product of the pause values of this bus and its ancestors.
    float effectivePause = 1;
};

/// One of a bus's four effect slots.
struct EffectState {
    enum class Kind : uint8_t { none, filter, reverb };

    Kind kind = Kind::none;
    StereoFilter filter;
    std::optional<ReverbRef> reverb;
    /// The reverb's comb feedback, damping and stereo width.
    float feedback = 0.84f;
    float damping = 0.2f;
    float width = 1;
    Ramp wet = Ramp::at(1);
    Ramp dry = Ramp::at(0);
};

} // namespace quarn
