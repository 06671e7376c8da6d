/*
 * Runs a real server and client against each other, over a simulated link or UDP sockets, and
 * checks that the client world ends up equal to the server's capture. Scenario owns both worlds
 * and ends: build fills the server world, run edits and steps it in simulated time, then steps on
 * without edits so that lost data can be made good, and mismatches lists what still differs. One
 * seed drives both the random edits and the link's faults, which lets the first test compare the
 * hashed traffic of two runs.
 */
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/Replication/NetServer.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetEntityMapping.h"
#include "EngineNet/Links/UDPTransport.h"
#include "EngineNetTests/NetTestSupport.h"
#include "EngineNetTests/Support/UDPRelay.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace quarn;
using namespace quarn::test;

namespace {

/// Forwards to a transport and hashes every datagram sent, in order.
class HashingTransport final : public NetTransport {
public:
    explicit HashingTransport(std::shared_ptr<NetTransport> inner) : inner_(std::move(inner)) {}
    // Hashes before forwarding, so a datagram the link later drops still counts, and includes the
    // recipient, so the same bytes sent to another peer give another hash.
    void send(std::span<const uint8_t> bytes, PeerID to) override {
        mix(to.value);
        for (uint8_t b : bytes) mix(b);
        inner_->send(bytes, to);
    }
    std::vector<NetDatagram> receive() override { return inner_->receive(); }
    uint64_t hash = 14695981039346656037ull;

private:
    // The FNV-1a step, xor then multiply, which makes the result depend on order. The peer value
    // goes in as one 64-bit unit, the payload byte by byte.
    void mix(uint64_t v) { hash = (hash ^ v) * 1099511628211ull; }
    std::shared_ptr<NetTransport> inner_;
};

/// A moving server world replicated to one client world.
struct Scenario {
    std::shared_ptr<World> serverWorld = std::make_shared<World>();
    std::shared_ptr<World> clientWorld = std::make_shared<World>();
    // Null in the UDP scenario, as are the two hashing ends below; step checks for it before
    // setting the clock.
    std::shared_ptr<LoopbackNetwork> net;
    std::shared_ptr<HashingTransport> serverEnd, clientEnd;
    std::unique_ptr<NetServer> server;
    std::unique_ptr<NetClient> client;
    std::vector<Entity> entities;
    SplitMix64 rng;
    /// Runs after the server's update on real sockets.
    std::function<void()> pump;
    double now = 0;

    /// Over real UDP: the client reaches the server through `serverPeer`.
    Scenario(std::shared_ptr<NetTransport> serverSocket, std::shared_ptr<NetTransport> clientSocket, PeerID serverPeer,
             uint64_t seed)
        : rng{seed} {
        uint64_t next = 1;
        serverWorld->setEntityIDGenerator([next]() mutable { return EntityID(7, next++); });
        server = std::make_unique<NetServer>(serverWorld, serverSocket, 3);
        client = std::make_unique<NetClient>(clientWorld, clientSocket, serverPeer, 4);
    }

    Scenario(LinkConditions conditions, uint64_t seed) : net(LoopbackNetwork::make(conditions, seed)), rng{seed} {
        auto s = net->makeEndpoint();
        auto c = net->makeEndpoint();
        serverEnd = std::make_shared<HashingTransport>(s);
        clientEnd = std::make_shared<HashingTransport>(c);
        uint64_t next = 1;
        // Counting ids from (7, 1) makes them equal in every run, which equal datagrams depend on.
        serverWorld->setEntityIDGenerator([next]() mutable { return EntityID(7, next++); });
        server = std::make_unique<NetServer>(serverWorld, serverEnd, 3);
        // Keeps the hashed datagrams independent of what a compressor would emit.
        server->compression = NetSnapshotCompression::none;
        client = std::make_unique<NetClient>(clientWorld, clientEnd, s->id(), 4);
    }

