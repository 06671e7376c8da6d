#pragma once
#include "EngineNet/Links/NetConnection.h"
#include "EngineNet/Links/NetTransport.h"
#include "EngineNet/Replication/NetHandshake.h"
#include "EngineNet/Replication/NetPacket.h"
#include "EngineNet/Replication/NetVersionedState.h"
#include "EngineNet/Wire/NetRateMeter.h"
#include "EngineScene/World/Entity.h"

#include <cmath>
#include <compare>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

/// When the server deflates a snapshot body.
enum class NetSnapshotCompression { none, fullSnapshots, all };

class World;
class NetEntityMapping;
struct Replicated;
struct NetStatsReport;

/// The authoritative end of the links: accepts clients through the
/// handshake, keeps each one's connection alive, relays reliable messages,
/// queues input commands, and times out or disconnects clients. With a
/// world it replicates it: every `sendInterval` each client gets a delta
/// against the newest state it acknowledged, trimmed to a byte budget,
/// compressed and cut into fragments.
class NetServer {
public:
    static constexpr double acceptResendInterval = 0.1;
    /// Queued inputs per client at most.
    static constexpr std::size_t maxPendingInputs = 256;
    /// Encodings shorter than this are never deflated.
    static constexpr std::size_t minCompressedSize = 65;
    static constexpr int32_t compressionLevel = 6;
    /// Acknowledged ticks this far below the newest are merged into a baseline.
    static constexpr uint32_t mergeWindow = 32;

    /// `secret` seeds the handshake key for tests; absent, the key is drawn
    /// from the secure random source. Without a world the server only links.
    NetServer(std::shared_ptr<NetTransport> transport, std::optional<uint64_t> secret = std::nullopt);
    NetServer(std::shared_ptr<World> world, std::shared_ptr<NetTransport> transport,
              std::optional<uint64_t> secret = std::nullopt);

    /// One capture of the replicated world: each entity's component map and
    /// priority. The state is shared with the sent records built from it and
    /// never changes once taken; a capture that changes bytes makes a new one.
    struct Capture {
        std::shared_ptr<const NetReplicatedState> state = std::make_shared<const NetReplicatedState>();
        std::map<EntityID, float> priorities;
        /// Per entity, a number that changes whenever its encoded bytes do.
        std::map<EntityID, uint64_t> revisions;
    };

    // Settable at any time.
    int maxClients = 16;
    double timeout = 5.0;
    double keepAliveInterval = 0.1;
    double sendInterval = 1.0 / 30;
    /// Ticks of sent states kept per client; used clamped to 1 ... 2^32 - 1.
    int64_t historyLength = 64;
    /// Bytes per second per client; absent, snapshots are not trimmed.
    std::optional<int64_t> bandwidthLimit;
    NetSnapshotCompression compression = NetSnapshotCompression::fullSnapshots;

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

    /// The replicated state as a capture takes it now.
    NetReplicatedState captureState();
    /// Valid until the next capture. Only entities with a component written
    /// since the last capture are encoded again, while no store of the world
    /// gained or lost a value and the hierarchy is unchanged.
    const Capture& capture();
    /// The newest acknowledged tick that had a sent record.
    std::optional<uint32_t> ackedTick(NetClientID of) const;
    /// Sent records kept for a client (0 for an unknown one).
    std::size_t sentRecordCount(NetClientID of) const;

    /// Tick of the last snapshot; the first is 1.
    uint32_t tick() const { return tick_; }
    /// Per client, of its last snapshot: the encoded size, the body as
    /// sent, and the changed entities the budget left out.
    const std::map<NetClientID, int64_t>& lastSnapshotBytes() const { return lastSnapshotBytes_; }
    const std::map<NetClientID, int64_t>& lastSnapshotWireBytes() const { return lastSnapshotWireBytes_; }
    const std::map<NetClientID, int64_t>& lastSnapshotDeferred() const { return lastSnapshotDeferred_; }
    /// Component names whose encoding failed at least once.
    const std::set<std::string>& encodeFailures() const { return encodeFailures_; }
    const std::shared_ptr<World>& world() const { return world_; }

