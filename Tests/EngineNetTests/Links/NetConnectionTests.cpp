#include "EngineNet/Links/NetConnection.h"
#include "EngineNet/Wire/NetError.h"
#include "EngineNetTests/NetTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace quarn;
using namespace quarn::test;

namespace {

struct Ack {
    uint16_t newest;
    uint32_t bits;
    uint16_t delayMs;
};
struct Message {
    uint16_t id;
    Bytes bytes;
};

/// A header as a peer would write it.
Bytes header(uint16_t sequence, std::optional<Ack> ack = std::nullopt, uint16_t nextExpected = 0,
             const std::vector<Message>& messages = {}) {
    ByteWriter w;
    w.little(sequence);
    w.byte(ack ? 1 : 0);
    if (ack) w.little(ack->newest), w.little(ack->bits), w.little(ack->delayMs);
    w.little(nextExpected);
    w.varint64(messages.size());
    for (const Message& m : messages) {
        w.little(m.id);
        w.varint64(m.bytes.size());
        w.append(m.bytes);
    }
    return w.bytes;
}

void read(NetConnection& c, const Bytes& bytes, double now = 0) {
    ByteReader r(bytes);
    c.readHeader(r, now, bytes.size());
}

Bytes written(NetConnection& c, double now = 0, std::size_t budget = 96) {
    ByteWriter w;
    c.writeHeader(w, now, budget);
    return w.bytes;
}

/// The messages of a header this connection wrote, as (id, length).
std::vector<std::pair<uint16_t, std::size_t>> messagesIn(const Bytes& bytes) {
    ByteReader r(bytes);
    r.little16();
    if (r.byte() == 1) r.little16(), r.little32(), r.little16();
    r.little16();
    std::vector<std::pair<uint16_t, std::size_t>> out;
    for (int64_t n = r.varint(64); n > 0; --n) {
        uint16_t id = r.little16();
        std::size_t length = std::size_t(r.varint(1000));
        r.view(length);
        out.emplace_back(id, length);
    }
    return out;
}

Bytes filled(std::size_t n) { return Bytes(n, 0xAB); }

} // namespace

TEST(NetConnection, NewHeaderIsSixZeroBytesAndSequencesWrap) {
    NetConnection c(0);
    EXPECT_EQ(hex(written(c)), "00 00 00 00 00 00");
    for (int i = 1; i < 65536; ++i) written(c);
    EXPECT_EQ(c.localSequence(), 0);
    EXPECT_TRUE(sequenceNewer(0, 65535));
    EXPECT_FALSE(sequenceNewer(65535, 0));
    EXPECT_FALSE(sequenceNewer(7, 7));
}

TEST(NetConnection, ReceivedSequencesSetTheAckBits) {
    struct Case {
        std::vector<uint16_t> received;
        uint16_t newest;
        uint32_t bits;
    };
    for (const Case& c : {Case{{10, 12}, 12, 2}, Case{{10, 12, 11}, 12, 3}, Case{{40, 5}, 40, 0},
                          Case{{40, 72}, 72, 0x80000000u}, Case{{40, 73}, 73, 0}, Case{{65535, 0}, 0, 1},
                          Case{{12, 12}, 12, 0}}) {
        NetConnection conn(0);
        for (uint16_t s : c.received) read(conn, header(s));
        EXPECT_EQ(conn.remoteNewest(), c.newest) << c.received.back();
        EXPECT_EQ(conn.remoteBits(), c.bits) << c.received.back();
    }
}

