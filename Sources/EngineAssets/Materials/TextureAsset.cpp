/*
 * Keeps a texture's pixels in one of three forms, 8-bit, float or block-compressed levels, and
 * answers questions about size, format and memory from whichever is held. The accessors test for
 * the first two and then take the compressed form with std::get, which throws for anything else,
 * so a further form would need a branch in each of them. Conversions to plain images are worked
 * out per call and not stored.
 */
#include "EngineAssets/Materials/TextureAsset.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineGraphics/TextureCodec.h"

#include <cmath>
#include <limits>

namespace quarn {

namespace {
// Null when there are no levels, which callers have to check.
const TextureMipLevel* levelZero(const CompressedTexturePixels& c) { return c.levels.empty() ? nullptr : &c.levels[0]; }

int64_t saturatingProduct(int64_t a, int64_t b) {
    // The limit is tested by division because a signed multiplication that overflows is undefined.
    // Zero and negative sizes count as nothing.
    if (a <= 0 || b <= 0) return 0;
    if (a > std::numeric_limits<int64_t>::max() / b) return std::numeric_limits<int64_t>::max();
    return a * b;
}
} // namespace

TextureAsset::TextureAsset(const DecodedImage& decoded, bool isSRGB, bool generatesMipmaps)
    : isSRGB(decoded.isRGBA8() && isSRGB), generatesMipmaps(generatesMipmaps) {
    if (const Image* image = decoded.rgba8())
        pixels = *image;
    else
        pixels = *decoded.rgba32F();
}

TextureAsset::TextureAsset(std::vector<TextureMipLevel> compressedLevels, TextureFormat format)
    : isSRGB(format.isSRGB()), generatesMipmaps(compressedLevels.size() > 1) {
    if (!format.isCompressed()) engineFatal("TextureAsset: " + std::string(format.name()) + " is not a block format");
    if (compressedLevels.empty()) engineFatal("TextureAsset: compressed pixels need at least one level");
    pixels = CompressedTexturePixels{format, std::move(compressedLevels)};
}

int64_t TextureAsset::width() const {
    if (auto* image = std::get_if<Image>(&pixels)) return image->width();
    if (auto* image = std::get_if<FloatImage>(&pixels)) return image->width();
    auto* level = levelZero(std::get<CompressedTexturePixels>(pixels));
    return level ? level->width : 0;
}

int64_t TextureAsset::height() const {
    if (auto* image = std::get_if<Image>(&pixels)) return image->height();
    if (auto* image = std::get_if<FloatImage>(&pixels)) return image->height();
    auto* level = levelZero(std::get<CompressedTexturePixels>(pixels));
    return level ? level->height : 0;
}

TextureFormat TextureAsset::format() const {
    if (std::holds_alternative<Image>(pixels)) return isSRGB ? TextureFormat::rgba8Srgb : TextureFormat::rgba8Unorm;
    // Float pixels are reported as 16-bit half floats, which is why gpuByteCount() counts 8 bytes
    // for each.
    if (std::holds_alternative<FloatImage>(pixels)) return TextureFormat::rgba16Float;
    return std::get<CompressedTexturePixels>(pixels).format;
}

bool TextureAsset::isHDR() const {
    if (std::holds_alternative<Image>(pixels)) return false;
    if (std::holds_alternative<FloatImage>(pixels)) return true;
    return std::get<CompressedTexturePixels>(pixels).format.isHDR();
}

const std::vector<TextureMipLevel>* TextureAsset::compressedLevels() const {
    auto* c = std::get_if<CompressedTexturePixels>(&pixels);
    // Points into this asset, so it must not be used after setImage() or any other change of the
    // pixels.
    return c ? &c->levels : nullptr;
}

Image TextureAsset::image() const {
    if (auto* image = std::get_if<Image>(&pixels)) return *image;
    if (auto* image = std::get_if<FloatImage>(&pixels)) return clampedToBytes(*image);
    const auto& c = std::get<CompressedTexturePixels>(pixels);
    const TextureMipLevel* level = levelZero(c);
    if (!level) return Image();
    try {
        // Bytes cannot hold HDR values, so these blocks are decoded to floats first and then
        // clamped.
        if (c.format.isHDR()) return clampedToBytes(TextureCodec::decodeFloat(*level, c.format));
        return TextureCodec::decode(*level, c.format);
    } catch (const std::exception&) {
        // Unreadable levels show as transparent black of the level's size.
        int64_t count = detail::imageValueCount(level->width, level->height);
        // A negative count would turn into an enormous size in the conversion below, so the result
        // is an empty image instead.
        if (count < 0) return Image();
        return Image(level->width, level->height, std::vector<uint8_t>(std::size_t(count), 0));
    }
}

// Replaces any form, compressed levels included, but leaves isSRGB and generatesMipmaps alone:
// after float pixels, the new image is reported as rgba8Unorm.
void TextureAsset::setImage(Image image) { pixels = std::move(image); }

// Answers only for pixels that are float or HDR blocks. Unlike image(), a failed decode gives none
// rather than a blank picture.
std::optional<FloatImage> TextureAsset::floatImage() const {
    if (auto* image = std::get_if<FloatImage>(&pixels)) return *image;
    auto* c = std::get_if<CompressedTexturePixels>(&pixels);
    if (!c || !c->format.isHDR() || c->levels.empty()) return std::nullopt;
    try {
        return TextureCodec::decodeFloat(c->levels[0], c->format);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int64_t TextureAsset::gpuByteCount() const {
    constexpr int64_t maximum = std::numeric_limits<int64_t>::max();
    if (auto* c = std::get_if<CompressedTexturePixels>(&pixels)) {
        int64_t total = 0;
        for (const TextureMipLevel& level : c->levels) {
            int64_t n = int64_t(level.pixels.size());
            // Compares with the space left before adding, so the sum stops at the maximum instead
            // of overflowing.
            total = total > maximum - n ? maximum : total + n;
        }
        return total;
    }
    int64_t count = std::holds_alternative<Image>(pixels) ? saturatingProduct(saturatingProduct(width(), height()), 4)
                                                          : saturatingProduct(saturatingProduct(width(), height()), 8);
    if (!generatesMipmaps) return count;
    // Each mip level has a quarter of the texels of the one above, and 1/4 + 1/16 + … approaches a
    // third. An 8-bit 256 by 256 texture takes 262144 bytes, or 349525 with mipmaps.
    return count > maximum - count / 3 ? maximum : count + count / 3;
}

Image clampedToBytes(const FloatImage& image) {
    const std::vector<float>& values = image.pixels();
    std::vector<uint8_t> bytes(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        float v = values[i];
        // Negative values and NaN fail the test and give 0; 0.5 gives 128, and 2.0 is cut to 255.
        // Alpha is treated like the colours, and no sRGB curve is applied.
        bytes[i] = v > 0 ? uint8_t(std::lround(std::min(v, 1.0f) * 255.0f)) : 0;
    }
    return Image(image.width(), image.height(), std::move(bytes));
}

} // namespace quarn
