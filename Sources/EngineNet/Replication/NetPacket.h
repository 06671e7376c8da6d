#pragma once
#include "EngineNet/Wire/ByteWriter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quarn {

/// Why a link ended, one byte on the wire (case index + 1).
enum class NetDisconnectReason : uint8_t { requested = 1, timedOut, serverFull, kicked, connectTimedOut };

/// The reason a byte names, or none.
std::optional<NetDisconnectReason> netDisconnectReason(uint8_t byte);
std::string description(NetDisconnectReason reason);

/// The one datagram format between server and clients: "SN", version 3, a
/// kind byte, then the kind's layout.
namespace NetPacket {

inline constexpr uint8_t magic[2] = {0x53, 0x4E};
inline constexpr uint8_t version = 3;
inline constexpr std::size_t prefixSize = 4;

enum class Kind : uint8_t {
    connectRequest = 1,
    challenge,
    connectResponse,
    reject,
    accept,
    keepAlive,
    disconnect,
    snapshotFragment,
    clientUpdate,
};

/// Requests and responses are padded to this size, so a server never answers
/// with more bytes than it was sent.
inline constexpr std::size_t handshakeSize = 64;
inline constexpr std::size_t challengeSize = 20;
inline constexpr std::size_t rejectSize = 13;

/// Every connection packet (kinds 5 to 9) ends with a tag of this size.
inline constexpr std::size_t tagSize = 8;
/// The tag's direction byte.
enum class Direction : uint8_t { serverToClient = 1, clientToServer = 2 };

/// Message budgets of the connection header per packet, the tag's 8 bytes
/// taken off so every datagram stays within 1200 bytes.
inline constexpr std::size_t controlBudget = 88;
inline constexpr std::size_t serverKeepAliveBudget = 1188;
inline constexpr std::size_t clientUpdateBudget = 1167;

/// Fragment pieces and the payload bound they give.
inline constexpr std::size_t fragmentPieceSize = 1094;
inline constexpr std::size_t maxFragments = 255;

/// Input commands in a client update.
inline constexpr std::size_t maxInputsPerUpdate = 64;
inline constexpr std::size_t maxInputSize = 256;

inline bool isConnectionKind(Kind kind) { return uint8_t(kind) >= uint8_t(Kind::accept); }

/// The kind of a datagram with a valid prefix, or none.
std::optional<Kind> recognize(std::span<const uint8_t> datagram);
void writePrefix(ByteWriter& writer, Kind kind);

/// The key that tags one link's connection packets: the client's salt and
/// the token the server gave it.
struct LinkKey {
    uint64_t salt = 0;
    uint64_t token = 0;
};

/// The tag of `body` (the datagram before the tag) in one direction.
uint64_t tag(const LinkKey& key, Direction direction, std::span<const uint8_t> body);
/// Appends the tag of everything written so far.
void seal(ByteWriter& writer, const LinkKey& key, Direction direction);
/// The datagram without its tag when the tag is right, else none; compared
/// in constant time. It throws nothing, so a flood of forgeries costs only
/// the hash.
std::optional<std::span<const uint8_t>> verified(std::span<const uint8_t> datagram, const LinkKey& key,
                                                 Direction direction);
/// `verified`, failing with "packet tag".
std::span<const uint8_t> opened(std::span<const uint8_t> datagram, const LinkKey& key, Direction direction);

} // namespace NetPacket

} // namespace quarn