TEST(NetConnection, DelayIsRoundedAndClamped) {
    struct Case {
        double receivedAt, writtenAt;
        const char* delay;
    };
    for (const Case& c : {Case{0, 70, "ff ff"}, Case{5, 4, "00 00"}, Case{0, 3.0 / 256, "0c 00"}, Case{0, 1.0 / 4096, "00 00"},
                          Case{0, 0.0025, "03 00"}, Case{0, 0.0005, "01 00"}, Case{0, 65.5344, "fe ff"}, Case{0, 65.535, "ff ff"},
                          Case{0, 1e300, "ff ff"}, Case{0, std::numeric_limits<double>::infinity(), "ff ff"},
                          Case{0, std::numeric_limits<double>::quiet_NaN(), "00 00"}}) {
        NetConnection conn(0);
        read(conn, header(3), c.receivedAt);
        Bytes h = written(conn, c.writtenAt);
        ASSERT_EQ(h.size(), 14u);
        EXPECT_EQ(hex(Bytes(h.begin() + 9, h.begin() + 11)), c.delay) << c.writtenAt;
    }
}

TEST(NetConnection, RoundTripSamplesAreSmoothed) {
    NetConnection a(0), b(0);
    Bytes p0 = written(a, 0);
    read(b, p0, 0.05);
    read(a, written(b, 0.05), 0.1);
    ASSERT_TRUE(a.stats.rtt);
    EXPECT_DOUBLE_EQ(*a.stats.rtt, 0.1);
    Bytes p1 = written(a, 0.2);
    read(b, p1, 0.2);
    // Held 0.1 s by the peer before its reply: the delay comes off the sample.
    read(a, written(b, 0.3), 0.5);
    EXPECT_NEAR(*a.stats.rtt, 0.1 + 0.1 * (0.2 - 0.1), 1e-9);
}

TEST(NetConnection, RoundTripSamplesFromOddClocksAreClampedOrDropped) {
    // A sample below zero, or not a number, counts as 0; an endless one is dropped.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double sentAt, readAt;
        std::optional<double> rtt;
    };
    for (const Case& c : {Case{0, 0.25, 0.25}, Case{1, 0.5, 0.0}, Case{0, inf, std::nullopt}, Case{0, nan, 0.0},
                          Case{0, -inf, 0.0}, Case{inf, 0, 0.0}, Case{-inf, 0, std::nullopt}, Case{nan, 0, 0.0}}) {
        NetConnection a(0), b(0);
        read(b, written(a, c.sentAt));
        read(a, written(b), c.readAt);
        EXPECT_EQ(a.stats.rtt, c.rtt) << c.sentAt << " " << c.readAt;
    }
}

TEST(NetConnection, ResendIntervalFollowsTheRoundTrip) {
    NetConnection c(0);
    ASSERT_TRUE(c.send(filled(10)));
    written(c, 0);
    EXPECT_FALSE(c.hasMessagesDue(0.134));
    EXPECT_TRUE(c.hasMessagesDue(0.135));
    c.stats.rtt = 0.01;
    EXPECT_DOUBLE_EQ(c.resendInterval(), 0.03);
    c.stats.rtt = 0.2;
    EXPECT_DOUBLE_EQ(c.resendInterval(), 0.26);
    EXPECT_FALSE(c.hasMessagesDue(0.259));
    EXPECT_TRUE(c.hasMessagesDue(0.26));
}

TEST(NetConnection, BudgetScanSkipsWhatDoesNotFitAndGoesOn) {
    {
        NetConnection c(0);
        c.send(filled(79));
        c.send(filled(78));
        EXPECT_EQ(messagesIn(written(c)), (std::vector<std::pair<uint16_t, std::size_t>>{{1, 78}}));
    }
    NetConnection c(0);
    c.send(filled(200));
    c.send(filled(10));
    EXPECT_EQ(messagesIn(written(c)), (std::vector<std::pair<uint16_t, std::size_t>>{{1, 10}}));
    // The skipped one goes in a packet with room, and the sent one waits for its resend time.
    EXPECT_EQ(messagesIn(written(c, 0.01, 1196)), (std::vector<std::pair<uint16_t, std::size_t>>{{0, 200}}));
}

