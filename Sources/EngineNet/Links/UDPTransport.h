#pragma once
#include "EngineCore/Error.h"
#include "EngineNet/Links/NetTransport.h"

#include <list>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <unordered_map>

namespace quarn {

/// The ids a UDP transport gives to source addresses. Bounded: at most
/// `capacity` entries. A new source at a full table takes the place of the
/// stranger (an entry its owner never admitted) heard from least recently;
/// with no stranger left, of the admitted entry heard from least recently
/// once that one has been idle for `idleEviction` seconds; otherwise it is
/// refused. So a flood of one-off sources, which never complete a
/// handshake, only pushes out its own kind, and peers let in stay. Named
/// entries stay. Numbers are never reused.
class UDPPeerTable {
public:
    static constexpr std::size_t defaultCapacity = 65536;
    static constexpr double defaultIdleEviction = 60;

    explicit UDPPeerTable(std::size_t capacity = defaultCapacity, double idleEviction = defaultIdleEviction);
    // Entries hold positions in the recency lists: a copy would point into
    // the original's; a move keeps them.
    UDPPeerTable(const UDPPeerTable&) = delete;
    UDPPeerTable& operator=(const UDPPeerTable&) = delete;
    UDPPeerTable(UDPPeerTable&&) = default;
    UDPPeerTable& operator=(UDPPeerTable&&) = default;

    /// The id of a source heard at `now`; none when the table is full of busy admitted entries.
    std::optional<PeerID> heard(const sockaddr_in& address, double now);
    /// The id of an address the owner names; always made.
    PeerID named(const sockaddr_in& address);
    /// Marks an entry as let in, or as a stranger again; unknown ids and
    /// named entries are left as they are.
    void admit(PeerID id, bool admitted);
    /// Where to send to an id; none for an unknown or evicted one.
    const sockaddr_in* address(PeerID id) const;
    std::size_t size() const { return byKey_.size(); }

private:
    struct Entry {
        PeerID id;
        sockaddr_in address;
        bool named = false;
        bool admitted = false;
        double lastHeard = 0;
        std::list<uint64_t>::iterator recency;
    };
    std::size_t capacity_;
    double idleEviction_;
    uint64_t nextPeer_ = 1;
    std::unordered_map<uint64_t, Entry> byKey_;
    std::unordered_map<uint64_t, uint64_t> keyByID_;
    /// Keys of unnamed entries, least recently heard first: strangers and
    /// admitted ones apart.
    std::list<uint64_t> strangers_;
    std::list<uint64_t> admitted_;

    static uint64_t keyOf(const sockaddr_in& address);
    Entry& add(uint64_t key, const sockaddr_in& address);
    std::list<uint64_t>& listOf(const Entry& entry) { return entry.admitted ? admitted_ : strangers_; }
    void evict(std::list<uint64_t>& list);
};

/// IPv4 UDP through one non-blocking socket. Datagrams over 1200 bytes are
/// dropped unread, and one `receive()` takes at most 4,096 datagrams.
class UDPTransport final : public NetTransport {
public:
    static constexpr std::size_t maxDatagramsPerReceive = 4096;

    /// Why opening or naming failed.
    class Failure : public Error {
    public:
        enum class Kind { socket, bind, address };
        Kind kind;
        /// The system error number for `socket` and `bind`.
        int code = 0;
        /// The text that is no IPv4 address, for `address`.
        std::string host;

        static Failure socket(int code);
        static Failure bind(int code);
        static Failure address(std::string host);
        bool operator==(const Failure& other) const {
            return kind == other.kind && code == other.code && host == other.host;
        }

    private:
        Failure(Kind kind, int code, std::string host, const std::string& description);
    };

    /// Binds `host` (dotted IPv4 text; names are not resolved) at `port`, 0
    /// for a port the system chooses.
    UDPTransport(const std::string& host, uint16_t port);
    ~UDPTransport() override;
    UDPTransport(const UDPTransport&) = delete;
    UDPTransport& operator=(const UDPTransport&) = delete;

    /// The port actually bound.
    uint16_t port() const { return port_; }
    /// The id of a remote address, made on first use.
    PeerID peer(const std::string& host, uint16_t port);

    void send(std::span<const uint8_t> bytes, PeerID to) override;
    std::vector<NetDatagram> receive() override;
    void receiveInto(std::vector<NetDatagram>& into) override;
    void setAdmitted(PeerID peer, bool admitted) override { peers_.admit(peer, admitted); }

    const UDPPeerTable& peers() const { return peers_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    UDPPeerTable peers_;
    std::vector<uint8_t> buffer_;
    /// Byte lists of datagrams handed out before, taken back for the next.
    std::vector<std::vector<uint8_t>> spare_;
};

} // namespace quarn
