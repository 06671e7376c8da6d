// Datagrams come from anyone: varints, bounded counts, byte runs and
// compressed payloads must read or fail with NetError, and an inflated
// payload never grows past its 4 MiB cap.
#include "EngineNet/Wire/ByteReader.h"
#include "EngineNet/Wire/NetCompression.h"
#include "EngineNet/Wire/NetError.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    std::span<const uint8_t> bytes(data, size);
    ByteReader reader(bytes);
    try {
        while (!reader.atEnd()) {
            uint8_t op = reader.byte();
            switch (op % 5) {
            case 0: (void)reader.varint64(); break;
            case 1: (void)reader.varint(int64_t(op) - 100); break;
            case 2: (void)reader.bytes(std::size_t(reader.varint(int64_t(reader.remaining())))); break;
            case 3: (void)reader.little64(); break;
            default: (void)reader.little16(); break;
            }
            if (reader.offset > bytes.size()) __builtin_trap();
        }
    } catch (const NetError&) {
    }
    try {
        std::vector<uint8_t> out = NetCompression::inflate(bytes);
        if (out.size() > std::size_t(NetCompression::maxInflatedSize)) __builtin_trap();
        if (NetCompression::inflate(NetCompression::deflate(out, 1)) != out) __builtin_trap();
    } catch (const NetError&) {
    }
    return 0;
}