TEST(NetConnection, MessagesGoOutByteForByteAroundTheOnesLeftOut) {
    // Lengths of one and two varint bytes and an empty message; the 300-byte
    // one does not fit the first budget and leaves a gap in the queue's run.
    const std::vector<Message> queued{
        {0, Bytes(5, 1)}, {1, Bytes(300, 2)}, {2, Bytes(3, 3)}, {3, Bytes(130, 4)}, {4, {}}};
    NetConnection c(0);
    for (const Message& m : queued) ASSERT_TRUE(c.send(m.bytes));
    EXPECT_EQ(hex(written(c, 0, 300)), hex(header(0, std::nullopt, 0, {queued[0], queued[2], queued[3], queued[4]})));
    EXPECT_EQ(hex(written(c, 0.01, 1196)), hex(header(1, std::nullopt, 0, {queued[1]})));
    // All due again: the whole queue in one piece.
    EXPECT_EQ(hex(written(c, 0.5, 1196)), hex(header(2, std::nullopt, 0, queued)));
    // Acknowledged up to 3: what is left goes out as it was queued.
    read(c, header(0, std::nullopt, 3));
    EXPECT_EQ(hex(written(c, 1, 1196)), hex(header(3, Ack{0, 0, 1000}, 0, {queued[3], queued[4]})));
}

TEST(NetConnection, MessagesOfEveryCopyLengthGoOutAndArriveByteForByte) {
    // Each side of every block length a message is copied in, and long ones.
    std::vector<Message> queued;
    for (std::size_t length : {1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 1000}) {
        Bytes b(length);
        for (std::size_t i = 0; i < length; ++i) b[i] = uint8_t(i * 13 + length);
        queued.push_back({uint16_t(queued.size()), b});
    }
    NetConnection c(0);
    for (const Message& m : queued) ASSERT_TRUE(c.send(m.bytes));
    EXPECT_EQ(hex(written(c, 0, 100000)), hex(header(0, std::nullopt, 0, queued)));
    // Arriving, a header's messages are copied as one span: each one alone,
    // and each leading run, gives spans of every length class.
    for (std::size_t n = 1; n <= queued.size(); ++n) {
        for (std::size_t first : {std::size_t(0), n - 1}) {
            std::vector<Message> sent(queued.begin() + std::ptrdiff_t(first), queued.begin() + std::ptrdiff_t(n));
            std::vector<Bytes> expected;
            for (Message& m : sent) m.id = uint16_t(m.id - first), expected.push_back(m.bytes);
            NetConnection receiver(0);
            read(receiver, header(0, std::nullopt, 0, sent));
            EXPECT_EQ(receiver.takeDelivered(), expected) << first << " " << n;
        }
    }
}

TEST(NetConnection, AnAcknowledgementFromFarBehindDropsOnlyWhatItCovers) {
    NetConnection c(0);
    for (int i = 0; i < 4; ++i) c.send(filled(5));
    // 32770 is behind ids 0 ... 2 and ahead of 3 alone.
    read(c, header(0, std::nullopt, 32770));
    EXPECT_EQ(c.stats.unackedMessages, 3);
    c.send(filled(6));
    // Ids 0, 1, 2 and 4 are queued: 4 acknowledges the first three, not id 4.
    read(c, header(1, std::nullopt, 4));
    EXPECT_EQ(c.stats.unackedMessages, 1);
    EXPECT_EQ(messagesIn(written(c, 0, 100000)), (std::vector<std::pair<uint16_t, std::size_t>>{{4, 6}}));
    // Drained, the queue is in turn again.
    read(c, header(2, std::nullopt, 5));
    EXPECT_EQ(c.stats.unackedMessages, 0);
    for (int i = 0; i < 3; ++i) c.send(filled(7));
    read(c, header(3, std::nullopt, 7));
    EXPECT_EQ(messagesIn(written(c, 1, 100000)), (std::vector<std::pair<uint16_t, std::size_t>>{{7, 7}}));
}

TEST(NetConnection, SendRefusesOversizedMessagesAndAFullQueue) {
    NetConnection c(0);
    EXPECT_FALSE(c.send(filled(1001)));
    EXPECT_TRUE(c.send(filled(1000)));
    for (int i = 1; i < 1024; ++i) ASSERT_TRUE(c.send(filled(1)));
    EXPECT_FALSE(c.send(filled(1)));
    EXPECT_EQ(c.stats.unackedMessages, 1024);
    // Only the first 64 are considered for a header.
    EXPECT_EQ(messagesIn(written(c, 0, 100000)).size(), 64u);
}

