// Snapshots and component bytes come from the server: decoding with and
// without a baseline, transforms, transform deltas and components by name
// must succeed or fail with NetError (or a decoding error for components);
// a decoded snapshot applies and encodes again.
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetSnapshot.h"
#include "EngineNet/State/QuantizedTransform.h"
#include "EngineNet/Wire/NetError.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Built on the first call and kept for the life of the process, so the references and pointers
// taken from it below stay valid between runs. Entities 0 to 7 each hold a "Health" and a
// quantized "Transform" entry.
const quarn::NetReplicatedState& baseline() {
    static const quarn::NetReplicatedState state = [] {
        quarn::NetReplicatedState s;
        for (uint64_t i = 0; i < 8; ++i) {
            s[quarn::EntityID(0, i)]["Health"] = {0x03, uint8_t(i)};
            s[quarn::EntityID(0, i)]["Transform"] = quarn::NetComponentCoder::encodeTransform(
                quarn::Transform(quarn::vec3(float(i), 0, 0), quarn::Quat(0, 0.6f, 0, 0.8f)),
                quarn::NetTransformEncoding::quantized);
        }
        return s;
    }();
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    std::span<const uint8_t> bytes(data, size);
    // The cast gives both list elements one pointer type, which a braced range needs. The try sits
    // inside the loop, so bytes rejected without a baseline are still decoded against one.
    for (const NetReplicatedState* base : {static_cast<const NetReplicatedState*>(nullptr), &baseline()}) {
        try {
            NetSnapshot snapshot = NetSnapshot::decoding(bytes, base);
            NetReplicatedState applied = snapshot.applied(base);
            (void)snapshot.encoded(base);
            // The old components are looked up only for an id the base holds, since at() on a
            // missing key throws std::out_of_range rather than NetError.
            for (const auto& [id, changes] : snapshot.changed)
                (void)NetSnapshot::entrySize(changes, base && base->contains(id) ? &base->at(id) : nullptr);
            (void)applied;
        } catch (const NetError&) {
        }
    }
    try {
        QuantizedTransform t(bytes);
        if (QuantizedTransform(t.bytes()).bytes() != t.bytes()) __builtin_trap();
        (void)t.transform();
    } catch (const NetError&) {
    }
    // Every baseline entity has a "Transform", so at() finds its key whichever entity comes first.
    try {
        (void)NetComponentCoder::applyTransformDelta(bytes, baseline().begin()->second.at("Transform"));
    } catch (const NetError&) {
    }
    // The first byte picks the name and the rest is the value: 6 % 4 = 2 selects "Name". A
    // one-byte input decodes an empty value.
    if (size > 0) {
        static const char* names[] = {"Transform", "Replicated", "Name", "NoSuchComponent"};
        try {
            (void)NetComponentCoder::decode(bytes.subspan(1), names[data[0] % 4]);
        } catch (const NetError&) {
        } catch (const DecodingError&) {
        }
    }
    return 0;
}
