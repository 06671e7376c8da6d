#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quarn {

/// A remote endpoint as one transport names it: numbered from 1 per
/// transport, never reused.
struct PeerID {
    uint64_t value = 0;

    /// "peer7".
    std::string description() const { return "peer" + std::to_string(value); }
    auto operator<=>(const PeerID&) const = default;
};

/// One received datagram and its sender.
struct NetDatagram {
    PeerID from;
    std::vector<uint8_t> bytes;
};

/// Datagrams to and from peers named by `PeerID`; no connections, no
/// failures reported, and receiving never blocks.
class NetTransport {
public:
    virtual ~NetTransport() = default;
    virtual void send(std::span<const uint8_t> bytes, PeerID to) = 0;
    /// Everything that arrived since the last call, oldest first.
    virtual std::vector<NetDatagram> receive() = 0;
    /// The same datagrams in place of what `into` held; the transports here
    /// reuse its room and its datagrams' bytes, so a steady receiver
    /// allocates nothing.
    virtual void receiveInto(std::vector<NetDatagram>& into) { into = receive(); }
    /// The layer above says which peers it let in (their handshake done)
    /// and when it lets one go again. A transport that keeps state per
    /// source keeps the peers let in over sources that never were; the
    /// default keeps nothing and ignores it.
    virtual void setAdmitted(PeerID peer, bool admitted) {
        (void)peer;
        (void)admitted;
    }
};

} // namespace quarn

template <> struct std::hash<quarn::PeerID> {
    std::size_t operator()(const quarn::PeerID& p) const noexcept { return std::hash<uint64_t>()(p.value); }
};
