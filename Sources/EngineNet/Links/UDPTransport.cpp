/*
 * Sends and receives IPv4 datagrams through one non-blocking UDP socket and translates between
 * socket addresses and small peer ids. Arriving datagrams pass through the peer table, which finds
 * or makes the sender's id or refuses a new sender when full; sending looks the address up again
 * by id. The table keeps two maps, address key to entry and id to key, that must change together.
 * Unnamed entries also sit in one of two recency lists, chosen by their admitted flag, whose
 * fronts are the candidates for eviction.
 */
#include "EngineNet/Links/UDPTransport.h"

#include "EngineNet/Wire/NetLimits.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn {

namespace {

// Monotonic, so setting the wall clock can't make a peer look idle or upset the recency order.
double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Port and address are stored in network byte order, as `recvfrom` reports them, so a named peer
// and a heard one yield the same key. Host names make `inet_pton` fail and throw.
sockaddr_in ipv4Address(const std::string& host, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) throw UDPTransport::Failure::address(host);
    return address;
}

} // namespace

UDPTransport::Failure::Failure(Kind kind, int code, std::string host, const std::string& description)
    : Error(description), kind(kind), code(code), host(std::move(host)) {}

UDPTransport::Failure UDPTransport::Failure::socket(int code) {
    return Failure(Kind::socket, code, "", std::string("can't open a UDP socket: ") + std::strerror(code));
}
UDPTransport::Failure UDPTransport::Failure::bind(int code) {
    return Failure(Kind::bind, code, "", std::string("can't bind the UDP socket: ") + std::strerror(code));
}
UDPTransport::Failure UDPTransport::Failure::address(std::string host) {
    // Built first, because the next line moves `host` away.
    std::string description = "not an IPv4 address: " + host;
    return Failure(Kind::address, 0, std::move(host), description);
}

UDPPeerTable::UDPPeerTable(std::size_t capacity, double idleEviction)
    : capacity_(capacity), idleEviction_(idleEviction) {}

// The address takes bits 16 to 47 and the port the low 16, so no two endpoints share a key.
uint64_t UDPPeerTable::keyOf(const sockaddr_in& address) {
    return (uint64_t(address.sin_addr.s_addr) << 16) | uint64_t(address.sin_port);
}

// The key must not be in the table yet: `emplace` would keep the old entry while the new id
// already pointed at it. The caller sets `recency` or marks the entry as named.
UDPPeerTable::Entry& UDPPeerTable::add(uint64_t key, const sockaddr_in& address) {
    Entry entry;
    entry.id = PeerID{nextPeer_++};
    entry.address = address;
    entry.recency = strangers_.end();
    keyByID_[entry.id.value] = key;
    return byKey_.emplace(key, entry).first->second;
}

// The list must not be empty. Both maps lose the entry, so `address` returns null for the old id,
// and the same source gets a new number if heard again.
void UDPPeerTable::evict(std::list<uint64_t>& list) {
    auto oldest = byKey_.find(list.front());
    keyByID_.erase(oldest->second.id.value);
    byKey_.erase(oldest);
    list.pop_front();
}

std::optional<PeerID> UDPPeerTable::heard(const sockaddr_in& address, double now) {
    const uint64_t key = keyOf(address);
    if (auto it = byKey_.find(key); it != byKey_.end()) {
        Entry& e = it->second;
        e.lastHeard = now;
        // Named entries are in neither list, so their `recency` must not be spliced.
        if (!e.named) {
            std::list<uint64_t>& list = listOf(e);
            list.splice(list.end(), list, e.recency);
        }
        return e.id;
    }
    if (byKey_.size() >= capacity_) {
        // Strangers give way to each other at once; a peer that was let in
        // only once it has been idle long enough, so a flood of new sources
        // can neither lock new players out nor push out those playing.
        if (!strangers_.empty()) {
            // With 60 seconds of idle eviction and no strangers, an admitted peer last heard at 10
            // holds its place against a newcomer at 69 and loses it at 70.
            evict(strangers_);
        } else if (!admitted_.empty() && now - byKey_.at(admitted_.front()).lastHeard >= idleEviction_) {
            evict(admitted_);
        } else {
            return std::nullopt;
        }
    }
    Entry& e = add(key, address);
    e.lastHeard = now;
    e.recency = strangers_.insert(strangers_.end(), key);
    return e.id;
}

