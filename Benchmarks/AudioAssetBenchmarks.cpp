// Sound in the world and in the project, each beside a reference in the same
// run:
// - one run of "audio.spatial" over 200 steady emitters (no command may be
//   sent: the "commands" counter reads 0) beside a bare query over the same
//   200 entities' emitters and transforms, in alternating rounds; goal:
//   within 3 times;
// - the default sound build rendered, as a multiple of real time
//   ("realtime" counter; goal 200), beside a plain sine loop of the same
//   length; the worst case (8 s at 192 kHz, both filters, vibrato) with its
//   heap allocations per render ("allocations"; goal 1, under 100 ms);
// - the audio import of a one-hour WAV (header and decoder only) beside
//   opening and closing the file.
#include "BriefRun.h"
#include "Support/ScratchFolder.h"
#include "CountingAllocator.h"
#include "StageTimes.h"

#include "EngineAssets/Audio/AudioImporter.h"
#include "EngineAssets/Audio/SpatialAudio.h"
#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineAudio/Devices/OfflineAudioDevice.h"
#include "EngineAudio/Files/SoundBuffer.h"
#include "EngineAudio/Files/WAVWriter.h"
#include "EngineAudio/SoundBuilds/SoundBuild.h"
#include "EngineAudio/System/AudioSystem.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quarn;

struct EmitterScene {
    std::shared_ptr<AudioSystem> audio = AudioSystem::make(std::make_shared<OfflineAudioDevice>(), 256);
    std::shared_ptr<World> world = std::make_shared<World>();
    SpatialAudioHandle handle;

    EmitterScene() : handle(addSpatialAudio(world, audio, [] { return std::shared_ptr<AssetDatabase>(); })) {
        audio->registerSound(std::make_shared<SoundBuffer>(48000, 1, 48000, "hum",
                                                           [](int64_t f, int64_t) { return 0.05f * std::sin(float(f) * 0.06f); }),
                             "hum");
        world->spawn(Transform(vec3(0, 0, 0)), AudioListener());
        for (int i = 0; i < 200; ++i) {
            const float a = float(i) * 0.0314f;
            world->spawn(Transform(vec3(10 * std::cos(a), 0, 10 * std::sin(a))),
                         AudioEmitter("hum", "", "sfx", 0.5f, 1, true, true, SpatialSettings(), 0, "reverb"));
        }
        world->update(1.0 / 60);
        audio->render(800);
    }
    ~EmitterScene() { audio->shutdown(); }
};

// The run and the query in alternating rounds, so both meet the same drift
// of the machine: the run's time, the query's, and the ratio per round
// (median and range).
void SpatialAudioSteadyEmitters(benchmark::State& state) {
    EmitterScene scene;
    auto spatial = [&] { scene.handle.binding->run(*scene.world, *scene.audio); };
    auto query = [&] {
        float sum = 0;
        scene.world->queryMutating<AudioEmitter, GlobalTransform>(
            [&](Entity, AudioEmitter& e, GlobalTransform& t) { sum += e.volume + t.matrix.c3.x; });
        benchmark::DoNotOptimize(sum);
    };
    const auto before = scene.audio->mixer().commands.writeCount();
    bench::AlternatingRounds timed;
    for (auto _ : state) timed = bench::alternatingRounds(bench::briefOr(15), 200, spatial, query);
    state.counters["commands"] = double(scene.audio->mixer().commands.writeCount() - before) +
                                 double(scene.audio->pendingCommandCount());
    state.counters["voices"] = double(scene.handle.binding->playing.size());
    state.counters["run_us"] = bench::medianOf(timed.first) * 1e6;
    state.counters["query_us"] = bench::medianOf(timed.second) * 1e6;
    state.counters["vs_query"] = timed.medianRatio();
    state.counters["vs_query_min"] = *std::min_element(timed.ratios.begin(), timed.ratios.end());
    state.counters["vs_query_max"] = *std::max_element(timed.ratios.begin(), timed.ratios.end());
}
BENCHMARK(SpatialAudioSteadyEmitters)->Iterations(1)->Unit(benchmark::kMillisecond);

void SoundBuildRenderDefault(benchmark::State& state) {
    const SoundBuild build;
    for (auto _ : state) benchmark::DoNotOptimize(build.render());
    state.counters["realtime"] = benchmark::Counter(double(build.duration()) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(SoundBuildRenderDefault);

void SoundBuildReferenceSineLoop(benchmark::State& state) {
    const size_t n = SoundBuild().render().size();
    for (auto _ : state) {
        std::vector<float> out(n);
        float phase = 0;
        for (size_t i = 0; i < n; ++i) {
            phase += 440.0f / 44100;
            if (phase >= 1) phase -= 1;
            out[i] = 0.5f * std::sin(6.283185f * phase);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(SoundBuildReferenceSineLoop);

void SoundBuildRenderWorstCase(benchmark::State& state) {
    SoundBuild build;
    build.sustain = 8;
    build.sampleRate = 192000;
    build.lowPass = 3000;
    build.highPass = 200;
    build.vibratoDepth = 2;
    build.slide = 0.5f;
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = bench::allocations.load();
        std::vector<float> samples = build.render();
        allocations += bench::allocations.load() - before;
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["allocations"] = double(allocations) / double(state.iterations());
}
BENCHMARK(SoundBuildRenderWorstCase)->Unit(benchmark::kMillisecond);

/// One hour of 8-bit mono at 8000 Hz, written once per run.
struct HourFile {
    std::filesystem::path folder;
    std::filesystem::path file;
    HourFile() {
        folder = bench::makeScratchFolder("quarn-hour");
        file = folder / "hour.wav";
        const std::vector<float> silence(size_t(3600) * 8000, 0.0f);
        writeFileAtomically(file, WAVWriter::encode(silence, 1, 8000, WAVWriter::Encoding::pcm8));
    }
    ~HourFile() { std::filesystem::remove_all(folder); }
};

void AudioImportHourLongWAV(benchmark::State& state) {
    HourFile hour;
    for (auto _ : state) benchmark::DoNotOptimize(AudioImporter::info(hour.file));
}
BENCHMARK(AudioImportHourLongWAV);

void AudioImportReferenceOpenFile(benchmark::State& state) {
    HourFile hour;
    for (auto _ : state) {
        const int fd = ::open(hour.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        benchmark::DoNotOptimize(st.st_size);
        ::close(fd);
    }
}
BENCHMARK(AudioImportReferenceOpenFile);

} // namespace
