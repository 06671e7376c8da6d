/*
 * Datagrams sent here wait in one shared list, each stamped with a delivery time, until a receive
 * for their destination finds that time reached. Sending applies the link's loss, duplication and
 * delay; receiving only compares stamps with `now`, so nothing arrives until the caller moves the
 * clock. Endpoints share ownership of the network and pass their own id into both calls.
 */
#include "EngineNet/Links/LoopbackNetwork.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineNet/Wire/NetLimits.h"

#include <algorithm>

namespace quarn {

LoopbackNetwork::LoopbackNetwork(LinkConditions conditions, uint64_t seed) : conditions(conditions), rng_{seed} {}

std::shared_ptr<LoopbackNetwork> LoopbackNetwork::make(LinkConditions conditions, uint64_t seed) {
    // The constructor is private, out of `std::make_shared`'s reach; shared ownership is needed
    // for `shared_from_this` in `makeEndpoint`.
    return std::shared_ptr<LoopbackNetwork>(new LoopbackNetwork(conditions, seed));
}

std::shared_ptr<LoopbackTransport> LoopbackNetwork::makeEndpoint() {
    return std::make_shared<LoopbackTransport>(shared_from_this(), PeerID{nextPeer_++});
}

void LoopbackNetwork::send(std::span<const uint8_t> bytes, PeerID from, PeerID to) {
    if (bytes.size() > NetLimits::maxDatagramSize)
        engineFatal("loopback datagram of " + std::to_string(bytes.size()) + " bytes is over " +
                        std::to_string(NetLimits::maxDatagramSize),
                    EngineLog::Category("net"));
    Stats& sender = statsBySender_[from];
    stats_.sent += 1, sender.sent += 1;
    stats_.bytesSent += int64_t(bytes.size()), sender.bytesSent += int64_t(bytes.size());
    auto over = linkOverrides.find(Link{from, to});
    // An override replaces the default conditions whole; fields left at 0 in it don't fall back.
    const LinkConditions& c = over != linkOverrides.end() ? over->second : conditions;
    // Draws happen only for what is above 0, in a fixed order, so equal
    // seeds and calls give equal runs.
    if (c.loss > 0 && rng_.uniform() < c.loss) {
        stats_.dropped += 1, sender.dropped += 1;
        return;
    }
    const int copies = c.duplicate > 0 && rng_.uniform() < c.duplicate ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
        const double extra = c.jitter > 0 ? c.jitter * rng_.uniform() : 0;
        // The time is fixed here, so later changes to conditions leave it alone: sent at 10 with
        // latency 0.05, jitter 0.02 and a draw of 0.5, it is due at 10.06.
        inFlight_.push_back({now + (c.latency + extra), nextOrder_++, from, to, {bytes.begin(), bytes.end()}});
    }
}

std::vector<NetDatagram> LoopbackNetwork::receive(PeerID to) {
    std::vector<NetDatagram> out;
    receive(to, out);
    return out;
}

void LoopbackNetwork::receive(PeerID to, std::vector<NetDatagram>& into) {
    std::vector<InFlight>& due = due_;
    due.clear();
    std::size_t kept = 0;
    // Kept entries close up in place: if only the middle of three is due, the third moves to index
    // 1 and `kept` ends at 2.
    for (std::size_t i = 0; i < inFlight_.size(); ++i) {
        InFlight& f = inFlight_[i];
        if (f.to == to && f.deliverAt <= now) due.push_back(std::move(f));
        else if (kept++ != i) inFlight_[kept - 1] = std::move(f);
    }
    inFlight_.resize(kept);
    // Jitter can make a later send due first; the order number settles ties, which `std::sort`
    // alone would leave unspecified.
    std::sort(due.begin(), due.end(), [](const InFlight& a, const InFlight& b) {
        return a.deliverAt != b.deliverAt ? a.deliverAt < b.deliverAt : a.order < b.order;
    });
    stats_.delivered += int64_t(due.size());
    into.clear();
    into.reserve(due.size());
    for (InFlight& f : due) {
        statsBySender_[f.from].delivered += 1;
        into.push_back({f.from, std::move(f.bytes)});
    }
    due.clear();
}

} // namespace quarn
