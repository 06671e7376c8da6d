#pragma once
#include "EngineCore/Error.h"

#include <cstdint>
#include <functional>
#include <span>

namespace quarn {

/// An image the PNG format cannot hold: a side of 0 or above 2147483647 pixels.
class PNGEncodeError : public Error {
public:
    explicit PNGEncodeError(const std::string& description) : Error(description) {}
};

/// A streaming PNG writer for 8-bit RGBA: signature, IHDR, IDAT chunks as the
/// compressor hands out its output (at most 262144 data bytes each), IEND. No
/// other chunks. Memory stays bounded whatever the size: one output buffer and
/// buffers for 64 rows, whose filtering runs in parallel.
namespace PNGEncoder {

/// Receives each piece of the stream in order, on the encoding thread. It
/// fails by throwing; encoding then ends at once and the exception reaches
/// the caller.
using Write = std::function<void(std::span<const uint8_t>)>;

/// Encodes `pixels` (rows top first, width · height · 4 bytes; any other
/// count, or a negative size, stops the program). Throws PNGEncodeError,
/// before calling `write`, for a side of 0 or above 2147483647.
void encode(int64_t width, int64_t height, std::span<const uint8_t> pixels, const Write& write);

} // namespace PNGEncoder

namespace detail {
/// Throws PNGEncodeError unless both sides are 1 ... 2147483647.
void checkPNGSize(int64_t width, int64_t height);
/// `PNGEncoder::encode` with the row filtering optionally kept on the calling
/// thread, so benchmarks can measure both.
void encodePNG(int64_t width, int64_t height, std::span<const uint8_t> pixels, const PNGEncoder::Write& write,
               bool parallelFilter);
} // namespace detail

} // namespace quarn
