#include "EngineNet/Links/NetConnection.h"

#include "EngineNet/Wire/NetError.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace quarn {

NetConnection::NetConnection(double now) : lastReceiveTime(now), lastSendTime(now) {}

namespace {

void putLittle(uint8_t*& out, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) *out++ = uint8_t(value >> (8 * i));
}

[[noreturn, gnu::cold, gnu::noinline]] void truncatedHeader() { throw NetError::malformed("truncated"); }

uint16_t loadLittle16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t loadLittle32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Message lengths are at most 1000: one or two varint bytes.
static_assert(NetConnection::maxMessageSize < 0x4000);
std::size_t lengthSize(std::size_t length) { return length < 0x80 ? 1 : 2; }
void putLength(uint8_t*& out, std::size_t length) {
    if (length >= 0x80) *out++ = uint8_t(length | 0x80), length >>= 7;
    *out++ = uint8_t(length);
}

// Messages are mostly short: 16 to 128 bytes are copied inline from both
// ends in overlapping blocks, so a send makes no call for them.
[[gnu::always_inline]] inline void copyShort(uint8_t* to, const uint8_t* from, std::size_t n) {
    if (n >= 64) {
        std::memcpy(to, from, 64);
        std::memcpy(to + n - 64, from + n - 64, 64);
    } else if (n >= 32) {
        std::memcpy(to, from, 32);
        std::memcpy(to + n - 32, from + n - 32, 32);
    } else {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    }
}

// The rest, out of line; true, so a send ends in it.
[[gnu::noinline]] bool copyLong(uint8_t* to, const uint8_t* from, std::size_t n) {
    if (n > 0) std::memcpy(to, from, n);
    return true;
}

// Received messages, copied in 16-byte blocks (the last one overlapping)
// without a call: the datagram was mostly written just before, and blocks
// this narrow measured faster than the library's wider copy. Four go per
// turn of the loop, so a header's messages take few turns.
[[gnu::always_inline]] inline void copyBlocks(uint8_t* to, const uint8_t* from, std::size_t n) {
    if (n < 16) {
        if (n > 0) std::memcpy(to, from, n);
        return;
    }
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::memcpy(to + i, from + i, 16);
        std::memcpy(to + i + 16, from + i + 16, 16);
        std::memcpy(to + i + 32, from + i + 32, 16);
        std::memcpy(to + i + 48, from + i + 48, 16);
    }
    for (; i + 16 <= n; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < n) std::memcpy(to + n - 16, from + n - 16, 16);
}

// Milliseconds rounded half away from zero into 0 ... 65535; not a number
// counts as 0. The fraction is exact below 2^52, so no library call is needed.
uint16_t delayMilliseconds(double seconds) {
    const double ms = seconds * 1000;
    if (ms >= 65535) return 65535;
    if (!(ms > 0)) return 0;
    const auto whole = uint16_t(ms);
    return uint16_t(whole + (ms - double(whole) >= 0.5 ? 1 : 0));
}

} // namespace

bool NetConnection::send(std::span<const uint8_t> message) {
    const std::size_t size = message.size();
    if (size > maxMessageSize || outgoing_.size() >= maxQueuedMessages) return false;
    const std::size_t wireSize = 2 + lengthSize(size) + size;
    // Growing is out of line and comes back here, so the usual send makes
    // no call and saves no registers.
    if (outgoing_.size() == outgoing_.capacity() || outgoingBytes_.room.size() - outgoingBytes_.used < wireSize)
        [[unlikely]] return sendGrowing(message);
    if (outgoing_.size() == outgoing_.capacity()) __builtin_unreachable();
    // A queue that starts again starts in id order.
    if (outgoing_.empty()) queueInOrder_ = true;
    // Bookkeeping first: the bytes written after it could alias anything.
    const uint16_t id = nextMessageID_;
    const std::size_t at = outgoingBytes_.used;
    outgoingBytes_.used = at + wireSize;
    outgoing_.emplace_back(id, uint32_t(at), uint32_t(size), uint32_t(wireSize));
    outgoingLive_ += wireSize;
    nextMessageID_ = uint16_t(id + 1);
    stats.unackedMessages = int64_t(outgoing_.size());
    // Written once as a header carries it: id, length, bytes.
    uint8_t* out = outgoingBytes_.at(at);
    putLittle(out, id, 2);
    putLength(out, size);
    if (size >= 16 && size <= 128) {
        copyShort(out, message.data(), size);
        return true;
    }
    return copyLong(out, message.data(), size);
}

