// A server's datagrams come from anyone. After a scripted handshake, each
// fuzzed datagram goes to the server both as it comes and sealed with the
// link's tag, so the readers behind the tag check are reached too; every
// failure must be a counted drop.
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Replication/NetServer.h"
#include "EngineNetTests/Support/RawPeer.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    auto net = LoopbackNetwork::make(LinkConditions::perfect(), 1);
    auto serverEnd = net->makeEndpoint();
    NetServer server(serverEnd, 5);
    test::RawClient raw(net, serverEnd->id(), 9);
    if (!raw.connect(server)) __builtin_trap();
    std::span<const uint8_t> rest(data, size);
    while (rest.size() >= 2) {
        // A kind byte (any value), then a length byte and that many bytes of body.
        const uint8_t kind = rest[0];
        const std::size_t n = std::min<std::size_t>(rest[1], rest.size() - 2);
        std::span<const uint8_t> body = rest.subspan(2, n);
        rest = rest.subspan(2 + n);
        ByteWriter w;
        NetPacket::writePrefix(w, NetPacket::Kind(kind % 11));
        w.append(body);
        raw.send(std::vector<uint8_t>(body.begin(), body.end()));
        raw.send(w.bytes);
        NetPacket::seal(w, raw.key, NetPacket::Direction::clientToServer);
        if (w.bytes.size() <= 1200) raw.send(w.bytes);
        net->now += 0.05;
        server.update(net->now);
        for (NetClientID id : server.clients()) (void)server.takeInputs(id, 300);
        (void)raw.end->receive();
    }
    if (server.clients().size() > 1) __builtin_trap();
    return 0;
}
