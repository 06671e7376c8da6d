#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Links/UDPTransport.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/Replication/NetHandshake.h"
#include "EngineNet/Replication/NetServer.h"
#include "EngineNetTests/NetTestSupport.h"
#include "EngineNetTests/Support/RawPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quarn;
using namespace quarn::test;
using NetPacket::Kind;

namespace {

constexpr double frame = 1.0 / 60;

/// A server and its clients on one loopback network, stepped together on
/// the network's clock.
struct Links {
    std::shared_ptr<LoopbackNetwork> net;
    std::shared_ptr<LoopbackTransport> serverEnd;
    NetServer server;
    std::vector<std::shared_ptr<LoopbackTransport>> ends;
    std::vector<std::unique_ptr<NetClient>> clients;

    explicit Links(LinkConditions conditions = LinkConditions::perfect(), uint64_t seed = 1)
        : net(LoopbackNetwork::make(conditions, seed)), serverEnd(net->makeEndpoint()), server(serverEnd, 77) {}

    NetClient& add(uint64_t salt) {
        ends.push_back(net->makeEndpoint());
        clients.push_back(std::make_unique<NetClient>(ends.back(), serverEnd->id(), salt));
        return *clients.back();
    }
    void step(double dt = frame) {
        net->now += dt;
        server.update(net->now);
        for (auto& c : clients) c->update(dt);
    }
    void run(double seconds, double dt = frame) {
        for (double t = 0; t < seconds; t += dt) step(dt);
    }
    bool allConnected() const {
        for (const auto& c : clients)
            if (c->state().kind != NetClientState::Kind::connected) return false;
        return true;
    }
    /// Forges a datagram under another endpoint's id.
    void forge(const Bytes& bytes, PeerID from, PeerID to) { net->send(bytes, from, to); }
};

} // namespace

TEST(NetLink, HandshakeConnectsAndConfirmsThenKeepsAlive) {
    Links links;
    NetClient& client = links.add(5);
    links.run(0.5);
    ASSERT_EQ(client.state(), NetClientState::connected(NetClientID{1}));
    EXPECT_EQ(client.pollEvents(), (std::vector<NetClientEvent>{NetClientEvent::connected(NetClientID{1})}));
    EXPECT_EQ(links.server.pollEvents(), (std::vector<NetServerEvent>{NetServerEvent::connected(NetClientID{1})}));
    EXPECT_TRUE(links.server.isConfirmed(NetClientID{1}));
    EXPECT_EQ(links.server.peer(NetClientID{1}), links.ends[0]->id());
    // Idle links stay up on keep-alives alone, about ten a second each way.
    const int64_t sentBefore = links.server.connectionStats(NetClientID{1})->packetsSent;
    links.run(10);
    EXPECT_EQ(client.state().kind, NetClientState::Kind::connected);
    const int64_t sent = links.server.connectionStats(NetClientID{1})->packetsSent - sentBefore;
    EXPECT_GE(sent, 80);
    EXPECT_LE(sent, 110);
    EXPECT_EQ(links.server.rejectedPackets(), 0);
    EXPECT_EQ(client.stats().malformed, 0);
}

