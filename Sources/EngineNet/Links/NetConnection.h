#pragma once
#include "EngineNet/Wire/ByteReader.h"
#include "EngineNet/Wire/ByteWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace quarn {

/// Counters of one connection. The owner counts what it sends; the
/// connection counts what it reads.
struct NetConnectionStats {
    /// Smoothed round-trip time in seconds; absent until the first sample.
    std::optional<double> rtt;
    /// Lost fraction of the last (at most) 128 packets whose fate is settled.
    double loss = 0;
    int64_t packetsSent = 0;
    int64_t packetsReceived = 0;
    int64_t bytesSent = 0;
    int64_t bytesReceived = 0;
    /// Messages still queued for sending or resending.
    int64_t unackedMessages = 0;

    bool operator==(const NetConnectionStats&) const = default;
};

/// True when 16-bit sequence or id a is newer than b, with wrap-around.
inline bool sequenceNewer(uint16_t a, uint16_t b) {
    uint16_t d = uint16_t(a - b);
    return d >= 1 && d <= 32767;
}

/// The messages one `NetConnection::takeDelivered` hands out, oldest first:
/// views into the connection's delivery buffer, valid until its next
/// `readHeader` (or its end). A caller that keeps one copies it.
class NetDeliveredMessages {
public:
    using value_type = std::span<const uint8_t>;
    using iterator = const value_type*;
    using const_iterator = iterator;

    NetDeliveredMessages() = default;
    explicit NetDeliveredMessages(std::span<const value_type> views) : views_(views) {}

    iterator begin() const { return views_.data(); }
    iterator end() const { return views_.data() + views_.size(); }
    std::size_t size() const { return views_.size(); }
    bool empty() const { return views_.empty(); }
    const value_type& operator[](std::size_t i) const { return views_[i]; }
    /// Owned copies, for a caller that keeps the messages.
    std::vector<std::vector<uint8_t>> copies() const;

    bool operator==(const std::vector<std::vector<uint8_t>>& other) const;

private:
    std::span<const value_type> views_;
};

/// The per-peer state riding on every connected packet: sequence numbers
/// with acknowledgements (for round-trip time and loss only) and reliable,
/// ordered messages acknowledged cumulatively by the next expected id.
class NetConnection {
public:
    static constexpr std::size_t maxMessageSize = 1000;
    static constexpr std::size_t maxQueuedMessages = 1024;
    static constexpr std::size_t maxMessagesPerHeader = 64;
    /// Ids at or beyond this distance from the next expected one are dropped.
    static constexpr uint16_t receiveWindow = 1024;
    static constexpr std::size_t ringSize = 1024;
    static constexpr std::size_t outcomeWindow = 128;
    /// The largest header without messages, and each message's id and length.
    static constexpr std::size_t headerEstimate = 14;
    static constexpr std::size_t messageOverhead = 4;
    /// Room a message buffer keeps beyond what it holds before it is given back.
    static constexpr std::size_t reclaimedCapacity = 65536;

    explicit NetConnection(double now);

    NetConnectionStats stats;
    /// When the last good header was read; the owner's time-outs use it.
    double lastReceiveTime;
    /// When the owner last sent a packet; keep-alives use it.
    double lastSendTime;

    /// Queues a reliable message; false (nothing queued) over 1000 bytes or
    /// with 1024 already queued.
    bool send(std::span<const uint8_t> message);
    /// One of the first 64 queued messages was never sent or is due again.
    bool hasMessagesDue(double now) const;
    /// 0.135 s without a round-trip time, else rtt × 1.25 + 0.01, at least 0.03.
    double resendInterval() const;

    /// Appends a header and registers the packet. `budget` bounds the header
    /// and the messages it carries, by the fixed estimate above.
    void writeHeader(ByteWriter& writer, double now, std::size_t budget);
    /// Reads one header; a malformed one throws `NetError` before anything
    /// changes. `packetSize` is the whole datagram's length.
    void readHeader(ByteReader& reader, double now, std::size_t packetSize);
    /// The messages delivered in order since the last call, as views valid
    /// until the next `readHeader`.
    NetDeliveredMessages takeDelivered();

    /// Room held for queued and delivered messages, unused room included.
    std::size_t bufferedBytes() const;

    uint16_t localSequence() const { return localSequence_; }
    std::optional<uint16_t> remoteNewest() const { return remoteNewest_; }
    uint32_t remoteBits() const { return remoteBits_; }
    uint16_t nextExpected() const { return nextExpected_; }

private:
    struct Sent {
        uint16_t sequence = 0;
        double time = 0;
        bool resolved = true;
    };
    /// A queued message: its id, length and bytes lie in `outgoingBytes_` as
    /// a header carries them, in queue order, so neighbours go out as one copy.
    struct Outgoing {
        uint16_t id = 0;
        uint32_t offset = 0;
        /// The message's own bytes; the wire form is `wireSize` long.
        uint32_t size = 0;
        uint32_t wireSize = 0;
        std::optional<double> lastSent;
    };
    /// Bytes appended into room that is kept: growing is the only call out.
    struct Arena {
        std::vector<uint8_t> room;
        std::size_t used = 0;

