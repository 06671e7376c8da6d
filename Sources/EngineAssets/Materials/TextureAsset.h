#pragma once
#include "EngineCore/Images/Image.h"
#include "EngineCore/Images/ImageDecoder.h"
#include "EngineGraphics/TextureFormat.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace quarn {

/// Block-compressed levels of one format, level 0 (the largest) first.
struct CompressedTexturePixels {
    TextureFormat format;
    std::vector<TextureMipLevel> levels;
    friend bool operator==(const CompressedTexturePixels&, const CompressedTexturePixels&) = default;
};

/// The texels of a texture: 8-bit RGBA, float RGBA, or compressed levels,
/// in that case order.
using TexturePixels = std::variant<Image, FloatImage, CompressedTexturePixels>;

/// The texture object of an imported asset: its pixels and two flags. A plain
/// value; derived properties are computed on every read.
struct TextureAsset {
    TexturePixels pixels;
    /// The 8-bit colour values are sRGB-encoded.
    bool isSRGB = true;
    /// Uncompressed pixels: the renderer builds a full mip chain (and the GPU
    /// size counts it). Compressed pixels: the stored levels form a chain.
    bool generatesMipmaps = true;

    TextureAsset(TexturePixels pixels, bool isSRGB, bool generatesMipmaps)
        : pixels(std::move(pixels)), isSRGB(isSRGB), generatesMipmaps(generatesMipmaps) {}
    TextureAsset(Image image, bool isSRGB, bool generatesMipmaps)
        : pixels(std::move(image)), isSRGB(isSRGB), generatesMipmaps(generatesMipmaps) {}
    /// Float pixels are never sRGB.
    TextureAsset(FloatImage image, bool generatesMipmaps)
        : pixels(std::move(image)), isSRGB(false), generatesMipmaps(generatesMipmaps) {}
    /// 8-bit images take `isSRGB`; float images are never sRGB.
    TextureAsset(const DecodedImage& decoded, bool isSRGB, bool generatesMipmaps);
    /// Needs a block-compressed format and at least one level, else the
    /// program stops. sRGB as the format says; mipmaps when there is more
    /// than one level.
    TextureAsset(std::vector<TextureMipLevel> compressedLevels, TextureFormat format);

    /// The image's size, or level 0's (0 x 0 for compressed pixels without
    /// levels, which only hand-built values can have).
    int64_t width() const;
    int64_t height() const;
    /// rgba8Srgb or rgba8Unorm, rgba16Float, or the stored format.
    TextureFormat format() const;
    /// Float pixels, or a compressed HDR format.
    bool isHDR() const;
    /// The levels of compressed pixels, else null.
    const std::vector<TextureMipLevel>* compressedLevels() const;
    /// The texels as an 8-bit image: float pixels clamped, compressed level 0
    /// decoded. A level the codec rejects reads as transparent black of
    /// level 0's size.
    Image image() const;
    /// Replaces the pixels with this 8-bit image; the flags stay.
    void setImage(Image image);
    /// The float pixels, or compressed HDR level 0 decoded; else none (also
    /// when the codec rejects the level).
    std::optional<FloatImage> floatImage() const;
    /// Bytes on the GPU: width x height x 4 for 8-bit and x 8 for float pixels
    /// (half floats), plus a third with mipmaps; compressed, the sum of the
    /// levels. Sizes beyond the 64-bit range count as INT64_MAX.
    int64_t gpuByteCount() const;

    friend bool operator==(const TextureAsset&, const TextureAsset&) = default;
};

/// Every channel of a float image to a byte: 0 at or below 0 (NaN too),
/// otherwise min(v, 1) x 255 rounded half away from zero.
Image clampedToBytes(const FloatImage& image);

} // namespace quarn