    // Entities stay in the list after they are despawned, so users of the list must check isAlive
    // first.
    Entity spawn(vec3 p) {
        Entity e = serverWorld->spawn();
        serverWorld->add(Transform(p), e);
        serverWorld->add(Replicated({"Transform"}), e);
        entities.push_back(e);
        return e;
    }
    void build(int count) {
        // Rows of 25 along x: entity 30 stands at x 5, z 1.
        for (int i = 0; i < count; ++i) spawn(vec3(float(i % 25), 0, float(i / 25)));
        // Every tenth entity becomes the parent of the next one: 1 under 0, 11 under 10. The i + 1
        // bound keeps the child index inside the list when count is, say, 11.
        for (int i = 0; i + 1 < count; i += 10) serverWorld->setParent(entities[std::size_t(i) + 1], entities[std::size_t(i)]);
    }
    void move(double t) {
        for (std::size_t i = 0; i < entities.size(); ++i) {
            if (!serverWorld->isAlive(entities[i])) continue;
            serverWorld->modify<Transform>(entities[i], [&](Transform& tr) {
                tr.position.y = 0.05f * float(std::sin(t * 3 + double(i)));
            });
        }
    }
    /// Spawns, despawns and reparents a few entities.
    void churn() {
        for (int k = 0; k < 3; ++k) spawn(vec3(float(rng.next() % 50), 1, 0));
        for (int k = 0; k < 2; ++k) {
            // The draw comes before the liveness check, so each churn takes seven numbers from rng
            // whatever is alive, and a victim may be an entity spawned just above.
            Entity victim = entities[rng.next() % entities.size()];
            if (serverWorld->isAlive(victim)) serverWorld->despawn(victim);
        }
        Entity child = entities[rng.next() % entities.size()];
        Entity parent = entities[rng.next() % entities.size()];
        // Both picks may be the same entity or may already be related; the result of setParent is
        // ignored, since mismatches compares with whatever hierarchy the server ends up with.
        if (serverWorld->isAlive(child) && serverWorld->isAlive(parent)) serverWorld->setParent(child, parent);
    }
    void step(double dt) {
        now += dt;
        // The link's clock must move before either end runs, or delayed datagrams would be judged
        // by the previous step's time.
        if (net) net->now = now;
        server->update(now);
        // Relays the server's datagrams before the client reads; the second call carries the
        // client's replies towards the server's next update.
        if (pump) pump();
        client->update(dt);
        if (pump) pump();
    }
    // Moves and churns for `motion` seconds, with a churn every half second from 0.5 s on, then
    // steps for `settle` seconds with no edits. t starts at 0 in each call while now carries on,
    // so calls can be chained; a motion of 0 leaves the world still.
    void run(double motion, double settle) {
        constexpr double dt = 1.0 / 60;
        double churnAt = 0.5;
        for (double t = 0; t < motion; t += dt) {
            move(t);
            if (t >= churnAt) {
                churn();
                churnAt += 0.5;
            }
            step(dt);
        }
        for (double t = 0; t < settle; t += dt) step(dt);
    }

    /// Differences between the server's capture and what the client shows.
    std::vector<std::string> mismatches() {
        std::vector<std::string> out;
        const NetReplicatedState truth = server->captureState();
        for (const auto& [id, components] : truth) {
            std::optional<Entity> e = clientWorld->entity(id);
            if (!e) {
                out.push_back("missing " + id.description());
                continue;
            }
            std::optional<Transform> t = clientWorld->get<Transform>(*e);
            // Compares quantized encodings, not floats: the client holds values that have been
            // through quantization and would rarely equal the server's originals exactly.
            if (!t || NetComponentCoder::encodeTransform(*t, NetTransformEncoding::quantized) != components.at("Transform"))
                out.push_back("transform of " + id.description());
            std::optional<EntityID> parent;
            if (std::optional<Entity> p = clientWorld->parent(*e)) parent = clientWorld->id(*p);
            auto link = components.find("$parent");
            // A root has no "$parent" component; then both sides are empty optionals and compare
            // equal.
            std::optional<EntityID> wanted = link == components.end() ? std::nullopt : NetHierarchy::parentID(link->second);
            if (parent != wanted) out.push_back("parent of " + id.description());
        }
        // The loop above walks only the server's entities, so this count is what catches one the
        // client should have removed.
        if (clientWorld->entityCount() != int64_t(truth.size()))
            out.push_back("client has " + std::to_string(clientWorld->entityCount()) + " entities for " +
                          std::to_string(truth.size()));
        return out;
    }
};

} // namespace