TEST(NetConnection, MessagesAreDeliveredInOrderOnceAndAcknowledgedCumulatively) {
    NetConnection c(0);
    read(c, header(0, std::nullopt, 0, {{2, {2}}}));
    EXPECT_TRUE(c.takeDelivered().empty());
    read(c, header(1, std::nullopt, 0, {{0, {0}}, {1, {1}}}));
    EXPECT_EQ(c.takeDelivered(), (std::vector<Bytes>{{0}, {1}, {2}}));
    read(c, header(2, std::nullopt, 0, {{1, {1}}}));
    EXPECT_TRUE(c.takeDelivered().empty());
    // Ids 1024 or more ahead are outside the window.
    read(c, header(3, std::nullopt, 0, {{uint16_t(3 + 1024), {9}}, {3, {3}}}));
    EXPECT_EQ(c.takeDelivered(), (std::vector<Bytes>{{3}}));
    EXPECT_EQ(c.nextExpected(), 4);

    NetConnection sender(0);
    for (int i = 0; i < 3; ++i) sender.send(filled(5));
    read(sender, header(0, std::nullopt, 2));
    EXPECT_EQ(sender.stats.unackedMessages, 1);
    EXPECT_EQ(messagesIn(written(sender)), (std::vector<std::pair<uint16_t, std::size_t>>{{2, 5}}));
}

TEST(NetConnection, MalformedHeadersFailWithTheirTextAndChangeNothing) {
    std::vector<Message> sixtyFive(65, Message{0, {1}});
    Bytes longMessage = header(9, std::nullopt, 0, {{0, filled(1001)}});
    Bytes badFlag = header(9);
    badFlag[2] = 2;
    Bytes shortBytes = header(9, std::nullopt, 0, {{0, filled(10)}});
    shortBytes.pop_back();
    struct Case {
        Bytes bytes;
        const char* error;
    };
    for (const Case& k : {Case{header(9, std::nullopt, 0, sixtyFive), "count 65 over 64"},
                          Case{longMessage, "count 1001 over 1000"}, Case{badFlag, "ack flag"},
                          Case{shortBytes, "truncated"}, Case{Bytes{1, 0}, "truncated"}}) {
        NetConnection c(0);
        c.send(filled(3));
        read(c, header(4, Ack{0, 0, 0}, 0, {{1, {7}}}), 1);
        const NetConnectionStats before = c.stats;
        try {
            read(c, k.bytes, 2);
            ADD_FAILURE() << k.error;
        } catch (const NetError& e) {
            EXPECT_EQ(e.text, k.error);
        }
        EXPECT_EQ(c.stats, before) << k.error;
        EXPECT_EQ(c.remoteNewest(), 4) << k.error;
        EXPECT_EQ(c.lastReceiveTime, 1) << k.error;
        EXPECT_EQ(c.nextExpected(), 0) << k.error;
    }
}

