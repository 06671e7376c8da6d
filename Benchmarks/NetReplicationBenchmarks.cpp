// World replication, each beside a plain reference in the same run:
// - payload bytes per moving entity per snapshot (500 replicated entities,
//   100 moving a few centimetres a tick, 30 snapshots a second, after
//   convergence) beside the uncompressed state of one entity: its 16-byte
//   identity and the in-memory size of its replicated components;
// - the rate a client measures over 10 s under a bandwidth limit beside the limit;
// - one send to 16 clients (capture, deltas, reconciliation, budget,
//   encoding) beside 16 computations and encodings of the same deltas alone;
// - a client's apply of 1,000 interpolated entities beside a plain loop
//   writing 1,000 interpolated transforms into the same world.
// Each "ratio" counter is ours over the reference; times are the median of
// rounds timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "StageTimes.h"
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/Replication/NetServer.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace quarn;

namespace {

constexpr double frame = 1.0 / 60;

/// A server world replicated to `clients` clients over a perfect loopback link.
struct Replication {
    std::shared_ptr<World> serverWorld = std::make_shared<World>();
    std::shared_ptr<LoopbackNetwork> net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    std::shared_ptr<LoopbackTransport> serverEnd = net->makeEndpoint();
    NetServer server{serverWorld, serverEnd, 3};
    std::vector<std::shared_ptr<World>> clientWorlds;
    std::vector<std::unique_ptr<NetClient>> clients;
    std::vector<Entity> entities;
    double time = 0;

    Replication(int count, int clientCount) {
        for (int i = 0; i < count; ++i) {
            Entity e = serverWorld->spawn();
            serverWorld->add(Transform(vec3(float(i % 50), 0, float(i / 50))), e);
            serverWorld->add(Replicated({"Transform"}), e);
            entities.push_back(e);
        }
        for (int i = 0; i < clientCount; ++i) {
            clientWorlds.push_back(std::make_shared<World>());
            clients.push_back(std::make_unique<NetClient>(clientWorlds.back(), net->makeEndpoint(), serverEnd->id(), 10 + uint64_t(i)));
        }
    }
    void move(int moving) {
        for (int i = 0; i < moving && i < int(entities.size()); ++i)
            serverWorld->modify<Transform>(entities[std::size_t(i)], [&](Transform& t) { t.position.y = 0.03f * float(std::sin(time * 5 + i)); });
    }
    void step(int moving) {
        time += frame;
        net->now = time;
        move(moving);
        server.update(time);
        for (auto& c : clients) c->update(frame);
    }
    void run(double seconds, int moving) {
        for (double t = 0; t < seconds; t += frame) step(moving);
    }
};

void BM_BandwidthPerMovingEntity(benchmark::State& state) {
    double perEntity = 0;
    for (auto _ : state) {
        Replication r(500, 1);
        r.run(2.0, 100);
        int64_t bytes = 0, snapshots = 0;
        const int64_t sentBefore = r.server.tick();
        for (int i = 0; i < 60; ++i) {
            const uint32_t tick = r.server.tick();
            r.step(100);
            if (r.server.tick() != tick) {
                bytes += r.server.lastSnapshotWireBytes().at(NetClientID{1}) + 5;
                ++snapshots;
            }
        }
        benchmark::DoNotOptimize(sentBefore);
        perEntity = double(bytes) / double(std::max<int64_t>(snapshots, 1)) / 100;
    }
    const double reference = 16 + double(sizeof(Transform));
    state.counters["bytes_per_moving_entity"] = perEntity;
    state.counters["ratio"] = perEntity / reference;
    state.counters["aim_ratio"] = 0.25;
}
BENCHMARK(BM_BandwidthPerMovingEntity)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RateUnderBandwidthLimit(benchmark::State& state) {
    const double seconds = bench::briefRun() ? 2 : 10;
    double rate = 0;
    const int64_t limit = 16000;
    for (auto _ : state) {
        Replication r(500, 1);
        r.server.bandwidthLimit = limit;
        r.run(0.5, 500);
        const int64_t before = r.clients[0]->connectionStats()->bytesReceived;
        r.run(seconds, 500);
        rate = double(r.clients[0]->connectionStats()->bytesReceived - before) / seconds;
    }
    state.counters["bytes_per_s"] = rate;
    state.counters["ratio"] = rate / double(limit);
    state.counters["aim_ratio"] = 1.1;
}
BENCHMARK(BM_RateUnderBandwidthLimit)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SendTo16Clients(benchmark::State& state) {
    Replication r(500, 16);
    r.run(1.0, 100);
    // The clients stay silent while the server alone is timed: they must not
    // time out, and their last acknowledgement must stay a baseline, as the
    // reference's fixed baseline does.
    r.server.timeout = 1e9;
    r.server.historyLength = 1000;
    // Each send moves the clock one interval, so every call sends once.
    auto ours = [&] {
        r.time += r.server.sendInterval;
        r.net->now = r.time;
        r.move(100);
        r.server.update(r.time);
        benchmark::DoNotOptimize(r.serverEnd->receive());
        for (auto& c : r.clients) (void)c->transport().receive();
    };
    NetReplicatedState baseline = r.server.captureState();
    uint32_t tick = 0;
    auto base = [&] {
        r.time += r.server.sendInterval;
        r.move(100);
        NetReplicatedState current = r.server.captureState();
        for (int i = 0; i < 16; ++i) {
            ++tick;
            NetSnapshot s(tick, r.time, current, &baseline, tick - 1);
            benchmark::DoNotOptimize(s.encoded(&baseline));
        }
    };
    for (auto _ : state) ours();
    state.counters["ratio"] = bench::alternatingRounds(bench::briefOr(7), 3, ours, base).medianRatio();
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_SendTo16Clients)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ClientApply1000(benchmark::State& state) {
    Replication r(1000, 1);
    r.run(1.0, 1000);
    NetClient& client = *r.clients[0];
    World& world = *r.clientWorlds[0];
    std::vector<Entity> shown = world.entities();
    // The client is advanced by a zero step: receive, apply, flush, no clock change.
    auto ours = [&] { client.update(0); };
    float alpha = 0;
    auto base = [&] {
        alpha = alpha > 0.9f ? 0 : alpha + 0.1f;
        for (Entity e : shown) {
            Transform a(vec3(1, 2, 3)), b(vec3(2, 3, 4), Quat(0.5f, vec3(0, 1, 0)));
            Transform t(a.position + (b.position - a.position) * alpha, Quat::slerp(a.rotation, b.rotation, alpha));
            world.add(t, e);
        }
    };
    for (auto _ : state) ours();
    // Rounds of two calls a side, far shorter than a time slice (see
    // `AlternatingRounds`): with twenty, a busy machine's wait fell in most
    // of ours and in few of the plain loop's.
    const bench::AlternatingRounds timed = bench::alternatingRounds(bench::briefOr(151), 2, ours, base);
    state.counters["ratio"] = timed.medianRatio();
    state.counters["apply_us"] = bench::medianOf(timed.first) * 1e6;
    state.counters["plain_us"] = bench::medianOf(timed.second) * 1e6;
    state.counters["aim_ratio"] = 3;
    state.counters["entities"] = double(client.replicatedEntityCount());
}
BENCHMARK(BM_ClientApply1000)->Unit(benchmark::kMillisecond);

} // namespace
