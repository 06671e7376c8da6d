// The light-probe data at rest, each beside a plain reference in the same run:
// - `IrradianceVolumeBake::irradiance` on a 4 × 2 × 4 bake beside the
//   hemisphere ambient the shaders use without probes (sky and ground
//   colours mixed by the normal), over the same 10,000 points and normals;
// - a reflection bake stored into a cache folder and loaded back (atomic
//   write, listing and read, warm page cache) beside a memcpy of its
//   349,468 file bytes, and the kernel's floor for it: the same bytes
//   written, swapped into place and read back with plain calls;
// - a store into a folder at its limit of 512 files (list, dates, prune)
//   beside a plain listing of the same folder.
// - the probe buffer's words for 8 reflection probes beside a memcpy of
//   their images.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineRendering/Probes/LightProbeBake.h"
#include "EngineRendering/Probes/LightProbeBakeCache.h"
#include "EngineRendering/Probes/LightProbeFile.h"
#include "EngineRendering/Probes/LightProbeMath.h"
#include "EngineRendering/Probes/ProbeBufferLayout.h"
#include "EngineRendering/Probes/ReflectionProbe.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quarn;
namespace fs = std::filesystem;

namespace {

uint32_t nextRandom(uint64_t& seed) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return uint32_t(seed >> 33);
}

float unit(uint64_t& seed) { return float(nextRandom(seed) % 100000) / 100000.0f; }

// A folder of its own under the temporary folder, gone with the object.
struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "quarn-probes-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct Sampling {
    IrradianceVolume volume;
    LightProbeFrame frame{vec3(1, 0, -2), Quat(0.4f, vec3(0, 1, 0))};
    IrradianceVolumeBake bake;
    std::vector<vec3> points, normals;

    Sampling() {
        uint64_t seed = 11;
        std::vector<float> numbers(size_t(volume.probeCount() * 36));
        for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = i % 36 == 3 ? 1 : unit(seed) - 0.3f;
        bake = IrradianceVolumeBake("irradiance-0000000000000000", volume.counts(), std::move(numbers));
        const vec3 h = volume.halfExtents();
        for (int i = 0; i < 10000; ++i) {
            const vec3 local((unit(seed) * 2 - 1) * h.x * 0.98f, (unit(seed) * 2 - 1) * h.y * 0.98f,
                             (unit(seed) * 2 - 1) * h.z * 0.98f);
            points.push_back(frame.toWorld(local));
            normals.push_back(normalize(vec3(unit(seed) - 0.5f, unit(seed) - 0.5f, unit(seed) - 0.5f)));
        }
    }
};

void BM_VolumeIrradiancePerPoint(benchmark::State& state) {
    static const Sampling s;
    const vec3 viewer(0, 1.7f, 8);
    auto probes = [&] {
        vec3 sum(0);
        for (size_t i = 0; i < s.points.size(); ++i)
            if (std::optional<vec3> lit = s.bake.irradiance(s.points[i], s.normals[i], viewer, s.volume, s.frame))
                sum = sum + *lit;
        benchmark::DoNotOptimize(sum);
    };
    const vec3 sky(0.4f, 0.5f, 0.7f), ground(0.2f, 0.15f, 0.1f);
    const float intensity = 0.8f;
    auto hemisphere = [&] {
        vec3 sum(0);
        for (size_t i = 0; i < s.points.size(); ++i) {
            const float t = s.normals[i].y * 0.5f + 0.5f;
            sum = sum + (ground + (sky - ground) * t) * intensity;
        }
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state) probes();
    const bench::AlternatingRounds rounds = bench::alternatingRounds(bench::briefOr(9), 3, probes, hemisphere);
    bench::singleThreadRatios(state, rounds);
    state.counters["probes_ns_per_point"] = bench::medianOf(rounds.first) / 10000 * 1e9;
    state.counters["aim_ratio"] = 25;
}
BENCHMARK(BM_VolumeIrradiancePerPoint)->Unit(benchmark::kMillisecond);

ReflectionProbeBake reflection(uint32_t salt) {
    std::vector<uint32_t> words(static_cast<size_t>(ReflectionProbeImage::wordCount));
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 2654435761u) ^ salt;
    return {ReflectionProbe().bakeKey(LightProbeFrame(vec3(float(salt), 0, 0), Quat::identity)), std::move(words)};
}