TEST(NetReplication, ALossyDuplicatingLinkConvergesAndTheSameSeedGivesTheSameDatagrams) {
    const LinkConditions lossy{.latency = 0.06, .jitter = 0.04, .loss = 0.1, .duplicate = 0.02};
    uint64_t hashes[2] = {};
    for (int run = 0; run < 2; ++run) {
        Scenario s(lossy, 42);
        s.build(500);
        s.run(3.0, 1.5);
        ASSERT_EQ(s.client->state().kind, NetClientState::Kind::connected);
        EXPECT_EQ(s.mismatches(), std::vector<std::string>{}) << run;
        EXPECT_EQ(s.client->stats().malformed, 0);
        // Shows that the link really lost datagrams, so convergence was not reached for free.
        EXPECT_GT(s.net->stats().dropped, 0);
        // The factor 31 keeps the ends distinguishable: with a plain xor, two equal hashes would
        // cancel to 0.
        hashes[run] = s.serverEnd->hash ^ (s.clientEnd->hash * 31);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    Scenario other(lossy, 43);
    other.build(500);
    other.run(3.0, 1.5);
    EXPECT_NE(other.serverEnd->hash ^ (other.clientEnd->hash * 31), hashes[0]);
}

TEST(NetReplication, IdleEntitiesCostNothingOnceAcknowledged) {
    Scenario s(LinkConditions::perfect(), 1);
    s.build(200);
    // No motion, so after the first deliveries and acknowledgements there is nothing left to send
    // for the 200 entities.
    s.run(0, 1.0);
    EXPECT_EQ(s.mismatches(), std::vector<std::string>{});
    const int64_t bytes = s.server->lastSnapshotBytes().at(NetClientID{1});
    EXPECT_LT(bytes, 40);
}

TEST(NetReplication, ABandwidthLimitHoldsTheRateAndTheWorldStillConverges) {
    Scenario s(LinkConditions::perfect(), 1);
    s.server->bandwidthLimit = 20000;
    s.build(300);
    const int64_t before = 0;
    s.run(10.0, 0);
    const int64_t sent = s.server->connectionStats(NetClientID{1})->bytesSent - before;
    // The limit is in bytes per second: at most 220000 bytes over the 10 s, which includes a tenth
    // of slack.
    EXPECT_LE(double(sent) / 10.0, 20000 * 1.1);
    s.run(0, 6.0);
    EXPECT_EQ(s.mismatches(), std::vector<std::string>{});
}

TEST(NetReplication, ALossyReorderingUDPRelayConverges) {
    auto serverSocket = std::make_shared<UDPTransport>("127.0.0.1", 0);
    auto clientSocket = std::make_shared<UDPTransport>("127.0.0.1", 0);
    UDPRelay relay(serverSocket->port(), 0.1, 0.05, 0.1, 9);
    // The client is given the relay's address, not the server's, so traffic between the two passes
    // through the relay.
    Scenario s(serverSocket, clientSocket, clientSocket->peer("127.0.0.1", relay.port()), 9);
    // The lambda refers to relay, which is declared before s and therefore outlives it.
    s.pump = [&] { relay.pump(); };
    s.build(500);
    // Simulated time on real sockets: a bounded run stands in for a deadline.
    s.run(3.0, 1.5);
    ASSERT_EQ(s.client->state().kind, NetClientState::Kind::connected);
    EXPECT_EQ(s.mismatches(), std::vector<std::string>{});
    EXPECT_GT(relay.dropped(), 0);
    EXPECT_EQ(s.client->stats().malformed, 0);
}
