// Timelines. Sampling eight continuous tracks of 200 keys a frame beside a
// hand-written bisection and lerp over plain arrays of the same keys, with
// allocations counted; and one frame of 50 timeline players of ten tracks
// each, their timelines served from a mounted pack, with the number of
// timelines the system normalised; and one frame of 1,000 path followers
// on a shared, cached sample list beside a bare loop of the same distance
// lookups. Ratios come from rounds timed alternately, so both sides meet the
// same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "StageTimes.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Timeline/Timeline.h"
#include "EngineRendering/Animation/PathFollower.h"
#include "EngineRendering/TimelinePlayer/TimelinePlayer.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace quarn;

namespace {

// Three benchmarks time engine code on data built in memory, with no project folder. Two gather
// paired rounds over 15 fixed iterations, ours first and the bare loop second, and report medians
// at the end; the player benchmark has no bare side and reports a median frame time. Where
// allocations are counted, the counter is read around one separate call before timing starts. Both
// sides of a pair work on the same keys or samples, so a change to one side's input must reach the
// other.
constexpr int sampledTracks = 8;
constexpr int keysPerTrack = 200;
constexpr int sampledFrames = 512;

TimelineTrack movingTrack(int seed) {
    std::vector<TimelineKey> keys;
    for (int i = 0; i < keysPerTrack; ++i) {
        TimelineKey key;
        // Times rise strictly, from 0 to 9.95 s for 200 keys. The sampling benchmark relies on
        // this when it declares the order ascending, and handLerp needs it for its bisection.
        key.time = float(i) * 0.05f;
        key.position = vec3(std::sin(float(i + seed)), float(i % 7), std::cos(float(i * seed)));
        keys.push_back(key);
    }
    return TimelineTrack("t" + std::to_string(seed), TimelineTrackKind::transform, "", "", false, std::move(keys));
}

// Parallel arrays: times[i] belongs to values[i], so both must have the same length.
struct KeyArrays {
    std::vector<float> times;
    std::vector<vec3> values;
};

// The sampler's work written out for sorted keys that all carry a position.
vec3 handLerp(const KeyArrays& k, float t) {
    // There must be at least one key, or this subtraction wraps round.
    const size_t last = k.times.size() - 1;
    if (t <= k.times[0]) return k.values[0];
    if (t >= k.times[last]) return k.values[last];
    size_t lo = 0, hi = last;
    // The early returns leave t strictly between the first and last key, and the loop keeps
    // times[lo] <= t < times[hi]. For t = 0.12 on the moving tracks it closes on keys 2 and 3, at
    // 0.10 and 0.15, so u is 0.4. The strict upper bound also keeps the divisor above zero.
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (t >= k.times[mid]) lo = mid;
        else hi = mid;
    }
    const float u = (t - k.times[lo]) / (k.times[hi] - k.times[lo]);
    return k.values[lo] + (k.values[hi] - k.values[lo]) * u;
}

