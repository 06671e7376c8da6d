// Character prediction and link statistics, each beside a plain reference in
// the same run:
// - a reconciliation replaying 64 unacknowledged inputs beside 64 direct
//   `predictCharacter` calls on the same controller from the same place;
// - the controller's compact form encoded and decoded beside the value
//   codec's form of the same controller (sizes as counters);
// - a client's `statsReport` plus `overlayLines` beside formatting the same
//   numbers with snprintf alone.
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineNet/Codec/NetBinaryDecoder.h"
#include "EngineNet/Codec/NetBinaryEncoder.h"
#include "EngineNet/Prediction/NetStats.h"
#include "EngineNetTests/Prediction/PredictionRig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace quarn;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int replayedInputs = 64;

/// A connected client whose predictor holds 64 inputs the server never takes.
struct ReplayRig {
    test::PredictionRig rig{LinkConditions::perfect()};
    std::unique_ptr<NetCharacterPrediction> prediction;

    ReplayRig() {
        for (int i = 0; i < 120 && !rig.client->newestState(rig.id); ++i) next();
        prediction = std::make_unique<NetCharacterPrediction>(*rig.client, rig.clientPhysics, rig.id, rig.dt);
        for (int i = 0; i < replayedInputs; ++i) prediction->step(NetCharacterInput({2, 0.5f}, false));
    }
    /// One server tick reaches the client; no input is taken, so none is acknowledged.
    void next() {
        rig.now += rig.server->sendInterval;
        rig.net->now = rig.now;
        rig.server->update(rig.now);
        rig.client->update(rig.server->sendInterval);
    }
};

void BM_ReconcileReplay(benchmark::State& state) {
    ReplayRig r;
    // The replay starts where the server's state puts the character.
    const CharacterController start = *r.rig.serverWorld->get<CharacterController>(r.rig.character);
    const vec3 from = r.rig.serverPosition();
    auto direct = [&] {
        CharacterController c = start;
        vec3 p = from;
        for (const NetCharacterPrediction::Sent& sent : r.prediction->history()) {
            sent.input.apply(c);
            p = r.rig.clientPhysics.predictCharacter(c, p, r.rig.dt, std::nullopt);
        }
        benchmark::DoNotOptimize(p);
    };
    // Each reconciliation needs a state it has not used: the tick is made
    // outside the timed part of the round.
    bench::AlternatingRounds timed;
    const int rounds = bench::briefOr(200);
    for (int i = 0; i < rounds + 5; ++i) {
        r.next();
        auto t0 = std::chrono::steady_clock::now();
        r.prediction->reconcile();
        auto t1 = std::chrono::steady_clock::now();
        direct();
        auto t2 = std::chrono::steady_clock::now();
        if (i < 5) continue;
        timed.first.push_back(std::chrono::duration<double>(t1 - t0).count());
        timed.second.push_back(std::chrono::duration<double>(t2 - t1).count());
        timed.ratios.push_back(timed.first.back() / timed.second.back());
    }
    for (auto _ : state) direct();
    state.counters["ratio"] = timed.medianRatio();
    state.counters["aim_ratio"] = 1.2;
    state.counters["replayed"] = double(r.prediction->history().size());
    state.counters["reconcile_us"] = bench::medianOf(timed.first) * 1e6;
}
BENCHMARK(BM_ReconcileReplay)->Unit(benchmark::kMicrosecond);

CharacterController benchController() {
    CharacterController c;
    c.moveVelocity = {2, 0, 0.5f};
    c.isGrounded = true;
    c.verticalVelocity = -0.1f;
    c.groundVelocity = {0.1f, 0, 0};
    return c;
}

void compactRoundTrip() {
    static const CharacterController c = benchController();
    const Bytes bytes = netEncodedCharacterController(c);
    CharacterController back = netDecodedCharacterController(bytes);
    benchmark::DoNotOptimize(back);
}

void codecRoundTrip() {
    static const CharacterController c = benchController();
    const Bytes bytes = NetBinaryEncoder().encode(c);
    CharacterController back = NetBinaryDecoder().decode<CharacterController>(bytes);
    benchmark::DoNotOptimize(back);
}

void BM_ControllerCompactForm(benchmark::State& state) {
    for (auto _ : state) compactRoundTrip();
    state.counters["speedup"] =
        1 / bench::alternatingRounds(bench::briefOr(15), 2000, compactRoundTrip, codecRoundTrip).medianRatio();
    state.counters["aim_speedup"] = 3;
    state.counters["compact_bytes"] = double(netEncodedCharacterController(benchController()).size());
    state.counters["codec_bytes"] = double(NetBinaryEncoder().encode(benchController()).size());
}
BENCHMARK(BM_ControllerCompactForm)->Unit(benchmark::kMicrosecond);

std::string plainLine(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void BM_StatsReportOverlay(benchmark::State& state) {
    ReplayRig r;
    for (int i = 0; i < 30; ++i) r.next();
    const NetClient& client = *r.rig.client;
    const NetCharacterPrediction& prediction = *r.prediction;
    auto report = [&] {
        std::vector<std::string> lines = client.statsReport(&prediction).overlayLines();
        benchmark::DoNotOptimize(lines.data());
    };
    const NetStatsReport fixed = client.statsReport(&prediction);
    auto formatted = [&] {
        std::vector<std::string> lines;
        lines.push_back("Net " + fixed.name);
        lines.push_back("RTT " + plainLine("%.0f ms", fixed.rttMs.value_or(0)) +
                        plainLine("  loss %.1f%%", fixed.lossPercent));
        lines.push_back("in " + plainLine("%.1f", fixed.bytesInPerSecond * 8 / 1000) + "  out " +
                        plainLine("%.1f", fixed.bytesOutPerSecond * 8 / 1000) + " kbit/s");
        lines.push_back("snapshots " + std::to_string(fixed.snapshots) + "  entities " +
                        std::to_string(*fixed.entities));
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "buffer %.0f/%.0f ms", fixed.bufferedMs.value_or(0),
                      *fixed.interpolationDelayMs);
        lines.push_back(buffer + ("  " + std::to_string(*fixed.bufferedSnapshots)) + " snapshots  starved " +
                        std::to_string(*fixed.starvedFrames));
        lines.push_back("corrections " + std::to_string(*fixed.corrections) + "/" +
                        std::to_string(*fixed.reconciliations) + plainLine("  error %.3f m", *fixed.lastCorrection));
        benchmark::DoNotOptimize(lines.data());
    };
    for (auto _ : state) report();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(15), 2000, report, formatted).medianRatio();
}
BENCHMARK(BM_StatsReportOverlay)->Unit(benchmark::kMicrosecond);

} // namespace

