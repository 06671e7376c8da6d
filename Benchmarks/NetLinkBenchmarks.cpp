// Net links, each beside a plain reference in the same run:
// - writing and reading a connection header that carries four 100-byte
//   messages (the receiver's acknowledgement read back included) beside
//   memcpy of the same bytes, with fresh writers and with writers kept for
//   their room as the server and the client keep theirs;
// - the packet tag over a 1200-byte datagram beside zlib's crc32 of it;
// - a server handling hostile datagrams (forged tags, wrong kinds, short
//   requests, bad tokens) beside the transport's receive() of the same
//   datagrams alone, with its heap allocations after warm-up (none wanted);
// - 100,000 one-off sources heard by a full UDP peer table beside the same
//   keys through a plain hash map that drops its oldest;
// - 16 idle clients over a loopback link at 10 % loss, 5 % duplicates and up
//   to 40 ms of jitter for 5 s: bytes per client per second beside the floor
//   of ten header-only keep-alives a second each way (a counter, not a time).
// Each "ratio" counter is ours over the reference: the median of rounds
// timed alternately, so both meet the same load.
#include "BriefRun.h"
#include "CountingAllocator.h"
#include "Support/SideBySide.h"
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Links/NetConnection.h"
#include "EngineNet/Links/UDPTransport.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/Replication/NetHandshake.h"
#include "EngineNet/Replication/NetPacket.h"
#include "EngineNet/Replication/NetServer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

using namespace quarn;

namespace {

using Bytes = std::vector<uint8_t>;

// MARK: Header round trip

struct HeaderPair {
    NetConnection sender{0}, receiver{0};
    Bytes message = Bytes(100, 0x5A);
    double now = 0;
    Bytes copy = Bytes(2048);
    std::size_t lastSize = 0;

    ByteWriter keptOut, keptBack;

    void roundTrip() {
        ByteWriter w, back;
        w.bytes.reserve(512);
        roundTripThrough(w, back);
    }
    // As the server and the client write their packets: into writers kept for their room.
    void roundTripKeepingWriters() {
        keptOut.bytes.clear();
        keptBack.bytes.clear();
        roundTripThrough(keptOut, keptBack);
    }
    void roundTripThrough(ByteWriter& w, ByteWriter& back) {
        now += 0.001;
        for (int i = 0; i < 4; ++i) sender.send(message);
        sender.writeHeader(w, now, 1188);
        ByteReader r(w.bytes);
        receiver.readHeader(r, now, w.bytes.size());
        benchmark::DoNotOptimize(receiver.takeDelivered());
        receiver.writeHeader(back, now, 96);
        ByteReader rb(back.bytes);
        sender.readHeader(rb, now, back.bytes.size());
        lastSize = w.bytes.size();
    }
    void copyBytes() {
        std::memcpy(copy.data(), message.data(), message.size());
        for (int i = 1; i < 4; ++i) std::memcpy(copy.data() + 100 * i, message.data(), message.size());
        std::memcpy(copy.data() + 400, copy.data() + 1024, lastSize - 400);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
};

void BM_HeaderWithFourMessages(benchmark::State& state) {
    HeaderPair p;
    for (auto _ : state) p.roundTrip();
    state.counters["ratio"] = bench::medianRatio(2000, [&] { p.roundTrip(); }, [&] { p.copyBytes(); });
    state.counters["aim_ratio"] = 10;
    state.counters["header_bytes"] = double(p.lastSize);
}
BENCHMARK(BM_HeaderWithFourMessages);

void BM_HeaderWithFourMessagesKeepingWriters(benchmark::State& state) {
    HeaderPair p;
    for (auto _ : state) p.roundTripKeepingWriters();
    state.counters["ratio"] = bench::medianRatio(2000, [&] { p.roundTripKeepingWriters(); }, [&] { p.copyBytes(); });
    state.counters["aim_ratio"] = 10;
}
BENCHMARK(BM_HeaderWithFourMessagesKeepingWriters);

void BM_HeaderWithFourMessages_Memcpy(benchmark::State& state) {
    HeaderPair p;
    p.roundTrip();
    for (auto _ : state) p.copyBytes();
}
BENCHMARK(BM_HeaderWithFourMessages_Memcpy);

// MARK: Packet tag

const Bytes& datagram() {
    static const Bytes d = [] {
        Bytes b(1192);
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 31 + 7);
        return b;
    }();
    return d;
}

void BM_PacketTag1200(benchmark::State& state) {
    // The tag covers the 1192 bytes before it; crc32 reads all 1200.
    const Bytes& body = datagram();
    const Bytes full(1200, 0x33);
    auto ours = [&] { benchmark::DoNotOptimize(NetPacket::tag({1, 2}, NetPacket::Direction::serverToClient, body)); };
    for (auto _ : state) ours();
    state.counters["ratio"] =
        bench::medianRatio(5000, ours, [&] { benchmark::DoNotOptimize(crc32(0, full.data(), uInt(full.size()))); });
    state.counters["aim_ratio"] = 2;
}
BENCHMARK(BM_PacketTag1200);

void BM_PacketTag1200_Crc32(benchmark::State& state) {
    const Bytes full(1200, 0x33);
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0, full.data(), uInt(full.size())));
}
BENCHMARK(BM_PacketTag1200_Crc32);

