#pragma once
#include "EngineCore/Images/Image.h"
#include "EngineGraphics/TextureFormat.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn {

/// How an importer compresses a texture. Its text form is the case name.
struct TextureCompression {
    enum Value : uint8_t { none, automatic, bc7, astc, bc5, astcRG };
    constexpr TextureCompression() = default;
    constexpr TextureCompression(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    /// "none", "auto", "bc7", "astc", "bc5", "astcRG" (`automatic` is "auto").
    std::string_view name() const;
    /// Exact, case-sensitive; nothing for any other text.
    static std::optional<TextureCompression> fromName(std::string_view text);
    static const std::array<TextureCompression, 6>& allCases();

    /// The format for an 8-bit image: the normal-map choice when `normalMap`,
    /// else the sRGB one when `srgb`, else the colour one; nothing for `none`.
    std::optional<TextureFormat> format(bool srgb, bool normalMap) const;
    /// The format for a float image; nothing for `none`.
    std::optional<TextureFormat> hdrFormat() const;

    Value value = none;
};

enum class TextureCompressionQuality : uint8_t { fast, normal, high };

namespace TextureCompressionQualities {
/// "fast", "normal", "high".
std::string_view name(TextureCompressionQuality quality);
std::optional<TextureCompressionQuality> fromName(std::string_view text);
inline constexpr std::array<TextureCompressionQuality, 3> allCases = {
    TextureCompressionQuality::fast, TextureCompressionQuality::normal, TextureCompressionQuality::high};
} // namespace TextureCompressionQualities

/// Images to block-compressed mip levels and back, on any thread. BC levels
/// are split by block rows over the job pool; ASTC levels over astcenc's own
/// thread indices. Every failure throws GraphicsError with a user-facing
/// text; sizes are checked before any codec runs.
namespace TextureCodec {

/// Goes into the key of compressed-texture caches; bump on encoder changes.
inline constexpr int version = 1;

TextureFormat autoFormat(bool srgb);
inline constexpr TextureFormat autoNormalMapFormat = TextureFormat::astc4x4RG;
inline constexpr TextureFormat autoHDRFormat = TextureFormat::astc4x4HDR;

/// The image (with its full mip chain when `mipmaps`, averaged in linear
/// light for sRGB formats) as compressed levels of `format`.
std::vector<TextureMipLevel> encode(const Image& image, TextureFormat format, bool mipmaps,
                                    TextureCompressionQuality quality = TextureCompressionQuality::normal);
/// A float image as HDR compressed levels; other formats throw.
std::vector<TextureMipLevel> encode(const FloatImage& image, TextureFormat format, bool mipmaps,
                                    TextureCompressionQuality quality = TextureCompressionQuality::normal);
/// Levels in the format's `decompressedFormat` (RGBA8, or RGBA half floats
/// for HDR formats) to compressed levels of the same sizes. No levels give
/// no levels (for ASTC only once the encoder could be set up).
std::vector<TextureMipLevel> encode(const std::vector<TextureMipLevel>& levels, TextureFormat format,
                                    TextureCompressionQuality quality = TextureCompressionQuality::normal);

/// One 8-bit compressed level to RGBA8. Two-channel formats come back as
/// stored: BC5 as (X, Y, 0, 255), astc4x4RG as (X, X, X, Y).
Image decode(const TextureMipLevel& level, TextureFormat format);
/// One HDR compressed level to float RGBA.
FloatImage decodeFloat(const TextureMipLevel& level, TextureFormat format);
/// Compressed levels to levels in `decompressedFormat`; the first failing
/// level's error is thrown.
std::vector<TextureMipLevel> decode(const std::vector<TextureMipLevel>& levels, TextureFormat format);

/// The unit normal stored at pixel `index` of RGBA8 pixels: X and Y (Z
/// rebuilt) for two-channel formats, else RGB normalised, (0, 0, 1) when
/// nearly zero.
std::array<float, 3> normal(const std::vector<uint8_t>& pixels, int64_t index, TextureFormat format);
/// An image decoded from a two-channel format with full XYZ normals, alpha 255.
Image expandTwoChannel(const Image& image, TextureFormat format);
/// Every normal of an RGBA8 normal map rescaled to unit length; alpha kept.
Image normalized(const Image& normalMap);

} // namespace TextureCodec

} // namespace quarn
