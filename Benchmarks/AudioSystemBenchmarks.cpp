// The audio front end and the decoders, each beside a reference in the same
// run:
// - `update` with 64 steady spatial voices (no command may be sent: the
//   "commands" counter reads 0) beside rendering the same frame's audio
//   (1/60 s at 48 kHz) from the same voices; goal: under a tenth of it;
// - WAV decoding of 16-bit stereo from memory beside a plain int16-to-float
//   loop over the same samples; goal: within twice its time;
// - Ogg Vorbis and MP3 whole-file decoding of the committed fixtures, as a
//   multiple of real time ("realtime" counter); goals 50 and 100.
#include "EngineAudioTests/Files/WAVBytes.h"

#include "EngineAudio/Files/MP3Decoder.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/Files/VorbisDecoder.h"
#include "EngineAudio/Files/WAVDecoder.h"
#include "EngineAudio/System/AudioSystem.h"
#include "EngineCore/Files/FileRead.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace quarn;
using namespace quarn::test;

constexpr double rate = 48000;
constexpr int64_t frameFrames = 800; // 1/60 s

/// A real-time device that never calls back: the benchmark renders by hand
/// through the render function it keeps.
class HandDevice final : public AudioDevice {
public:
    double sampleRate() const override { return rate; }
    std::string name() const override { return "Hand (48000 Hz)"; }
    bool isRealtime() const override { return true; }
    void start(AudioRenderFunction render) override { this->render = std::move(render); }
    void stop() override { render = nullptr; }
    AudioRenderFunction render;
};

/// 64 looping spatial voices around a still listener, each with its own filter.
struct SteadyScene {
    std::shared_ptr<HandDevice> device = std::make_shared<HandDevice>();
    std::shared_ptr<AudioSystem> system = AudioSystem::make(device, 64);
    std::vector<Voice> voices;
    std::vector<float> out = std::vector<float>(frameFrames * 2);

    SteadyScene() {
        auto sound = std::make_shared<SoundBuffer>(44100, 1, 44100, "hum", [](int64_t f, int64_t) {
            return 0.05f * float(std::sin(double(f) * 0.0627));
        });
        for (int v = 0; v < 64; ++v) {
            const float a = float(v) * 0.098f;
            Voice voice = system->play(sound, vec3(8 * std::cos(a), 0, 8 * std::sin(a)), SpatialSettings(),
                                       std::nullopt, 1, 1, true);
            voice.setFilter(AudioFilter(AudioFilterType::lowPass, 2000 + 30 * float(v), 0.8f));
            voices.push_back(voice);
        }
        // Settle: the first updates derive velocities and send once.
        for (int i = 0; i < 3; ++i) {
            system->update(1.0 / 60);
            device->render(out.data(), frameFrames);
        }
    }
};

void BM_UpdateSteadySpatialVoices(benchmark::State& state) {
    SteadyScene scene;
    const uint64_t before = scene.system->mixer().commands.writeCount();
    for (auto _ : state) scene.system->update(1.0 / 60);
    state.counters["commands"] = double(scene.system->mixer().commands.writeCount() - before);
    state.counters["voices"] = double(scene.system->activeVoices().size());
}
BENCHMARK(BM_UpdateSteadySpatialVoices);

void BM_RenderTheSameFrame(benchmark::State& state) {
    SteadyScene scene;
    for (auto _ : state) {
        scene.device->render(scene.out.data(), frameFrames);
        benchmark::DoNotOptimize(scene.out.data());
    }
}
BENCHMARK(BM_RenderTheSameFrame);

constexpr int64_t wavFrames = 48000;

std::vector<uint8_t> stereo16() {
    std::vector<int16_t> samples(size_t(wavFrames * 2));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i * 7919) % 65536 - 32768);
    return simpleWAV(1, 2, 48000, 16, bytesOf(samples));
}

void BM_WAVDecode16BitStereo(benchmark::State& state) {
    WAVDecoder decoder(stereo16());
    std::vector<float> out(4096 * 2);
    for (auto _ : state) {
        decoder.rewind();
        while (decoder.read(out.data(), 4096) > 0) benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * wavFrames);
}
BENCHMARK(BM_WAVDecode16BitStereo);

void BM_Int16ToFloatLoop(benchmark::State& state) {
    const std::vector<uint8_t> file = stereo16();
    const uint8_t* data = file.data() + 44;
    std::vector<float> out(4096 * 2);
    for (auto _ : state) {
        for (int64_t done = 0; done < wavFrames; done += 4096) {
            const int64_t n = std::min<int64_t>(4096, wavFrames - done);
            for (int64_t i = 0; i < n * 2; ++i) {
                int16_t v;
                std::memcpy(&v, data + (done * 2 + i) * 2, 2);
                out[size_t(i)] = float(v) / 32768.0f;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * wavFrames);
}
BENCHMARK(BM_Int16ToFloatLoop);

const std::filesystem::path fixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Audio";

template <class Decoder> void wholeFileDecode(benchmark::State& state, const char* file) {
    const std::vector<uint8_t> bytes = readWholeFile(fixtures / file);
    double seconds = 0;
    for (auto _ : state) {
        Decoder decoder(bytes);
        SoundBuffer sound(decoder, "clip");
        seconds = sound.duration();
        benchmark::DoNotOptimize(sound.data());
    }
    // Seconds of sound decoded per second of work.
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VorbisWholeFile(benchmark::State& state) { wholeFileDecode<VorbisDecoder>(state, "tone.ogg"); }
BENCHMARK(BM_VorbisWholeFile);

void BM_MP3WholeFile(benchmark::State& state) { wholeFileDecode<MP3Decoder>(state, "tone-stereo.mp3"); }
BENCHMARK(BM_MP3WholeFile);

} // namespace
