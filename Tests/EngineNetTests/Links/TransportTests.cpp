#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Links/UDPTransport.h"
#include "EngineNetTests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <map>
#include <netinet/in.h>

using namespace quarn;
using namespace quarn::test;

namespace {

int openDescriptors() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

std::vector<std::pair<double, Bytes>> drain(LoopbackNetwork& net, LoopbackTransport& to, double until, double step) {
    std::vector<std::pair<double, Bytes>> out;
    for (net.now = 0; net.now <= until + 1e-9; net.now += step)
        for (NetDatagram& d : to.receive()) out.emplace_back(net.now, std::move(d.bytes));
    return out;
}

sockaddr_in source(uint16_t port, uint32_t host = 0x7F000001) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(host);
    return a;
}

} // namespace

TEST(PeerID, DescribesItself) { EXPECT_EQ(PeerID{7}.description(), "peer7"); }

TEST(UDPTransport, OpensOnlyIPv4TextAndNamesSourcesByAddress) {
    const int before = openDescriptors();
    try {
        UDPTransport bad("localhost", 0);
        ADD_FAILURE();
    } catch (const UDPTransport::Failure& f) {
        EXPECT_EQ(f.kind, UDPTransport::Failure::Kind::address);
        EXPECT_EQ(f.host, "localhost");
    }
    EXPECT_EQ(openDescriptors(), before);

    UDPTransport a("127.0.0.1", 0), b("127.0.0.1", 0);
    EXPECT_NE(a.port(), 0);
    EXPECT_TRUE(a.receive().empty());  // idle: returns at once
    a.send(Bytes{1}, PeerID{99});      // unknown: nothing happens
    EXPECT_THROW(a.peer("127.0.0.x", 1), UDPTransport::Failure);

    const PeerID toA = b.peer("127.0.0.1", a.port());
    b.send(Bytes{1, 2, 3}, toA);
    b.send(Bytes(1201, 0), toA);  // over 1200: dropped unread
    b.send(Bytes{}, toA);
    std::vector<NetDatagram> got;
    for (int spins = 0; got.size() < 2 && spins < 100000; ++spins)
        for (NetDatagram& d : a.receive()) got.push_back(std::move(d));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, (Bytes{1, 2, 3}));
    EXPECT_TRUE(got[1].bytes.empty());
    EXPECT_EQ(got[0].from, PeerID{1});
    EXPECT_EQ(got[1].from, got[0].from);
    EXPECT_EQ(a.peer("127.0.0.1", b.port()), got[0].from);
}

// A receiver that keeps its list gets each round's datagrams exactly, the
// bytes of the round before reused whatever their lengths, on both transports.
TEST(NetTransport, ReceivingIntoAKeptListGivesEachRoundExactly) {
    UDPTransport a("127.0.0.1", 0), b("127.0.0.1", 0);
    auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    auto from = net->makeEndpoint(), to = net->makeEndpoint();
    const PeerID toA = b.peer("127.0.0.1", a.port());
    const std::vector<std::vector<Bytes>> rounds{{Bytes(300, 7), Bytes{1, 2}}, {Bytes{9}, Bytes(500, 4), Bytes{}},
                                                 {}, {Bytes{5, 6, 7}}};
    std::vector<NetDatagram> udp, loop;
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        for (const Bytes& bytes : rounds[r]) {
            b.send(bytes, toA);
            from->send(bytes, to->id());
        }
        std::vector<Bytes> gotUDP, gotLoop;
        // Loopback UDP delivers at once; the spins only bound a lost datagram.
        for (int spins = 0; gotUDP.size() < rounds[r].size() && spins < 100000; ++spins) {
            a.receiveInto(udp);
            for (const NetDatagram& d : udp) gotUDP.push_back(d.bytes);
        }
        to->receiveInto(loop);
        for (const NetDatagram& d : loop) gotLoop.push_back(d.bytes);
        EXPECT_EQ(gotUDP, rounds[r]) << r;
        EXPECT_EQ(gotLoop, rounds[r]) << r;
    }
}

// One-off sources never get in past the handshake: at a full table they
// give way to each other, least recently heard first, and never push out a
// peer that was let in.
TEST(UDPPeerTable, StrangersGiveWayToEachOtherAndAdmittedPeersStay) {
    UDPPeerTable table(1000, 60);
    const PeerID named = table.named(source(1));
    const PeerID player = *table.heard(source(2), 0);
    table.admit(player, true);
    const PeerID early = *table.heard(source(3), 0);
    std::optional<PeerID> last;
    uint64_t given = 0;
    for (uint32_t i = 0; i < 100000; ++i) {
        last = table.heard(source(uint16_t(1000 + i % 60000), 0x0A000000 + i), 1.0);
        given += last.has_value();
    }
    EXPECT_EQ(table.size(), 1000u);
    EXPECT_EQ(given, 100000u);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->value, 100003u);  // numbers are never reused
    EXPECT_EQ(table.address(early), nullptr);
    EXPECT_NE(table.address(*last), nullptr);
    EXPECT_NE(table.address(player), nullptr);
    EXPECT_NE(table.address(named), nullptr);
    EXPECT_EQ(table.heard(source(2), 2), player);
    EXPECT_EQ(table.named(source(1)), named);
}

