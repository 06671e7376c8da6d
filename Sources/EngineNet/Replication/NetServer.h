#pragma once
#include "EngineNet/Links/NetConnection.h"
#include "EngineNet/Links/NetTransport.h"
#include "EngineNet/Replication/NetHandshake.h"
#include "EngineNet/Replication/NetPacket.h"

#include <cmath>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

/// A client's identity at one server, from 1 upwards, never reused.
struct NetClientID {
    uint32_t value = 0;

    /// "client3".
    std::string description() const { return "client" + std::to_string(value); }
    auto operator<=>(const NetClientID&) const = default;
};

/// One input command of a client: its sequence (from 1) and the game's bytes.
struct NetInputCommand {
    uint32_t sequence = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const NetInputCommand&) const = default;
};

/// What happened at the server, in order.
struct NetServerEvent {
    enum class Kind { connected, disconnected, message };
    Kind kind = Kind::connected;
    NetClientID client;
    /// For `disconnected`.
    NetDisconnectReason reason = NetDisconnectReason::requested;
    /// For `message`.
    std::vector<uint8_t> bytes;

    static NetServerEvent connected(NetClientID c) { return {Kind::connected, c, {}, {}}; }
    static NetServerEvent disconnected(NetClientID c, NetDisconnectReason r) { return {Kind::disconnected, c, r, {}}; }
    static NetServerEvent message(NetClientID c, std::vector<uint8_t> b) { return {Kind::message, c, {}, std::move(b)}; }
    bool operator==(const NetServerEvent& o) const {
        return kind == o.kind && client == o.client && (kind != Kind::disconnected || reason == o.reason) &&
               bytes == o.bytes;
    }
};

/// The authoritative end of the links: accepts clients through the
/// handshake, keeps each one's connection alive, relays reliable messages,
/// queues input commands, and times out or disconnects clients.
class NetServer {
public:
    static constexpr double acceptResendInterval = 0.1;
    /// Queued inputs per client at most.
    static constexpr std::size_t maxPendingInputs = 256;

    /// `secret` seeds the handshake key for tests; absent, the key is drawn
    /// from the secure random source.
    NetServer(std::shared_ptr<NetTransport> transport, std::optional<uint64_t> secret = std::nullopt);

    // Settable at any time.
    int maxClients = 16;
    double timeout = 5.0;
    double keepAliveInterval = 0.1;

    /// Receives, times clients out, and sends what is due at `time`.
    void update(double time);
    /// Moves the clock to `time` when later, then drains the transport.
    void receive(double time);
    void receive() { receive(now_); }

    std::vector<NetServerEvent> pollEvents();

    /// Queues a reliable message for a client; false for an unknown client,
    /// a full queue or a message over 1000 bytes.
    bool send(std::span<const uint8_t> message, NetClientID to);
    /// Sends `disconnect` three times and removes the client as kicked.
    void disconnect(NetClientID client);

    /// Up to `max` queued inputs in ascending sequence order, taken off the queue.
    std::vector<NetInputCommand> takeInputs(NetClientID from, int max);
    std::size_t queuedInputCount(NetClientID of) const;
    /// The sequence of the last input taken; none for an unknown client.
    std::optional<uint32_t> lastProcessedInput(NetClientID of) const;

    /// Accepted identities, ascending.
    std::vector<NetClientID> clients() const;
    std::optional<PeerID> peer(NetClientID of) const;
    std::optional<NetConnectionStats> connectionStats(NetClientID of) const;
    bool isConfirmed(NetClientID of) const;

    /// Datagrams dropped as unrecognised or failed.
    int64_t rejectedPackets() const { return rejectedPackets_; }
    /// Why the last one was dropped ("not a packet" when unrecognised).
    const std::string& lastRejection() const { return lastRejection_; }
    double now() const { return now_; }
    NetTransport& transport() const { return *transport_; }

private:
    struct ClientState {
        ClientState(NetClientID id, PeerID peer, NetPacket::LinkKey key, double now)
            : id(id), peer(peer), key(key), connection(now) {}
        NetClientID id;
        PeerID peer;
        NetPacket::LinkKey key;
        NetConnection connection;
        bool confirmed = false;
        double lastAcceptedSent = -INFINITY;
        std::map<uint32_t, std::vector<uint8_t>> pendingInputs;
        uint32_t lastProcessedInput = 0;
    };

    std::shared_ptr<NetTransport> transport_;
    NetHandshakeKey handshakeKey_;
    std::map<NetClientID, std::unique_ptr<ClientState>> clientStates_;
    std::unordered_map<PeerID, NetClientID> clientsByPeer_;
    uint32_t nextClientID_ = 1;
    std::vector<NetServerEvent> events_;
    double now_ = 0;
    int64_t rejectedPackets_ = 0;
    std::string lastRejection_;

    // Each returns the reason for a cheap refusal, or null. Refusals a blind
    // sender can cause return instead of throwing, so floods stay cheap;
    // readers behind the tag throw `NetError`.
    const char* handle(NetPacket::Kind kind, std::span<const uint8_t> datagram, PeerID from);
    const char* handleHandshake(NetPacket::Kind kind, std::span<const uint8_t> datagram, PeerID from);
    const char* handleConnection(NetPacket::Kind kind, std::span<const uint8_t> datagram, ClientState& client);
    void reject(const char* reason);
    void readClientUpdate(ByteReader& reader, ClientState& client);
    ClientState* clientAt(PeerID peer);
    /// Writes a connection packet with its header and `body`, seals and sends it.
    template <class Body> void sendConnection(ClientState& client, NetPacket::Kind kind, std::size_t budget, Body&& body);
    void sendAccept(ClientState& client);
    void remove(NetClientID id, NetDisconnectReason reason);
};

} // namespace quarn