    /// Accepted identities, ascending.
    std::vector<NetClientID> clients() const;
    std::optional<PeerID> peer(NetClientID of) const;
    std::optional<NetConnectionStats> connectionStats(NetClientID of) const;
    bool isConfirmed(NetClientID of) const;
    /// The report of a client's link; none for an unknown client.
    std::optional<NetStatsReport> statsReport(NetClientID of) const;

    /// Datagrams dropped as unrecognised or failed.
    int64_t rejectedPackets() const { return rejectedPackets_; }
    /// Why the last one was dropped ("not a packet" when unrecognised).
    const std::string& lastRejection() const { return lastRejection_; }
    double now() const { return now_; }
    NetTransport& transport() const { return *transport_; }

private:
    /// What a client holds after one snapshot. The state is the capture's
    /// own whenever the snapshot carried all of it, so clients share it.
    struct SentState {
        using Versions = std::vector<std::pair<EntityID, uint32_t>>;
        std::shared_ptr<const NetReplicatedState> state;
        /// The snapshot's changed entities, then its removed ones: one list
        /// for every client of a send that carried the same.
        std::shared_ptr<const std::vector<EntityID>> carried;
        const std::vector<EntityID>& carriedIDs() const;

        /// The tick that last changed or removed each entity, by identity;
        /// removed entities keep theirs until pruned.
        const Versions& versions() const { return *table(); }
        /// Sets the versions to `base`'s with `stamped` (sorted, distinct) at
        /// `tick`; with a floor, those older than it of entities the state
        /// lacks go once the versions outnumber the state. The table is made
        /// when first read: most records never become a baseline.
        void stamp(const SentState& base, std::span<const EntityID> stamped, uint32_t tick,
                   std::optional<uint32_t> floor);
        /// Takes from `other` every entity it carried that is older here
        /// than `tick`, copying the state first; true when anything was taken.
        bool merge(const SentState& other, uint32_t tick);

    private:
        // Made tables are shared between copies and never change once shared.
        mutable std::shared_ptr<Versions> table_;
        mutable std::shared_ptr<Versions> from_;
        mutable std::vector<EntityID> stamped_;
        /// The stamped entities are `carried` itself.
        mutable bool stampedCarried_ = false;
        uint32_t stampTick_ = 0;
        std::optional<uint32_t> floor_;

        const std::shared_ptr<Versions>& table() const;
        Versions& ownVersions();
    };
    struct Sent {
        SentState state;
        /// The acknowledged ticks the baseline held, ascending.
        std::vector<uint32_t> covers;
        double time = 0;
    };
    /// A client's sent records: one for each tick from the oldest kept to
    /// the newest, each marked once the client acknowledged it, so a tick
    /// is found without a search.
    class SentRecords {
    public:
        Sent* find(uint32_t tick) { return contains(tick) ? &records_[tick - first_] : nullptr; }
        const Sent* find(uint32_t tick) const { return contains(tick) ? &records_[tick - first_] : nullptr; }
        // Unsigned distance: ticks below the oldest, never sent or far ahead are all out of range.
        bool contains(uint32_t tick) const { return std::size_t(uint32_t(tick - first_)) < records_.size(); }
        bool acked(uint32_t tick) const { return contains(tick) && acked_[tick - first_]; }
        void markAcked(uint32_t tick) {
            if (contains(tick)) acked_[tick - first_] = 1;
        }
        /// The record of `tick`, which follows the newest; one that does not
        /// starts the records afresh.
        void push(uint32_t tick, Sent record);
        /// Drops every record at or below `floor`.
        void dropThrough(uint32_t floor);
        std::size_t size() const { return records_.size(); }
        /// The oldest record's tick (meaningless while empty).
        uint32_t first() const { return first_; }

    private:
        std::deque<Sent> records_;
        std::deque<uint8_t> acked_;
        uint32_t first_ = 0;
    };
    struct Latest {
        uint32_t tick = 0;
        /// The capture revision sent; none when a removal was sent.
        std::optional<uint64_t> revision;
    };
    struct Baseline;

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
        std::optional<uint32_t> ackedTick;
        SentRecords sent;
        /// By identity: walked beside the capture's index every send.
        std::vector<std::pair<EntityID, Latest>> latest;
        std::map<EntityID, float> priority;
        double compressionRatio = 1.0;
        int64_t snapshotsSent = 0;
        int64_t snapshotBytesSent = 0;
        NetRateMeter rates;

