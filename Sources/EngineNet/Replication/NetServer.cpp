/*
 * Turns received datagrams into clients, events and queued inputs, and sends each client what is
 * due. `update` drives it: it receives first, so a packet that has just arrived counts against the
 * timeout, then removes silent clients, sends snapshots, and last resends accepts or keep-alives.
 * A datagram takes either the handshake path, which makes a client once a token proves valid, or
 * the connection path, which needs a matching tag. The maps by identity and by peer must agree:
 * the handshake fills both and `remove` clears both. Events and inputs wait until the game takes
 * them.
 */
#include "EngineNet/Replication/NetServer.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineNet/Wire/NetError.h"

#include <algorithm>
#include <array>

namespace quarn {

using NetPacket::Kind;

namespace {

NetHandshakeKey keyFor(std::optional<uint64_t> secret) { return secret ? NetHandshakeKey(*secret) : NetHandshakeKey(); }

} // namespace

NetServer::NetServer(std::shared_ptr<NetTransport> transport, std::optional<uint64_t> secret)
    : transport_(std::move(transport)), handshakeKey_(keyFor(secret)) {
    assertMainThread("NetServer");
}

NetServer::NetServer(std::shared_ptr<World> world, std::shared_ptr<NetTransport> transport,
                     std::optional<uint64_t> secret)
    : NetServer(std::move(transport), secret) {
    // A null world is allowed: `update` tests `world_` before it sends snapshots.
    world_ = std::move(world);
}

// `at` throws if a peer entry outlives its client, so both maps must change together. The pointer
// holds until that client is removed.
NetServer::ClientState* NetServer::clientAt(PeerID peer) {
    auto it = clientsByPeer_.find(peer);
    return it == clientsByPeer_.end() ? nullptr : clientStates_.at(it->second).get();
}

void NetServer::update(double time) {
    assertMainThread("NetServer.update");
    receive(time);
    // The server's clock, not the argument: after 10, a call with 9 still works at 10.
    const double t = now_;
    // Collected first, because `remove` erases from the map this loop walks.
    std::vector<NetClientID> silent;
    for (auto& [id, c] : clientStates_)
        if (timeout < t - c->connection.lastReceiveTime) silent.push_back(id);
    for (NetClientID id : silent) remove(id, NetDisconnectReason::timedOut);
    // A clock that has fallen behind sends once, never a burst to catch up.
    if (!nextSendTime_ || !(*nextSendTime_ > t)) {
        if (world_) sendSnapshots(t);
        // Counted from the due time, not from now, so small delays don't add up. With an interval
        // of 0.1 and a send due at 1.00, running at 1.01 gives 1.10; running at 1.35 finds 1.10
        // already past and gives 1.45.
        double next = nextSendTime_.value_or(t) + sendInterval;
        if (!(next > t)) next = t + sendInterval;
        // Without a due time the next update counts as due.
        nextSendTime_ = std::isfinite(next) ? std::optional<double>(next) : std::nullopt;
    }
    for (auto& [id, c] : clientStates_) {
        NetConnection& conn = c->connection;
        if (!c->confirmed && t - c->lastAcceptedSent >= acceptResendInterval) {
            c->lastAcceptedSent = t;
            sendAccept(*c);
        } else if (t - conn.lastSendTime >= keepAliveInterval || conn.hasMessagesDue(t)) {
            // The body is empty; the packet is the connection's header, sealed. Any connection
            // packet sets `lastSendTime`, so other traffic puts the keep-alive off.
            sendConnection(*c, Kind::keepAlive, NetPacket::serverKeepAliveBudget, [](ByteWriter&) {});
        }
        // Recorded after the sends above, so their bytes are in this sample.
        c->rates.record(t, conn.stats.bytesReceived, conn.stats.bytesSent);
    }
}

void NetServer::receive(double time) {
    // The clock never runs backwards; a NaN fails the comparison and is ignored too.
    if (time > now_) now_ = time;
    transport_->receiveInto(received_);
    for (NetDatagram& d : received_) {
        std::optional<Kind> kind = NetPacket::recognize(d.bytes);
        if (!kind) {
            reject("not a packet");
            continue;
        }
        // Caught per datagram, so a malformed one doesn't keep the rest from being read.
        try {
            if (const char* reason = handle(*kind, d.bytes, d.from)) reject(reason);
        } catch (const NetError& e) {
            ++rejectedPackets_;
            lastRejection_ = e.text;
        }
    }
}

void NetServer::reject(const char* reason) {
    ++rejectedPackets_;
    lastRejection_.assign(reason);
}

const char* NetServer::handle(Kind kind, std::span<const uint8_t> datagram, PeerID from) {
    switch (kind) {
    case Kind::connectRequest:
    case Kind::connectResponse: return handleHandshake(kind, datagram, from);
    case Kind::keepAlive:
    case Kind::disconnect:
    case Kind::clientUpdate:
        // Connection packets from a peer that is no client are dropped unread.
        if (ClientState* c = clientAt(from)) return handleConnection(kind, datagram, *c);
        // Null, so these don't count as rejected.
        return nullptr;
    default: return "server-bound kind";
    }
}

const char* NetServer::handleHandshake(Kind kind, std::span<const uint8_t> datagram, PeerID from) {
    const bool request = kind == Kind::connectRequest;
    if (datagram.size() < NetPacket::handshakeSize) return request ? "short request" : "short response";
    ByteReader r(datagram);
    r.offset = NetPacket::prefixSize;
    const uint64_t salt = r.little64();
    uint64_t presented = 0;
    if (!request) {
        presented = r.little64();
        // Tested before the client lookup and before anything is stored, so a response with a bad
        // token changes no client.
        if (!handshakeKey_.valid(presented, from, salt, now_)) return "challenge token";
    }
    if (ClientState* c = clientAt(from)) {
        // The client may have missed the accept: resend it at the next update
        // while it is unconfirmed.
        c->lastAcceptedSent = -INFINITY;
        return nullptr;
    }
    // Compared as signed 64-bit, so a negative `maxClients` means full rather than a huge limit.
    // Known peers have returned above, so lowering the limit turns away newcomers and keeps
    // existing clients.
    const bool full = int64_t(clientStates_.size()) >= int64_t(maxClients);
    if (full) {
        transport_->send(NetHandshake::reject(salt, NetDisconnectReason::serverFull), from);
        return nullptr;
    }
    const uint64_t token = handshakeKey_.token(from, salt, NetHandshakeKey::bucket(now_));
    if (request) {
        // No client is stored for a request. The response brings the token back, and the key
        // checks it against peer, salt and time.
        transport_->send(NetHandshake::challenge(salt, token), from);
        return nullptr;
    }
    // The token presented may be the previous bucket's: the link key is the
    // one the client holds.
    const NetClientID id{nextClientID_++};
    auto state = std::make_unique<ClientState>(id, from, NetPacket::LinkKey{salt, presented}, now_);
    // Taken before the pointer moves into the map; the object itself stays where it is.
    ClientState& c = *state;
    clientStates_.emplace(id, std::move(state));
    clientsByPeer_[from] = id;
    // The token proved the peer receives at its address: its transport entry
    // outlasts sources that only ever asked.
    transport_->setAdmitted(from, true);
    // Queued here so that it precedes every message event of this client.
    events_.push_back(NetServerEvent::connected(id));
    c.lastAcceptedSent = now_;
    sendAccept(c);
    return nullptr;
}

void NetServer::sendAccept(ClientState& c) {
    sendConnection(c, Kind::accept, NetPacket::controlBudget, [&](ByteWriter& w) { w.little(c.id.value); });
}

const char* NetServer::handleConnection(Kind kind, std::span<const uint8_t> datagram, ClientState& c) {
    // The tag is checked before anything is read: a blind spoofer of the
    // client's address can neither kick it nor speak for it.
    std::optional<std::span<const uint8_t>> body =
        NetPacket::verified(datagram, c.key, NetPacket::Direction::clientToServer);
    if (!body) return "packet tag";
    ByteReader r(*body);
    r.offset = NetPacket::prefixSize;
    c.connection.readHeader(r, now_, datagram.size());
    // Reached once the tag matched and the header was read; it ends the accept resends.
    c.confirmed = true;
    // Queued before the body is handled, so messages arriving with a disconnect come ahead of its
    // event, and a malformed update doesn't undo them.
    for (std::span<const uint8_t> m : c.connection.takeDelivered())
        events_.push_back(NetServerEvent::message(c.id, {m.begin(), m.end()}));
    if (kind == Kind::clientUpdate) readClientUpdate(r, c);
    else if (kind == Kind::disconnect) remove(c.id, NetDisconnectReason::requested);
    // `c` is already destroyed here if the packet was a disconnect.
    return nullptr;
}

void NetServer::readClientUpdate(ByteReader& r, ClientState& c) {
    struct Input {
        uint32_t sequence;
        std::span<const uint8_t> bytes;
    };
    // Read whole before applying: a malformed update leaves the client as it was.
    const uint32_t ackTick = r.little32();
    const uint64_t lostMask = r.varint64();
    // One bit for each of the 32 ticks before `ackTick`; a set bit means lost.
    if (lostMask > 0xFFFFFFFFull) throw NetError::malformed("ack field");
    const uint32_t newest = r.little32();
    const std::size_t count = std::size_t(r.varint(int64_t(NetPacket::maxInputsPerUpdate)));
    // Sequences start at 1. Newest 5 with count 3 gives 3, 4, 5, while newest 2 with count 3 would
    // begin at 0.
    if (newest < count) throw NetError::malformed("input count");
    std::array<Input, NetPacket::maxInputsPerUpdate> inputs{};
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t length = std::size_t(r.varint(int64_t(NetPacket::maxInputSize)));
        // Views into the datagram; the bytes are copied only for inputs that get queued.
        inputs[k] = {uint32_t(newest - (count - 1 - k)), r.view(length)};
    }
    if (!r.atEnd()) throw NetError::malformed("trailing bytes");
    // Only ticks this server sent and still remembers count.
    if (ackTick != 0 && ackTick <= tick_ && c.sent.contains(ackTick)) {
        // Updates can arrive out of order, so an older acknowledgement marks its record but
        // doesn't lower this.
        if (!c.ackedTick || *c.ackedTick < ackTick) c.ackedTick = ackTick;
        c.sent.markAcked(ackTick);
        // Bit j stands for tick `ackTick - j - 1`. With `ackTick` 10, j stops at 8, which is tick
        // 1; a mask of 2 leaves tick 8 unmarked.
        for (uint32_t j = 0; j < 32 && j + 1 < ackTick; ++j) {
            if (lostMask & (uint64_t(1) << j)) continue;
            c.sent.markAcked(ackTick - j - 1);
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        // Inputs run in ascending order, so a full queue leaves out the newest. They can still be
        // queued if a later update repeats them.
        if (c.pendingInputs.size() >= maxPendingInputs) break;
        const Input& in = inputs[k];
        if (in.sequence <= c.lastProcessedInput || c.pendingInputs.contains(in.sequence)) continue;
        c.pendingInputs.emplace(in.sequence, std::vector<uint8_t>(in.bytes.begin(), in.bytes.end()));
    }
}

// `id` is taken by value because callers pass the client's own field, which is destroyed before
// the event is made.
void NetServer::remove(NetClientID id, NetDisconnectReason reason) {
    auto it = clientStates_.find(id);
    if (it == clientStates_.end()) return;
    clientsByPeer_.erase(it->second->peer);
    transport_->setAdmitted(it->second->peer, false);
    clientStates_.erase(it);
    lastSnapshotBytes_.erase(id);
    lastSnapshotWireBytes_.erase(id);
    lastSnapshotDeferred_.erase(id);
    events_.push_back(NetServerEvent::disconnected(id, reason));
}

std::vector<NetServerEvent> NetServer::pollEvents() {
    std::vector<NetServerEvent> out;
    out.swap(events_);
    return out;
}

bool NetServer::send(std::span<const uint8_t> message, NetClientID to) {
    auto it = clientStates_.find(to);
    return it != clientStates_.end() && it->second->connection.send(message);
}

void NetServer::disconnect(NetClientID id) {
    auto it = clientStates_.find(id);
    if (it == clientStates_.end()) return;
    // Sent before the removal, which destroys the key and connection these packets need. Repeated
    // because a datagram can be lost and nothing resends it afterwards.
    for (int i = 0; i < 3; ++i)
        sendConnection(*it->second, Kind::disconnect, NetPacket::controlBudget,
                       [](ByteWriter& w) { w.byte(uint8_t(NetDisconnectReason::kicked)); });
    remove(id, NetDisconnectReason::kicked);
}

std::vector<NetInputCommand> NetServer::takeInputs(NetClientID from, int max) {
    std::vector<NetInputCommand> out;
    auto it = clientStates_.find(from);
    if (it == clientStates_.end() || max <= 0) return out;
    ClientState& c = *it->second;
    while (int(out.size()) < max && !c.pendingInputs.empty()) {
        auto first = c.pendingInputs.begin();
        // Also closes the gap below it: once 5 and 7 are taken, a late 6 is ignored by
        // `readClientUpdate`.
        c.lastProcessedInput = first->first;
        out.push_back({first->first, std::move(first->second)});
        c.pendingInputs.erase(first);
    }
    return out;
}

std::size_t NetServer::queuedInputCount(NetClientID of) const {
    auto it = clientStates_.find(of);
    return it == clientStates_.end() ? 0 : it->second->pendingInputs.size();
}

std::optional<uint32_t> NetServer::lastProcessedInput(NetClientID of) const {
    auto it = clientStates_.find(of);
    if (it == clientStates_.end()) return std::nullopt;
    // 0 for a known client with no input taken yet.
    return it->second->lastProcessedInput;
}

std::vector<NetClientID> NetServer::clients() const {
    std::vector<NetClientID> out;
    for (const auto& [id, c] : clientStates_) out.push_back(id);
    return out;
}

std::optional<PeerID> NetServer::peer(NetClientID of) const {
    auto it = clientStates_.find(of);
    if (it == clientStates_.end()) return std::nullopt;
    return it->second->peer;
}

std::optional<NetConnectionStats> NetServer::connectionStats(NetClientID of) const {
    auto it = clientStates_.find(of);
    if (it == clientStates_.end()) return std::nullopt;
    return it->second->connection.stats;
}

std::optional<uint32_t> NetServer::ackedTick(NetClientID of) const {
    auto it = clientStates_.find(of);
    if (it == clientStates_.end()) return std::nullopt;
    // Also empty for a known client that has acknowledged nothing yet.
    return it->second->ackedTick;
}

std::size_t NetServer::sentRecordCount(NetClientID of) const {
    auto it = clientStates_.find(of);
    return it == clientStates_.end() ? 0 : it->second->sent.size();
}

bool NetServer::isConfirmed(NetClientID of) const {
    auto it = clientStates_.find(of);
    return it != clientStates_.end() && it->second->confirmed;
}

} // namespace quarn
