// Connection headers come from anyone: a header must read or fail with
// NetError, and a failed read must leave the connection as it was.
#include "EngineNet/Links/NetConnection.h"
#include "EngineNet/Wire/NetError.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    NetConnection c(0);
    const uint8_t message[3] = {1, 2, 3};
    for (int i = 0; i < 5; ++i) c.send(message);
    std::span<const uint8_t> rest(data, size);
    double now = 0;
    // Several headers per input: each starts with its length byte.
    while (!rest.empty()) {
        const std::size_t n = std::min<std::size_t>(rest[0], rest.size() - 1);
        std::span<const uint8_t> one = rest.subspan(1, n);
        rest = rest.subspan(1 + n);
        now += 0.01;
        ByteWriter w;
        c.writeHeader(w, now, 96);
        const NetConnectionStats before = c.stats;
        const uint16_t expected = c.nextExpected();
        ByteReader r(one);
        try {
            c.readHeader(r, now, one.size());
        } catch (const NetError&) {
            if (!(c.stats == before) || c.nextExpected() != expected) __builtin_trap();
        }
        if (c.stats.loss < 0 || c.stats.loss > 1) __builtin_trap();
        // Every delivered view is read, so one into freed or moved room shows.
        const NetDeliveredMessages delivered = c.takeDelivered();
        const std::vector<std::vector<uint8_t>> copies = delivered.copies();
        if (!(delivered == copies)) __builtin_trap();
        for (const std::vector<uint8_t>& m : copies)
            if (m.size() > NetConnection::maxMessageSize) __builtin_trap();
    }
    return 0;
}