bool NetConnection::sendGrowing(std::span<const uint8_t> message) {
    if (outgoing_.size() == outgoing_.capacity()) growQueue();
    const std::size_t wireSize = 2 + lengthSize(message.size()) + message.size();
    if (outgoingBytes_.room.size() - outgoingBytes_.used < wireSize) outgoingBytes_.grow(wireSize);
    return send(message);
}

void NetConnection::growQueue() { outgoing_.reserve(std::max<std::size_t>(16, 2 * outgoing_.capacity())); }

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

[[gnu::always_inline]] inline void NetConnection::recordOutcome(bool lost) {
    // The window fills once; from then on each outcome replaces the oldest.
    if (outcomeCount_ < outcomeWindow) [[unlikely]] {
        outcomes_[outcomeCount_++] = lost;
    } else {
        if (outcomes_[outcomeIndex_]) --lostCount_;
        outcomes_[outcomeIndex_] = lost;
        outcomeIndex_ = (outcomeIndex_ + 1) % outcomeWindow;
    }
    if (lost) ++lostCount_;
}

[[gnu::always_inline]] inline void NetConnection::updateLoss() {
    // A full window divides by 128, which is exact as a product; without
    // an outcome the loss stays as it is.
    if (outcomeCount_ == outcomeWindow) [[likely]]
        stats.loss = double(lostCount_) * (1.0 / double(outcomeWindow));
    else if (outcomeCount_ > 0) stats.loss = double(lostCount_) / double(outcomeCount_);
}

void NetConnection::writeHeader(ByteWriter& writer, double now, std::size_t budget) {
    // Worked out first: its chain of conversions then overlaps the scan below.
    const uint16_t delay = remoteNewest_ ? delayMilliseconds(now - remoteNewestTime_) : 0;
    const uint16_t s = localSequence_;
    localSequence_ = uint16_t(s + 1);
    Sent& slot = sent_[s % ringSize];
    // A packet 1024 sequences older that never got settled is lost.
    if (!slot.resolved) recordOutcome(true), updateLoss();
    slot = {s, now, false};
    unsettled_[(s % ringSize) / 64] |= uint64_t(1) << (s % 64);

    // Budget scan: a message too large is skipped and the scan goes on, so a
    // smaller one behind it may still go out. Each one taken is marked sent
    // here; usually they lie in one run of the queue's buffer. The resend
    // interval is worked out at the first message sent before, so fresh
    // ones never wait for the latest round-trip sample.
    std::optional<double> interval;
    const std::size_t considered = std::min(maxMessagesPerHeader, outgoing_.size());
    uint16_t chosen[maxMessagesPerHeader];
    std::size_t count = 0;
    std::size_t size = headerEstimate;
    std::size_t runFrom = 0, runSize = 0;
    bool oneRun = true;
    for (std::size_t i = 0; i < considered; ++i) {
        Outgoing& m = outgoing_[i];
        if (m.lastSent) {
            if (!interval) interval = resendInterval();
            if (!due(m, now, *interval)) continue;
        }
        const std::size_t cost = size + m.size + messageOverhead;
        if (cost > budget) continue;
        m.lastSent = now;
        chosen[count++] = uint16_t(i);
        size = cost;
        if (runSize == 0) runFrom = m.offset;
        else oneRun &= runFrom + runSize == m.offset;
        runSize += m.wireSize;
    }

    // Sized once and written in place.
    uint8_t* out = writer.bytes.extend((remoteNewest_ ? 14 : 6) + runSize);
    putLittle(out, s, 2);
    if (!remoteNewest_) {
        *out++ = 0;
    } else {
        *out++ = 1;
        putLittle(out, *remoteNewest_, 2);
        putLittle(out, remoteBits_, 4);
        putLittle(out, delay, 2);
    }
    putLittle(out, nextExpected_, 2);
    // At most 64: one varint byte.
    static_assert(maxMessagesPerHeader < 0x80);
    *out++ = uint8_t(count);
    if (oneRun) {
        if (runSize > 0) std::memcpy(out, outgoingBytes_.at(runFrom), runSize);
        return;
    }
    // Gaps in the run: each stretch of neighbours is one copy.
    std::size_t from = 0, stretch = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const Outgoing& m = outgoing_[chosen[k]];
        if (stretch > 0 && from + stretch == m.offset) {
            stretch += m.wireSize;
            continue;
        }
        if (stretch > 0) std::memcpy(out, outgoingBytes_.at(from), stretch), out += stretch;
        from = m.offset;
        stretch = m.wireSize;
    }
    std::memcpy(out, outgoingBytes_.at(from), stretch);
}

