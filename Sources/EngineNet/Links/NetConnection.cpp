#include "EngineNet/Links/NetConnection.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineNet/Wire/NetError.h"

#include <algorithm>
#include <cmath>

namespace quarn {

NetConnection::NetConnection(double now) : lastReceiveTime(now), lastSendTime(now) {}

bool NetConnection::send(std::span<const uint8_t> message) {
    if (message.size() > maxMessageSize || outgoing_.size() >= maxQueuedMessages) return false;
    outgoing_.push_back({nextMessageID_, {message.begin(), message.end()}, std::nullopt});
    nextMessageID_ = uint16_t(nextMessageID_ + 1);
    stats.unackedMessages = int64_t(outgoing_.size());
    return true;
}

double NetConnection::resendInterval() const {
    double interval = stats.rtt ? *stats.rtt * 1.25 + 0.01 : 0.135;
    return std::max(interval, 0.03);
}

bool NetConnection::due(const Outgoing& message, double now, double interval) const {
    return !message.lastSent || now - *message.lastSent >= interval;
}

bool NetConnection::hasMessagesDue(double now) const {
    const double interval = resendInterval();
    const std::size_t n = std::min(maxMessagesPerHeader, outgoing_.size());
    for (std::size_t i = 0; i < n; ++i)
        if (due(outgoing_[i], now, interval)) return true;
    return false;
}

void NetConnection::recordOutcome(bool lost) {
    if (outcomeCount_ < outcomeWindow) {
        outcomes_[outcomeCount_++] = lost;
    } else {
        if (outcomes_[outcomeIndex_]) --lostCount_;
        outcomes_[outcomeIndex_] = lost;
        outcomeIndex_ = (outcomeIndex_ + 1) % outcomeWindow;
    }
    if (lost) ++lostCount_;
    stats.loss = double(lostCount_) / double(outcomeCount_);
}

void NetConnection::writeHeader(ByteWriter& writer, double now, std::size_t budget) {
    const uint16_t s = localSequence_;
    localSequence_ = uint16_t(s + 1);
    Sent& slot = sent_[s % ringSize];
    // A packet 1024 sequences older that never got settled is lost.
    if (!slot.resolved) recordOutcome(true);
    slot = {s, now, false};

    writer.little(s);
    if (!remoteNewest_) {
        writer.byte(0);
    } else {
        writer.byte(1);
        writer.little(*remoteNewest_);
        writer.little(remoteBits_);
        const double ms = (now - remoteNewestTime_) * 1000;
        int64_t delay = 0;
        if (std::optional<int64_t> rounded = roundToInt64(ms)) delay = std::clamp<int64_t>(*rounded, 0, 65535);
        else if (ms > 0) delay = 65535;
        writer.little(uint16_t(delay));
    }
    writer.little(nextExpected_);

    // Budget scan: a message too large is skipped and the scan goes on, so a
    // smaller one behind it may still go out.
    const double interval = resendInterval();
    const std::size_t considered = std::min(maxMessagesPerHeader, outgoing_.size());
    std::array<std::size_t, maxMessagesPerHeader> chosen{};
    std::size_t chosenCount = 0;
    std::size_t size = headerEstimate;
    for (std::size_t i = 0; i < considered; ++i) {
        const Outgoing& m = outgoing_[i];
        if (!due(m, now, interval)) continue;
        const std::size_t cost = size + m.bytes.size() + messageOverhead;
        if (cost > budget) continue;
        chosen[chosenCount++] = i;
        size = cost;
    }
    writer.varint64(chosenCount);
    for (std::size_t k = 0; k < chosenCount; ++k) {
        Outgoing& m = outgoing_[chosen[k]];
        writer.little(m.id);
        writer.varint64(m.bytes.size());
        writer.append(m.bytes);
        m.lastSent = now;
    }
}

void NetConnection::noteReceived(uint16_t s, double now) {
    if (!remoteNewest_) {
        remoteNewest_ = s;
        remoteNewestTime_ = now;
        return;
    }
    if (!sequenceNewer(s, *remoteNewest_)) {
        const uint16_t d = uint16_t(*remoteNewest_ - s);
        if (d >= 1 && d <= 32) remoteBits_ |= uint32_t(1) << (d - 1);
        return;
    }
    const uint16_t d = uint16_t(s - *remoteNewest_);
    if (d < 32) remoteBits_ = (remoteBits_ << d) | (uint32_t(1) << (d - 1));
    else if (d == 32) remoteBits_ = uint32_t(1) << 31;
    else remoteBits_ = 0;
    remoteNewest_ = s;
    remoteNewestTime_ = now;
}

void NetConnection::processAck(uint16_t n, uint32_t bits, double delay, double now) {
    Sent& newest = sent_[n % ringSize];
    if (newest.sequence == n && !newest.resolved) {
        newest.resolved = true;
        recordOutcome(false);
        const double r = std::max(0.0, now - newest.time - delay);
        // A non-finite clock never reaches the average.
        if (std::isfinite(r)) stats.rtt = stats.rtt ? *stats.rtt + 0.1 * (r - *stats.rtt) : r;
    }
    for (int i = 0; i < 32; ++i) {
        if (!(bits & (uint32_t(1) << i))) continue;
        const uint16_t s = uint16_t(n - 1 - i);
        Sent& e = sent_[s % ringSize];
        if (e.sequence == s && !e.resolved) {
            e.resolved = true;
            recordOutcome(false);
        }
    }
    const uint16_t limit = uint16_t(n - 32);
    for (int steps = 0; steps < int(ringSize) && lossCursor_ != limit && sequenceNewer(limit, lossCursor_); ++steps) {
        Sent& e = sent_[lossCursor_ % ringSize];
        if (e.sequence == lossCursor_ && !e.resolved) {
            e.resolved = true;
            recordOutcome(true);
        }
        lossCursor_ = uint16_t(lossCursor_ + 1);
    }
}

void NetConnection::readHeader(ByteReader& reader, double now, std::size_t packetSize) {
    struct Message {
        uint16_t id;
        std::span<const uint8_t> bytes;
    };
    // Parse everything first: a malformed header changes nothing.
    const uint16_t sequence = reader.little16();
    const uint8_t flag = reader.byte();
    if (flag > 1) throw NetError::malformed("ack flag");
    uint16_t newest = 0, delayMs = 0;
    uint32_t bits = 0;
    if (flag == 1) {
        newest = reader.little16();
        bits = reader.little32();
        delayMs = reader.little16();
    }
    const uint16_t peerExpects = reader.little16();
    const std::size_t count = std::size_t(reader.varint(int64_t(maxMessagesPerHeader)));
    std::array<Message, maxMessagesPerHeader> messages{};
    for (std::size_t i = 0; i < count; ++i) {
        messages[i].id = reader.little16();
        const std::size_t length = std::size_t(reader.varint(int64_t(maxMessageSize)));
        messages[i].bytes = reader.view(length);
    }

    stats.packetsReceived += 1;
    stats.bytesReceived += int64_t(packetSize);
    lastReceiveTime = now;
    noteReceived(sequence, now);
    if (flag == 1) processAck(newest, bits, double(delayMs) / 1000, now);

    std::erase_if(outgoing_, [&](const Outgoing& m) {
        return m.id != peerExpects && uint16_t(peerExpects - m.id) <= 32767;
    });
    stats.unackedMessages = int64_t(outgoing_.size());

    for (std::size_t i = 0; i < count; ++i) {
        const uint16_t ahead = uint16_t(messages[i].id - nextExpected_);
        if (ahead >= receiveWindow) continue;
        if (ahead == 0) {
            // In order, the usual case: straight to delivery without a stop in the table.
            delivered_.emplace_back(messages[i].bytes.begin(), messages[i].bytes.end());
            nextExpected_ = uint16_t(nextExpected_ + 1);
            deliverWaiting();
        } else {
            incoming_[messages[i].id].assign(messages[i].bytes.begin(), messages[i].bytes.end());
        }
    }
}

void NetConnection::deliverWaiting() {
    for (auto it = incoming_.find(nextExpected_); it != incoming_.end(); it = incoming_.find(nextExpected_)) {
        delivered_.push_back(std::move(it->second));
        incoming_.erase(it);
        nextExpected_ = uint16_t(nextExpected_ + 1);
    }
}

std::vector<std::vector<uint8_t>> NetConnection::takeDelivered() {
    std::vector<std::vector<uint8_t>> out;
    out.swap(delivered_);
    return out;
}

} // namespace quarn
