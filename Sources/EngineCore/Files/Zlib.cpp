#include "EngineCore/Files/Zlib.h"
#include "EngineCore/Diagnostics/EngineLog.h"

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

std::optional<std::vector<uint8_t>> inflate(std::span<const uint8_t> bytes, int64_t size) {
    if (size < 0) return std::nullopt;
    // The size usually comes from a file; refuse what zlib could never produce
    // from this input (its best ratio is about 1032:1) instead of allocating it.
    if (uint64_t(size) > uint64_t(bytes.size()) * 1040u + 64u) return std::nullopt;
    std::vector<uint8_t> out(size > 0 ? size_t(size) : 1, 0);
    uLongf length = static_cast<uLongf>(out.size());
    int status = uncompress(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()));
    if (status != Z_OK || int64_t(length) != size) return std::nullopt;
    out.resize(size_t(size));
    return out;
}

} // namespace quarn::Zlib
