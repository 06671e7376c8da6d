// One end of a replicated world on a UDP socket on 127.0.0.1, stepped by the
// process that started it, one line at a time:
//   NetReplicationPeer server <seed>        NetReplicationPeer client <port>
// Both print "port <n>" once, then answer "step" with "ok", "hash" with
// "hash <hex> entities <n> connected <0|1>" and end on "quit" or at the end
// of their input. The server moves 500 entities for two seconds of 60 Hz
// steps and spawns, despawns and reparents a few every half second, all from
// its seed; then it holds still. The hash covers every replicated entity's
// identifier, quantized transform and parent, in identifier order, on
// either end, so equal hashes mean the client shows the server's world.
#include "EngineCore/FNV1a.h"
#include "EngineCore/SplitMix64.h"
#include "EngineNet/Links/UDPTransport.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/Replication/NetServer.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetEntityMapping.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/World.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>

using namespace quarn;

namespace {

constexpr double stepSeconds = 1.0 / 60;
constexpr int motionSteps = 120;

struct Shown {
    std::vector<uint8_t> transform;
    std::optional<EntityID> parent;
};

uint64_t stateHash(const std::map<EntityID, Shown>& state) {
    FNV1a64 hash;
    for (const auto& [id, shown] : state) {
        hash.addValue(id.high);
        hash.addValue(id.low);
        hash.addValue(uint64_t(shown.transform.size()));
        hash.add(shown.transform.data(), shown.transform.size());
        hash.addValue(uint8_t(shown.parent ? 1 : 0));
        if (shown.parent) {
            hash.addValue(shown.parent->high);
            hash.addValue(shown.parent->low);
        }
    }
    return hash.value;
}

void answerHash(const std::map<EntityID, Shown>& state, bool connected) {
    std::printf("hash %016llx entities %zu connected %d\n", static_cast<unsigned long long>(stateHash(state)),
                state.size(), connected ? 1 : 0);
}

class ServerEnd {
public:
    explicit ServerEnd(uint64_t seed) : rng_{seed} {
        uint64_t next = 1;
        world_->setEntityIDGenerator([next]() mutable { return EntityID(7, next++); });
        server_ = std::make_unique<NetServer>(world_, socket_, 3);
        for (int i = 0; i < 500; ++i) spawn(vec3(float(i % 25), 0, float(i / 25)));
        for (std::size_t i = 0; i + 1 < entities_.size(); i += 10) world_->setParent(entities_[i + 1], entities_[i]);
    }
    uint16_t port() const { return socket_->port(); }

    void step() {
        if (steps_ < motionSteps) {
            const double t = double(steps_) * stepSeconds;
            move(t);
            if (steps_ > 0 && steps_ % 30 == 0) churn();
        }
        ++steps_;
        server_->update(double(steps_) * stepSeconds);
    }
    void hash() {
        std::map<EntityID, Shown> state;
        for (const auto& [id, components] : server_->captureState()) {
            Shown& shown = state[id];
            if (auto t = components.find("Transform"); t != components.end()) shown.transform = t->second.vector();
            if (auto p = components.find("$parent"); p != components.end()) shown.parent = NetHierarchy::parentID(p->second);
        }
        answerHash(state, true);
    }

private:
    void spawn(vec3 p) {
        const Entity e = world_->spawn();
        world_->add(Transform(p), e);
        world_->add(Replicated({"Transform"}), e);
        entities_.push_back(e);
    }
    void move(double t) {
        for (std::size_t i = 0; i < entities_.size(); ++i) {
            if (!world_->isAlive(entities_[i])) continue;
            world_->modify<Transform>(entities_[i], [&](Transform& tr) {
                tr.position.y = 0.05f * float(std::sin(t * 3 + double(i)));
            });
        }
    }
    void churn() {
        for (int k = 0; k < 3; ++k) spawn(vec3(float(rng_.next() % 50), 1, 0));
        for (int k = 0; k < 2; ++k) {
            const Entity victim = entities_[rng_.next() % entities_.size()];
            if (world_->isAlive(victim)) world_->despawn(victim);
        }
        const Entity child = entities_[rng_.next() % entities_.size()];
        const Entity parent = entities_[rng_.next() % entities_.size()];
        if (world_->isAlive(child) && world_->isAlive(parent)) world_->setParent(child, parent);
    }

    std::shared_ptr<World> world_ = std::make_shared<World>();
    std::shared_ptr<UDPTransport> socket_ = std::make_shared<UDPTransport>("127.0.0.1", 0);
    std::unique_ptr<NetServer> server_;
    std::vector<Entity> entities_;
    SplitMix64 rng_;
    int steps_ = 0;
};

class ClientEnd {
public:
    explicit ClientEnd(uint16_t serverPort)
        : client_(std::make_unique<NetClient>(world_, socket_, socket_->peer("127.0.0.1", serverPort), 4)) {}
    uint16_t port() const { return socket_->port(); }

    void step() { client_->update(stepSeconds); }
    void hash() {
        std::map<EntityID, Shown> state;
        for (const Entity e : world_->entities()) {
            const std::optional<EntityID> id = world_->id(e);
            if (!id) continue;
            Shown& shown = state[*id];
            if (std::optional<Transform> t = world_->get<Transform>(e))
                shown.transform = NetComponentCoder::encodeTransform(*t, NetTransformEncoding::quantized);
            if (std::optional<Entity> p = world_->parent(e)) shown.parent = world_->id(*p);
        }
        answerHash(state, client_->state().kind == NetClientState::Kind::connected);
    }

private:
    std::shared_ptr<World> world_ = std::make_shared<World>();
    std::shared_ptr<UDPTransport> socket_ = std::make_shared<UDPTransport>("127.0.0.1", 0);
    std::unique_ptr<NetClient> client_;
};

template <class End> int serve(End& end) {
    std::printf("port %u\n", unsigned(end.port()));
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "step") {
            end.step();
            std::printf("ok\n");
        } else if (line == "hash") {
            end.hash();
        } else if (line == "quit") {
            return 0;
        } else {
            std::printf("unknown %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string role = argc == 3 ? argv[1] : "";
    try {
        if (role == "server") {
            ServerEnd end(std::stoull(argv[2]));
            return serve(end);
        }
        if (role == "client") {
            const unsigned long port = std::stoul(argv[2]);
            if (port == 0 || port > 65535) throw std::out_of_range("port");
            ClientEnd end{uint16_t(port)};
            return serve(end);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "NetReplicationPeer: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: NetReplicationPeer server <seed> | client <port>\n");
    return 2;
}
