#pragma once
#include "EngineNet/Links/NetConnection.h"
#include "EngineNet/Links/NetTransport.h"
#include "EngineNet/Replication/NetPacket.h"
#include "EngineNet/Replication/NetServer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace quarn {

/// Where a client's link stands.
struct NetClientState {
    enum class Kind { connecting, connected, disconnected };
    Kind kind = Kind::connecting;
    /// While connected.
    NetClientID id;
    /// Once disconnected.
    NetDisconnectReason reason = NetDisconnectReason::requested;

    static NetClientState connecting() { return {}; }
    static NetClientState connected(NetClientID id) { return {Kind::connected, id, {}}; }
    static NetClientState disconnected(NetDisconnectReason r) { return {Kind::disconnected, {}, r}; }
    bool operator==(const NetClientState& o) const {
        return kind == o.kind && (kind != Kind::connected || id == o.id) && (kind != Kind::disconnected || reason == o.reason);
    }
};

/// What happened at the client, in order.
struct NetClientEvent {
    enum class Kind { connected, disconnected, message };
    Kind kind = Kind::connected;
    NetClientID id;
    NetDisconnectReason reason = NetDisconnectReason::requested;
    std::vector<uint8_t> bytes;

    static NetClientEvent connected(NetClientID id) { return {Kind::connected, id, {}, {}}; }
    static NetClientEvent disconnected(NetDisconnectReason r) { return {Kind::disconnected, {}, r, {}}; }
    static NetClientEvent message(std::vector<uint8_t> b) { return {Kind::message, {}, {}, std::move(b)}; }
    bool operator==(const NetClientEvent& o) const {
        return kind == o.kind && (kind != Kind::connected || id == o.id) &&
               (kind != Kind::disconnected || reason == o.reason) && bytes == o.bytes;
    }
};

/// The client end of a link: the handshake with one server, keep-alives and
/// time-outs, reliable messages, and input commands sent in client updates.
class NetClient {
public:
    static constexpr double handshakeResendInterval = 0.1;
    /// Input commands kept for resending at most.
    static constexpr std::size_t maxKeptInputs = 256;

    struct Stats {
        int64_t snapshots = 0;
        int64_t missingBaseline = 0;
        /// Datagrams from the server dropped as unrecognised or failed.
        int64_t malformed = 0;
        int64_t starvedFrames = 0;
        int64_t snapshotBytes = 0;
        bool operator==(const Stats&) const = default;
    };

    /// Sends the first connect request at once. `salt` is for tests; absent,
    /// it is drawn from the secure random source.
    NetClient(std::shared_ptr<NetTransport> transport, PeerID server, std::optional<uint64_t> salt = std::nullopt);

    // Settable at any time.
    double connectTimeout = 5.0;
    double timeout = 5.0;
    double keepAliveInterval = 0.1;
    /// Newest inputs repeated in each client update; at most 64 are used.
    int inputsPerPacket = 16;

    /// Advances the clock by `dt`, receives and sends what is due.
    void update(double dt);
    void receive();
    void flush();

    std::vector<NetClientEvent> pollEvents();
    /// Queues a reliable message; false without a connection.
    bool send(std::span<const uint8_t> message);
    /// Sends `disconnect` three times when connected, then closes as requested.
    void disconnect();
    /// Numbers the game's input bytes (at most 256; more stops the program)
    /// and sends them with the next updates until acknowledged; returns the sequence.
    uint32_t sendInput(std::span<const uint8_t> bytes);

    const Stats& stats() const { return stats_; }
    const NetClientState& state() const { return state_; }
    double time() const { return time_; }
    PeerID server() const { return server_; }
    uint64_t salt() const { return salt_; }
    std::optional<NetClientID> clientID() const;
    std::optional<NetConnectionStats> connectionStats() const;
    std::size_t keptInputCount() const { return inputs_.size(); }
    NetTransport& transport() const { return *transport_; }

private:
    struct Input {
        uint32_t sequence;
        std::vector<uint8_t> bytes;
    };

    std::shared_ptr<NetTransport> transport_;
    PeerID server_;
    uint64_t salt_;
    Stats stats_;
    NetClientState state_;
    double time_ = 0;
    std::optional<uint64_t> token_;
    double lastHandshake_ = 0;
    std::optional<NetConnection> connection_;
    std::vector<NetClientEvent> events_;
    bool ackDue_ = false;
    std::deque<Input> inputs_;
    uint32_t nextInput_ = 1;
    bool inputsDue_ = false;

    NetPacket::LinkKey key() const { return {salt_, token_.value_or(0)}; }
    void sendHandshake();
    void handle(NetPacket::Kind kind, std::span<const uint8_t> datagram);
    void handleConnection(NetPacket::Kind kind, std::span<const uint8_t> datagram);
    template <class Body> void sendConnection(NetPacket::Kind kind, std::size_t budget, Body&& body);
    void close(NetDisconnectReason reason);
};

} // namespace quarn
