// The mixer at 48 kHz stereo, each figure beside a reference timed in the
// same run, in alternating rounds so drift of the machine meets both alike:
// - plain voices (resampled from 44.1 kHz, volume and pan ramping, panned)
//   and filtered spatial voices (ear gains, distance low-pass and own filter
//   all gliding), 64 at a time, as voices per core and as a ratio to a
//   plain summing loop over the same voices (gain times sample added into a
//   stereo buffer), on the wall clock, with the range over the rounds.
//   Goals: 2,000 plain and 1,000 filtered spatial voices per core;
// - one reverb slot's cost per frame beside one plain voice's;
// - the full load (64 filtered voices, four buses with reverb, a quarter of
//   the voices moved every block), and the same with every voice spatial (a
//   second, gliding filter per voice), a second of each in turn: seconds
//   rendered on the wall clock as a multiple of real time (goal 20), median
//   and range over the seconds, and the slowest 256-frame block as a share
//   of its period (goal under 0.1);
// - the WAV writer's throughput beside a memcpy of the same bytes.
#include "BriefRun.h"
#include "EngineAudioTests/MixerScenes.h"
#include "StageTimes.h"
#include "Support/SideBySide.h"

#include "EngineAudio/Files/WAVWriter.h"
#include "EngineAudio/Mixer/AudioMixer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quarn;
using namespace quarn::test;
using Clock = std::chrono::steady_clock;

constexpr double rate = 48000;
constexpr int64_t block = 256;
constexpr int64_t benchVoices = 64;
const int rounds = bench::briefOr(9);
const int blocksPerRound = bench::briefOr(200);

/// The voices' sounds, and a summing loop over them: each voice's frames at
/// its own position, times a gain per side, added into one stereo buffer.
struct SummingLoop {
    std::vector<std::vector<float>> sounds;
    std::vector<size_t> positions;
    std::vector<float> out = std::vector<float>(block * 2);

    SummingLoop() {
        for (int64_t v = 0; v < benchVoices; ++v) sounds.push_back(sceneNoise(44100, 1, 0.01f, uint64_t(v + 1)));
        positions.assign(sounds.size(), 0);
    }
    void renderBlock() {
        std::fill(out.begin(), out.end(), 0.0f);
        for (size_t v = 0; v < sounds.size(); ++v) {
            const std::vector<float>& s = sounds[v];
            const float gainL = 0.5f + 0.001f * float(v), gainR = 0.5f - 0.001f * float(v);
            size_t at = positions[v];
            for (int64_t k = 0; k < block; ++k) {
                const float x = s[at];
                out[size_t(2 * k)] += gainL * x;
                out[size_t(2 * k + 1)] += gainR * x;
                if (++at == s.size()) at = 0;
            }
            positions[v] = at;
        }
        benchmark::DoNotOptimize(out.data());
    }
};

enum class VoiceKind { plain, filteredSpatial };

/// 64 looping voices of the loop's sounds in a mixer, moved every block.
struct VoiceScene {
    SummingLoop& loop;
    VoiceKind kind;
    AudioMixer mixer{rate, benchVoices, 32};
    std::vector<float> out = std::vector<float>(block * 2);
    int64_t blocks = 0;

