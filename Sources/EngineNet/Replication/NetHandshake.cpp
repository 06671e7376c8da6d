/*
 * Derives handshake tokens from a 128-bit key and builds the four handshake packets as byte
 * vectors. A token goes out in a challenge and comes back in a connect response beside the same
 * salt. `valid` then recomputes it from peer, salt and clock, so no issued token is stored here.
 * The packet builders share one path: prefix first, then the fields, then padding for the two
 * client packets.
 */
#include "EngineNet/Replication/NetHandshake.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/SecureRandom.h"
#include "EngineCore/SipHash.h"
#include "EngineNet/Links/LoopbackNetwork.h"

#include <array>

namespace quarn {

NetHandshakeKey::NetHandshakeKey() : k0_(secureRandom64()), k1_(secureRandom64()) {}

NetHandshakeKey::NetHandshakeKey(uint64_t secret) {
    SplitMix64 mix{secret};
    k0_ = mix.next();
    k1_ = mix.next();
}

uint64_t NetHandshakeKey::bucket(double now) {
    // Written as a negated comparison so that NaN, too, lands in bucket 0. Otherwise 37.5 s gives
    // 3.75 and so bucket 3.
    if (!(now > 0)) return 0;
    std::optional<int64_t> b = floorToInt64(now / bucketSeconds);
    return b ? uint64_t(*b) : uint64_t(INT64_MAX);
}

uint64_t NetHandshakeKey::token(PeerID peer, uint64_t salt, uint64_t bucket) const {
    // Peer fills bytes 0 to 7, salt 8 to 15, bucket 16 to 23, low byte first whatever the host's
    // byte order, so processes sharing a secret compute equal tokens.
    std::array<uint8_t, 24> input{};
    for (int i = 0; i < 8; ++i) {
        input[i] = uint8_t(peer.value >> (8 * i));
        input[8 + i] = uint8_t(salt >> (8 * i));
        input[16 + i] = uint8_t(bucket >> (8 * i));
    }
    return sipHash24(k0_, k1_, input);
}

bool NetHandshakeKey::valid(uint64_t presented, PeerID peer, uint64_t salt, double now) const {
    const uint64_t current = bucket(now);
    // Both candidates are computed and compared without an early exit, so
    // timing says nothing about which bits matched.
    const uint64_t a = token(peer, salt, current) ^ presented;
    // Accepting the previous bucket lets a token made at 39 s (bucket 3) pass until just before 50
    // s. Bucket 0 has no predecessor: all ones can't count as a match, and the subtraction never
    // wraps.
    const uint64_t b = current > 0 ? token(peer, salt, current - 1) ^ presented : ~uint64_t(0);
    return ((a == 0) | (b == 0)) != 0;
}

namespace NetHandshake {

namespace {

ByteWriter started(NetPacket::Kind kind) {
    ByteWriter w;
    NetPacket::writePrefix(w, kind);
    return w;
}

void padded(ByteWriter& w) { w.bytes.resize(NetPacket::handshakeSize, 0); }

} // namespace

std::vector<uint8_t> connectRequest(uint64_t salt) {
    ByteWriter w = started(NetPacket::Kind::connectRequest);
    w.little(salt);
    padded(w);
    // A member of a local isn't moved implicitly on return; without the move the bytes would be
    // copied.
    return std::move(w.bytes);
}

std::vector<uint8_t> challenge(uint64_t salt, uint64_t token) {
    ByteWriter w = started(NetPacket::Kind::challenge);
    w.little(salt);
    w.little(token);
    return std::move(w.bytes);
}

std::vector<uint8_t> connectResponse(uint64_t salt, uint64_t token) {
    ByteWriter w = started(NetPacket::Kind::connectResponse);
    w.little(salt);
    w.little(token);
    padded(w);
    return std::move(w.bytes);
}

std::vector<uint8_t> reject(uint64_t salt, NetDisconnectReason reason) {
    ByteWriter w = started(NetPacket::Kind::reject);
    w.little(salt);
    w.byte(uint8_t(reason));
    return std::move(w.bytes);
}

} // namespace NetHandshake

} // namespace quarn
