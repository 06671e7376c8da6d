// Component bytes come from the peer: any bytes must read as a value tree or
// fail with NetError, a tree must write back and read to itself, and decoding
// a component from it fails only with the coding layer's errors.
#include "EngineNet/Codec/NetBinaryDecoder.h"
#include "EngineNet/Wire/NetError.h"
#include "EngineScene/World/Entity.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

struct Probe {
    int8_t small = 0;
    uint64_t big = 0;
    double number = 0;
    std::optional<std::string> text;
    std::vector<float> list;
    std::map<std::string, bool> flags;
    quarn::Entity target = quarn::Entity::invalid;

    static Probe decode(quarn::Decoder& decoder) {
        quarn::KeyedDecodingContainer c = decoder.container();
        Probe p;
        p.small = c.decode<int8_t>("small");
        p.big = c.decode<uint64_t>("big");
        p.number = c.decode<double>("number");
        p.text = c.decodeIfPresent<std::string>("text");
        p.list = c.decode<std::vector<float>>("list");
        p.flags = c.decode<std::map<std::string, bool>>("flags");
        p.target = c.decode<quarn::Entity>("target");
        return p;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    std::span<const uint8_t> bytes(data, size);
    try {
        NetValue tree = NetBinaryDecoder::readTree(bytes);
        std::vector<uint8_t> written;
        tree.write(written);
        NetValue again = NetBinaryDecoder::readTree(written);
        // NaN payloads compare unequal; the bytes must still agree.
        std::vector<uint8_t> rewritten;
        again.write(rewritten);
        if (rewritten != written) __builtin_trap();
    } catch (const NetError&) {
    }
    try {
        (void)NetBinaryDecoder().decode<Probe>(bytes);
    } catch (const NetError&) {
    } catch (const DecodingError&) {
    }
    return 0;
}