TEST(NetLink, ServerHandshakeAnswersByTheRules) {
    Links links;
    NetServer& server = links.server;
    RawClient raw(links.net, links.serverEnd->id(), 9);

    // A 63-byte request is refused; 64 bytes are answered.
    Bytes shortRequest = NetHandshake::connectRequest(9);
    shortRequest.pop_back();
    raw.send(shortRequest);
    server.receive(0);
    EXPECT_EQ(server.rejectedPackets(), 1);
    EXPECT_EQ(server.lastRejection(), "short request");
    EXPECT_FALSE(raw.take(Kind::challenge));
    Bytes shortResponse = NetHandshake::connectResponse(9, 1);
    shortResponse.pop_back();
    raw.send(shortResponse);
    server.receive(0);
    EXPECT_EQ(server.rejectedPackets(), 2);
    EXPECT_EQ(server.lastRejection(), "short response");

    // A challenge of 18 s is good at 22 s and stale at 31 s.
    links.net->now = 18;
    raw.send(NetHandshake::connectRequest(9));
    server.receive(18);
    std::optional<Bytes> challenge = raw.take(Kind::challenge);
    ASSERT_TRUE(challenge);
    ByteReader r(*challenge);
    r.offset = 12;
    const uint64_t token = r.little64();
    raw.send(NetHandshake::connectResponse(9, token));
    server.receive(31);
    EXPECT_EQ(server.rejectedPackets(), 3);
    EXPECT_EQ(server.lastRejection(), "challenge token");
    EXPECT_TRUE(server.clients().empty());
    EXPECT_FALSE(raw.take(Kind::accept));

    Links later;
    RawClient again(later.net, later.serverEnd->id(), 9);
    later.net->now = 18;
    again.send(NetHandshake::connectRequest(9));
    later.server.receive(18);
    challenge = again.take(Kind::challenge);
    ASSERT_TRUE(challenge);
    ByteReader r2(*challenge);
    r2.offset = 12;
    const uint64_t t2 = r2.little64();
    later.net->now = 22;
    again.send(NetHandshake::connectResponse(9, t2));
    later.server.receive(22);
    EXPECT_EQ(later.server.clients(), std::vector<NetClientID>{NetClientID{1}});
    EXPECT_TRUE(again.take(Kind::accept));

    // A repeated response while unconfirmed: accept again at the next update, no second client.
    again.send(NetHandshake::connectResponse(9, t2));
    later.server.receive(22.01);
    EXPECT_FALSE(again.take(Kind::accept));
    later.server.update(22.02);
    EXPECT_TRUE(again.take(Kind::accept));
    EXPECT_EQ(later.server.clients().size(), 1u);
    EXPECT_EQ(later.server.pollEvents().size(), 1u);
}

TEST(NetLink, FullServerRejectsAndForeignRejectsAreIgnored) {
    Links links;
    links.server.maxClients = 1;
    NetClient& first = links.add(1);
    links.run(0.3);
    ASSERT_EQ(first.state().kind, NetClientState::Kind::connected);
    NetClient& second = links.add(2);
    links.run(0.3);
    EXPECT_EQ(second.state(), NetClientState::disconnected(NetDisconnectReason::serverFull));
    EXPECT_EQ(second.pollEvents(), (std::vector<NetClientEvent>{NetClientEvent::disconnected(NetDisconnectReason::serverFull)}));

    Links quiet;
    NetClient& c = quiet.add(3);
    const PeerID server = quiet.serverEnd->id(), me = quiet.ends[0]->id();
    quiet.forge(NetHandshake::reject(4, NetDisconnectReason::serverFull), server, me);
    quiet.clients[0]->receive();
    EXPECT_EQ(c.state().kind, NetClientState::Kind::connecting);
    // A reject with an unknown reason byte is ignored too; one without it is counted.
    Bytes odd = NetHandshake::reject(3, NetDisconnectReason::serverFull);
    odd.back() = 9;
    quiet.forge(odd, server, me);
    odd.pop_back();
    quiet.forge(odd, server, me);
    c.receive();
    EXPECT_EQ(c.state().kind, NetClientState::Kind::connecting);
    EXPECT_EQ(c.stats().malformed, 1);
}

TEST(NetLink, UnansweredClientResendsAndGivesUpAtItsConnectTimeout) {
    auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    auto me = net->makeEndpoint(), silent = net->makeEndpoint();
    NetClient client(me, silent->id(), 1);
    int requests = int(silent->receive().size());
    EXPECT_EQ(requests, 1);
    for (int i = 0; i < 499; ++i) {
        client.update(0.01);
        requests += int(silent->receive().size());
    }
    EXPECT_EQ(client.state().kind, NetClientState::Kind::connecting);
    EXPECT_GE(requests, 45);
    EXPECT_LE(requests, 50);
    client.update(0.01 + 1e-9);
    EXPECT_EQ(client.state(), NetClientState::disconnected(NetDisconnectReason::connectTimedOut));
    client.update(1);
    EXPECT_TRUE(silent->receive().empty());
    EXPECT_EQ(client.pollEvents().size(), 1u);
}