    VoiceScene(SummingLoop& loop, VoiceKind kind) : loop(loop), kind(kind) {
        for (int64_t v = 0; v < benchVoices; ++v) {
            const std::vector<float>& s = loop.sounds[size_t(v)];
            VoiceStart start;
            start.source.samples = s.data();
            start.source.frameCount = int64_t(s.size());
            start.source.sampleRate = 44100;
            start.source.loopEnd = start.source.frameCount;
            start.loop = true;
            start.pan = -0.5f + float(v) / benchVoices;
            if (kind == VoiceKind::filteredSpatial) start.spatial = SpatialStart{0.5f, 0.4f, 6000, 4000};
            mixer.commands.push(AudioCommand::start(v, 1, start));
            if (kind == VoiceKind::filteredSpatial)
                mixer.commands.push(AudioCommand::setVoiceFilter(
                    v, 1, EffectSpec::filter(AudioFilterType::lowPass, 3000, 0.7071f)));
        }
    }
    /// Every voice gets a new target each block, so ramps and glides never rest.
    void renderBlock() {
        const float phase = float(blocks++) * 0.1f;
        for (int64_t v = 0; v < benchVoices; ++v) {
            const float wobble = std::sin(phase + float(v));
            if (kind == VoiceKind::plain) {
                mixer.commands.push(AudioCommand::setVoice(v, 1, 0.5f + 0.2f * wobble, 0.5f * wobble, 1.01f));
            } else {
                mixer.commands.push(AudioCommand::setVoiceSpatial(v, 1, 0.4f + 0.1f * wobble, 0.4f - 0.1f * wobble,
                                                                  1 + 0.01f * wobble, 5000 + 3000 * wobble,
                                                                  4000 - 2000 * wobble));
                mixer.commands.push(AudioCommand::setVoiceFilter(
                    v, 1, EffectSpec::filter(AudioFilterType::lowPass, 2500 + 1500 * wobble, 0.7071f)));
            }
        }
        mixer.render(out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
};

/// CPU seconds per call of `body`, over `calls` calls.
template <class Body> double cpuSecondsPerCall(int calls, Body&& body) {
    const double start = bench::threadProcessorSeconds();
    for (int i = 0; i < calls; ++i) body();
    return (bench::threadProcessorSeconds() - start) / calls;
}

/// Both sides in alternating rounds after an untimed one, in CPU time.
struct CPURounds {
    std::vector<double> first, second, ratios;
    template <class First, class Second> CPURounds(int rounds, int calls, First&& a, Second&& b) {
        cpuSecondsPerCall(calls, a);
        cpuSecondsPerCall(calls, b);
        for (int i = 0; i < rounds; ++i) {
            first.push_back(cpuSecondsPerCall(calls, a));
            second.push_back(cpuSecondsPerCall(calls, b));
            ratios.push_back(first.back() / second.back());
        }
    }
};

/// Voices one core could mix in real time, from seconds per block of `voices`.
double voicesPerCore(double secondsPerBlock, int64_t voices) {
    return double(voices) * (double(block) / rate) / secondsPerBlock;
}

/// The median of `values` and their range as counters "<name>", "<name>_min"
/// and "<name>_max".
void rangeCounters(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    state.counters[name] = bench::medianOf(values);
    state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
    state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
}

void voiceFigures(benchmark::State& state, VoiceKind kind) {
    SummingLoop loop;
    VoiceScene scene(loop, kind);
    std::vector<double> ours, theirs, ratios;
    for (auto _ : state) {
        const bench::AlternatingRounds timed =
            bench::alternatingRounds(rounds, blocksPerRound, [&] { scene.renderBlock(); }, [&] { loop.renderBlock(); });
        ours = timed.first, theirs = timed.second, ratios = timed.ratios;
    }
    std::vector<double> voices, loopVoices;
    for (double seconds : ours) voices.push_back(voicesPerCore(seconds, benchVoices));
    for (double seconds : theirs) loopVoices.push_back(voicesPerCore(seconds, benchVoices));
    rangeCounters(state, "voices_per_core", voices);
    rangeCounters(state, "summing_loop_voices_per_core", loopVoices);
    // How many times the summing loop's cost one mixer voice takes.
    rangeCounters(state, "cost_vs_summing_loop", ratios);
    state.counters["us_per_block"] = bench::medianOf(ours) * 1e6;
}

void PlainVoices(benchmark::State& state) { voiceFigures(state, VoiceKind::plain); }
BENCHMARK(PlainVoices)->Iterations(1)->Unit(benchmark::kMillisecond);

void FilteredSpatialVoices(benchmark::State& state) { voiceFigures(state, VoiceKind::filteredSpatial); }
BENCHMARK(FilteredSpatialVoices)->Iterations(1)->Unit(benchmark::kMillisecond);

/// One reverb slot on an otherwise idle bus, beside one plain voice on the
/// master; each less the cost of an idle mixer's block, in ns per frame.
void ReverbSlot(benchmark::State& state) {
    std::vector<float> out(block * 2);
    AudioMixer idle(rate, 1, 2);
    AudioMixer withReverb(rate, 1, 2);
    ReverbMemory memory(rate);
    withReverb.commands.push(AudioCommand::setBus(1, 0, 1, false, false));
    withReverb.commands.push(
        AudioCommand::setBusEffect(1, 0, EffectSpec::reverb(0.7f, 0.3f, 1, 0.3f, 0.8f, memory.ref())));
    AudioMixer withVoice(rate, 1, 2);
    const std::vector<float> sound = sceneNoise(44100, 1, 0.1f, 3);
    VoiceStart start;
    start.source.samples = sound.data();
    start.source.frameCount = int64_t(sound.size());
    start.source.sampleRate = 44100;
    start.source.loopEnd = start.source.frameCount;
    start.loop = true;
    start.pan = 0.3f;
    withVoice.commands.push(AudioCommand::start(0, 1, start));
    // A reverb's work does not depend on what it hears: it runs on silence
    // here, so no voice's cost joins it.

    auto renderIn = [&](AudioMixer& mixer) {
        return [&] {
            mixer.render(out.data(), block);
            benchmark::DoNotOptimize(out.data());
        };
    };
    std::vector<double> reverbNs, voiceNs, ratios;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            const double base = cpuSecondsPerCall(blocksPerRound, renderIn(idle));
            const double reverb = cpuSecondsPerCall(blocksPerRound, renderIn(withReverb));
            const double voice = cpuSecondsPerCall(blocksPerRound, renderIn(withVoice));
            reverbNs.push_back((reverb - base) / block * 1e9);
            voiceNs.push_back((voice - base) / block * 1e9);
            ratios.push_back(reverbNs.back() / voiceNs.back());
        }
    }
    state.counters["reverb_ns_per_frame"] = bench::medianOf(reverbNs);
    state.counters["plain_voice_ns_per_frame"] = bench::medianOf(voiceNs);
    state.counters["reverb_vs_plain_voice"] = bench::medianOf(ratios);
}
BENCHMARK(ReverbSlot)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The full load in 256-frame calls, a block's commands sent before each,
/// on the wall clock: a second of the load with its voices' own filters,
/// then a second with every voice spatial, in turn, so both meet the same
/// drift of the machine. Per load the multiple of real time of each second
/// (median and range) and the slowest call as a share of its period.
void FullLoad(benchmark::State& state) {
    const int seconds = bench::briefOr(5);
    struct Load {
        const char* name;
        FullLoadScene scene;
        AudioMixer mixer{rate, 64, 32};
        int64_t blocks = 0;
        std::vector<double> multiples;
        double worst = 0;
        Load(const char* name, bool spatial) : name(name), scene(rate, spatial) {
            for (const AudioCommand& command : scene.setUp()) mixer.commands.push(command);
        }
    };
    std::vector<std::unique_ptr<Load>> loads;
    loads.push_back(std::make_unique<Load>("own_filter", false));
    loads.push_back(std::make_unique<Load>("spatial", true));
    std::vector<float> out(block * 2);
    const int64_t blocksPerSecond = int64_t(rate) / block;
    const double period = double(block) / rate;
    auto second = [&](Load& load) {
        double total = 0;
        for (int64_t b = 0; b < blocksPerSecond; ++b, ++load.blocks) {
            load.scene.blockCommands(load.blocks, [&](const AudioCommand& c) { load.mixer.commands.push(c); });
            const Clock::time_point start = Clock::now();
            load.mixer.render(out.data(), block);
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            benchmark::DoNotOptimize(out.data());
            total += wall;
            load.worst = std::max(load.worst, wall / period);
        }
        return double(blocksPerSecond) * period / total;
    };
    // Untimed: the first touches of the reverbs' memory.
    for (auto& load : loads) {
        second(*load);
        load->worst = 0;
    }
    for (auto _ : state)
        for (int s = 0; s < seconds; ++s)
            for (auto& load : loads) load->multiples.push_back(second(*load));
    for (const auto& load : loads) {
        rangeCounters(state, std::string(load->name) + "_times_real_time", load->multiples);
        state.counters[std::string(load->name) + "_slowest_block_of_period"] = load->worst;
    }
}
BENCHMARK(FullLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

/// One second of stereo at 48 kHz, written as float32 and as pcm16, beside a
/// memcpy of as many bytes as each file.
void WAVWriterThroughput(benchmark::State& state) {
    const std::vector<float> samples = sceneNoise(48000, 2, 0.8f, 11);
    const int calls = bench::briefOr(20);
    for (auto _ : state) {
        for (auto [encoding, name] : {std::pair(WAVWriter::Encoding::float32, "float32"),
                                      std::pair(WAVWriter::Encoding::pcm16, "pcm16")}) {
            const size_t bytes = WAVWriter::encode(samples, 2, 48000, encoding).size();
            std::vector<uint8_t> from(bytes, 1), to(bytes);
            auto write = [&] { benchmark::DoNotOptimize(WAVWriter::encode(samples, 2, 48000, encoding).data()); };
            auto copy = [&] {
                std::memcpy(to.data(), from.data(), bytes);
                benchmark::DoNotOptimize(to.data());
            };
            const CPURounds timed(rounds, calls, write, copy);
            state.counters[std::string(name) + "_MB_per_s"] = double(bytes) / bench::medianOf(timed.first) / 1e6;
            state.counters[std::string(name) + "_memcpy_MB_per_s"] =
                double(bytes) / bench::medianOf(timed.second) / 1e6;
            state.counters[std::string(name) + "_cost_vs_memcpy"] = bench::medianOf(timed.ratios);
        }
    }
}
BENCHMARK(WAVWriterThroughput)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
