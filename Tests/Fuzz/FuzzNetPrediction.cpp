// Character inputs and controller forms come from the other end of a link:
// each must read or fail with NetError, and what reads writes back to
// bytes that read as the same value.
#include "EngineNet/Prediction/NetPrediction.h"
#include "EngineNet/Wire/NetError.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    std::span<const uint8_t> bytes(data, size);
    try {
        const NetCharacterInput input(bytes);
        // Writing gives the same five bytes, but for -32768, which reads
        // and is written held to -32767.
        const std::vector<uint8_t> again = input.encoded();
        const bool held = (bytes[1] == 0 && bytes[2] == 0x80) || (bytes[3] == 0 && bytes[4] == 0x80);
        if (!held && !std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) std::abort();
        if (NetCharacterInput(std::span<const uint8_t>(again)) != input.quantized()) std::abort();
    } catch (const NetError&) {
    }
    try {
        const CharacterController controller = netDecodedCharacterController(bytes);
        const std::vector<uint8_t> again = netEncodedCharacterController(controller);
        // NaN fields compare unequal, so the bytes are compared instead.
        if (netEncodedCharacterController(netDecodedCharacterController(again)) != again) std::abort();
    } catch (const NetError&) {
    }
    return 0;
}
