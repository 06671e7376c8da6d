#pragma once
#include "EngineCore/Error.h"
#include "EngineCore/Images/Image.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <variant>

namespace quarn {

/// A decoded picture: 8-bit for ordinary images, 32-bit float for Radiance HDR.
struct DecodedImage {
    std::variant<Image, FloatImage> image;

    bool isRGBA8() const { return std::holds_alternative<Image>(image); }
    bool isRGBA32F() const { return std::holds_alternative<FloatImage>(image); }
    /// The carried image, or null when the other kind is held.
    const Image* rgba8() const { return std::get_if<Image>(&image); }
    const FloatImage* rgba32F() const { return std::get_if<FloatImage>(&image); }

    int64_t width() const;
    int64_t height() const;

    friend bool operator==(const DecodedImage&, const DecodedImage&) = default;
};

/// Why bytes could not be decoded: "Image data is empty", or "Could not decode
/// image: " and the reason.
class ImageDecodeError : public Error {
public:
    explicit ImageDecodeError(const std::string& description) : Error(description) {}
};

/// Decodes PNG, JPEG, TGA and Radiance HDR bytes (no other formats). Grey,
/// grey-alpha and RGB sources are expanded to RGBA and 16-bit sources arrive as
/// 8-bit; rows come top first. Input is treated as hostile: bad, truncated or
/// oversized data (2 GiB or more of bytes, a side over 16384 pixels, more
/// than 2^27 pixels, or more pixels than the bytes could describe) throws
/// ImageDecodeError before any large allocation. No state of its own; the
/// failure reason is kept per thread, so decoding on several threads at once
/// is safe.
namespace ImageDecoder {

struct Size {
    int64_t width = 0;
    int64_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

Image decode(std::span<const uint8_t> bytes);
/// HDR values as stored; 8-bit sources go through the decoder's own float conversion.
FloatImage decodeFloat(std::span<const uint8_t> bytes);
/// True when the bytes are a Radiance HDR image; never throws.
bool isHDR(std::span<const uint8_t> bytes);
/// A FloatImage for HDR data, an Image for everything else.
DecodedImage decodeAny(std::span<const uint8_t> bytes);
/// Reads the whole file, then decodes; a file that cannot be read throws FileError.
DecodedImage decodeAny(const std::filesystem::path& path);
Image decode(const std::filesystem::path& path);
/// The size from the header alone, without decoding pixels.
Size size(std::span<const uint8_t> bytes);

} // namespace ImageDecoder
} // namespace quarn
