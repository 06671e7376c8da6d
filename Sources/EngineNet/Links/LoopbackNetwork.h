#pragma once
#include "EngineNet/Links/NetTransport.h"

#include <map>
#include <memory>
#include <unordered_map>

namespace quarn {

/// The SplitMix64 generator: seeded draws that repeat for a given seed.
struct SplitMix64 {
    uint64_t state = 0;

    uint64_t next() {
        state += 0x9e3779b97f4a7c15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    /// A uniform draw in [0, 1).
    double uniform() { return double(next() >> 11) / 9007199254740992.0; }
};

/// What one directed link does to a datagram.
struct LinkConditions {
    /// Seconds added to every delivery.
    double latency = 0;
    /// Each copy waits a further draw from [0, jitter) seconds.
    double jitter = 0;
    /// Chance a datagram is dropped.
    double loss = 0;
    /// Chance a datagram not dropped arrives twice.
    double duplicate = 0;

    static LinkConditions perfect() { return {}; }
    bool operator==(const LinkConditions&) const = default;
};

class LoopbackTransport;

/// An in-process network on a clock the caller sets: any number of
/// endpoints, each link with latency, jitter, loss and duplication drawn
/// from one seeded generator, so equal seeds and calls give equal runs.
class LoopbackNetwork : public std::enable_shared_from_this<LoopbackNetwork> {
public:
    struct Link {
        PeerID from;
        PeerID to;
        auto operator<=>(const Link&) const = default;
    };
    struct Stats {
        int64_t sent = 0;
        int64_t dropped = 0;
        int64_t delivered = 0;
        int64_t bytesSent = 0;
        bool operator==(const Stats&) const = default;
    };

    static std::shared_ptr<LoopbackNetwork> make(LinkConditions conditions, uint64_t seed);

    /// The simulated clock in seconds.
    double now = 0;
    LinkConditions conditions;
    std::map<Link, LinkConditions> linkOverrides;

    const Stats& stats() const { return stats_; }
    /// Totals per sending endpoint; `delivered` counts that sender's datagrams handed out.
    const std::unordered_map<PeerID, Stats>& statsBySender() const { return statsBySender_; }
    std::size_t inFlightCount() const { return inFlight_.size(); }

    std::shared_ptr<LoopbackTransport> makeEndpoint();

    /// Sends as `from`, whoever that is: endpoints call it for themselves,
    /// and tests forge datagrams under another endpoint's id with it. Over
    /// 1200 bytes is a caller error and stops the program.
    void send(std::span<const uint8_t> bytes, PeerID from, PeerID to);
    /// The datagrams for `to` that are due at `now`, by delivery time, then send order.
    std::vector<NetDatagram> receive(PeerID to);
    /// The same in place of what `into` held, keeping its room.
    void receive(PeerID to, std::vector<NetDatagram>& into);

private:
    struct InFlight {
        double deliverAt;
        uint64_t order;
        PeerID from;
        PeerID to;
        std::vector<uint8_t> bytes;
    };

    LoopbackNetwork(LinkConditions conditions, uint64_t seed);

    Stats stats_;
    std::unordered_map<PeerID, Stats> statsBySender_;
    std::vector<InFlight> inFlight_;
    /// The datagrams one receive delivers, kept for its room.
    std::vector<InFlight> due_;
    uint64_t nextPeer_ = 1;
    uint64_t nextOrder_ = 0;
    SplitMix64 rng_;
};

/// One endpoint of a loopback network; it keeps the network alive.
class LoopbackTransport final : public NetTransport {
public:
    LoopbackTransport(std::shared_ptr<LoopbackNetwork> network, PeerID id) : network_(std::move(network)), id_(id) {}

    PeerID id() const { return id_; }
    LoopbackNetwork& network() const { return *network_; }

    void send(std::span<const uint8_t> bytes, PeerID to) override { network_->send(bytes, id_, to); }
    std::vector<NetDatagram> receive() override { return network_->receive(id_); }
    void receiveInto(std::vector<NetDatagram>& into) override { network_->receive(id_, into); }

private:
    std::shared_ptr<LoopbackNetwork> network_;
    PeerID id_;
};

} // namespace quarn
