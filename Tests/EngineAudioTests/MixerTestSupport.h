#pragma once
// Small helpers for driving the mixer on the test's own thread: sounds whose
// frames can be told apart, starts for them, and renders into vectors.
#include "EngineAudio/Mixer/AudioMixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quarn::test {

/// Frame i of a mono sound holds (i + 1) / 1024: exact in float and unique.
inline std::vector<float> countingSound(int64_t frames) {
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) samples[size_t(i)] = float(i + 1) / 1024;
    return samples;
}

/// The frame number a sample of `countingSound` stands for.
inline int64_t countingFrame(float sample) { return int64_t(sample * 1024) - 1; }

/// A plain voice of an in-memory sound on `bus`, full volume, centred.
inline VoiceStart memoryStart(const std::vector<float>& samples, int64_t channels, double sampleRate,
                              int64_t bus = 0) {
    VoiceStart start;
    start.source.samples = samples.data();
    start.source.frameCount = int64_t(samples.size()) / channels;
    start.source.channels = channels;
    start.source.sampleRate = sampleRate;
    start.source.loopStart = 0;
    start.source.loopEnd = start.source.frameCount;
    start.bus = bus;
    return start;
}

/// A plain voice of a stream ring.
inline VoiceStart streamStart(const StreamRing& ring, double sampleRate, int64_t bus = 0) {
    VoiceStart start;
    start.source.channels = ring.channels;
    start.source.sampleRate = sampleRate;
    start.source.stream = ring;
    start.bus = bus;
    return start;
}

inline void send(AudioMixer& mixer, const AudioCommand& command) { ASSERT_TRUE(mixer.commands.push(command)); }

/// `frames` stereo frames rendered in one call.
inline std::vector<float> renderFrames(AudioMixer& mixer, int64_t frames) {
    std::vector<float> out(size_t(frames * 2), -7.0f);
    mixer.render(out.data(), frames);
    return out;
}

inline float leftAt(const std::vector<float>& out, int64_t frame) { return out[size_t(2 * frame)]; }
inline float rightAt(const std::vector<float>& out, int64_t frame) { return out[size_t(2 * frame + 1)]; }

} // namespace quarn::test
