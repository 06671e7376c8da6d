// A client reads whatever arrives under its server's id. After a scripted
// handshake, each fuzzed datagram goes to the client both as it comes and
// sealed with the link's tag, so the readers behind the tag check are
// reached too; every failure must be a counted drop.
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNetTests/Support/RawPeer.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    test::RawServer server(net);
    auto end = net->makeEndpoint();
    NetClient client(end, server.end->id(), 9);
    if (!server.accept(client, 1234)) __builtin_trap();
    std::span<const uint8_t> rest(data, size);
    while (rest.size() >= 2 && client.state().kind != NetClientState::Kind::disconnected) {
        const uint8_t kind = rest[0];
        const std::size_t n = std::min<std::size_t>(rest[1], rest.size() - 2);
        std::span<const uint8_t> body = rest.subspan(2, n);
        rest = rest.subspan(2 + n);
        ByteWriter w;
        NetPacket::writePrefix(w, NetPacket::Kind(kind % 11));
        w.append(body);
        server.end->send(std::vector<uint8_t>(body.begin(), body.end()), end->id());
        server.end->send(w.bytes, end->id());
        NetPacket::seal(w, server.key, NetPacket::Direction::serverToClient);
        if (w.bytes.size() <= 1200) server.end->send(w.bytes, end->id());
        net->now += 0.05;
        client.update(0.05);
        (void)client.pollEvents();
        (void)server.end->receive();
    }
    return 0;
}