void BM_ReflectionFileRoundTrip(benchmark::State& state) {
    ScratchFolder scratch;
    LightProbeBakeCache cache(scratch.path / "Lighting");
    const ReflectionProbeBake bake = reflection(1);
    const std::vector<uint8_t> bytes = LightProbeFile::dataOf(bake);
    std::vector<uint8_t> copy(bytes.size());
    auto roundTrip = [&] {
        if (!cache.store(bake)) state.SkipWithError("store failed");
        std::optional<ReflectionProbeBake> back = cache.loadReflection(bake.key);
        if (!back) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(back);
    };
    auto copyBytes = [&] {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    };
    // The kernel's part alone: the same bytes written to a new sibling with
    // one call, swapped over the file (a plain rename over it makes ext4
    // flush the new data first), the old one unlinked, read back with one
    // call. In the cache's folder, so that new inodes come from the block
    // group the stores have churned, and under names the cache ignores.
    int plainDir = -1;
    std::vector<uint8_t> readBack(bytes.size());
    auto plainFile = [&] {
        const int out = ::openat(plainDir, "plain.new", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        bool done = out >= 0 && ::write(out, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        if (out >= 0) ::close(out);
        if (::renameat2(plainDir, "plain.new", plainDir, "plain", RENAME_EXCHANGE) == 0)
            ::unlinkat(plainDir, "plain.new", 0);
        else
            done = done && ::renameat(plainDir, "plain.new", plainDir, "plain") == 0;
        const int in = ::openat(plainDir, "plain", O_RDONLY | O_CLOEXEC);
        done = done && in >= 0 && ::read(in, readBack.data(), readBack.size()) == ssize_t(readBack.size());
        if (in >= 0) ::close(in);
        if (!done) state.SkipWithError("plain file failed");
        benchmark::DoNotOptimize(readBack.data());
    };
    for (auto _ : state) roundTrip();
    const bench::AlternatingRounds rounds = bench::alternatingRounds(bench::briefOr(9), 20, roundTrip, copyBytes);
    plainDir = ::open((scratch.path / "Lighting").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bench::AlternatingRounds floor = bench::alternatingRounds(bench::briefOr(9), 20, plainFile, copyBytes);
    ::close(plainDir);
    bench::singleThreadRatios(state, rounds);
    state.counters["round_trip_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["memcpy_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["floor_ratio"] = floor.medianRatio();
    state.counters["floor_us"] = bench::medianOf(floor.first) * 1e6;
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_ReflectionFileRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_StoreAtTheFileLimit(benchmark::State& state) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path / "Lighting";
    LightProbeBakeCache cache(folder);
    IrradianceVolume one;
    one.countX = one.countY = one.countZ = 1;
    uint32_t next = 0;
    auto store = [&] {
        IrradianceVolumeBake bake(one.bakeKey(LightProbeFrame(vec3(float(next++), 0, 0), Quat::identity)),
                                  one.counts(), std::vector<float>(36, 0.5f));
        if (!cache.store(bake)) state.SkipWithError("store failed");
    };
    for (int i = 0; i < 512; ++i) store();
    auto list = [&] {
        DIR* dir = ::opendir(folder.c_str());
        int64_t count = 0;
        while (const dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
        ::closedir(dir);
        benchmark::DoNotOptimize(count);
    };
    for (auto _ : state) store();
    // One call a side a round, far shorter than a time slice (see
    // `AlternatingRounds`): with ten, a busy machine's wait fell in most of
    // one side's rounds, either side's by the run.
    const bench::AlternatingRounds rounds = bench::alternatingRounds(bench::briefOr(91), 1, store, list);
    state.counters["ratio"] = rounds.medianRatio();
    state.counters["store_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["listing_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["files"] = double(LightProbeBakeCache::files(folder).size());
    state.counters["aim_ratio"] = 3;
}
BENCHMARK(BM_StoreAtTheFileLimit)->Unit(benchmark::kMicrosecond);

// The probe buffer of 8 baked reflection probes (about 700,000 words:
// records and images) beside a memcpy of the same images into a buffer of
// the same size.
void BM_ProbeBufferWords8Reflections(benchmark::State& state) {
    std::vector<ProbeBufferLayout::Reflection> probes;
    std::vector<std::optional<ReflectionProbeBake>> bakes;
    for (int i = 0; i < 8; ++i) {
        const LightProbeFrame frame(vec3(float(i) * 3, 1, 0), Quat::identity);
        const std::string key = ReflectionProbe().bakeKey(frame);
        probes.push_back({key, ReflectionProbe(), frame});
        bakes.emplace_back(ReflectionProbeBake(key, std::vector<uint32_t>(size_t(ReflectionProbeImage::wordCount),
                                                                           uint32_t(i) * 2654435761u)));
    }
    const ProbeBufferLayout layout(probes, {});
    std::vector<uint32_t> out;
    auto ours = [&] {
        layout.write(out, bakes, {}, {});
        benchmark::DoNotOptimize(out.data());
    };
    std::vector<uint32_t> plain;
    auto reference = [&] {
        plain.assign(size_t(layout.wordCount), 0);
        for (size_t i = 0; i < bakes.size(); ++i)
            std::memcpy(plain.data() + layout.imageFirstWord[i], bakes[i]->words.data(),
                        size_t(ReflectionProbeImage::wordCount) * sizeof(uint32_t));
        benchmark::DoNotOptimize(plain.data());
    };
    for (auto _ : state) ours();
    const bench::AlternatingRounds rounds = bench::alternatingRounds(bench::briefOr(9), 20, ours, reference);
    state.counters["ratio"] = rounds.medianRatio();
    state.counters["words"] = double(layout.wordCount);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_ProbeBufferWords8Reflections)->Unit(benchmark::kMicrosecond);

} // namespace
