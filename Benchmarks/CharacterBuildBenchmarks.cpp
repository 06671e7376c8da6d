// Character builds, each beside a plain reference in the same run: reading a
// ".character" file of 100 attachments and 50 external clips beside parsing
// the same bytes into a JSONValue alone, and building the rig of each body
// template beside turning that rig into an animation skeleton, making the six
// stock clips of a rig beside sampling those clips at every key time, and the
// problems of the dressed-up build beside reading it.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "Support/SideBySide.h"
#include "EngineAssets/Characters/CharacterRig.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace quarn;

namespace {

constexpr int buildAttachments = 100;
constexpr int buildExternalClips = 50;

// Every attachment with a colour, a part colour and a groom, every clip with
// a bone map, as a dressed-up character carries them.
CharacterBuild makeBuild() {
    CharacterBuild build;
    build.proportions.head = 1.2f;
    build.colors.skin = vec3(0.8f, 0.6f, 0.5f);
    for (int i = 0; i < buildAttachments; ++i) {
        CharacterAttachment a;
        a.name = "Piece " + std::to_string(i);
        a.bone = i % 2 ? "hand.R" : "head";
        a.asset = "Assets/Props/piece" + std::to_string(i) + ".meshbuild";
        a.position = {0.01f * float(i), 0.1f, 0};
        a.rotation = {0, float(i), 0};
        a.color = vec3(0.5f, 0.5f, 0.5f);
        a.partColors = {{"Trim", vec3(1, 0, 0)}};
        a.groom = "Grooms/fur.groom";
        build.attachments.push_back(std::move(a));
    }
    for (int i = 0; i < buildExternalClips; ++i) {
        std::string name = "Clip" + std::to_string(i);
        build.externalClips.push_back({name, "asset:0123456789abcdef0123456789abcdef#animation/" + name,
                                       {{"Hips", "hips"}, {"Head", "head"}}, i % 2 == 0});
    }
    return build;
}

const std::string& fileBytes() {
    static const std::string bytes = makeBuild().fileData();
    return bytes;
}

void readBuild() { benchmark::DoNotOptimize(AssetJSON::decodeFile<CharacterBuild>(fileBytes())); }
void parseBytes() { benchmark::DoNotOptimize(JSONValueParser::parse(fileBytes())); }

void BM_ReadCharacterBuild(benchmark::State& state) {
    for (auto _ : state) readBuild();
    state.counters["ratio"] = bench::medianRatio(1, readBuild, parseBytes);
    state.counters["aim_ratio"] = 3;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_ReadCharacterBuild)->Unit(benchmark::kMicrosecond);

void BM_ReadCharacterBuild_ParseJSONAlone(benchmark::State& state) {
    for (auto _ : state) parseBytes();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_ReadCharacterBuild_ParseJSONAlone)->Unit(benchmark::kMicrosecond);

// Argument: the template's index.
void BM_CharacterRig(benchmark::State& state) {
    CharacterBuild build;
    build.template_ = EnumText<CharacterTemplate>::allCases[std::size_t(state.range(0))];
    build.proportions.height = 1.1f;
    const CharacterRig rig = build.rig();
    auto buildRig = [&] { benchmark::DoNotOptimize(build.rig()); };
    auto skeleton = [&] { benchmark::DoNotOptimize(rig.animationSkeleton()); };
    for (auto _ : state) buildRig();
    state.counters["ratio"] = bench::medianRatio(100, buildRig, skeleton);
    state.SetLabel(std::string(EnumText<CharacterTemplate>::name(build.template_)));
}
BENCHMARK(BM_CharacterRig)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_CharacterRig_AnimationSkeleton(benchmark::State& state) {
    CharacterBuild build;
    build.template_ = EnumText<CharacterTemplate>::allCases[std::size_t(state.range(0))];
    const CharacterRig rig = build.rig();
    for (auto _ : state) benchmark::DoNotOptimize(rig.animationSkeleton());
}
BENCHMARK(BM_CharacterRig_AnimationSkeleton)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The six stock clips of one rig beside the landed sampler playing the same
// clips at every one of their key times. Argument: the template's index.
// Making a clip allocates its channels' arrays and a fixed few more, never
// per key: "beyond_channels_per_clip" counts the rest.
void BM_StockClips(benchmark::State& state) {
    const CharacterRig rig(EnumText<CharacterTemplate>::allCases[std::size_t(state.range(0))], {});
    const std::vector<std::string> names(CharacterClips::stockNames.begin(), CharacterClips::stockNames.end());
    const std::vector<AnimationClip> made = CharacterClips::clips(names, rig);
    AnimationPose pose(rig.restPose());
    int64_t channels = 0;
    for (const AnimationClip& clip : made) channels += int64_t(clip.channels().size());
    auto makeClips = [&] { benchmark::DoNotOptimize(CharacterClips::clips(names, rig)); };
    auto sampleClips = [&] {
        for (const AnimationClip& clip : made)
            for (float time : clip.channels().front().sampler.times) clip.sample(time, pose);
        benchmark::DoNotOptimize(pose.positions().data());
    };
    int64_t allocated = 0;
    for (auto _ : state) {
        const int64_t before = bench::allocations.load();
        makeClips();
        allocated += bench::allocations.load() - before;
    }
    const double perRun = double(allocated) / double(state.iterations());
    state.counters["allocations"] = perRun;
    // Each channel's sampler holds a times and a values array.
    state.counters["beyond_channels_per_clip"] = (perRun - 2.0 * double(channels)) / double(made.size());
    state.counters["ratio"] = bench::medianRatio(20, makeClips, sampleClips);
    state.counters["aim_ratio"] = 4;
    state.SetLabel(std::string(EnumText<CharacterTemplate>::name(rig.template_)));
}
BENCHMARK(BM_StockClips)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_StockClips_SampleEveryKey(benchmark::State& state) {
    const CharacterRig rig(EnumText<CharacterTemplate>::allCases[std::size_t(state.range(0))], {});
    const std::vector<std::string> names(CharacterClips::stockNames.begin(), CharacterClips::stockNames.end());
    const std::vector<AnimationClip> made = CharacterClips::clips(names, rig);
    AnimationPose pose(rig.restPose());
    for (auto _ : state) {
        for (const AnimationClip& clip : made)
            for (float time : clip.channels().front().sampler.times) clip.sample(time, pose);
        benchmark::DoNotOptimize(pose.positions().data());
    }
}
BENCHMARK(BM_StockClips_SampleEveryKey)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The problems of the dressed-up build beside reading its file.
void BM_CharacterProblems(benchmark::State& state) {
    const CharacterBuild build = makeBuild();
    auto problems = [&] { benchmark::DoNotOptimize(build.problems()); };
    for (auto _ : state) problems();
    state.counters["ratio"] = bench::medianRatio(1, problems, readBuild);
    state.counters["aim_ratio"] = 1;
}
BENCHMARK(BM_CharacterProblems)->Unit(benchmark::kMicrosecond);

} // namespace
