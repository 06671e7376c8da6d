#pragma once
#include "EngineAudio/Mixer/AtomicWords.h"
#include "EngineAudio/Mixer/AudioCommand.h"
#include "EngineAudio/Mixer/CommandQueue.h"
#include "EngineAudio/Mixer/MixerState.h"

#include <bit>
#include <cstdint>
#include <memory>

namespace quarn {

/// Makes the sound. The output device calls `render` from its render
/// callback; the front end talks to the mixer only through `commands` and
/// the feedback words. The mixer owns fixed pools, made once at
/// construction: voice slots, up to `maxBuses` buses in a tree under the
/// master bus 0, four effect slots per bus and 256-frame stereo buffers.
/// Nothing reachable from `render` allocates, locks, logs, makes a system
/// call or throws.
///
/// Each callback first applies every waiting command, then renders blocks
/// of at most 256 frames: voices into their buses' buffers, then buses from
/// the highest index down to the master (send input, effects, volume x duck
/// x pause, peak meter, send, mix into the parent), and the master clamped
/// to -1 ... 1 into the output. Indices in commands are the producer's to
/// keep in range: a build with checks stops at one that is not; otherwise
/// such a command is ignored.
class AudioMixer {
public:
    static constexpr int64_t blockFrames = 256;
    static constexpr int64_t commandCapacity = 4096;
    static constexpr int64_t effectSlotsPerBus = 4;
    /// Word of `counters` holding the stream underrun frames.
    static constexpr int64_t underrunWord = 0;

    /// Output rate in Hz, the device's.
    const double sampleRate;
    const int64_t maxVoices;
    const int64_t maxBuses;
    /// The command ring, 4096 slots.
    CommandQueue commands;

private:
    AtomicWordBlock finishedWords_, positionWords_, peakWords_, counterWords_;

public:
    /// One word per voice slot: the generation of the voice that last ended
    /// there (release).
    const AtomicWords finished;
    /// One word per voice slot: source frames the voice has consumed since
    /// its start, every pass of a loop counted (release).
    const AtomicWords positions;
    /// One word per bus: the bits of the largest absolute sample (a 32-bit
    /// float) the bus made since the main thread last exchanged it for 0.
    const AtomicWords peaks;
    /// One word: stream frames that had no data in time; only grows.
    const AtomicWords counters;

    /// A mixer at `sampleRate` Hz (positive and finite) with `maxVoices`
    /// voice slots and `maxBuses` buses (1 or more each; the front end uses
    /// 64 and 32). All slots start in their initial state, bus 0 used, every
    /// buffer zeroed.
    AudioMixer(double sampleRate, int64_t maxVoices, int64_t maxBuses);
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;
    ~AudioMixer();

    /// The device's render function: applies every waiting command, then
    /// overwrites `frames` interleaved stereo frames of `output`. With
    /// `frames` 0 or less only the commands are applied. Called on the
    /// render thread (the main thread with the offline device).
    void render(float* output, int64_t frames) noexcept;

    /// Main thread: a bus's peak since the previous call (0 when silent),
    /// leaving 0 behind.
    float takePeak(int64_t bus) const noexcept { return std::bit_cast<float>(uint32_t(peaks.exchange(bus, 0))); }
    /// Stream underrun frames so far (acquire).
    uint64_t streamUnderruns() const noexcept { return counters.load(underrunWord); }

    /// The render thread's state, for the thread that renders (tests and
    /// tools that render on their own thread).
    const VoiceState& voiceState(int64_t slot) const { return voices[slot]; }
    const BusState& busState(int64_t bus) const { return buses[bus]; }
    const EffectState& effectState(int64_t bus, int64_t slot) const {
        return effects[bus * effectSlotsPerBus + slot];
    }

private:
    std::unique_ptr<VoiceState[]> voices;
    std::unique_ptr<BusState[]> buses;
    /// One 256-frame stereo buffer per bus.
    std::unique_ptr<float[]> busBuffers;
    /// One buffer per bus collecting what other buses and voices send to it.
    std::unique_ptr<float[]> sendBuffers;
    /// One block buffer in which a single voice is rendered.
    std::unique_ptr<float[]> voiceScratch;
    /// Four per bus; slot s of bus b is entry b x 4 + s.
    std::unique_ptr<EffectState[]> effects;
    /// Per-block glide factor of voice pitch.
    double stepGlide = 0;
    /// The cutoff glide factor of a whole 32-frame filter chunk at this rate.
    double chunkGlide = 0;

    float* busBuffer(int64_t bus) const noexcept { return busBuffers.get() + bus * blockFrames * 2; }
    float* sendBuffer(int64_t bus) const noexcept { return sendBuffers.get() + bus * blockFrames * 2; }

    // AudioMixer.cpp: commands and blocks.
    void apply(const AudioCommand& command) noexcept;
    void applyStart(const AudioCommand::Start& start) noexcept;
    void applySetBus(const AudioCommand::SetBus& command) noexcept;
    bool voiceMatches(int64_t slot, uint64_t generation) const noexcept;
    bool busInRange(int64_t bus, const char* command) const noexcept;
    void renderBlock(float* output, int64_t frames) noexcept;
    void finishBus(int64_t bus, int64_t busCount, int64_t frames) noexcept;
    void publishPeak(int64_t bus, float peak) const noexcept;

    // AudioMixer+Effects.cpp: bus effect slots.
    void applyEffect(const EffectSpec& spec, int64_t index) noexcept;
    void processEffect(EffectState& effect, float* buffer, int64_t frames) noexcept;
    void processReverb(EffectState& effect, float* buffer, int64_t frames) noexcept;

    // AudioMixer+Voices.cpp: one voice for one block.
    void renderVoice(int64_t slot, int64_t busCount, int64_t frames) noexcept;
    void renderVoiceSource(int64_t slot, float* out, int64_t frames) noexcept;
    void publishVoice(VoiceState& voice, int64_t slot) const noexcept;
    void finishVoice(VoiceState& voice, int64_t slot) const noexcept;
    void addUnderrun(int64_t frames) const noexcept;
};

} // namespace quarn