        /// Where `bytes` went.
        std::size_t append(std::span<const uint8_t> bytes) {
            const std::size_t at = extend(bytes.size());
            if (!bytes.empty()) std::memcpy(room.data() + at, bytes.data(), bytes.size());
            return at;
        }
        /// Where `count` bytes were made room for, to be written by the caller.
        std::size_t extend(std::size_t count) {
            if (room.size() - used < count) grow(count);
            const std::size_t at = used;
            used += count;
            return at;
        }
        uint8_t* at(std::size_t offset) { return room.data() + offset; }
        const uint8_t* at(std::size_t offset) const { return room.data() + offset; }
        /// Empties it, giving its room back when over `keep` bytes.
        void clear(std::size_t keep) {
            used = 0;
            if (room.size() > keep) [[unlikely]] release();
        }
        void grow(std::size_t more);
        /// Out of line, as the rare part of `clear`.
        [[gnu::noinline]] void release();
    };

    std::array<Sent, ringSize> sent_{};
    // A bit a ring slot, set while its packet is unsettled: the 32
    // acknowledgement bits visit only the slots still open.
    std::array<uint64_t, ringSize / 64> unsettled_{};
    uint16_t localSequence_ = 0;
    uint16_t lossCursor_ = 0;
    std::array<bool, outcomeWindow> outcomes_{};
    std::size_t outcomeCount_ = 0;
    std::size_t outcomeIndex_ = 0;
    std::size_t lostCount_ = 0;
    std::optional<uint16_t> remoteNewest_;
    uint32_t remoteBits_ = 0;
    double remoteNewestTime_ = 0;
    uint16_t nextMessageID_ = 0;
    std::vector<Outgoing> outgoing_;
    // One buffer for every queued message in its wire form, reused:
    // acknowledged bytes are squeezed out once they outweigh the live ones.
    Arena outgoingBytes_;
    std::size_t outgoingLive_ = 0;
    // True while the queue's ids run on one by one (each a send after the
    // one before): acknowledgements then drop a prefix. Only a peer's
    // acknowledgement from far behind breaks it, until the queue drains.
    bool queueInOrder_ = true;
    uint16_t nextExpected_ = 0;
    std::map<uint16_t, std::vector<uint8_t>> incoming_;
    // Delivered messages in one reused buffer; those taken are dropped at the
    // next read, which is as long as their views are promised to last. A
    // header's messages are copied in with their ids and lengths, in one go,
    // and their views are made as they arrive (moved along should the buffer
    // grow), so a take only hands them out.
    Arena deliveredBytes_;
    std::size_t deliveredTaken_ = 0;
    // The views, in slots kept made: the first `deliveredCount_` are live.
    std::vector<std::span<const uint8_t>> deliveredViews_;
    std::size_t deliveredCount_ = 0;

    bool due(const Outgoing& message, double now, double interval) const;
    void recordOutcome(bool lost);
    /// `stats.loss` from the window, once a read's outcomes are in.
    void updateLoss();
    void settle(Sent& entry, uint16_t sequence);
    /// Bit i set when the slot of `newest` - 1 - i holds an unsettled packet.
    uint32_t unsettledBefore(uint16_t newest) const;
    void noteReceived(uint16_t sequence, double now);
    void processAck(uint16_t newest, uint32_t bits, double delay, double now);
    /// Keeps a message that arrived ahead of its turn; out of line, as the rare case.
    [[gnu::noinline]] void hold(uint16_t id, std::span<const uint8_t> bytes);
    void deliver(std::span<const uint8_t> bytes);
    /// Copies bytes into the delivery buffer; where they went.
    std::size_t keepDelivered(std::span<const uint8_t> bytes);
    void rebaseDelivered(const uint8_t* before);
    void deliverCopied(std::size_t offset, std::size_t size);
    /// Slots for `more` views beyond the live ones; out of line, as the rare case.
    [[gnu::noinline]] void growViews(std::size_t more);
    void deliverWaiting();
    void dropTakenDeliveries();
    void dropAcknowledged(uint16_t peerExpects);
    [[gnu::noinline]] void growQueue();
    /// `send` once the queue and its buffer have room for the message.
    [[gnu::noinline]] bool sendGrowing(std::span<const uint8_t> message);
};

} // namespace quarn