PeerID UDPPeerTable::named(const sockaddr_in& address) {
    const uint64_t key = keyOf(address);
    if (auto it = byKey_.find(key); it != byKey_.end()) {
        Entry& e = it->second;
        if (!e.named) {
            // Leaving the list is what protects the entry, since eviction picks only from the
            // lists.
            listOf(e).erase(e.recency);
            e.recency = strangers_.end();
            e.named = true;
        }
        return e.id;
    }
    Entry& e = add(key, address);
    e.named = true;
    return e.id;
}

void UDPPeerTable::admit(PeerID id, bool admitted) {
    auto k = keyByID_.find(id.value);
    if (k == keyByID_.end()) return;
    Entry& e = byKey_.at(k->second);
    if (e.named || e.admitted == admitted) return;
    // Taken before the flag changes, because `listOf` goes by that flag.
    std::list<uint64_t>& from = listOf(e);
    e.admitted = admitted;
    std::list<uint64_t>& to = listOf(e);
    // In its place by the time it was last heard: as a rule just now (the
    // handshake ended, or the peer left), so the walk from the back is short.
    auto at = to.end();
    while (at != to.begin() && byKey_.at(*std::prev(at)).lastHeard > e.lastHeard) --at;
    // Splicing moves the node itself, so `e.recency` stays valid. An entry heard at 5 lands
    // between neighbours heard at 3 and 8.
    to.splice(at, from, e.recency);
}

const sockaddr_in* UDPPeerTable::address(PeerID id) const {
    auto k = keyByID_.find(id.value);
    if (k == keyByID_.end()) return nullptr;
    return &byKey_.at(k->second).address;
}

UDPTransport::UDPTransport(const std::string& host, uint16_t port) : buffer_(NetLimits::maxDatagramSize) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ < 0) throw Failure::socket(errno);
    // A constructor that throws never reaches its destructor, so the socket is closed here. The
    // callers' `errno` is read into the failure before `close` can overwrite it.
    auto fail = [this](const Failure& failure) {
        ::close(fd_);
        fd_ = -1;
        throw failure;
    };
    sockaddr_in address{};
    try {
        address = ipv4Address(host, port);
    } catch (const Failure& failure) {
        fail(failure);
    }
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail(Failure::bind(errno));
    // Existing flags are kept. Without `O_NONBLOCK`, the read loop would wait on an empty queue.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) fail(Failure::socket(errno));
    // Asks the system for the port, since a requested 0 is replaced at bind.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) fail(Failure::socket(errno));
    port_ = ntohs(bound.sin_port);
}

UDPTransport::~UDPTransport() {
    if (fd_ >= 0) ::close(fd_);
}

PeerID UDPTransport::peer(const std::string& host, uint16_t port) { return peers_.named(ipv4Address(host, port)); }

void UDPTransport::send(std::span<const uint8_t> bytes, PeerID to) {
    const sockaddr_in* address = peers_.address(to);
    // An evicted or unknown id drops the datagram silently.
    if (!address) return;
    (void)::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(address), sizeof *address);
}

std::vector<NetDatagram> UDPTransport::receive() {
    std::vector<NetDatagram> out;
    receiveInto(out);
    return out;
}

void UDPTransport::receiveInto(std::vector<NetDatagram>& out) {
    // Buffers are saved before `clear` would free them, and reused below.
    for (NetDatagram& d : out)
        if (d.bytes.capacity() != 0) spare_.push_back(std::move(d.bytes));
    out.clear();
    // Read once, so all datagrams of this call count as heard at the same moment.
    const double now = monotonicSeconds();
    // Each call reads a bounded number, so a flood cannot stall its caller.
    for (std::size_t taken = 0; taken < maxDatagramsPerReceive; ++taken) {
        sockaddr_in source{};
        socklen_t length = sizeof source;
        // MSG_TRUNC reports a longer datagram's true size, so it is dropped
        // without being copied anywhere.
        const ssize_t n = ::recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&source), &length);
        // An empty queue also ends up here, as -1.
        if (n < 0) break;
        // A datagram that exactly fills the buffer is kept. Skipped ones still count towards the
        // limit.
        if (std::size_t(n) > buffer_.size() || length != sizeof source || source.sin_family != AF_INET) continue;
        std::optional<PeerID> id = peers_.heard(source, now);
        if (!id) continue;
        std::vector<uint8_t> bytes;
        if (!spare_.empty()) {
            bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        bytes.assign(buffer_.begin(), buffer_.begin() + n);
        out.push_back({*id, std::move(bytes)});
    }
}

} // namespace quarn
