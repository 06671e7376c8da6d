/*
 * Recognizes, tags and checks datagrams. A sender writes the prefix and the kind's fields, then
 * calls `seal` last; a receiver calls `recognize` for the kind and `verified` or `opened` to get
 * the body without its tag. Both sides go through `tag`, so they must agree on key, direction and
 * every body byte.
 */
#include "EngineNet/Replication/NetPacket.h"

#include "EngineCore/SipHash.h"
#include "EngineNet/Wire/NetError.h"
#include "EngineNet/Wire/NetLimits.h"

#include <algorithm>
#include <array>
#include <vector>

namespace quarn {

std::optional<NetDisconnectReason> netDisconnectReason(uint8_t byte) {
    // Checked before the cast, which would accept a byte that names no reason.
    if (byte < 1 || byte > 5) return std::nullopt;
    return NetDisconnectReason(byte);
}

std::string description(NetDisconnectReason reason) {
    switch (reason) {
    case NetDisconnectReason::requested: return "requested";
    case NetDisconnectReason::timedOut: return "timedOut";
    case NetDisconnectReason::serverFull: return "serverFull";
    case NetDisconnectReason::kicked: return "kicked";
    case NetDisconnectReason::connectTimedOut: return "connectTimedOut";
    }
    return "unknown";
}

namespace NetPacket {

std::optional<Kind> recognize(std::span<const uint8_t> d) {
    // The size test comes first: it guards the four indexed reads.
    if (d.size() <= 3 || d[0] != magic[0] || d[1] != magic[1] || d[2] != version) return std::nullopt;
    // The subtraction wraps in a byte, so one comparison rejects both ends: 0 becomes 255, 10
    // becomes 9, while 1 to 9 give 0 to 8.
    if (uint8_t(d[3] - 1) > 8) return std::nullopt;
    return Kind(d[3]);
}

void writePrefix(ByteWriter& writer, Kind kind) {
    writer.byte(magic[0]);
    writer.byte(magic[1]);
    writer.byte(version);
    writer.byte(uint8_t(kind));
}

uint64_t tag(const LinkKey& key, Direction direction, std::span<const uint8_t> body) {
    // The direction byte and the body are hashed as one run; datagrams fit
    // the stack buffer, anything longer is copied to the heap.
    std::array<uint8_t, 1 + NetLimits::maxDatagramSize> stack;
    std::vector<uint8_t> heap;
    uint8_t* joined = stack.data();
    // The array has one spare byte for the direction, so a body of exactly `maxDatagramSize` still
    // fits.
    if (body.size() > NetLimits::maxDatagramSize) {
        heap.resize(body.size() + 1);
        joined = heap.data();
    }
    // With the direction hashed in, a packet sent back to its sender doesn't verify there as one
    // from the other side.
    joined[0] = uint8_t(direction);
    std::copy(body.begin(), body.end(), joined + 1);
    return sipHash24(key.salt, key.token, std::span<const uint8_t>(joined, body.size() + 1));
}

void seal(ByteWriter& writer, const LinkKey& key, Direction direction) {
    // The tag is computed before `little` appends it, so it covers the prefix but not itself.
    // Bytes written afterwards would break verification.
    writer.little(tag(key, direction, writer.bytes));
}

std::optional<std::span<const uint8_t>> verified(std::span<const uint8_t> datagram, const LinkKey& key,
                                                 Direction direction) {
    // Under 12 bytes there is no room for prefix and tag, and the subtraction below could wrap.
    if (datagram.size() < prefixSize + tagSize) return std::nullopt;
    std::span<const uint8_t> body = datagram.first(datagram.size() - tagSize);
    const uint64_t expected = tag(key, direction, body);
    uint64_t difference = 0;
    // Differences gather over all eight bytes, low byte first as `seal` wrote them.
    for (std::size_t i = 0; i < tagSize; ++i) difference |= uint64_t(datagram[body.size() + i] ^ uint8_t(expected >> (8 * i)));
    if (difference != 0) return std::nullopt;
    return body;
}

std::span<const uint8_t> opened(std::span<const uint8_t> datagram, const LinkKey& key, Direction direction) {
    std::optional<std::span<const uint8_t>> body = verified(datagram, key, direction);
    if (!body) throw NetError::malformed("packet tag");
    // The result is a view into the caller's datagram and is valid only as long as those bytes
    // are.
    return *body;
}

} // namespace NetPacket

} // namespace quarn