TEST(NetConnection, EveryCutOfAHeaderIsTruncatedAndAWholeOneStopsAtItsEnd) {
    // An acknowledgement, a one-byte and a two-byte length, and a body behind
    // the header as a packet carries one.
    const Bytes whole = header(7, Ack{2, 0x80000001u, 250}, 1, {{0, filled(5)}, {1, filled(200)}});
    // Every field's end with and without an acknowledgement, cut short of the
    // longest fixed part and past it.
    const Bytes shapes[] = {whole, header(7), header(7, Ack{2, 1, 3}), header(7, std::nullopt, 1, {{0, filled(20)}, {1, {}}}),
                            header(7, std::nullopt, 1, {{0, {1}}, {1, filled(130)}, {2, {2}}})};
    for (const Bytes& shape : shapes) {
        for (std::size_t cut = 0; cut < shape.size(); ++cut) {
            NetConnection c(0);
            const Bytes part(shape.begin(), shape.begin() + std::ptrdiff_t(cut));
            try {
                read(c, part, 1);
                ADD_FAILURE() << hex(shape) << " cut at " << cut;
            } catch (const NetError& e) {
                EXPECT_EQ(e.text, "truncated") << hex(shape) << " cut at " << cut;
            }
            EXPECT_EQ(c.stats, NetConnectionStats{}) << cut;
            EXPECT_FALSE(c.remoteNewest()) << cut;
            EXPECT_TRUE(c.takeDelivered().empty()) << cut;
        }
        NetConnection c(0);
        read(c, shape, 1);
        EXPECT_EQ(c.remoteNewest(), 7) << hex(shape);
    }
    Bytes packet = whole;
    packet.insert(packet.end(), {0xEE, 0xFF});
    NetConnection c(0);
    ByteReader r(packet);
    c.readHeader(r, 0, packet.size());
    EXPECT_EQ(r.offset, whole.size());
    EXPECT_EQ(c.takeDelivered(), (std::vector<Bytes>{filled(5), filled(200)}));

    // Counts and lengths in longer forms than needed read as their values.
    Bytes padded = fromHex("07 00 00 01 00 80 00");
    ByteReader pr(padded);
    c.readHeader(pr, 0, padded.size());
    EXPECT_TRUE(pr.atEnd());
    Bytes paddedLength = fromHex("08 00 00 01 00 81 00 02 00 83 00 0a 0b 0c");
    read(c, paddedLength);
    EXPECT_EQ(c.takeDelivered(), (std::vector<Bytes>{{0x0A, 0x0B, 0x0C}}));
}

TEST(NetConnection, AcknowledgementsThatJumpCountEachPacketPassedOverLostOnce) {
    // The newest acknowledged moving on by one, by two and by more: every
    // packet the loss limit (32 behind it) passes while open is lost.
    struct Case {
        std::vector<uint16_t> acked;
        double loss;
    };
    for (const Case& c : {Case{{32, 33}, 1.0 / 3}, Case{{32, 34}, 2.0 / 4}, Case{{32, 36}, 4.0 / 6},
                          Case{{32, 33, 34, 35}, 3.0 / 7}, Case{{32, 34, 35}, 3.0 / 6}}) {
        NetConnection conn(0);
        for (int i = 0; i < 40; ++i) written(conn);
        uint16_t peer = 0;
        for (uint16_t n : c.acked) read(conn, header(peer++, Ack{n, 0, 0}));
        EXPECT_DOUBLE_EQ(conn.stats.loss, c.loss) << c.acked.back();
    }
}

TEST(NetConnection, LossCountsEachUnsettledPacketOnce) {
    NetConnection c(0);
    for (uint16_t s = 0; s < 128; ++s) written(c);
    uint16_t peer = 0;
    for (uint16_t s = 0; s < 128; ++s)
        if (s < 5 || s > 7) read(c, header(peer++, Ack{s, 0, 0}));
    EXPECT_DOUBLE_EQ(c.stats.loss, 3.0 / 128);
    // Repeated acknowledgements settle nothing twice.
    read(c, header(peer++, Ack{127, 0xFFFFFFFF, 0}));
    EXPECT_DOUBLE_EQ(c.stats.loss, 3.0 / 128);

    NetConnection reused(0);
    for (int i = 0; i < 1025; ++i) written(reused);
    EXPECT_DOUBLE_EQ(reused.stats.loss, 1.0);
    // Slot 0 now holds 1024: a late acknowledgement of 0 settles nothing.
    read(reused, header(0, Ack{0, 0, 0}));
    EXPECT_DOUBLE_EQ(reused.stats.loss, 1.0);
}