        bool lost(uint32_t tick, double now, double interval) const;
    };

    std::shared_ptr<World> world_;
    std::shared_ptr<NetTransport> transport_;
    /// What the last receive read, kept for its room.
    std::vector<NetDatagram> received_;
    /// The connection packet being written, kept for its room.
    ByteWriter packet_;
    NetHandshakeKey handshakeKey_;
    uint32_t tick_ = 0;
    std::optional<double> nextSendTime_;
    std::map<NetClientID, int64_t> lastSnapshotBytes_;
    std::map<NetClientID, int64_t> lastSnapshotWireBytes_;
    std::map<NetClientID, int64_t> lastSnapshotDeferred_;
    std::set<std::string> encodeFailures_;

    // The last capture and what it saw of the world: a store's identity and
    // shape count per store, the hierarchy, and the change tick after which
    // writes are unseen.
    struct CaptureCursor {
        uint64_t world = 0, hierarchy = 0, identifiers = 0, since = 0;
        std::vector<std::pair<uint64_t, uint64_t>> stores;
        bool operator==(const CaptureCursor&) const = default;
    };
    Capture captured_;
    /// The state being captured, shared once a capture returns it.
    std::shared_ptr<NetReplicatedState> capturing_;
    uint64_t nextRevision_ = 1;
    CaptureCursor captureSeen_;
    bool captureValid_ = false;
    std::vector<std::pair<uint64_t, uint64_t>> storeMarks_;
    std::vector<Entity> recapture_;
    /// The capture of a send in identity order, made once for every
    /// client's reconciliation: each entity's revision, and those without
    /// components.
    struct CaptureEntry {
        EntityID id;
        std::optional<uint64_t> revision;
    };
    std::vector<CaptureEntry> captureIndex_;
    /// The index's high identity words alone, then the largest as a stop,
    /// so a search for a place reads one word an entity.
    std::vector<uint64_t> captureHighs_;
    std::vector<EntityID> componentless_;
    void indexCapture(const Capture& capture);
    // Room reused from client to client within a send.
    std::vector<std::pair<EntityID, Latest>> latestUpdates_, latestMerged_;
    std::vector<EntityID> stamped_, carried_;
    /// The last carried list made, shared while the next client's matches it.
    std::shared_ptr<const std::vector<EntityID>> lastCarried_;
    void captureEntity(World& world, Entity entity, const Replicated& replicated, NetEntityMapping& mapping,
                       const Capture* previous);
    /// The capture's state, copied first while a sent record shares it.
    NetReplicatedState& writableCapture();
    /// A whole capture's entities in world order, while it is taken.
    bool collecting_ = false;
    std::vector<NetReplicatedState::value_type> collected_;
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

    uint32_t history() const;
    void sendSnapshots(double time);
    void sendSnapshot(ClientState& client, const Capture& capture, double time);
    Baseline baseline(const ClientState& client) const;
    /// The entities sent and not yet known lost that stay as they were, by
    /// identity; gathered only under a bandwidth limit, the one reader.
    std::vector<EntityID> reconcile(ClientState& client, NetSnapshot& snapshot, const SentState& base,
                                    double time) const;
    int64_t prioritize(ClientState& client, NetSnapshot& snapshot, const NetReplicatedState& base,
                       const Capture& capture, const std::vector<EntityID>& waiting, int64_t budget) const;
    void recordLatest(ClientState& client, const NetSnapshot& snapshot);
    void sendFragments(ClientState& client, std::span<const uint8_t> payload);
};

template <class Body>
inline void NetServer::sendConnection(ClientState& c, NetPacket::Kind kind, std::size_t budget, Body&& body) {
    ByteWriter& w = packet_;
    w.bytes.clear();
    NetPacket::writePrefix(w, kind);
    c.connection.writeHeader(w, now_, budget);
    body(w);
    NetPacket::seal(w, c.key, NetPacket::Direction::serverToClient);
    transport_->send(w.bytes, c.peer);
    c.connection.stats.packetsSent += 1;
    c.connection.stats.bytesSent += int64_t(w.bytes.size());
    c.connection.lastSendTime = now_;
}

} // namespace quarn