// MARK: Hostile flood

// A server with one connected client, and the hostile datagrams of one round
// sent under that client's id and a stranger's.
struct Flood {
    std::shared_ptr<LoopbackNetwork> net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    std::shared_ptr<LoopbackTransport> serverEnd = net->makeEndpoint();
    std::shared_ptr<LoopbackTransport> clientEnd = net->makeEndpoint();
    std::shared_ptr<LoopbackTransport> stranger = net->makeEndpoint();
    std::shared_ptr<LoopbackTransport> plain = net->makeEndpoint();
    NetServer server{serverEnd, 3};
    std::unique_ptr<NetClient> client;
    std::vector<Bytes> hostile;

    Flood() {
        client = std::make_unique<NetClient>(clientEnd, serverEnd->id(), 4);
        for (int i = 0; i < 30; ++i) {
            net->now += 0.02;
            server.update(net->now);
            client->update(0.02);
        }
        ByteWriter forged;
        NetPacket::writePrefix(forged, NetPacket::Kind::clientUpdate);
        forged.append(Bytes(40, 0));
        Bytes shortRequest = NetHandshake::connectRequest(5);
        shortRequest.pop_back();
        hostile = {forged.bytes, Bytes{0x53, 0x4E, 0x03, 0x02, 1, 2, 3}, shortRequest,
                   NetHandshake::connectResponse(5, 12345), Bytes{0x53, 0x4E, 0x03, 0x0A}};
    }
    void fill(int count, PeerID to) {
        for (int i = 0; i < count; ++i) net->send(hostile[std::size_t(i) % hostile.size()], clientEnd->id(), to);
    }
};

void BM_ServerHostileFlood(benchmark::State& state) {
    Flood f;
    const int count = bench::briefRun() ? 1000 : 100000;
    // Warm-up: one round sizes whatever the server keeps between rounds.
    f.fill(count, f.serverEnd->id());
    f.server.receive();
    int64_t made = 0;
    for (auto _ : state) {
        f.fill(count, f.serverEnd->id());
        const int64_t before = bench::allocations.load();
        state.SetIterationTime(bench::secondsFor([&] { f.server.receive(); }));
        made += bench::allocations.load() - before;
    }
    // Aimed at none; counted per datagram and per receive() of a whole round.
    state.counters["allocations/datagram"] = double(made) / (double(state.iterations()) * count);
    state.counters["allocations/round"] = double(made) / double(state.iterations());
    state.counters["aim_allocations"] = 0;
    std::vector<double> ratios;
    std::vector<NetDatagram> plainReceived;
    for (int round = 0; round < bench::briefOr(7); ++round) {
        f.fill(count, f.serverEnd->id());
        const double ours = bench::secondsFor([&] { f.server.receive(); });
        f.fill(count, f.plain->id());
        const double base = bench::secondsFor([&] {
            f.plain->receiveInto(plainReceived);
            benchmark::DoNotOptimize(plainReceived.data());
        });
        ratios.push_back(ours / base);
    }
    state.counters["ratio"] = bench::medianOf(ratios);
    state.counters["aim_ratio"] = 2;
    state.counters["rejected"] = double(f.server.rejectedPackets());
    state.counters["still_connected"] = double(f.server.clients().size());
}
BENCHMARK(BM_ServerHostileFlood)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// MARK: Peer table flood

