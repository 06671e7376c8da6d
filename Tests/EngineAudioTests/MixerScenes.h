#pragma once
// Fixed mixer scenes shared by the tests and the benchmarks: sounds the
// scene owns, the commands that set it up, and the commands of each block.
#include "EngineAudio/Effects/ReverbMemory.h"
#include "EngineAudio/Mixer/AudioMixer.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarn::test {

/// Deterministic noise, `frames` x `channels` samples in -amplitude ... amplitude.
inline std::vector<float> sceneNoise(int64_t frames, int64_t channels, float amplitude, uint64_t seed) {
    std::vector<float> out(static_cast<size_t>(frames * channels));
    for (float& s : out) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        s = amplitude * (float(seed >> 40) / float(1 << 24) * 2 - 1);
    }
    return out;
}

/// The full load: 64 looping voices at 44.1 kHz, each with its own filter,
/// spread over four buses under the master that each end in a reverb, with
/// a send from every voice to the next bus. `blockCommands` moves a quarter
/// of the voices every block: new gains, pitch and filter cutoffs, so ramps,
/// glides and coefficient rebuilds run all the time. With `spatial` every
/// voice is a spatial one whose distance low-pass glides as well: twice the
/// filtering.
struct FullLoadScene {
    static constexpr int64_t voiceCount = 64;
    static constexpr int64_t busCount = 4;
    static constexpr double sourceRate = 44100;

    double sampleRate;
    bool spatial;
    std::vector<std::vector<float>> sounds;
    std::vector<std::unique_ptr<ReverbMemory>> reverbs;

    explicit FullLoadScene(double sampleRate = 48000, bool spatial = true)
        : sampleRate(sampleRate), spatial(spatial) {
        for (int64_t i = 0; i < 8; ++i) sounds.push_back(sceneNoise(22050 + 1000 * i, 1 + i % 2, 0.05f, uint64_t(i + 1)));
        for (int64_t b = 0; b < busCount; ++b) reverbs.push_back(std::make_unique<ReverbMemory>(sampleRate));
    }

    /// The set-up commands, in order.
    std::vector<AudioCommand> setUp() const {
        std::vector<AudioCommand> commands;
        for (int64_t b = 1; b <= busCount; ++b) {
            commands.push_back(AudioCommand::setBus(b, 0, 0.8f, false, false));
            commands.push_back(AudioCommand::setBusEffect(
                b, 0, EffectSpec::filter(AudioFilterType::highPass, 80.0f * float(b), 0.7071f)));
            commands.push_back(AudioCommand::setBusEffect(
                b, 1, EffectSpec::reverb(0.5f + 0.1f * float(b), 0.3f, 1, 0.3f, 0.8f, reverbs[size_t(b - 1)]->ref())));
        }
        for (int64_t v = 0; v < voiceCount; ++v) {
            const std::vector<float>& sound = sounds[size_t(v) % sounds.size()];
            const int64_t channels = 1 + (v % 8) % 2;
            VoiceStart start;
            start.source.samples = sound.data();
            start.source.channels = channels;
            start.source.frameCount = int64_t(sound.size()) / channels;
            start.source.sampleRate = sourceRate;
            start.source.loopStart = 0;
            start.source.loopEnd = start.source.frameCount;
            start.bus = 1 + v % busCount;
            start.loop = true;
            start.pitch = 1;
            if (spatial) start.spatial = SpatialStart{0.5f, 0.4f, 8000, 6000};
            start.pan = -0.5f + float(v) / voiceCount;
            commands.push_back(AudioCommand::start(v, generation(v), start));
            commands.push_back(AudioCommand::setVoiceFilter(
                v, generation(v),
                EffectSpec::filter(v % 2 ? AudioFilterType::bandPass : AudioFilterType::lowPass,
                                   1000 + 50 * float(v), 0.9f)));
            commands.push_back(AudioCommand::setVoiceSend(v, generation(v), 1 + (v + 1) % busCount, 0.25f));
        }
        return commands;
    }

    /// The commands of block `block`: a quarter of the voices move.
    std::vector<AudioCommand> blockCommands(int64_t block) const {
        std::vector<AudioCommand> commands;
        blockCommands(block, [&](const AudioCommand& c) { commands.push_back(c); });
        return commands;
    }

    template <class Push> void blockCommands(int64_t block, Push&& push) const {
        for (int64_t i = 0; i < voiceCount / 4; ++i) {
            const int64_t v = (block * (voiceCount / 4) + i) % voiceCount;
            const float phase = float(block) * 0.05f + float(v);
            const float gainL = 0.3f + 0.2f * std::sin(phase);
            const float gainR = 0.3f + 0.2f * std::cos(phase);
            const float cutoffL = 3000 + 2500 * std::sin(phase * 0.7f);
            const float cutoffR = 3000 + 2500 * std::cos(phase * 0.9f);
            const float pitch = 1 + 0.02f * std::sin(phase * 0.3f);
            if (spatial) {
                push(AudioCommand::setVoiceSpatial(v, generation(v), gainL, gainR, pitch, cutoffL, cutoffR));
            } else {
                push(AudioCommand::setVoice(v, generation(v), gainL + gainR, gainL - gainR, pitch));
                push(AudioCommand::setVoiceFilter(
                    v, generation(v),
                    EffectSpec::filter(v % 2 ? AudioFilterType::bandPass : AudioFilterType::lowPass, cutoffL, 0.9f)));
            }
        }
    }

    static uint64_t generation(int64_t slot) { return uint64_t(slot) + 1; }
};

} // namespace quarn::test