TEST(NetLink, EveryDisconnectReasonReachesBothEnds) {
    {  // requested by the client
        Links links;
        NetClient& c = links.add(1);
        links.run(0.3);
        links.server.pollEvents();
        c.disconnect();
        links.step();
        EXPECT_EQ(c.state(), NetClientState::disconnected(NetDisconnectReason::requested));
        EXPECT_EQ(links.server.pollEvents(),
                  (std::vector<NetServerEvent>{NetServerEvent::disconnected(NetClientID{1}, NetDisconnectReason::requested)}));
    }
    {  // kicked by the server
        Links links;
        NetClient& c = links.add(1);
        links.run(0.3);
        links.server.disconnect(NetClientID{1});
        links.step();
        EXPECT_EQ(c.state(), NetClientState::disconnected(NetDisconnectReason::kicked));
        EXPECT_TRUE(links.server.clients().empty());
    }
    {  // timed out both ways: the link goes silent
        Links links;
        NetClient& c = links.add(1);
        links.run(0.3);
        links.server.pollEvents();
        links.net->conditions.loss = 1;
        links.run(5.5);
        EXPECT_EQ(c.state(), NetClientState::disconnected(NetDisconnectReason::timedOut));
        EXPECT_EQ(links.server.pollEvents(),
                  (std::vector<NetServerEvent>{NetServerEvent::disconnected(NetClientID{1}, NetDisconnectReason::timedOut)}));
    }
}