// 100,000 one-off sources heard by a full UDP peer table (65,536 entries,
// one of them a player let in): each takes the place of the least recent
// stranger. Beside the same keys through a plain hash map with an insertion
// queue that drops its oldest.
struct PeerFlood {
    static constexpr uint32_t sources = 100000;
    std::vector<sockaddr_in> addresses;
    PeerFlood() {
        addresses.reserve(sources + UDPPeerTable::defaultCapacity);
        for (uint32_t i = 0; i < sources + UDPPeerTable::defaultCapacity; ++i) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(1024 + i % 60000));
            a.sin_addr.s_addr = htonl(0x0A000000 + i);
            addresses.push_back(a);
        }
    }
    // The table full before the flood: the player, then strangers.
    UDPPeerTable fullTable(PeerID& player) const {
        UDPPeerTable table;
        player = *table.heard(addresses[0], 0);
        table.admit(player, true);
        for (std::size_t i = 1; i < UDPPeerTable::defaultCapacity; ++i) table.heard(addresses[i], 0);
        return table;
    }
    std::size_t flood(UDPPeerTable& table, uint32_t count) const {
        std::size_t given = 0;
        for (uint32_t i = 0; i < count; ++i)
            given += table.heard(addresses[UDPPeerTable::defaultCapacity + i], 1).has_value();
        return given;
    }
    // The reference full before the flood too, built outside the timing.
    struct Plain {
        std::unordered_map<uint64_t, uint64_t> byKey;
        std::deque<uint64_t> order;
    };
    static uint64_t key(const sockaddr_in& a) { return (uint64_t(a.sin_addr.s_addr) << 16) | a.sin_port; }
    Plain fullPlain() const {
        Plain p;
        p.byKey.reserve(UDPPeerTable::defaultCapacity);
        for (std::size_t i = 0; i < UDPPeerTable::defaultCapacity; ++i) {
            p.byKey.emplace(key(addresses[i]), i);
            p.order.push_back(key(addresses[i]));
        }
        return p;
    }
    std::size_t plain(Plain& p, uint32_t count) const {
        for (uint32_t i = 0; i < count; ++i) {
            p.byKey.erase(p.order.front());
            p.order.pop_front();
            const uint64_t k = key(addresses[UDPPeerTable::defaultCapacity + i]);
            p.byKey.emplace(k, i);
            p.order.push_back(k);
        }
        return p.byKey.size();
    }
};

void BM_PeerTableFlood(benchmark::State& state) {
    const PeerFlood f;
    const uint32_t count = bench::briefRun() ? 1000 : PeerFlood::sources;
    PeerID player;
    std::size_t given = 0;
    for (auto _ : state) {
        UDPPeerTable table = f.fullTable(player);
        state.SetIterationTime(bench::secondsFor([&] { given = f.flood(table, count); }));
        state.counters["player_kept"] = table.address(player) != nullptr;
    }
    std::vector<double> ratios;
    for (int round = 0; round < bench::briefOr(7); ++round) {
        UDPPeerTable table = f.fullTable(player);
        const double ours = bench::secondsFor([&] { benchmark::DoNotOptimize(f.flood(table, count)); });
        PeerFlood::Plain reference = f.fullPlain();
        const double base = bench::secondsFor([&] { benchmark::DoNotOptimize(f.plain(reference, count)); });
        ratios.push_back(ours / base);
    }
    bench::ratioSpread(state, ratios);
    state.counters["sources_given_an_id"] = double(given);
}
BENCHMARK(BM_PeerTableFlood)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// MARK: Idle bandwidth

void BM_IdleClientsBandwidth(benchmark::State& state) {
    const double seconds = bench::briefRun() ? 1 : 5;
    double perClient = 0;
    for (auto _ : state) {
        auto net = LoopbackNetwork::make({0, 0.04, 0.10, 0.05}, 21);
        auto serverEnd = net->makeEndpoint();
        NetServer server(serverEnd, 1);
        std::vector<std::unique_ptr<NetClient>> clients;
        for (uint64_t i = 0; i < 16; ++i) clients.push_back(std::make_unique<NetClient>(net->makeEndpoint(), serverEnd->id(), 10 + i));
        const double dt = 1.0 / 60;
        for (double t = 0; t < seconds; t += dt) {
            net->now += dt;
            server.update(net->now);
            for (auto& c : clients) c->update(dt);
        }
        perClient = double(net->stats().bytesSent) / 16 / seconds;
    }
    // Ten keep-alives a second each way of 4 + 14 + 8 bytes.
    const double floor = 10 * 26 * 2;
    state.counters["bytes_per_client_s"] = perClient;
    state.counters["ratio"] = perClient / floor;
    state.counters["aim_ratio"] = 1.5;
}
BENCHMARK(BM_IdleClientsBandwidth)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