// With only admitted peers, a new source waits until the least recently
// heard has been idle for the limit; a peer let go is a stranger again, in
// its place by when it was heard.
TEST(UDPPeerTable, AdmittedPeersGiveWayOnlyOnceIdle) {
    UDPPeerTable table(3, 60);
    const PeerID a = *table.heard(source(10), 0), b = *table.heard(source(11), 5), c = *table.heard(source(12), 6);
    for (PeerID p : {a, b, c}) table.admit(p, true);
    table.admit(PeerID{999}, true);  // unknown: nothing happens
    EXPECT_FALSE(table.heard(source(13), 59.9));
    const std::optional<PeerID> d = table.heard(source(13), 60);
    ASSERT_TRUE(d);
    EXPECT_EQ(table.address(a), nullptr);
    EXPECT_NE(table.address(b), nullptr);

    table.admit(c, false);
    table.admit(b, false);
    // Strangers b (heard at 5), c (6) and d (60): b, the least recent, goes first.
    ASSERT_TRUE(table.heard(source(14), 61));
    EXPECT_EQ(table.address(b), nullptr);
    EXPECT_NE(table.address(c), nullptr);
    ASSERT_TRUE(table.heard(source(15), 61));
    EXPECT_EQ(table.address(c), nullptr);
    EXPECT_NE(table.address(*d), nullptr);
}

TEST(LoopbackNetwork, DeliversOnItsClockInTimeThenSendOrder) {
    auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    auto a = net->makeEndpoint(), b = net->makeEndpoint(), c = net->makeEndpoint();
    EXPECT_EQ(a->id(), PeerID{1});
    EXPECT_EQ(c->id(), PeerID{3});
    net->now = 5;
    a->send(Bytes{1}, b->id());
    a->send(Bytes{2}, b->id());
    a->send(Bytes(1200, 3), b->id());
    std::vector<NetDatagram> got = b->receive();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, Bytes{1});
    EXPECT_EQ(got[1].bytes, Bytes{2});
    EXPECT_EQ(got[0].from, a->id());
    EXPECT_EQ(net->stats().delivered, 3);
    EXPECT_EQ(net->statsBySender().at(a->id()).delivered, 3);
    EXPECT_EQ(net->statsBySender().at(a->id()).bytesSent, 1202);

    net->linkOverrides[{a->id(), b->id()}] = LinkConditions{0.1, 0, 0, 0};
    net->now = 0;
    a->send(Bytes{4}, b->id());
    b->send(Bytes{5}, a->id());  // the other way keeps the defaults
    EXPECT_EQ(a->receive().size(), 1u);
    net->now = 0.099;
    EXPECT_TRUE(b->receive().empty());
    net->now = 0.1;
    EXPECT_EQ(b->receive().size(), 1u);
}

TEST(LoopbackNetwork, DrawsLossDuplicatesAndJitterFromItsSeed) {
    // Loss 1 drops all; loss 0 makes no draw, so the next draws are unchanged.
    auto lossy = LoopbackNetwork::make({0, 0, 1.0, 0}, 9);
    auto a = lossy->makeEndpoint(), b = lossy->makeEndpoint();
    for (int i = 0; i < 20; ++i) a->send(Bytes{1}, b->id());
    EXPECT_EQ(lossy->stats().dropped, 20);
    EXPECT_EQ(lossy->stats().sent, 20);

    auto run = [](LinkConditions conditions, uint64_t seed) {
        auto net = LoopbackNetwork::make(conditions, seed);
        auto x = net->makeEndpoint(), y = net->makeEndpoint();
        for (uint8_t i = 0; i < 50; ++i) x->send(Bytes{i}, y->id());
        return drain(*net, *y, 1.0, 1.0 / 64);
    };
    const auto twice = run({0.01, 0.2, 0, 1.0}, 4);
    EXPECT_EQ(twice.size(), 100u);
    int apart = 0;
    bool reordered = false;
    for (std::size_t i = 1; i < twice.size(); ++i) reordered |= twice[i].second[0] < twice[i - 1].second[0];
    std::map<uint8_t, std::vector<double>> times;
    for (const auto& [t, bytes] : twice) times[bytes[0]].push_back(t);
    for (const auto& [k, ts] : times) apart += ts[0] != ts[1];
    EXPECT_GT(apart, 25);  // each copy draws its own jitter
    EXPECT_TRUE(reordered);
    EXPECT_EQ(run({0.01, 0.2, 0.3, 0.2}, 11), run({0.01, 0.2, 0.3, 0.2}, 11));
    EXPECT_NE(run({0.01, 0.2, 0.3, 0.2}, 11), run({0.01, 0.2, 0.3, 0.2}, 12));

    // No draw at zero: with loss 0 the duplicate draws match a run without the loss field at all.
    EXPECT_EQ(run({0, 0, 0, 0.5}, 3), run({0, 0, 0, 0.5}, 3));
    SplitMix64 g{3};
    int expectedCopies = 0;
    for (int i = 0; i < 50; ++i) expectedCopies += g.uniform() < 0.5 ? 2 : 1;
    EXPECT_EQ(int(run({0, 0, 0, 0.5}, 3).size()), expectedCopies);
}

TEST(LoopbackNetworkDeathTest, DatagramOver1200BytesStops) {
    auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    auto a = net->makeEndpoint();
    EXPECT_DEATH(a->send(Bytes(1201, 0), PeerID{2}), "1201");
}