TEST(NetLink, ClientReadsDisconnectReasonsAndIgnoresEarlyConnectionPackets) {
    struct Case {
        Bytes reason;
        std::optional<NetDisconnectReason> closes;
    };
    for (const Case& k : {Case{{9}, NetDisconnectReason::kicked}, Case{{2}, NetDisconnectReason::timedOut},
                          Case{{}, std::nullopt}}) {
        auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
        RawServer server(net);
        auto end = net->makeEndpoint();
        NetClient c(end, server.end->id(), 5);
        // A fragment before the accept is ignored, uncounted.
        net->send(fromHex("53 4e 03 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), server.end->id(), end->id());
        c.receive();
        EXPECT_EQ(c.stats().malformed, 0);
        ASSERT_TRUE(server.accept(c, 1234, 7));
        EXPECT_EQ(c.clientID(), NetClientID{7});
        server.end->send(server.packet(Kind::disconnect, k.reason), server.client);
        c.receive();
        if (k.closes) {
            EXPECT_EQ(c.state(), NetClientState::disconnected(*k.closes));
        } else {  // the reason byte is missing: counted, still connected
            EXPECT_EQ(c.state().kind, NetClientState::Kind::connected);
            EXPECT_EQ(c.stats().malformed, 1);
        }
    }
}

TEST(NetLink, ForgedPacketsTowardsTheClientAreCountedAndIgnored) {
    auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    RawServer server(net);
    auto end = net->makeEndpoint();
    NetClient c(end, server.end->id(), 5);
    ASSERT_TRUE(server.accept(c, 1234));
    c.pollEvents();
    RawServer forger(net);
    forger.key = {5, 999};
    forger.connection.emplace(0);
    ByteWriter fragment;
    fragment.little(uint32_t(3)), fragment.byte(0), fragment.byte(1);
    const std::vector<Bytes> forged = {
        forger.packet(Kind::accept, {2, 0, 0, 0}), forger.packet(Kind::snapshotFragment, fragment.bytes),
        forger.packet(Kind::disconnect, {4}), server.packet(Kind::disconnect, {4}, false)};
    for (const Bytes& b : forged) net->send(b, server.end->id(), end->id());
    // Other senders are skipped without counting.
    net->send(forger.packet(Kind::disconnect, {4}), forger.end->id(), end->id());
    c.receive();
    EXPECT_EQ(c.stats().malformed, 4);
    EXPECT_EQ(c.state(), NetClientState::connected(NetClientID{1}));
    EXPECT_TRUE(c.pollEvents().empty());
    // Kinds for the server are refused by the client.
    net->send(server.packet(Kind::clientUpdate, {}), server.end->id(), end->id());
    c.receive();
    EXPECT_EQ(c.stats().malformed, 5);
    // A good fragment header with a bad place is counted too.
    ByteWriter bad;
    bad.little(uint32_t(3)), bad.byte(3), bad.byte(3);
    net->send(server.packet(Kind::snapshotFragment, bad.bytes), server.end->id(), end->id());
    c.receive();
    EXPECT_EQ(c.stats().malformed, 6);
}

TEST(NetLink, ForgedPacketsTowardsTheServerAreCountedAndChangeNothing) {
    Links links;
    NetServer& server = links.server;
    RawClient raw(links.net, links.serverEnd->id(), 9);
    ASSERT_TRUE(raw.connect(server));
    raw.send(raw.packet(Kind::keepAlive, {}));
    server.receive(0);
    ASSERT_TRUE(server.isConfirmed(NetClientID{1}));
    server.pollEvents();

    const PeerID victim = raw.end->id(), to = links.serverEnd->id();
    const NetPacket::LinkKey otherKey{9, raw.key.token ^ 1};
    const Bytes update = clientUpdateBody(1, {{1}});
    const std::vector<Bytes> forged = {
        raw.packet(Kind::disconnect, {1}, std::nullopt, false), raw.packet(Kind::disconnect, {1}, otherKey),
        raw.packet(Kind::clientUpdate, update, std::nullopt, false), raw.packet(Kind::clientUpdate, update, otherKey),
        raw.packet(Kind::keepAlive, {}, otherKey), Bytes{0x53, 0x4e, 0x03, 0x06}};
    for (int round = 0; round < 50; ++round)
        for (const Bytes& b : forged) links.forge(b, victim, to);
    // A handshake beside the flood still completes.
    RawClient newcomer(links.net, to, 10);
    EXPECT_TRUE(newcomer.connect(server));
    EXPECT_EQ(server.rejectedPackets(), 300);
    EXPECT_EQ(server.lastRejection(), "packet tag");
    EXPECT_EQ(server.clients().size(), 2u);
    EXPECT_EQ(server.queuedInputCount(NetClientID{1}), 0u);
    // Connection packets from peers that are no client are dropped uncounted.
    RawClient stranger(links.net, to, 11);
    stranger.connection.emplace(0);
    stranger.send(stranger.packet(Kind::keepAlive, {}));
    server.receive(0);
    EXPECT_EQ(server.rejectedPackets(), 300);
    // Kinds meant for the client are counted.
    raw.send(raw.packet(Kind::accept, {1, 0, 0, 0}));
    raw.send(NetHandshake::challenge(9, 1));
    server.receive(0);
    EXPECT_EQ(server.rejectedPackets(), 302);
    EXPECT_EQ(server.lastRejection(), "server-bound kind");
    EXPECT_TRUE(server.isConfirmed(NetClientID{1}));
}

TEST(NetLink, ClientUpdatesAreReadWholeBeforeInputsQueue) {
    Links links;
    NetServer& server = links.server;
    RawClient raw(links.net, links.serverEnd->id(), 9);
    ASSERT_TRUE(raw.connect(server));
    const NetClientID id{1};
    auto sendUpdate = [&](const Bytes& body) {
        raw.send(raw.packet(Kind::clientUpdate, body));
        server.receive(0);
    };
    Bytes trailing = clientUpdateBody(1, {{1}});
    trailing.push_back(0);
    ByteWriter longInput;
    longInput.little(uint32_t(0)), longInput.varint64(0), longInput.little(uint32_t(1)), longInput.varint64(1);
    longInput.varint64(257);
    longInput.append(Bytes(257, 1));
    ByteWriter manyInputs;
    manyInputs.little(uint32_t(0)), manyInputs.varint64(0), manyInputs.little(uint32_t(100)), manyInputs.varint64(65);
    int64_t rejected = 0;
    struct Case {
        Bytes body;
        const char* error;
    };
    for (const Case& bad : {Case{clientUpdateBody(1, {{1}}, uint64_t(1) << 32), "ack field"},
                            Case{clientUpdateBody(1, {{1}, {2}}), "input count"}, Case{trailing, "trailing bytes"},
                            Case{longInput.bytes, "count 257 over 256"}, Case{manyInputs.bytes, "count 65 over 64"},
                            Case{Bytes{0, 0, 0}, "truncated"}}) {
        sendUpdate(bad.body);
        EXPECT_EQ(server.rejectedPackets(), ++rejected);
        EXPECT_EQ(server.lastRejection(), bad.error);
        EXPECT_EQ(server.queuedInputCount(id), 0u);
    }
    EXPECT_TRUE(server.isConfirmed(id));  // the header still read

    // Inputs 5, 3, 4 taken two at a time give 3, 4; a later 4 is ignored.
    sendUpdate(clientUpdateBody(5, {{5}}));
    sendUpdate(clientUpdateBody(4, {{3}, {4}}));
    EXPECT_EQ(server.queuedInputCount(id), 3u);
    EXPECT_EQ(server.takeInputs(id, 2), (std::vector<NetInputCommand>{{3, {3}}, {4, {4}}}));
    EXPECT_EQ(server.lastProcessedInput(id), 4u);
    sendUpdate(clientUpdateBody(4, {{4}}));
    EXPECT_EQ(server.queuedInputCount(id), 1u);
    EXPECT_TRUE(server.takeInputs(id, 0).empty());
    EXPECT_TRUE(server.takeInputs(NetClientID{9}, 5).empty());
    EXPECT_EQ(server.takeInputs(id, 5), (std::vector<NetInputCommand>{{5, {5}}}));

    // The queue holds 256 at most; a queued sequence is never overwritten.
    for (uint32_t n = 64; n <= 6400; n += 64) {
        std::vector<Bytes> inputs;
        for (uint32_t k = n - 63; k <= n; ++k) inputs.push_back({uint8_t(k)});
        sendUpdate(clientUpdateBody(n, inputs));
    }
    EXPECT_EQ(server.queuedInputCount(id), 256u);
    EXPECT_EQ(server.takeInputs(id, 1).front().sequence, 6u);
    EXPECT_EQ(server.rejectedPackets(), rejected);
}

TEST(NetLink, ClientKeepsTheNewestInputsAndRepeatsThemInUpdates) {
    Links links;
    NetClient& c = links.add(3);
    c.inputsPerPacket = 16;
    for (int i = 0; i < 300; ++i) c.sendInput(Bytes{uint8_t(i)});
    EXPECT_EQ(c.keptInputCount(), 256u);
    links.run(0.3);
    ASSERT_EQ(c.state().kind, NetClientState::Kind::connected);
    // Each update repeated the newest 16.
    const NetClientID id{1};
    EXPECT_EQ(links.server.queuedInputCount(id), 16u);
    std::vector<NetInputCommand> taken = links.server.takeInputs(id, 100);
    ASSERT_EQ(taken.size(), 16u);
    EXPECT_EQ(taken.front().sequence, 285u);
    EXPECT_EQ(taken.back(), (NetInputCommand{300, {uint8_t(299)}}));
    c.sendInput(Bytes(256, 7));
    links.step();  // the client sends after the server's update
    links.step();
    EXPECT_EQ(links.server.takeInputs(id, 100), (std::vector<NetInputCommand>{{301, Bytes(256, 7)}}));
}

TEST(NetLink, MessagesTravelOverRealUDP) {
    auto serverSocket = std::make_shared<UDPTransport>("127.0.0.1", 0);
    auto clientSocket = std::make_shared<UDPTransport>("127.0.0.1", 0);
    NetServer server(serverSocket, 1);
    NetClient client(clientSocket, clientSocket->peer("127.0.0.1", serverSocket->port()), 2);
    std::vector<Bytes> atServer, atClient;
    bool queued = false;
    // Real sockets on loopback deliver at once; the loop ends on the first
    // pass that has everything, and a bounded number of passes stands in
    // for a deadline without reading a clock.
    for (int pass = 0; pass < 200000 && (atServer.size() < 3 || atClient.size() < 3); ++pass) {
        const double t = pass * 0.001;
        server.update(t);
        client.update(0.001);
        if (!queued && client.state().kind == NetClientState::Kind::connected && !server.clients().empty()) {
            for (uint8_t i = 0; i < 3; ++i) {
                client.send(Bytes{i});
                server.send(Bytes{uint8_t(10 + i)}, server.clients()[0]);
            }
            queued = true;
        }
        for (NetServerEvent& e : server.pollEvents())
            if (e.kind == NetServerEvent::Kind::message) atServer.push_back(e.bytes);
        for (NetClientEvent& e : client.pollEvents())
            if (e.kind == NetClientEvent::Kind::message) atClient.push_back(e.bytes);
    }
    EXPECT_EQ(atServer, (std::vector<Bytes>{{0}, {1}, {2}}));
    EXPECT_EQ(atClient, (std::vector<Bytes>{{10}, {11}, {12}}));
}

TEST(NetLink, ReliableMessagesArriveInOrderOnceEachWayOverALossyLink) {
    Links links(LinkConditions{0.02, 0.03, 0.2, 0.05}, 7);
    for (uint64_t i = 0; i < 16; ++i) links.add(100 + i);
    for (int i = 0; i < 600 && !links.allConnected(); ++i) links.step();
    ASSERT_TRUE(links.allConnected());
    links.server.pollEvents();
    for (auto& c : links.clients) c->pollEvents();

    constexpr int count = 1000;
    std::vector<std::vector<int>> atServer(17), atClient(16);
    auto complete = [&] {
        for (std::size_t k = 0; k < 16; ++k)
            if (atClient[k].size() < std::size_t(count) || atServer[k + 1].size() < std::size_t(count)) return false;
        return true;
    };
    for (int step = 0; step < 20000 && !complete(); ++step) {
        if (step < count)
            for (std::size_t k = 0; k < 16; ++k) {
                const Bytes m{uint8_t(step), uint8_t(step >> 8)};
                ASSERT_TRUE(links.clients[k]->send(m));
                ASSERT_TRUE(links.server.send(m, *links.clients[k]->clientID()));
            }
        links.step();
        for (NetServerEvent& e : links.server.pollEvents()) {
            ASSERT_EQ(e.kind, NetServerEvent::Kind::message);
            atServer[e.client.value].push_back(e.bytes[0] | e.bytes[1] << 8);
        }
        for (std::size_t k = 0; k < 16; ++k)
            for (NetClientEvent& e : links.clients[k]->pollEvents()) {
                ASSERT_EQ(e.kind, NetClientEvent::Kind::message);
                atClient[k].push_back(e.bytes[0] | e.bytes[1] << 8);
            }
    }
    std::vector<int> expected(count);
    for (int i = 0; i < count; ++i) expected[i] = i;
    for (std::size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(atClient[k], expected) << k;
        EXPECT_EQ(atServer[k + 1], expected) << k;
    }
    EXPECT_TRUE(links.allConnected());
    EXPECT_GT(links.net->stats().dropped, 0);
}

namespace {

/// Sends `bytes` to 127.0.0.1:`port` from the loopback address `source`:
/// one socket stands for as many spoofed senders as there are addresses.
bool sendFromLoopback(int fd, uint32_t source, const Bytes& bytes, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(0x7F000001);
    iovec part{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(source);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    return ::sendmsg(fd, &message, 0) == ssize_t(bytes.size());
}

bool linked(const NetClient& c) { return c.state().kind == NetClientState::Kind::connected; }

} // namespace

// 100,000 connection requests, each from a source of its own, fill the
// server's peer table past its 65,536 entries: a player who joins after them
// still gets in, and one who joined before stays.
TEST(NetLink, AFloodOfOneOffSourcesLocksNoPlayerOutOverRealUDP) {
    auto serverSocket = std::make_shared<UDPTransport>("127.0.0.1", 0);
    NetServer server(serverSocket, 1);
    double t = 0;
    const auto pass = [&](std::initializer_list<NetClient*> clients, double dt) {
        t += dt;
        server.update(t);
        for (NetClient* c : clients) c->update(dt);
    };
    auto firstSocket = std::make_shared<UDPTransport>("127.0.0.1", 0);
    NetClient first(firstSocket, firstSocket->peer("127.0.0.1", serverSocket->port()), 2);
    for (int i = 0; i < 1000 && !(linked(first) && server.clients().size() == 1); ++i) pass({&first}, 0.001);
    ASSERT_TRUE(linked(first));

    const int flooder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    ASSERT_GE(flooder, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ASSERT_EQ(::bind(flooder, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    const Bytes request = NetHandshake::connectRequest(99);
    const auto started = std::chrono::steady_clock::now();
    int64_t sent = 0;
    // 127.1.0.1 upwards; the server drains its socket between small batches,
    // so its receive buffer drops next to nothing.
    for (uint32_t i = 0; i < 100000; ++i) {
        sent += sendFromLoopback(flooder, 0x7F010001 + i, request, serverSocket->port());
        if (i % 32 == 31) pass({&first}, 0.00002);
    }
    pass({&first}, 0.00002);
    ::close(flooder);
    EXPECT_GT(sent, 99000);
    EXPECT_EQ(serverSocket->peers().size(), UDPPeerTable::defaultCapacity);

    // One second of the protocol's time, far within the table's idle limit.
    auto laterSocket = std::make_shared<UDPTransport>("127.0.0.1", 0);
    NetClient later(laterSocket, laterSocket->peer("127.0.0.1", serverSocket->port()), 3);
    for (int i = 0; i < 1000 && !(linked(later) && server.clients().size() == 2); ++i) pass({&first, &later}, 0.001);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(linked(later)) << "flood and join took " << seconds << " s";
    EXPECT_TRUE(linked(first));
    EXPECT_EQ(server.clients().size(), 2u);
    EXPECT_EQ(server.rejectedPackets(), 0);
}
