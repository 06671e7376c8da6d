#pragma once
#include "EngineNet/Links/NetTransport.h"
#include "EngineNet/Replication/NetPacket.h"
#include "EngineNet/Wire/ByteReader.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

/// The server's stateless handshake tokens: a keyed hash of (peer, salt,
/// ten-second bucket) under a 128-bit key that never leaves the server, so
/// a challenge tells a peer nothing about any other token.
class NetHandshakeKey {
public:
    static constexpr double bucketSeconds = 10;

    /// A key from the secure random source.
    NetHandshakeKey();
    /// A key expanded from a given 64-bit secret by a fixed mix, so tests and
    /// cooperating processes can share one.
    explicit NetHandshakeKey(uint64_t secret);

    /// The bucket of a server clock: seconds over 10, truncated; 0 when negative or not finite.
    static uint64_t bucket(double now);
    uint64_t token(PeerID peer, uint64_t salt, uint64_t bucket) const;
    /// True for the token of the current bucket or, past the first, the previous one.
    bool valid(uint64_t presented, PeerID peer, uint64_t salt, double now) const;

private:
    uint64_t k0_ = 0;
    uint64_t k1_ = 0;
};

/// The byte layouts of the four handshake packets.
namespace NetHandshake {

std::vector<uint8_t> connectRequest(uint64_t salt);
std::vector<uint8_t> challenge(uint64_t salt, uint64_t token);
std::vector<uint8_t> connectResponse(uint64_t salt, uint64_t token);
std::vector<uint8_t> reject(uint64_t salt, NetDisconnectReason reason);

} // namespace NetHandshake

} // namespace quarn