TEST(NetConnection, AcknowledgementBitsSettleTheirPacketsAcrossTheRing) {
    // Packets acknowledged one by one first, so the window under test sits
    // at the start, across a word of the ring's bitmap, at the ring's end
    // and across the 16-bit wrap.
    struct Case {
        int before;
        double loss;
    };
    for (const Case& k : {Case{0, 14.0 / 48}, Case{33, 14.0 / 81}, Case{1003, 14.0 / 128}, Case{65530, 14.0 / 128}}) {
        NetConnection c(0);
        uint16_t peer = 0;
        for (int i = 0; i < k.before; ++i) {
            written(c);
            read(c, header(peer++, Ack{uint16_t(i), 0, 0}));
        }
        const auto first = uint16_t(k.before);
        for (int i = 0; i < 40; ++i) written(c);
        // The newest and the 16 before it arrived; the 7 older than the 32
        // the bits cover are lost.
        read(c, header(peer++, Ack{uint16_t(first + 39), 0x0000FFFF, 0}));
        // Every bit set, over 15 open packets among settled ones: those 15
        // arrived, and one more falls out of the bits' reach.
        written(c);
        read(c, header(peer++, Ack{uint16_t(first + 40), 0xFFFFFFFF, 0}));
        // Six more go out of reach unacknowledged.
        for (int i = 0; i < 39; ++i) written(c);
        read(c, header(peer++, Ack{uint16_t(first + 79), 0, 0}));
        EXPECT_DOUBLE_EQ(c.stats.loss, k.loss) << k.before;
    }
}

TEST(NetConnection, DeliveredViewsLastUntilTheNextReadAndAreTakenOnce) {
    NetConnection c(0);
    read(c, header(0, std::nullopt, 0, {{0, filled(300)}, {2, {2, 2}}}));
    // Not taken yet: the next read keeps them and appends behind them.
    read(c, header(1, std::nullopt, 0, {{1, {1}}}));
    const NetDeliveredMessages taken = c.takeDelivered();
    const std::vector<Bytes> expected{filled(300), {1}, {2, 2}};
    EXPECT_EQ(taken, expected);
    EXPECT_TRUE(c.takeDelivered().empty());
    // A read that fails changes nothing, the views included.
    EXPECT_THROW(read(c, Bytes{1, 0}), NetError);
    EXPECT_EQ(taken.copies(), expected);
    // The next good read drops what was taken; larger messages grow the room.
    read(c, header(2, std::nullopt, 0, {{3, filled(1000)}, {4, Bytes(900, 4)}, {5, {}}}));
    EXPECT_EQ(c.takeDelivered(), (std::vector<Bytes>{filled(1000), Bytes(900, 4), {}}));
}

TEST(NetConnection, QueueRoomIsReclaimedAsMessagesAreAcknowledged) {
    auto message = [](int id) { return Bytes(1000, uint8_t(id * 7)); };
    NetConnection c(0);
    uint16_t peer = 0;
    // Ten in flight, each acknowledged ten sends later: the queue never
    // drains, yet the room of acknowledged messages comes back.
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(c.send(message(i)));
        if (i >= 9) read(c, header(peer++, std::nullopt, uint16_t(i - 9)));
        ASSERT_LE(c.bufferedBytes(), 4 * NetConnection::reclaimedCapacity) << i;
    }
    // The messages moved down with the room are intact.
    const Bytes sent = written(c, 0, 100000);
    ByteReader r(sent);
    r.little16();
    if (r.byte() == 1) r.little16(), r.little32(), r.little16();
    r.little16();
    ASSERT_EQ(r.varint(64), 10);
    for (int id = 2990; id < 3000; ++id) {
        EXPECT_EQ(r.little16(), id);
        EXPECT_EQ(r.bytes(std::size_t(r.varint(1000))), message(id)) << id;
    }
    // A drained queue gives a burst's room back.
    for (int i = 0; i < 1014; ++i) ASSERT_TRUE(c.send(message(i)));
    EXPECT_GT(c.bufferedBytes(), NetConnection::reclaimedCapacity);
    read(c, header(peer++, std::nullopt, uint16_t(3000 + 1014)));
    EXPECT_EQ(c.stats.unackedMessages, 0);
    EXPECT_LE(c.bufferedBytes(), NetConnection::reclaimedCapacity);
}
