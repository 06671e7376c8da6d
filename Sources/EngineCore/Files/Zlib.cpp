#include "EngineCore/Files/Zlib.h"
#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace quarn::Zlib {

std::vector<uint8_t> deflate(std::span<const uint8_t> bytes, int32_t level) {
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(length, 0);
    int status = compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), level);
    if (status != Z_OK)
        engineFatal([&] { return "zlib compress2 failed with status " + std::to_string(status); });
    out.resize(length);
    return out;
}

bool hasStreamHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return false;
    unsigned method = bytes[0], flags = bytes[1];
    // Deflate with a window of at most 32 KiB, the check bits right, and no
    // preset dictionary (nothing here could supply one).
    return (method & 0x0F) == 8 && (method >> 4) <= 7 && (method << 8 | flags) % 31 == 0 && (flags & 0x20) == 0;
}

std::optional<std::vector<uint8_t>> inflate(std::span<const uint8_t> bytes, int64_t size) {
    if (size < 0) return std::nullopt;
    // The size usually comes from a file; refuse what zlib could never produce
    // from this input (its best ratio is about 1032:1) instead of allocating it.
    if (uint64_t(size) > uint64_t(bytes.size()) * 1040u + 64u) return std::nullopt;
    // Bytes that are no zlib stream cost nothing, whatever size they claim.
    if (!hasStreamHeader(bytes)) return std::nullopt;

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    struct End {
        z_stream& stream;
        ~End() { inflateEnd(&stream); }
    } end{stream};

    // The output grows as the stream fills it: the declared size is a limit,
    // never an allocation made before the bytes prove it.
    const std::size_t limit = std::size_t(size);
    std::vector<uint8_t> out(std::max<std::size_t>(1, std::min<std::size_t>(limit, std::max<std::size_t>(
                                                                                        65536, bytes.size() * 4))));
    std::size_t consumed = 0;
    for (;;) {
        std::size_t produced = std::size_t(stream.total_out);
        if (stream.avail_in == 0 && consumed < bytes.size()) {
            std::size_t chunk = std::min<std::size_t>(bytes.size() - consumed, UINT_MAX);
            stream.next_in = const_cast<Bytef*>(bytes.data() + consumed);
            stream.avail_in = uInt(chunk);
            consumed += chunk;
        }
        if (produced == out.size()) {
            // Full: grow up to the limit, or look whether the stream holds
            // more than it may.
            if (out.size() < limit) {
                out.resize(std::min(limit, out.size() * 2));
            } else {
                uint8_t spare;
                stream.next_out = &spare;
                stream.avail_out = 1;
                int status = ::inflate(&stream, Z_NO_FLUSH);
                if (status == Z_STREAM_END && stream.avail_out == 1) break;
                if (stream.avail_out == 0 || (status != Z_OK && status != Z_BUF_ERROR)) return std::nullopt;
                if (stream.avail_in == 0 && consumed == bytes.size()) return std::nullopt;
                continue;
            }
        }
        std::size_t room = std::min<std::size_t>(out.size() - produced, UINT_MAX);
        stream.next_out = out.data() + produced;
        stream.avail_out = uInt(room);
        int status = ::inflate(&stream, Z_NO_FLUSH);
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) return std::nullopt;
        // No progress with all input given: the stream is cut short.
        if (status == Z_BUF_ERROR && stream.avail_in == 0 && consumed == bytes.size()) return std::nullopt;
    }
    if (uint64_t(stream.total_out) != uint64_t(size)) return std::nullopt;
    out.resize(limit);
    return out;
}

} // namespace quarn::Zlib