void SampleTracksOverBinarySearchRatio(benchmark::State& state) {
    std::vector<TimelineTrack> tracks;
    std::vector<KeyArrays> arrays;
    for (int s = 0; s < sampledTracks; ++s) {
        tracks.push_back(movingTrack(s + 1));
        KeyArrays a;
        for (const TimelineKey& key : tracks.back().keys) {
            a.times.push_back(key.time);
            // Read without a test because movingTrack gives every key a position.
            a.values.push_back(*key.position);
        }
        arrays.push_back(std::move(a));
    }
    std::vector<float> times;
    // 7919 is odd, so multiplying by it modulo 512 visits each of the 512 steps once in scattered
    // order: 0, then 239, which is about 4.76 s. Successive lookups therefore land far apart on
    // the track. The range runs past the last key at 9.95 s, so the 12 highest steps exercise the
    // clamp at the end.
    for (int i = 0; i < sampledFrames; ++i) times.push_back(float((i * 7919) % sampledFrames) / sampledFrames * 10.2f);
    auto viaTracks = [&] {
        vec3 sum(0, 0, 0);
        // One call makes 4,096 lookups, 512 frames of eight tracks. Adding them up and handing
        // over the sum keeps the compiler from dropping the work.
        for (float t : times)
            for (const TimelineTrack& track : tracks)
                sum = sum + *track.vec3At(&TimelineKey::position, t, TimelineKeyOrder::ascending);
        benchmark::DoNotOptimize(sum);
    };
    auto byHand = [&] {
        vec3 sum(0, 0, 0);
        for (float t : times)
            for (const KeyArrays& a : arrays) sum = sum + handLerp(a, t);
        benchmark::DoNotOptimize(sum);
    };
    // Allocations of the sampling alone, outside the rounds' own bookkeeping.
    const int64_t before = bench::allocations.load();
    viaTracks();
    state.counters["allocations"] = double(bench::allocations.load() - before);
    bench::AlternatingRounds rounds;
    // The rounds object lives outside the loop, so timings from all iterations feed one median.
    for (auto _ : state) rounds.round(bench::briefOr(100), viaTracks, byHand, 3);
    // Seconds per call become nanoseconds per frame of eight tracks: a call of 1 ms gives about
    // 1,953.
    state.counters["tracks_frame_ns"] = bench::medianOf(rounds.first) * 1e9 / sampledFrames;
    state.counters["hand_frame_ns"] = bench::medianOf(rounds.second) * 1e9 / sampledFrames;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(SampleTracksOverBinarySearchRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

constexpr int players = 50;

/// Ten tracks: four transform tracks on named children, a fade, and five
/// event tracks that fire a key every half second.
Timeline playerTimeline() {
    Timeline timeline(8, true, true, false, {});
    for (int i = 0; i < 4; ++i) {
        TimelineTrack track = movingTrack(i + 1);
        // Keeps the first 40 keys, so the movement ends at 1.95 s.
        track.keys.resize(40);
        track.target = "Part " + std::to_string(i);
        timeline.tracks.push_back(std::move(track));
    }
    TimelineKey dark, light;
    dark.amount = 1;
    light.time = 2;
    light.amount = 0;
    timeline.tracks.emplace_back("fade", TimelineTrackKind::fade, "", "", false, std::vector<TimelineKey>{dark, light});
    for (int e = 0; e < 5; ++e) {
        std::vector<TimelineKey> keys;
        for (int k = 0; k < 16; ++k) {
            TimelineKey key;
            // The 0.1 s offset staggers the five tracks, so a player meets one event every 0.1 s
            // rather than five at once. The last key, k = 15 of track 4, falls at 7.9 s.
            key.time = float(k) * 0.5f + float(e) * 0.1f;
            key.name = "beat";
            keys.push_back(key);
        }
        timeline.tracks.emplace_back("events " + std::to_string(e), TimelineTrackKind::event, "", "", false, keys);
    }
    return timeline;
}

void FiftyPlayersFrame(benchmark::State& state) {
    const std::string bytes = playerTimeline().fileData();
    AssetPackFormat::Writer writer;
    // Adding the bytes to the writer yields the last field of this entry, so the entry must exist
    // before the manifest, and the manifest before the pack is finished.
    AssetPackManifest::Asset entry{AssetID(7, 7), "Cutscenes/Crowd.timeline", "timeline", std::nullopt, std::nullopt,
                                   {}, {}, writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    AssetPackManifest manifest("Bench", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry});
    auto db = std::make_shared<AssetDatabase>(std::make_shared<const AssetPack>(writer.finish(manifest), "b.pack", true));
    World world;
    // The lambda holds its own shared pointer, so the database lives as long as the lambda does.
    auto system = addTimelinePlayers(world, [db] { return db; });
    for (int p = 0; p < players; ++p) {
        const Entity owner = world.spawn(Transform(), TimelinePlayer("Cutscenes/Crowd.timeline", true, 1, false));
        // The names match the track targets "Part 0" to "Part 3" and repeat under each player,
        // which makes 200 parts with four distinct names.
        for (int i = 0; i < 4; ++i) {
            const Entity part = world.spawn(Transform(), Name("Part " + std::to_string(i)));
            world.setParent(part, owner);
        }
    }
    world.time.delta = 1.0f / 60;
    std::vector<double> frames;
    for (auto _ : state) {
        frames.push_back(bench::secondsPerCall(bench::briefOr(60), [&] {
            // Nothing else drives the clock here, so it is moved by hand before each update. A
            // full round of 60 calls covers one second of play, and time carries on into the next
            // iteration instead of replaying the same frames.
            world.time.elapsed += world.time.delta;
            system->update();
        }));
    }
    state.counters["frame_ms"] = bench::medianOf(frames) * 1e3;
    // A total read once after the last frame, not a rate per frame. Growth with the number of
    // frames would mean that finished work is being repeated.
    state.counters["normalizations"] = double(system->normalizations());
}
BENCHMARK(FiftyPlayersFrame)->Iterations(15)->Unit(benchmark::kMillisecond);

constexpr int followers = 1000;

/// A winding 200 m path sampled every half metre.
std::vector<PathSample> windingPath() {
    std::vector<PathSample> samples;
    float travelled = 0;
    vec3 last(0, 0, 0);
    for (int i = 0; i <= 400; ++i) {
        const float a = float(i) * 0.02f;
        PathSample s;
        s.position = vec3(float(i) * 0.5f, std::sin(a), std::cos(a) * 4);
        // The first sample sits at (0, 0, 4) while last still holds the origin; without the test
        // the path would begin with a distance of 4 instead of 0.
        if (i > 0) travelled += length(s.position - last);
        last = s.position;
        s.distance = travelled;
        s.forward = normalize(vec3(1, 0.02f * std::cos(a), -0.08f * std::sin(a)));
        // Forward has a positive x part at each sample, so it never lines up with the vertical
        // axis and this cross product can't be zero.
        s.right = normalize(cross(s.forward, vec3(0, 1, 0)));
        s.up = normalize(cross(s.right, s.forward));
        samples.push_back(s);
    }
    return samples;
}

void ThousandPathFollowersOverBareLookupsRatio(benchmark::State& state) {
    const std::vector<PathSample> samples = windingPath();
    World world;
    auto system = addPathFollowers(world, PathFollowerSource::fixed({{"Paths/Winding.path", samples}}));
    std::vector<float> distances;
    for (int i = 0; i < followers; ++i) {
        // 7919 shares no factor with 2000, so the 1,000 starts differ and lie scattered between 0
        // and 199.9: follower 1 starts at 191.9. The path is a little longer than 200, so each
        // start lies on it.
        const float start = float((i * 7919) % 2000) * 0.1f;
        world.spawn(Transform(), PathFollower("Paths/Winding.path", 3, PathFollowMode::loop, PathFollowOrient::heading,
                                              start, vec3(0, 0, 0), "", true, false));
        // The bare loop starts from the same distances as the followers.
        distances.push_back(start);
    }
    world.time.delta = 1.0f / 60;
    const float total = samples.back().distance;
    std::vector<vec3> placed(followers);
    auto viaSystem = [&] { system->update(); };
    // The lookups alone: each follower's distance moved and wrapped, its
    // sample found, and the position kept.
    auto bare = [&] {
        for (int i = 0; i < followers; ++i) {
            // The same speed of 3 and the same time step as the followers: 0.05 a frame, so 191.9
            // becomes 191.95. With so small a step, one subtraction is enough to bring the
            // distance back below the total.
            float d = distances[std::size_t(i)] + 3.0f / 60;
            if (d >= total) d -= total;
            distances[std::size_t(i)] = d;
            placed[std::size_t(i)] = PathBuild::sample(samples, d, false)->position;
        }
        benchmark::DoNotOptimize(placed.data());
    };
    // The first update is left out of the count, so what it allocates while setting up doesn't
    // show in the figure for a settled frame.
    viaSystem();
    const int64_t before = bench::allocations.load();
    viaSystem();
    state.counters["allocations"] = double(bench::allocations.load() - before);
    bench::AlternatingRounds rounds;
    for (auto _ : state) rounds.round(bench::briefOr(50), viaSystem, bare, 2);
    // The time covers the whole crowd: with 1,000 followers, each microsecond here is one
    // nanosecond per follower.
    state.counters["system_us"] = bench::medianOf(rounds.first) * 1e6;
    state.counters["bare_us"] = bench::medianOf(rounds.second) * 1e6;
    state.counters["ratio"] = rounds.medianRatio();
}
BENCHMARK(ThousandPathFollowersOverBareLookupsRatio)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
