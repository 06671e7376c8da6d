/*
 * Runs the client end of one server link, driven by update, which moves the clock, receives,
 * applies buffered state and then flushes. A challenge answers the first request with a token, and
 * an accept tagged with the salt and that token creates the connection, after which handshake
 * resends stop. Incoming datagrams change the state, queue events and mark acknowledgements due,
 * and flush turns those marks and the queued inputs into one client update. Disconnected is final
 * here: update, receive and flush all return early once it is set.
 */
#include "EngineNet/Replication/NetClient.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/SecureRandom.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineNet/Replication/NetHandshake.h"
#include "EngineNet/Wire/NetError.h"

#include <algorithm>
#include <cmath>

namespace quarn {

using NetPacket::Kind;

NetClient::NetClient(std::shared_ptr<NetTransport> transport, PeerID server, std::optional<uint64_t> salt)
    : transport_(std::move(transport)), server_(server), salt_(salt ? *salt : secureRandom64()) {
    assertMainThread("NetClient");
    sendHandshake();
}

NetClient::NetClient(std::shared_ptr<World> world, std::shared_ptr<NetTransport> transport, PeerID server,
                     std::optional<uint64_t> salt)
    : NetClient(std::move(transport), server, salt) {
    // The handshake has already gone out by now; that is fine because sendHandshake uses no world.
    world_ = std::move(world);
}

void NetClient::sendHandshake() {
    // Whether a token is held picks the packet, so the same resend timer repeats the request
    // before the challenge and the response after it.
    if (token_) transport_->send(NetHandshake::connectResponse(salt_, *token_), server_);
    else transport_->send(NetHandshake::connectRequest(salt_), server_);
    lastHandshake_ = time_;
}

void NetClient::close(NetDisconnectReason reason) {
    // The first reason wins, so a link queues at most one disconnected event.
    if (state_.kind == NetClientState::Kind::disconnected) return;
    state_ = NetClientState::disconnected(reason);
    events_.push_back(NetClientEvent::disconnected(reason));
}

void NetClient::update(double dt) {
    assertMainThread("NetClient.update");
    // A non-finite step would stop the clock for good; it counts as none.
    if (std::isfinite(dt)) time_ += dt;
    if (state_.kind == NetClientState::Kind::disconnected) return;
    if (!connection_) {
        if (time_ >= connectTimeout) {
            close(NetDisconnectReason::connectTimedOut);
            return;
        }
        if (time_ - lastHandshake_ >= handshakeResendInterval) sendHandshake();
    }
    receive();
    // A reject or disconnect packet may have closed the link during receive.
    if (state_.kind == NetClientState::Kind::disconnected) return;
    if (connection_ && time_ - connection_->lastReceiveTime > timeout) {
        close(NetDisconnectReason::timedOut);
        return;
    }
    advanceClock(std::isfinite(dt) ? dt : 0);
    apply();
    flush();
    if (connection_) rates_.record(time_, connection_->stats.bytesReceived, connection_->stats.bytesSent);
}

void NetClient::receive() {
    if (state_.kind == NetClientState::Kind::disconnected) return;
    // Holds the newest tick completed in this batch alone; it is merged into latestTick_ after the
    // loop.
    completedTick_.reset();
    transport_->receiveInto(received_);
    for (const NetDatagram& d : received_) {
        if (d.from != server_) continue;
        std::optional<Kind> kind = NetPacket::recognize(d.bytes);
        if (!kind) {
            ++stats_.malformed;
            lastRejection_ = "not a packet";
            continue;
        }
        // A throw drops just the datagram being read, and the loop goes on with the next.
        try {
            handle(*kind, d.bytes);
        } catch (const NetError& e) {
            ++stats_.malformed;
            lastRejection_ = e.text;
        }
        if (state_.kind == NetClientState::Kind::disconnected) break;
    }
    if (completedTick_) {
        if (!latestTick_ || *completedTick_ > *latestTick_) latestTick_ = completedTick_;
        // Due even when the completed tick is older: if 11 completes after 12, latestTick_ stays
        // 12, but the set of missing ticks sent with it may have changed.
        ackDue_ = true;
    }
    // The test keeps the unsigned subtraction from wrapping. With latest tick 100 and a history of
    // 64 the floor is 36, so sets up to 36 go and 37 onwards stay.
    if (latestTick_ && *latestTick_ > history()) {
        const uint32_t floor = *latestTick_ - history();
        fragments_.erase(fragments_.begin(), fragments_.upper_bound(floor));
    }
}

void NetClient::handle(Kind kind, std::span<const uint8_t> datagram) {
    switch (kind) {
    case Kind::challenge: {
        if (connection_) return;
        ByteReader r(datagram);
        r.offset = NetPacket::prefixSize;
        const uint64_t salt = r.little64();
        const uint64_t token = r.little64();
        // The first token is kept, because key() is built from it and a later change would break
        // the tags of this link.
        if (salt != salt_ || token_) return;
        token_ = token;
        sendHandshake();
        return;
    }
    case Kind::reject: {
        if (connection_) return;
        ByteReader r(datagram);
        r.offset = NetPacket::prefixSize;
        if (r.little64() != salt_) return;
        // An unknown reason byte is ignored here and the handshake continues, whereas
        // handleConnection closes as kicked on one.
        if (std::optional<NetDisconnectReason> reason = netDisconnectReason(r.byte())) close(*reason);
        return;
    }
    case Kind::accept:
    case Kind::keepAlive:
    case Kind::disconnect:
    case Kind::snapshotFragment: handleConnection(kind, datagram); return;
    default: throw NetError::malformed("client-bound kind");
    }
}

void NetClient::handleConnection(Kind kind, std::span<const uint8_t> datagram) {
    // Until an accept arrives there is no connection to read into, and without a token key() would
    // hold 0 in its place. Such packets are dropped without counting as malformed.
    if (!connection_ && !(kind == Kind::accept && token_)) return;
    // Only the server, which knows the token, can tag for this link.
    std::optional<std::span<const uint8_t>> body = NetPacket::verified(datagram, key(), NetPacket::Direction::serverToClient);
    if (!body) {
        ++stats_.malformed;
        return;
    }
    ByteReader r(*body);
    r.offset = NetPacket::prefixSize;
    if (!connection_) {
        // A header that fails to read must not leave a connection behind.
        NetConnection fresh(time_);
        fresh.readHeader(r, time_, datagram.size());
        connection_.emplace(std::move(fresh));
    } else {
        connection_->readHeader(r, time_, datagram.size());
    }
    // Queued before the kind is handled, so messages carried by a disconnect packet come out ahead
    // of the disconnected event.
    for (std::span<const uint8_t> m : connection_->takeDelivered()) events_.push_back(NetClientEvent::message({m.begin(), m.end()}));
    switch (kind) {
    case Kind::accept: {
        const uint32_t id = r.little32();
        // A repeated accept still has its header read but raises no second connected event.
        if (state_.kind == NetClientState::Kind::connecting) {
            state_ = NetClientState::connected(NetClientID{id});
            events_.push_back(NetClientEvent::connected(NetClientID{id}));
            ackDue_ = true;
        }
        return;
    }
    case Kind::disconnect: {
        const uint8_t byte = r.byte();
        close(netDisconnectReason(byte).value_or(NetDisconnectReason::kicked));
        return;
    }
    case Kind::snapshotFragment: {
        if (state_.kind != NetClientState::Kind::connected) return;
        if (std::optional<uint32_t> tick = receiveFragment(r))
            if (!completedTick_ || *tick > *completedTick_) completedTick_ = tick;
        return;
    }
    default: return;
    }
}

// Needs connection_ to be set. The seal comes last, after prefix, header and body are written. The
// body must not send another packet itself, as packet_ is shared.
template <class Body> void NetClient::sendConnection(Kind kind, std::size_t budget, Body&& body) {
    ByteWriter& w = packet_;
    w.bytes.clear();
    NetPacket::writePrefix(w, kind);
    connection_->writeHeader(w, time_, budget);
    body(w);
    NetPacket::seal(w, key(), NetPacket::Direction::clientToServer);
    transport_->send(w.bytes, server_);
    connection_->stats.packetsSent += 1;
    connection_->stats.bytesSent += int64_t(w.bytes.size());
    connection_->lastSendTime = time_;
}

void NetClient::flush() {
    if (!connection_ || state_.kind == NetClientState::Kind::disconnected) return;
    if (!inputsDue_ && !ackDue_ && !connection_->hasMessagesDue(time_)) {
        if (time_ - connection_->lastSendTime >= keepAliveInterval)
            sendConnection(Kind::keepAlive, NetPacket::controlBudget, [](ByteWriter&) {});
        return;
    }
    const std::size_t wanted = std::size_t(std::clamp(inputsPerPacket, 0, int(NetPacket::maxInputsPerUpdate)));
    const std::size_t n = std::min(wanted, inputs_.size());
    // The newest n inputs go out, oldest first: with 20 kept and 16 wanted, indices 4 to 19.
    const std::size_t first = inputs_.size() - n;
    std::size_t allowance = 0;
    // Reserves each input's bytes plus two for its length: three inputs of 10 bytes take 36 from
    // the header's budget.
    for (std::size_t i = first; i < inputs_.size(); ++i) allowance += inputs_[i].bytes.size() + 2;
    sendConnection(Kind::clientUpdate, NetPacket::clientUpdateBudget - allowance, [&](ByteWriter& w) {
        const uint32_t ack = latestTick_.value_or(0);
        uint64_t lost = 0;
        // Bit j stands for tick ack - j - 1, reaching back 32 ticks at most and never to tick 0.
        // With ack 10 and just 9 and 7 absent, bits 0 and 2 give 5.
        for (uint32_t j = 0; j < 32 && j + 1 < ack; ++j)
            if (!buffered(ack - j - 1)) lost |= uint64_t(1) << j;
        w.little(ack);
        w.varint64(lost);
        // Only the last sequence is written. Numbering starts at 1, so 0 goes with an empty list.
        w.little(n > 0 ? inputs_.back().sequence : uint32_t(0));
        w.varint64(n);
        for (std::size_t i = first; i < inputs_.size(); ++i) {
            w.varint64(inputs_[i].bytes.size());
            w.append(inputs_[i].bytes);
        }
    });
    inputsDue_ = false;
    ackDue_ = false;
}

std::vector<NetClientEvent> NetClient::pollEvents() {
    std::vector<NetClientEvent> out;
    out.swap(events_);
    return out;
}

bool NetClient::send(std::span<const uint8_t> message) { return connection_ && connection_->send(message); }

void NetClient::disconnect() {
    if (connection_ && state_.kind != NetClientState::Kind::disconnected)
        for (int i = 0; i < 3; ++i)
            sendConnection(Kind::disconnect, NetPacket::controlBudget,
                           [](ByteWriter& w) { w.byte(uint8_t(NetDisconnectReason::requested)); });
    close(NetDisconnectReason::requested);
}

uint32_t NetClient::sendInput(std::span<const uint8_t> bytes) {
    if (bytes.size() > NetPacket::maxInputSize)
        engineFatal("input command of " + std::to_string(bytes.size()) + " bytes is over 256", EngineLog::Category("net"));
    const uint32_t sequence = nextInput_++;
    inputs_.push_back({sequence, {bytes.begin(), bytes.end()}});
    // The 257th kept input pushes out the oldest, acknowledged or not.
    if (inputs_.size() > maxKeptInputs) inputs_.pop_front();
    inputsDue_ = true;
    return sequence;
}

std::optional<NetClientID> NetClient::clientID() const {
    if (state_.kind != NetClientState::Kind::connected) return std::nullopt;
    return state_.id;
}

std::optional<NetConnectionStats> NetClient::connectionStats() const {
    // close leaves connection_ in place, so the counters stay readable after a disconnect.
    if (!connection_) return std::nullopt;
    return connection_->stats;
}

} // namespace quarn