[[gnu::always_inline]] inline void NetConnection::noteReceived(uint16_t s, double now) {
    if (!remoteNewest_) [[unlikely]] {
        remoteNewest_ = s;
        remoteNewestTime_ = now;
        return;
    }
    if (!sequenceNewer(s, *remoteNewest_)) [[unlikely]] {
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

[[gnu::always_inline]] inline void NetConnection::settle(Sent& entry, uint16_t sequence) {
    entry.resolved = true;
    unsettled_[(sequence % ringSize) / 64] &= ~(uint64_t(1) << (sequence % 64));
}

namespace {

uint32_t reversedBits(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

} // namespace

[[gnu::always_inline]] inline uint32_t NetConnection::unsettledBefore(uint16_t newest) const {
    // Slots newest - 32 ... newest - 1 in ascending order, then reversed.
    const std::size_t low = uint16_t(newest - 32) % ringSize;
    const std::size_t word = low / 64, shift = low % 64;
    uint64_t window = unsettled_[word] >> shift;
    if (shift > 32) window |= unsettled_[(word + 1) % unsettled_.size()] << (64 - shift);
    // Usually every older packet is settled already: nothing to reverse.
    return uint32_t(window) == 0 ? 0 : reversedBits(uint32_t(window));
}

[[gnu::always_inline]] inline void NetConnection::processAck(uint16_t n, uint32_t bits, double delay, double now) {
    Sent& newest = sent_[n % ringSize];
    if (newest.sequence == n && !newest.resolved) [[likely]] {
        settle(newest, n);
        recordOutcome(false);
        // A non-finite clock never reaches the average: below zero and not a
        // number clamp to 0, so only +inf is left to drop. The clamp is a
        // select, not a branch: the sample's sign is noise around zero when
        // the peer answers at once.
        const double raw = now - newest.time - delay;
        const double r = std::max(0.0, raw);
        if (raw != std::numeric_limits<double>::infinity()) [[likely]] {
            if (stats.rtt) [[likely]] stats.rtt = *stats.rtt + 0.1 * (r - *stats.rtt);
            else stats.rtt = r;
        }
    }
    for (bits &= unsettledBefore(n); bits != 0; bits &= bits - 1) {
        const int i = std::countr_zero(bits);
        const uint16_t s = uint16_t(n - 1 - i);
        Sent& e = sent_[s % ringSize];
        if (e.sequence == s && !e.resolved) {
            settle(e, s);
            recordOutcome(false);
        }
    }
    const uint16_t limit = uint16_t(n - 32);
    // Acknowledgements usually move on by one, and so does the cursor: one
    // slot to look at, without the walk's bounds.
    if (uint16_t(limit - lossCursor_) == 1) [[likely]] {
        Sent& e = sent_[lossCursor_ % ringSize];
        if (e.sequence == lossCursor_ && !e.resolved) {
            settle(e, lossCursor_);
            recordOutcome(true);
        }
        lossCursor_ = limit;
        return;
    }
    for (int steps = 0; steps < int(ringSize) && lossCursor_ != limit && sequenceNewer(limit, lossCursor_); ++steps) {
        Sent& e = sent_[lossCursor_ % ringSize];
        if (e.sequence == lossCursor_ && !e.resolved) {
            settle(e, lossCursor_);
            recordOutcome(true);
        }
        lossCursor_ = uint16_t(lossCursor_ + 1);
    }
}

void NetConnection::readHeader(ByteReader& reader, double now, std::size_t packetSize) {
    // Parse everything first: a malformed header changes nothing. Fields are
    // read through a local cursor, a group at a time under one bound check;
    // long varints and their errors go through the reader.
    const std::span<const uint8_t> input = reader.bytes();
    const uint8_t* const base = input.data();
    const std::size_t end = input.size();
    std::size_t at = reader.offset;
    uint16_t sequence, newest = 0, peerExpects;
    uint8_t flag;
    uint32_t bits = 0;
    double delay = 0;
    std::size_t count;
    if (end - at >= 14) [[likely]] {
        // Room for the longest fixed part and a one-byte count: one bound
        // for all of it.
        const uint8_t* p = base + at;
        sequence = loadLittle16(p);
        flag = p[2];
        if (flag > 1) throw NetError::malformed("ack flag");
        if (flag == 1) [[likely]] {
            newest = loadLittle16(p + 3);
            bits = loadLittle32(p + 5);
            // Divided here, so the division's wait overlaps the parsing left.
            delay = double(loadLittle16(p + 9)) / 1000;
            peerExpects = loadLittle16(p + 11);
            at += 13;
        } else {
            peerExpects = loadLittle16(p + 3);
            at += 5;
        }
    } else {
        if (end - at < 3) truncatedHeader();
        sequence = loadLittle16(base + at);
        flag = base[at + 2];
        if (flag > 1) throw NetError::malformed("ack flag");
        at += 3;
        if (flag == 1) {
            if (end - at < 8) truncatedHeader();
            newest = loadLittle16(base + at);
            bits = loadLittle32(base + at + 2);
            delay = double(loadLittle16(base + at + 6)) / 1000;
            at += 8;
        }
        if (end - at < 2) truncatedHeader();
        peerExpects = loadLittle16(base + at);
        at += 2;
    }
    if (at < end && base[at] <= maxMessagesPerHeader) [[likely]] {
        count = base[at++];
    } else {
        reader.offset = at;
        count = std::size_t(reader.varint(int64_t(maxMessagesPerHeader)));
        at = reader.offset;
    }
    const std::size_t messagesAt = at;
    struct Arrived {
        uint16_t id;
        uint32_t offset, size;
    };
    Arrived arrived[maxMessagesPerHeader];
    bool inTurn = true;
    // A local copy: the reader's calls below could otherwise change it, as
    // far as the compiler knows, and it would be loaded again each turn.
    const uint16_t expected = nextExpected_;
    for (std::size_t i = 0; i < count; ++i) {
        Arrived& a = arrived[i];
        std::size_t size;
        const std::size_t left = end - at;
        if (left >= 3 && base[at + 2] < 0x80) {
            // The id and a one-byte length, the usual case.
            a.id = loadLittle16(base + at);
            size = base[at + 2];
            at += 3;
            if (size > left - 3) truncatedHeader();
        } else {
            if (left < 2) truncatedHeader();
            a.id = loadLittle16(base + at);
            reader.offset = at + 2;
            size = std::size_t(reader.varint(int64_t(maxMessageSize)));
            at = reader.offset;
            if (size > end - at) truncatedHeader();
        }
        inTurn &= a.id == uint16_t(expected + i);
        a.offset = uint32_t(at);
        a.size = uint32_t(size);
        at += size;
    }
    reader.offset = at;
    const std::span<const uint8_t> messages = input.subspan(messagesAt, at - messagesAt);

    stats.packetsReceived += 1;
    stats.bytesReceived += int64_t(packetSize);
    lastReceiveTime = now;
    noteReceived(sequence, now);
    if (flag == 1) [[likely]] processAck(newest, bits, delay, now), updateLoss();
    // A receiver that queues nothing has nothing to drop, and a queue in
    // turn that the peer acknowledges whole just drains: no call for either.
    if (outgoing_.empty()) {
        stats.unackedMessages = 0;
    } else if (const uint16_t ahead = uint16_t(peerExpects - outgoing_.front().id);
               queueInOrder_ && ahead <= 32767 && ahead >= outgoing_.size()) {
        stats.unackedMessages = 0;
        outgoing_.clear();
        outgoingLive_ = 0;
        outgoingBytes_.clear(reclaimedCapacity);
    } else {
        dropAcknowledged(peerExpects);
    }
    dropTakenDeliveries();

    if (inTurn && count > 0 && incoming_.empty()) {
        // The usual case: each message the next in turn and none waiting, so
        // all are delivered from one copy without a look at the table.
        const std::size_t shift = keepDelivered(messages) - messagesAt;
        // Room for every view first, so each is one store of its two words.
        if (deliveredViews_.size() - deliveredCount_ < count) growViews(count);
        std::span<const uint8_t>* views = deliveredViews_.data() + deliveredCount_;
        // The shift may wrap below zero: added to each offset as a number,
        // never to the room's address alone.
        const uint8_t* room = deliveredBytes_.at(0);
        for (std::size_t i = 0; i < count; ++i) views[i] = {room + (arrived[i].offset + shift), arrived[i].size};
        deliveredCount_ += count;
        nextExpected_ = uint16_t(nextExpected_ + count);
        return;
    }
    // The messages again, from bytes already checked. The first in order
    // brings all of them into the delivery buffer in one copy.
    std::optional<std::size_t> copiedAt;
    for (std::size_t i = 0; i < count; ++i) {
        const Arrived& a = arrived[i];
        const uint16_t ahead = uint16_t(a.id - nextExpected_);
        if (ahead >= receiveWindow) continue;
        if (ahead == 0) {
            // In order, the usual case: straight to delivery without a stop in the table.
            if (!copiedAt) copiedAt = keepDelivered(messages);
            deliverCopied(*copiedAt + (a.offset - messagesAt), a.size);
            nextExpected_ = uint16_t(nextExpected_ + 1);
            if (!incoming_.empty()) deliverWaiting();
        } else {
            hold(a.id, input.subspan(a.offset, a.size));
        }
    }
}

void NetConnection::dropAcknowledged(uint16_t peerExpects) {
    std::size_t kept = 0;
    const uint16_t ahead = uint16_t(peerExpects - outgoing_.front().id);
    if (queueInOrder_ && ahead <= 32767) {
        // Ids in the queue run on one by one, so what the peer acknowledges
        // is the first `ahead` of them, and their bytes lie before the rest.
        const std::size_t dropped = std::min<std::size_t>(ahead, outgoing_.size());
        kept = outgoing_.size() - dropped;
        stats.unackedMessages = int64_t(kept);
        if (dropped == 0) return;
        if (kept == 0) {
            outgoing_.clear();
            outgoingLive_ = 0;
            // A burst's room goes back once the queue drains.
            outgoingBytes_.clear(reclaimedCapacity);
            return;
        }
        outgoingLive_ -= outgoing_[dropped].offset - outgoing_.front().offset;
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + std::ptrdiff_t(dropped));
    } else {
        // Ids no longer in turn, or an acknowledgement from far behind: each
        // message on its own. Dropping one after a kept one leaves a gap.
        bool keptOne = false;
        for (const Outgoing& m : outgoing_) {
            if (m.id != peerExpects && uint16_t(peerExpects - m.id) <= 32767) {
                outgoingLive_ -= m.wireSize;
                if (keptOne) queueInOrder_ = false;
            } else {
                outgoing_[kept++] = m;
                keptOne = true;
            }
        }
        stats.unackedMessages = int64_t(kept);
        if (kept == outgoing_.size()) return;
        outgoing_.resize(kept);
        if (outgoing_.empty()) {
            outgoingBytes_.clear(reclaimedCapacity);
            return;
        }
    }
    if (outgoingBytes_.used <= 2 * outgoingLive_ + reclaimedCapacity) return;
    // Queue order is buffer order, so each message moves down in turn.
    std::size_t at = 0;
    for (Outgoing& m : outgoing_) {
        if (m.offset != at) std::memmove(outgoingBytes_.at(at), outgoingBytes_.at(m.offset), m.wireSize);
        m.offset = uint32_t(at);
        at += m.wireSize;
    }
    outgoingBytes_.used = at;
}

void NetConnection::hold(uint16_t id, std::span<const uint8_t> bytes) { incoming_[id].assign(bytes.begin(), bytes.end()); }

void NetConnection::deliver(std::span<const uint8_t> bytes) { deliverCopied(keepDelivered(bytes), bytes.size()); }

[[gnu::always_inline]] inline std::size_t NetConnection::keepDelivered(std::span<const uint8_t> bytes) {
    const uint8_t* before = deliveredBytes_.room.data();
    const std::size_t at = deliveredBytes_.extend(bytes.size());
    copyBlocks(deliveredBytes_.at(at), bytes.data(), bytes.size());
    if (deliveredBytes_.room.data() != before) rebaseDelivered(before);
    return at;
}

void NetConnection::rebaseDelivered(const uint8_t* before) {
    // Only untaken views are left when a read appends, and they move with the room.
    for (std::size_t i = 0; i < deliveredCount_; ++i) {
        std::span<const uint8_t>& v = deliveredViews_[i];
        v = {deliveredBytes_.at(std::size_t(v.data() - before)), v.size()};
    }
}

[[gnu::always_inline]] inline void NetConnection::deliverCopied(std::size_t offset, std::size_t size) {
    if (deliveredCount_ == deliveredViews_.size()) growViews(1);
    deliveredViews_[deliveredCount_++] = {deliveredBytes_.at(offset), size};
}

void NetConnection::growViews(std::size_t more) {
    deliveredViews_.resize(std::max({deliveredViews_.size() * 2, deliveredCount_ + more, std::size_t(16)}));
}

void NetConnection::deliverWaiting() {
    for (auto it = incoming_.find(nextExpected_); it != incoming_.end(); it = incoming_.find(nextExpected_)) {
        deliver(it->second);
        incoming_.erase(it);
        nextExpected_ = uint16_t(nextExpected_ + 1);
    }
}

[[gnu::always_inline]] inline void NetConnection::dropTakenDeliveries() {
    // A take hands out everything delivered, and only reads deliver: what
    // was taken is all there is.
    if (deliveredTaken_ == 0) return;
    deliveredCount_ = 0;
    deliveredBytes_.clear(reclaimedCapacity);
    deliveredTaken_ = 0;
}

void NetConnection::Arena::grow(std::size_t more) {
    room.resize(std::max({room.size() * 2, used + more, std::size_t(256)}));
}

void NetConnection::Arena::release() { std::vector<uint8_t>().swap(room); }

std::size_t NetConnection::bufferedBytes() const { return outgoingBytes_.room.size() + deliveredBytes_.room.size(); }

NetDeliveredMessages NetConnection::takeDelivered() {
    const std::size_t from = deliveredTaken_;
    deliveredTaken_ = deliveredCount_;
    return NetDeliveredMessages(std::span<const std::span<const uint8_t>>(deliveredViews_.data() + from, deliveredCount_ - from));
}

std::vector<std::vector<uint8_t>> NetDeliveredMessages::copies() const {
    std::vector<std::vector<uint8_t>> out;
    out.reserve(size());
    for (std::span<const uint8_t> m : views_) out.emplace_back(m.begin(), m.end());
    return out;
}

bool NetDeliveredMessages::operator==(const std::vector<std::vector<uint8_t>>& other) const {
    return std::equal(begin(), end(), other.begin(), other.end(), [](std::span<const uint8_t> a, const std::vector<uint8_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    });
}

} // namespace quarn
