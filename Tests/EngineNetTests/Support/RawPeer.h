#pragma once
// Hand-driven ends of a link for tests and fuzz targets: they speak the
// packet format byte by byte, so they can send what a real end never would.
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Links/NetConnection.h"
#include "EngineNet/Replication/NetHandshake.h"
#include "EngineNet/Replication/NetPacket.h"
#include "EngineNet/Replication/NetClient.h"
#include "EngineNet/Replication/NetServer.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quarn::test {

/// A client made by hand on a loopback endpoint.
struct RawClient {
    std::shared_ptr<LoopbackNetwork> net;
    std::shared_ptr<LoopbackTransport> end;
    PeerID server;
    uint64_t salt;
    NetPacket::LinkKey key{};
    std::optional<NetConnection> connection;
    std::optional<uint32_t> clientID;

    RawClient(std::shared_ptr<LoopbackNetwork> network, PeerID server, uint64_t salt)
        : net(network), end(network->makeEndpoint()), server(server), salt(salt) {}

    void send(const std::vector<uint8_t>& bytes) { end->send(bytes, server); }

    /// The first datagram from the server of the given kind, others dropped.
    std::optional<std::vector<uint8_t>> take(NetPacket::Kind kind) {
        std::optional<std::vector<uint8_t>> found;
        for (NetDatagram& d : end->receive())
            if (!found && d.from == server && NetPacket::recognize(d.bytes) == kind) found = std::move(d.bytes);
        return found;
    }

    /// The handshake, driving the server by hand; true once accepted.
    bool connect(NetServer& s) {
        send(NetHandshake::connectRequest(salt));
        s.receive(net->now);
        std::optional<std::vector<uint8_t>> challenge = take(NetPacket::Kind::challenge);
        if (!challenge) return false;
        ByteReader r(*challenge);
        r.offset = 12;
        key = {salt, r.little64()};
        send(NetHandshake::connectResponse(salt, key.token));
        s.receive(net->now);
        std::optional<std::vector<uint8_t>> accept = take(NetPacket::Kind::accept);
        if (!accept) return false;
        connection.emplace(net->now);
        std::span<const uint8_t> body = NetPacket::opened(*accept, key, NetPacket::Direction::serverToClient);
        ByteReader a(body);
        a.offset = NetPacket::prefixSize;
        connection->readHeader(a, net->now, accept->size());
        clientID = a.little32();
        return true;
    }

    /// A connection packet with a fresh header, `body` after it, tagged
    /// under `tagKey` (the link's own key unless given), or untagged.
    std::vector<uint8_t> packet(NetPacket::Kind kind, const std::vector<uint8_t>& body,
                                std::optional<NetPacket::LinkKey> tagKey = std::nullopt, bool tagged = true) {
        ByteWriter w;
        NetPacket::writePrefix(w, kind);
        connection->writeHeader(w, net->now, NetPacket::controlBudget);
        w.append(body);
        if (tagged) NetPacket::seal(w, tagKey.value_or(key), NetPacket::Direction::clientToServer);
        return std::move(w.bytes);
    }
};

/// A server made by hand on a loopback endpoint, for one client.
struct RawServer {
    std::shared_ptr<LoopbackNetwork> net;
    std::shared_ptr<LoopbackTransport> end;
    PeerID client;
    NetPacket::LinkKey key{};
    std::optional<NetConnection> connection;

    explicit RawServer(std::shared_ptr<LoopbackNetwork> network) : net(network), end(network->makeEndpoint()) {}

    /// The handshake with a client made on `clientEnd` towards this end; true once it is connected.
    bool accept(NetClient& c, uint64_t token, uint32_t id = 1) {
        std::optional<uint64_t> salt;
        for (NetDatagram& d : end->receive())
            if (NetPacket::recognize(d.bytes) == NetPacket::Kind::connectRequest && d.bytes.size() >= 12) {
                ByteReader r(d.bytes);
                r.offset = 4;
                salt = r.little64();
                client = d.from;
            }
        if (!salt) return false;
        key = {*salt, token};
        end->send(NetHandshake::challenge(*salt, token), client);
        c.receive();
        end->receive();
        connection.emplace(net->now);
        ByteWriter body;
        body.little(id);
        end->send(packet(NetPacket::Kind::accept, body.bytes), client);
        c.receive();
        return c.state().kind == NetClientState::Kind::connected;
    }

    /// A connection packet with a fresh header and `body`, tagged for the client.
    std::vector<uint8_t> packet(NetPacket::Kind kind, const std::vector<uint8_t>& body, bool tagged = true) {
        ByteWriter w;
        NetPacket::writePrefix(w, kind);
        connection->writeHeader(w, net->now, NetPacket::controlBudget);
        w.append(body);
        if (tagged) NetPacket::seal(w, key, NetPacket::Direction::serverToClient);
        return std::move(w.bytes);
    }
};

/// The body of a client update.
inline std::vector<uint8_t> clientUpdateBody(uint32_t newest, const std::vector<std::vector<uint8_t>>& inputs,
                                             uint64_t lostMask = 0, uint32_t ackTick = 0) {
    ByteWriter w;
    w.little(ackTick);
    w.varint64(lostMask);
    w.little(newest);
    w.varint64(inputs.size());
    for (const std::vector<uint8_t>& in : inputs) {
        w.varint64(in.size());
        w.append(in);
    }
    return std::move(w.bytes);
}

} // namespace quarn::test
