/*
 * Packs bytes as a varint of their count followed by a zlib stream, and unpacks such a payload
 * again. The count lets inflate size its buffer once and check what the stream yields.
 */
#include "EngineNet/Wire/NetCompression.h"

#include "EngineNet/Wire/ByteReader.h"
#include "EngineNet/Wire/ByteWriter.h"
#include "EngineNet/Wire/NetError.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace quarn::NetCompression {

std::vector<uint8_t> deflate(std::span<const uint8_t> bytes, int32_t level) {
    ByteWriter writer;
    writer.varint64(bytes.size());
    std::size_t prefix = writer.bytes.size();
    // compressBound is zlib's worst case, so the buffer cannot come up short; compress2 then
    // stores the real length, to which the last resize trims.
    uLongf length = compressBound(uLong(bytes.size()));
    writer.bytes.resize(prefix + length);
    // A level outside zlib's range would be its only non-memory failure.
    int result = compress2(writer.bytes.data() + prefix, &length, bytes.data(), uLong(bytes.size()),
                           std::clamp(level, int32_t(-1), int32_t(9)));
    if (result != Z_OK) throw std::bad_alloc();
    writer.bytes.resize(prefix + length);
    return std::move(writer.bytes);
}

std::vector<uint8_t> inflate(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    auto declared = std::size_t(reader.varint(maxInflatedSize));
    std::span<const uint8_t> stream = payload.subspan(reader.offset);
    // zlib wants somewhere to write even for an empty result.
    std::vector<uint8_t> out(std::max<std::size_t>(declared, 1));
    uLongf length = uLongf(out.size());
    int result = uncompress(out.data(), &length, stream.data(), uLong(stream.size()));
    // A stream shorter than declared still returns Z_OK, so the length must be compared too.
    if (result != Z_OK || length != declared) throw NetError::malformed("compressed payload");
    out.resize(declared);
    return out;
}

} // namespace quarn::NetCompression
