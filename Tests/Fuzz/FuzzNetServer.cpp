// A server's datagrams come from anyone. After a scripted handshake, each
// fuzzed datagram goes to the server both as it comes and sealed with the
// link's tag, so the readers behind the tag check are reached too; op bytes
// from 0xF0 send well-formed client updates acknowledging ticks near the
// ones the server really sent, against a moving replicated world. Every
// failure must be a counted drop.
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Replication/NetServer.h"
#include "EngineNetTests/Support/RawPeer.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    auto serverEnd = net->makeEndpoint();
    auto world = std::make_shared<World>();
    std::vector<Entity> entities;
    for (int i = 0; i < 6; ++i) {
        Entity e = world->spawn();
        world->add(Transform(vec3(float(i), 0, 0)), e);
        world->add(Replicated({"Transform"}, float(i)), e);
        if (i % 2 == 1) world->setParent(e, entities.back());
        entities.push_back(e);
    }
    NetServer server(world, serverEnd, 5);
    server.historyLength = 12;
    test::RawClient raw(net, serverEnd->id(), 9);
    if (!raw.connect(server)) __builtin_trap();
    std::span<const uint8_t> rest(data, size);
    while (rest.size() >= 2) {
        // A kind byte (any value), then a length byte and that many bytes of body.
        const uint8_t kind = rest[0];
        const std::size_t n = std::min<std::size_t>(rest[1], rest.size() - 2);
        std::span<const uint8_t> body = rest.subspan(2, n);
        rest = rest.subspan(2 + n);
        if (kind >= 0xF0 && body.size() >= 5) {
            const uint32_t ack = server.tick() - std::min<uint32_t>(server.tick(), body[0] % 20);
            const uint64_t lost = uint64_t(body[1]) | uint64_t(body[2]) << 8 | uint64_t(body[3]) << 16 | uint64_t(body[4]) << 24;
            raw.send(raw.packet(NetPacket::Kind::clientUpdate, test::clientUpdateBody(0, {}, lost, ack)));
            server.bandwidthLimit = kind & 1 ? std::optional<int64_t>(int64_t(body[0]) * 40) : std::nullopt;
            // The world moves, spawns and despawns between sends.
            Entity e = entities[std::size_t(body[1]) % entities.size()];
            if (world->isAlive(e)) {
                if (kind & 2) world->despawn(e);
                else world->add(Transform(vec3(float(body[2]), 0, 0)), e);
            } else {
                entities[std::size_t(body[1]) % entities.size()] = world->spawn(Transform(), Replicated({"Transform"}));
            }
        } else {
            ByteWriter w;
            NetPacket::writePrefix(w, NetPacket::Kind(kind % 11));
            w.append(body);
            raw.send(std::vector<uint8_t>(body.begin(), body.end()));
            raw.send(w.bytes);
            NetPacket::seal(w, raw.key, NetPacket::Direction::clientToServer);
            if (w.bytes.size() <= 1200) raw.send(w.bytes);
        }
        net->now += 0.05;
        server.update(net->now);
        for (NetClientID id : server.clients()) {
            (void)server.takeInputs(id, 300);
            if (server.sentRecordCount(id) > 12) __builtin_trap();
            if (std::optional<uint32_t> acked = server.ackedTick(id); acked && *acked > server.tick()) __builtin_trap();
        }
        (void)raw.end->receive();
    }
    if (server.clients().size() > 1) __builtin_trap();
    return 0;
}
