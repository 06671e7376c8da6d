#include "EngineGraphics/RenderDevice+Textures.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/MipChain.h"
#include "EngineGraphics/TextureCodec.h"

#include <set>
#include <string>

namespace quarn {

namespace {

bool isBlockFormat(TextureFormat format) { return format.isCompressed(); }

int64_t checkedProduct(int64_t a, int64_t b, int64_t c) {
    int64_t ab = 0, abc = 0;
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc))
        engineFatal("texture byte count overflows");
    return abc;
}

} // namespace

std::shared_ptr<GPUTexture> makeTexture(RenderDevice& device, std::span<const uint8_t> pixels, int64_t width,
                                        int64_t height, TextureFormat format, bool generateMipmaps) {
    assertMainThread("RenderDevice.makeTexture(pixels:)");
    format.validateUpload(pixels.data() ? int64_t(pixels.size()) : 0, width, height, device.maxTextureSize());
    if (!generateMipmaps)
        return device.makeTexture({TextureMipLevel{width, height, std::vector<uint8_t>(pixels.begin(), pixels.end())}},
                                  format);
    if (format == TextureFormat::rgba16Float)
        throw GraphicsError("Mip generation for .rgba16Float needs the float source: use makeTexture(image: FloatImage)");
    if (isBlockFormat(format))
        throw GraphicsError("Mips of " + std::string(format.name()) +
                            " are encoded with the image: use TextureCodec.encode and makeTexture(compressedLevels:format:)");
    const std::vector<uint8_t> copy(pixels.begin(), pixels.end());
    return device.makeTexture(MipChain::generate(copy, width, height, format == TextureFormat::rgba8Srgb), format);
}

std::shared_ptr<GPUTexture> makeTexture(RenderDevice& device, const Image& image, bool srgb, bool generateMipmaps) {
    return makeTexture(device, image.pixels(), image.width(), image.height(),
                       srgb ? TextureFormat::rgba8Srgb : TextureFormat::rgba8Unorm, generateMipmaps);
}

std::shared_ptr<GPUTexture> makeTexture(RenderDevice& device, const FloatImage& image, bool generateMipmaps) {
    assertMainThread("RenderDevice.makeTexture(image:)");
    const int64_t bytes = checkedProduct(image.width(), image.height(), 8);
    TextureFormat(TextureFormat::rgba16Float).validateUpload(bytes, image.width(), image.height(), device.maxTextureSize());
    return device.makeTexture(MipChain::generateFloat(image.pixels(), image.width(), image.height(), generateMipmaps),
                              TextureFormat::rgba16Float);
}

std::shared_ptr<GPUTexture> makeTexture(RenderDevice& device, const DecodedImage& decoded, bool srgb,
                                        bool generateMipmaps) {
    if (const FloatImage* floats = decoded.rgba32F()) return makeTexture(device, *floats, generateMipmaps);
    return makeTexture(device, *decoded.rgba8(), srgb, generateMipmaps);
}

std::shared_ptr<GPUTexture> makeTextureFromCompressedLevels(RenderDevice& device,
                                                            const std::vector<TextureMipLevel>& levels,
                                                            TextureFormat format) {
    assertMainThread("RenderDevice.makeTexture(compressedLevels:)");
    if (!isBlockFormat(format) || device.supports(format)) return device.makeTexture(levels, format);
    // Touched on the main thread only.
    static std::set<std::string> reported;
    const std::string key = std::string(device.backend().name()) + " " + std::string(format.name());
    if (reported.insert(key).second)
        EngineLog::info(device.deviceName() + " (" + std::string(device.backend().name()) + ") can't sample " +
                            std::string(format.name()) + " textures; decoding them to " +
                            std::string(format.decompressedFormat().name()),
                        EngineLog::Category::rendering);
    std::vector<TextureMipLevel> decoded = TextureCodec::decode(levels, format);
    if (format.isTwoChannel())
        for (TextureMipLevel& level : decoded) {
            const Image expanded =
                TextureCodec::expandTwoChannel(Image(level.width, level.height, std::move(level.pixels)), format);
            level = TextureMipLevel{expanded.width(), expanded.height(), expanded.pixels()};
        }
    return device.makeTexture(decoded, format.decompressedFormat());
}

} // namespace quarn
