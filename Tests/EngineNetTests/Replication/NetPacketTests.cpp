/*
 * Pins the byte formats and keyed checks under the replication layer with fixed inputs:
 * SipHash-2-4 outputs, packet layouts and their recognition, the 8-byte tag on sealed packets, and
 * handshake tokens tied to a time bucket. The tests share no state and use neither a network nor a
 * clock; times are passed in as plain seconds.
 */
#include "EngineCore/SipHash.h"
#include "EngineNet/Replication/NetHandshake.h"
#include "EngineNet/Replication/NetPacket.h"
#include "EngineNet/Wire/NetError.h"
#include "EngineNetTests/NetTestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

TEST(SipHash, MatchesTheReferenceVectors) {
    // Key 00 01 … 0f; messages 00 01 … of length 0, 7, 8 and 15.
    const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
    Bytes m;
    for (uint8_t i = 0; i < 15; ++i) m.push_back(i);
    auto of = [&](std::size_t n) { return sipHash24(k0, k1, std::span<const uint8_t>(m.data(), n)); };
    // SipHash reads 8-byte words: length 7 is a single final word, 8 is a full word plus a final
    // one holding only the length, and 15 is a full word plus a seven-byte tail.
    EXPECT_EQ(of(0), 0x726fdb47dd0e0e31ull);
    EXPECT_EQ(of(7), 0xab0200f58b01d137ull);
    EXPECT_EQ(of(8), 0x93f5f5799a932462ull);
    EXPECT_EQ(of(15), 0xa129ca6149be45e5ull);
}

TEST(NetPacket, HandshakeLayoutsAndRecognition) {
    EXPECT_EQ(NetHandshake::connectRequest(1).size(), 64u);
    EXPECT_EQ(NetHandshake::challenge(1, 2).size(), 20u);
    EXPECT_EQ(NetHandshake::connectResponse(1, 2).size(), 64u);
    // Four prefix bytes ending in the kind (4), the 64-bit value in little-endian order, then one
    // reason byte, 3 for serverFull.
    EXPECT_EQ(hex(NetHandshake::reject(0x0102030405060708, NetDisconnectReason::serverFull)),
              "53 4e 03 04 08 07 06 05 04 03 02 01 03");
    EXPECT_EQ(hex(NetHandshake::challenge(1, 2)), "53 4e 03 02 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00");

    struct Case {
        const char* bytes;
        int kind;  // 0: not recognised
    };
    // All four prefix bytes must be present, the first three must be 53 4e 03, and the kind must
    // lie in 1 to 9; 00 and 0a fall just outside.
    for (const Case& c : {Case{"", 0}, Case{"53", 0}, Case{"53 4e 03", 0}, Case{"53 4e 03 01", 1}, Case{"53 4e 03 09", 9},
                          Case{"53 4e 03 00", 0}, Case{"53 4e 03 0a", 0}, Case{"53 4e 02 01", 0}, Case{"54 4e 03 01", 0}}) {
        std::optional<NetPacket::Kind> k = NetPacket::recognize(fromHex(c.bytes));
        EXPECT_EQ(k ? int(*k) : 0, c.kind) << c.bytes;
    }
    for (uint8_t b = 0; b < 8; ++b) EXPECT_EQ(netDisconnectReason(b).has_value(), b >= 1 && b <= 5) << int(b);
}

TEST(NetPacket, TagsBindKeyDirectionAndEveryByte) {
    const NetPacket::LinkKey key{11, 22};
    ByteWriter w;
    NetPacket::writePrefix(w, NetPacket::Kind::keepAlive);
    w.append(fromHex("00 00 00 00 00 00"));
    const Bytes body = w.bytes;
    NetPacket::seal(w, key, NetPacket::Direction::clientToServer);
    ASSERT_EQ(w.bytes.size(), body.size() + 8);
    const std::span<const uint8_t> opened = NetPacket::opened(w.bytes, key, NetPacket::Direction::clientToServer);
    EXPECT_EQ(Bytes(opened.begin(), opened.end()), body);

    // True only for a NetError with the text "packet tag"; an exception of another type escapes
    // and fails the test.
    auto fails = [](const Bytes& d, NetPacket::LinkKey k, NetPacket::Direction dir) {
        try {
            NetPacket::opened(d, k, dir);
            return false;
        } catch (const NetError& e) {
            return e.text == "packet tag";
        }
    };
    EXPECT_TRUE(fails(w.bytes, key, NetPacket::Direction::serverToClient));
    EXPECT_TRUE(fails(w.bytes, {11, 23}, NetPacket::Direction::clientToServer));
    EXPECT_TRUE(fails(w.bytes, {12, 22}, NetPacket::Direction::clientToServer));
    // With its tag missing, or cut to 4 bytes and so shorter than a tag, a packet gives the same
    // error.
    EXPECT_TRUE(fails(body, key, NetPacket::Direction::clientToServer));
    EXPECT_TRUE(fails(Bytes(body.begin(), body.begin() + 4), key, NetPacket::Direction::clientToServer));
    // The loop covers the 8 tag bytes as well as the body.
    for (std::size_t i = 0; i < w.bytes.size(); ++i) {
        Bytes flipped = w.bytes;
        flipped[i] ^= 0x10;
        EXPECT_TRUE(fails(flipped, key, NetPacket::Direction::clientToServer)) << i;
    }
}

TEST(NetHandshakeKey, TokensLiveForTheirBucketAndTheNext) {
    const NetHandshakeKey key(42);
    const PeerID peer{3};
    // Negative and NaN times give bucket 0; converting them straight to an unsigned integer would
    // be undefined.
    EXPECT_EQ(NetHandshakeKey::bucket(-5), 0u);
    EXPECT_EQ(NetHandshakeKey::bucket(18), 1u);
    EXPECT_EQ(NetHandshakeKey::bucket(std::nan("")), 0u);
    const uint64_t at18 = key.token(peer, 7, NetHandshakeKey::bucket(18));
    // Buckets are 10 s wide: a token from 18 s belongs to bucket 1, passes at 22 s (bucket 2,
    // previous 1) and fails at 31 s (bucket 3, previous 2).
    EXPECT_TRUE(key.valid(at18, peer, 7, 22));
    EXPECT_FALSE(key.valid(at18, peer, 7, 31));
    EXPECT_FALSE(key.valid(at18, PeerID{4}, 7, 18));
    EXPECT_FALSE(key.valid(at18, peer, 8, 18));
    // Below 10 s there is no previous bucket, not even the one before 0 by wrapping.
    EXPECT_TRUE(key.valid(key.token(peer, 7, 0), peer, 7, 5));
    EXPECT_FALSE(key.valid(key.token(peer, 7, UINT64_MAX), peer, 7, 5));
    // Another secret, other tokens; the same secret, the same ones.
    EXPECT_NE(NetHandshakeKey(43).token(peer, 7, 1), at18);
    EXPECT_EQ(NetHandshakeKey(42).token(peer, 7, 1), at18);
    // Tokens of neighbouring inputs share no simple relation.
    EXPECT_NE(key.token(peer, 7, 1) ^ key.token(peer, 6, 1), key.token(PeerID{2}, 7, 1) ^ key.token(PeerID{2}, 6, 1));
}
