// Mesh-build documents at 2,000 parts and 50 animations, each operation
// beside a plain baseline in the same run: decoding the file bytes and
// writing them again beside parsing the same bytes into a JSONValue and
// writing that tree; the animator tracks of every part beside a loop that
// copies and stable-sorts the same keys; removing 1,000 of the parts beside
// one std::erase_if pass over them (both sides start from a fresh copy of
// the document). Each "ratio" counter is ours over its baseline, the median
// of rounds timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "Support/SideBySide.h"
#include "EngineAssets/MeshBuilds/MeshBuild.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

using namespace quarn;

namespace {

constexpr int buildParts = 2000;
constexpr int buildAnimations = 50;

std::string partName(int i) { return "Part " + std::to_string(i); }

// Chains of 20 parts of the shapes a model uses: boxes, lathes with
// profiles, sweeps with paths and deformers; each animation moves eight
// parts with keyed tracks and eight with motions.
MeshBuild makeBuild() {
    MeshBuild build;
    build.parts.reserve(buildParts);
    for (int i = 0; i < buildParts; ++i) {
        MeshBuildPart p;
        p.name = partName(i);
        if (i % 20) p.parent = partName(i - 1);
        p.position = vec3(0, 0.5f * float(i % 20), 0);
        p.rotation = vec3(0, float(i % 360), 0);
        p.color = vec3(0.2f, 0.4f, float(i % 10) / 10);
        switch (i % 3) {
        case 0: p.shape = MeshBuildShape::box; p.bevel = 0.02f; break;
        case 1:
            p.shape = MeshBuildShape::lathe;
            p.profile = std::vector<vec2>{{0.1f, 0}, {0.3f, 0.2f}, {0.25f, 0.6f}, {0.05f, 1}};
            break;
        default:
            p.shape = MeshBuildShape::sweep;
            p.path = std::vector<vec3>{{0, 0, 0}, {0, 1, 0.2f}, {0.1f, 2, 0.5f}};
            p.radius = 0.1f;
            p.deform = std::vector<MeshBuildDeform>{MeshBuildDeform::makeTaper(0.5f, 0.5f),
                                                    MeshBuildDeform::makeNoise(0.02f, 0.2f, i)};
            break;
        }
        build.parts.push_back(std::move(p));
    }
    for (int a = 0; a < buildAnimations; ++a) {
        MeshBuildAnimation animation;
        animation.name = "Animation " + std::to_string(a);
        for (int t = 0; t < 8; ++t) {
            MeshBuildTrack track;
            track.part = partName((a * 37 + t * 11) % buildParts);
            track.property = MeshBuildProperty(t % 3);
            track.interpolation = KeyInterpolation::hermite;
            for (int k = 8; k > 0; --k)
                track.keys.emplace_back(float(k) * 0.25f, vec3(float(k % 3), float(k), t % 3 == 2 ? 1.0f : 0.0f));
            animation.tracks.push_back(std::move(track));
        }
        for (int m = 0; m < 8; ++m)
            animation.motions.push_back({.part = partName((a * 53 + m * 7) % buildParts),
                                         .kind = MeshBuildMotion::Kind(m % 5),
                                         .axis = MeshBuildAxis(m % 3)});
        build.animations.push_back(std::move(animation));
    }
    return build;
}

const MeshBuild& document() {
    static const MeshBuild b = makeBuild();
    return b;
}
const std::string& fileBytes() {
    static const std::string bytes = document().fileData();
    return bytes;
}

// MARK: Reading and writing

void decodeAndEncode() {
    MeshBuild build = AssetJSON::decodeFile<MeshBuild>(fileBytes());
    benchmark::DoNotOptimize(build.fileData());
}
void parseAndWriteTree() {
    JSONValue tree = JSONValueParser::parse(fileBytes(), {.entityReferences = false});
    benchmark::DoNotOptimize(AssetJSON::text(tree));
}

void BM_MeshBuildReadWrite(benchmark::State& state) {
    for (auto _ : state) decodeAndEncode();
    state.counters["ratio"] = bench::medianRatio(1, decodeAndEncode, parseAndWriteTree);
    state.counters["aim_ratio"] = 3;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_MeshBuildReadWrite)->Unit(benchmark::kMillisecond);

void BM_MeshBuildReadWrite_ParseAndWriteTree(benchmark::State& state) {
    for (auto _ : state) parseAndWriteTree();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes().size()));
}
BENCHMARK(BM_MeshBuildReadWrite_ParseAndWriteTree)->Unit(benchmark::kMillisecond);

// MARK: Animator tracks

void everyPartsTracks() {
    std::size_t count = 0;
    for (const MeshBuildPart& part : document().parts) count += document().animatorTracks(part.name).size();
    benchmark::DoNotOptimize(count);
}

// The same tracks, motions expanded ahead, matched by name; their keys
// copied and stable-sorted.
const std::vector<std::vector<MeshBuildTrack>>& expandedTracks() {
    static const std::vector<std::vector<MeshBuildTrack>> all = [] {
        std::vector<std::vector<MeshBuildTrack>> out;
        for (const MeshBuildAnimation& animation : document().animations) out.push_back(animation.allTracks());
        return out;
    }();
    return all;
}
void copyAndSortKeys() {
    std::size_t count = 0;
    for (const MeshBuildPart& part : document().parts)
        for (const std::vector<MeshBuildTrack>& tracks : expandedTracks())
            for (const MeshBuildTrack& track : tracks) {
                if (track.part != part.name) continue;
                std::vector<MeshBuildKey> keys = track.keys;
                std::stable_sort(keys.begin(), keys.end(),
                                 [](const MeshBuildKey& a, const MeshBuildKey& b) { return a.time < b.time; });
                count += keys.size();
            }
    benchmark::DoNotOptimize(count);
}

void BM_MeshBuildAnimatorTracks(benchmark::State& state) {
    for (auto _ : state) everyPartsTracks();
    state.counters["ratio"] = bench::medianRatio(1, everyPartsTracks, copyAndSortKeys);
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_MeshBuildAnimatorTracks)->Unit(benchmark::kMillisecond);

void BM_MeshBuildAnimatorTracks_CopyAndSortKeys(benchmark::State& state) {
    for (auto _ : state) copyAndSortKeys();
}
BENCHMARK(BM_MeshBuildAnimatorTracks_CopyAndSortKeys)->Unit(benchmark::kMillisecond);

// MARK: Removing parts

const std::set<std::string>& removedNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (int i = 0; i < buildParts; i += 2) out.insert(partName(i));
        return out;
    }();
    return names;
}
void removeHalf() {
    MeshBuild build = document();
    build.removeParts(removedNames());
    benchmark::DoNotOptimize(build.parts.size());
}
void eraseHalf() {
    MeshBuild build = document();
    std::unordered_set<std::string_view> names(removedNames().begin(), removedNames().end());
    std::erase_if(build.parts, [&](const MeshBuildPart& p) { return names.contains(p.name); });
    benchmark::DoNotOptimize(build.parts.size());
}

void BM_MeshBuildRemoveParts(benchmark::State& state) {
    for (auto _ : state) removeHalf();
    state.counters["ratio"] = bench::medianRatio(1, removeHalf, eraseHalf);
}
BENCHMARK(BM_MeshBuildRemoveParts)->Unit(benchmark::kMillisecond);

void BM_MeshBuildRemoveParts_EraseIf(benchmark::State& state) {
    for (auto _ : state) eraseHalf();
}
BENCHMARK(BM_MeshBuildRemoveParts_EraseIf)->Unit(benchmark::kMillisecond);

} // namespace
