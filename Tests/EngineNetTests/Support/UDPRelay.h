#pragma once
// A relay between a client and a server on real UDP sockets on 127.0.0.1:
// it forwards both ways and drops, duplicates and holds back (reorders)
// datagrams from a seeded generator. The test loop pumps it.
#include "EngineNet/Links/LoopbackNetwork.h"
#include "EngineNet/Links/UDPTransport.h"

#include <memory>
#include <optional>
#include <vector>

namespace quarn::test {

class UDPRelay {
public:
    UDPRelay(uint16_t serverPort, double loss, double duplicate, double reorder, uint64_t seed)
        : loss_(loss), duplicate_(duplicate), reorder_(reorder), rng_{seed} {
        server_ = back_->peer("127.0.0.1", serverPort);
    }

    /// The port clients send to.
    uint16_t port() const { return front_->port(); }
    int64_t dropped() const { return dropped_; }

    /// Forwards what has arrived; datagrams held back last time go after
    /// this pass's fresh ones, so they arrive out of order.
    void pump() {
        std::vector<Held> late;
        late.swap(held_);
        for (NetDatagram& d : front_->receive()) {
            client_ = d.from;
            pass(d.bytes, true);
        }
        for (NetDatagram& d : back_->receive())
            if (d.from == server_ && client_) pass(d.bytes, false);
        for (Held& h : late) send(h.bytes, h.toServer);
    }

private:
    struct Held {
        std::vector<uint8_t> bytes;
        bool toServer;
    };
    void pass(const std::vector<uint8_t>& bytes, bool toServer) {
        if (rng_.uniform() < loss_) {
            ++dropped_;
            return;
        }
        const int copies = rng_.uniform() < duplicate_ ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            if (rng_.uniform() < reorder_) held_.push_back({bytes, toServer});
            else send(bytes, toServer);
        }
    }
    void send(const std::vector<uint8_t>& bytes, bool toServer) {
        if (toServer) back_->send(bytes, server_);
        else front_->send(bytes, *client_);
    }

    std::shared_ptr<UDPTransport> front_ = std::make_shared<UDPTransport>("127.0.0.1", 0);
    std::shared_ptr<UDPTransport> back_ = std::make_shared<UDPTransport>("127.0.0.1", 0);
    PeerID server_;
    std::optional<PeerID> client_;
    double loss_, duplicate_, reorder_;
    SplitMix64 rng_;
    std::vector<Held> held_;
    int64_t dropped_ = 0;
};

} // namespace quarn::test
