// A client reads whatever arrives under its server's id. After a scripted
// handshake, each fuzzed datagram goes to the client both as it comes and
// sealed with the link's tag, so the readers behind the tag check are
// reached too. Op bytes from 0xE0 feed validly tagged fragments, whole
// payloads and snapshots of fuzzed states that the client buffers and
// applies to its world; every failure must be a counted drop.
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetEntityMapping.h"
#include "EngineNetTests/Support/RawPeer.h"
#include "EngineNetTests/Support/ReplicationPeers.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/World.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

namespace {

using namespace quarn;

/// A small state read from fuzzed bytes: entity, component choice, value bytes.
NetReplicatedState stateFrom(std::span<const uint8_t> bytes) {
    static const char* const names[] = {"Transform", "$parent", "Replicated", "NoSuchComponent", "CharacterController"};
    NetReplicatedState state;
    for (std::size_t i = 0; i + 3 <= bytes.size();) {
        const EntityID id(0, bytes[i] % 16);
        const uint8_t which = bytes[i + 1] % 6;
        const std::size_t n = std::min<std::size_t>(bytes[i + 2] % 24, bytes.size() - i - 3);
        std::span<const uint8_t> value = bytes.subspan(i + 3, n);
        i += 3 + n;
        NetComponentMap& map = state[id];
        if (which == 5) {
            // A well-formed transform, so interpolation and hierarchy run.
            map["Transform"] = NetComponentCoder::encodeTransform(Transform(vec3(float(n), 0, 0)), NetTransformEncoding::quantized);
        } else if (which == 1) {
            map["$parent"] = NetHierarchy::parentValue(EntityID(0, n % 16));
        } else {
            map[names[which]] = std::vector<uint8_t>(value.begin(), value.end());
        }
    }
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    test::RawServer server(net);
    auto end = net->makeEndpoint();
    auto world = std::make_shared<World>();
    // A local replicated entity, so unmatched entities are looked at.
    Entity local = world->spawn();
    world->add(Replicated({"Transform"}), local);
    world->setEntityID(EntityID(0, 3), local);
    NetClient client(world, end, server.end->id(), 9);
    client.historyLength = 8;
    if (!server.accept(client, 1234)) __builtin_trap();
    std::map<uint32_t, NetReplicatedState> sent;
    uint32_t tick = 0;
    double serverTime = 1;
    std::span<const uint8_t> rest(data, size);
    while (rest.size() >= 2 && client.state().kind != NetClientState::Kind::disconnected) {
        const uint8_t kind = rest[0];
        const std::size_t n = std::min<std::size_t>(rest[1], rest.size() - 2);
        std::span<const uint8_t> body = rest.subspan(2, n);
        rest = rest.subspan(2 + n);
        auto fragment = [&](uint32_t t, uint8_t index, uint8_t count, std::span<const uint8_t> piece) {
            server.end->send(server.packet(NetPacket::Kind::snapshotFragment, test::fragmentBody(t, index, count, piece)),
                             end->id());
        };
        if (kind >= 0xF0 && body.size() >= 3) {
            // One fragment near the newest tick.
            fragment(tick + body[0] % 8 - 2, body[1], body[2], body.subspan(3));
        } else if (kind >= 0xE8) {
            // A whole payload with a fuzzed body.
            fragment(++tick, 0, 1, test::snapshotPayload(std::vector<uint8_t>(body.begin(), body.end()), 0, kind & 1));
        } else if (kind >= 0xE0) {
            // A snapshot of a fuzzed state, against an older one when the op says so.
            NetReplicatedState state = stateFrom(body);
            std::optional<uint32_t> baseline;
            if ((kind & 1) && sent.contains(tick)) baseline = tick;
            const NetReplicatedState* base = baseline ? &sent.at(*baseline) : nullptr;
            ++tick;
            serverTime += 0.01 * double(kind & 7);
            NetSnapshot s(tick, serverTime, state, base, baseline);
            if (kind & 2) s.complete = false;
            fragment(tick, 0, 1, test::snapshotPayload(s.encoded(base), uint32_t(kind & 4)));
            sent[tick] = std::move(state);
        } else {
            ByteWriter w;
            NetPacket::writePrefix(w, NetPacket::Kind(kind % 11));
            w.append(body);
            server.end->send(std::vector<uint8_t>(body.begin(), body.end()), end->id());
            server.end->send(w.bytes, end->id());
            NetPacket::seal(w, server.key, NetPacket::Direction::serverToClient);
            if (w.bytes.size() <= 1200) server.end->send(w.bytes, end->id());
        }
        net->now += 0.05;
        client.update(0.05);
        (void)client.pollEvents();
        (void)server.end->receive();
        if (client.incompleteSnapshotCount() > 8) __builtin_trap();
    }
    return 0;
}
