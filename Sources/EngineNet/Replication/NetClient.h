#pragma once
#include "EngineNet/Links/NetConnection.h"
#include "EngineNet/Links/NetTransport.h"
#include "EngineNet/Replication/NetPacket.h"
#include "EngineNet/Replication/NetServer.h"
#include "EngineNet/Replication/NetVersionedState.h"
#include "EngineNet/Wire/NetRateMeter.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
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

/// One entity of the newest buffered state.
struct NetReceivedEntity {
    uint32_t tick = 0;
    double serverTime = 0;
    uint32_t inputAck = 0;
    NetComponentMap components;
    bool operator==(const NetReceivedEntity&) const = default;
};

/// The client end of a link: the handshake with one server, keep-alives and
/// time-outs, reliable messages, and input commands sent in client updates.
/// With a world it shows the server's: snapshots are reassembled, decoded
/// against buffered baselines, and applied at a render clock that trails
/// the newest server time, transforms interpolated between two states.
class NetCharacterPrediction;
struct NetStatsReport;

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
    /// Without a world snapshots are still buffered, but nothing is applied.
    NetClient(std::shared_ptr<World> world, std::shared_ptr<NetTransport> transport, PeerID server,
              std::optional<uint64_t> salt = std::nullopt);

    // Settable at any time.
    double connectTimeout = 5.0;
    double timeout = 5.0;
    double keepAliveInterval = 0.1;
    /// Newest inputs repeated in each client update; at most 64 are used.
    int inputsPerPacket = 16;
    /// How far the render clock trails the newest server time.
    double interpolationDelay = 0.1;
    /// Buffered states kept at most, and incomplete fragment sets; used
    /// clamped to 1 ... 2^32 - 1.
    int64_t historyLength = 64;
    /// Entities whose `predictedComponents` the client leaves to local prediction.
    std::set<EntityID> predictedEntities;
    std::set<std::string> predictedComponents{"Transform", "CharacterController"};
    /// Despawn local replicated entities that the server's complete state lacks.
    bool despawnsUnmatchedEntities = true;

    /// A jump of the render target this large is not eased.
    static constexpr double renderJump = 0.25;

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
    const std::shared_ptr<World>& world() const { return world_; }

    /// The server time being shown.
    std::optional<double> renderTime() const { return renderTime_; }
    /// The newest snapshot tick decoded.
    std::optional<uint32_t> latestTick() const { return latestTick_; }
    std::optional<double> latestServerTime() const;
    std::optional<uint32_t> latestInputAck() const;
    /// Buffered states later than the render time; 0 without one.
    std::size_t bufferedSnapshotCount() const;
    /// Entities the client drives.
    std::size_t replicatedEntityCount() const { return applied_.size(); }
    /// Entities whose parent link names an entity the world lacks yet.
    const std::set<EntityID>& unresolvedParents() const { return unresolvedParents_; }
    /// The newest buffered state's entry of an entity.
    std::optional<NetReceivedEntity> newestState(const EntityID& id) const;
    /// Fragment sets still waiting for pieces.
    std::size_t incompleteSnapshotCount() const { return fragments_.size(); }
    const NetRateMeter& rates() const { return rates_; }
    /// Why the last datagram counted as malformed was dropped.
    const std::string& lastRejection() const { return lastRejection_; }
    /// The link's report, with the predictor's counters when one is given.
    NetStatsReport statsReport(const NetCharacterPrediction* prediction = nullptr) const;

private:
    struct Input {
        uint32_t sequence;
        std::vector<uint8_t> bytes;
    };
    struct ReceivedState {
        uint32_t tick = 0;
        double time = 0;
        uint32_t inputAck = 0;
        NetVersionedState state;
        std::optional<uint32_t> baselineTick;
        /// Per entity the newest version known at this tick.
        NetReplicatedState display;
        std::map<EntityID, uint32_t> displayVersions;
        /// Each displayed entity's transform, decoded in display order when
        /// the state is first shown, so frames between snapshots decode nothing.
        mutable std::vector<std::optional<Transform>> shownTransforms;
        mutable bool transformsDecoded = false;
        bool complete = true;
        std::optional<std::vector<int64_t>> pendingGaps;
    };
    struct FragmentSet {
        uint8_t count = 0;
        std::map<uint8_t, std::vector<uint8_t>> pieces;
    };
    /// How each entity reference inside one applied component resolved.
    using References = std::map<EntityID, std::optional<Entity>>;

    std::shared_ptr<World> world_;
    std::shared_ptr<NetTransport> transport_;
    /// What the last receive read, kept for its room.
    std::vector<NetDatagram> received_;
    /// The connection packet being written, kept for its room.
    ByteWriter packet_;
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
    std::optional<double> renderTime_;
    std::optional<uint32_t> latestTick_;
    std::optional<uint32_t> completedTick_;
    std::vector<ReceivedState> states_;
    std::map<uint32_t, FragmentSet> fragments_;
    std::map<EntityID, NetComponentMap> applied_;
    std::map<EntityID, std::map<std::string, References>> entityReferences_;
    std::set<EntityID> unresolvedParents_;
    std::optional<uint32_t> hierarchyTick_;
    std::optional<std::set<EntityID>> unmatched_;
    NetRateMeter rates_;
    std::string lastRejection_;

    NetPacket::LinkKey key() const { return {salt_, token_.value_or(0)}; }
    void sendHandshake();
    void handle(NetPacket::Kind kind, std::span<const uint8_t> datagram);
    void handleConnection(NetPacket::Kind kind, std::span<const uint8_t> datagram);
    template <class Body> void sendConnection(NetPacket::Kind kind, std::size_t budget, Body&& body);
    void close(NetDisconnectReason reason);

    uint32_t history() const;
    const ReceivedState* buffered(uint32_t tick) const;
    std::optional<uint32_t> receiveFragment(ByteReader& reader);
    void insert(ReceivedState state);
    void updateDisplay(std::size_t index);
    void advanceClock(double dt);
    void apply();
    void applyHierarchy(const NetReplicatedState& display, const std::vector<EntityID>& ids);
    void removeUnmatched(const ReceivedState& state);
};

} // namespace quarn
