// Textures from pixels, images and compressed levels on any device, with
// the CPU decode where a device cannot sample a block format.
#include "CodecFixtures.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineGraphics/MipChain.h"
#include "EngineGraphics/RenderDevice+Textures.h"
#include "EngineGraphics/TextureCodec.h"
#include "Support/RecordingRenderDevice.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using quarn::testing::RecordingRenderDevice;
using quarn::testing::RecordingTexture;
using quarn::testing::failure;

namespace {

// Keeps every texture alive for the test's length, so references stay valid.
const RecordingTexture& recorded(const std::shared_ptr<GPUTexture>& texture) {
    static std::vector<std::shared_ptr<GPUTexture>> kept;
    kept.push_back(texture);
    return static_cast<const RecordingTexture&>(*texture);
}

int64_t fallbackLines(const std::string& text) {
    int64_t count = 0;
    for (const auto& entry : EngineLog::recent(EngineLog::ringCapacity()))
        if (entry.category == EngineLog::Category::rendering && entry.message == text) ++count;
    return count;
}

} // namespace

TEST(TextureCreation, PixelMipmapsNeedAnRGBA8Source) {
    RecordingRenderDevice device;
    const std::vector<uint8_t> halfFloats(4 * 4 * 8);
    EXPECT_EQ(failure([&] { makeTexture(device, halfFloats, 4, 4, TextureFormat::rgba16Float, true); }),
              "Mip generation for .rgba16Float needs the float source: use makeTexture(image: FloatImage)");
    // Validation comes first: a wrong byte count names the count, not the mips.
    EXPECT_EQ(failure([&] { makeTexture(device, halfFloats, 4, 3, TextureFormat::rgba16Float, true); }),
              "Expected 96 bytes of rgba16Float data for 4x3, got 128");
    const std::vector<uint8_t> block(16);
    EXPECT_EQ(failure([&] { makeTexture(device, block, 4, 4, TextureFormat::bc7Srgb, true); }),
              "Mips of bc7Srgb are encoded with the image: use TextureCodec.encode and "
              "makeTexture(compressedLevels:format:)");
    EXPECT_EQ(recorded(makeTexture(device, block, 4, 4, TextureFormat::bc7Srgb, false)).levels.size(), 1u);
    EXPECT_EQ(failure([&] { makeTexture(device, std::span<const uint8_t>(), 1, 1, TextureFormat::rgba8Unorm, false); }),
              "Expected 4 bytes of rgba8Unorm data for 1x1, got 0");
}

TEST(TextureCreation, ImagesPickTheirFormatAndChain) {
    RecordingRenderDevice device;
    const auto f = quarn::testing::naturalFixture(8);
    const Image image(8, 8, f.pixels);
    const auto& srgb = recorded(makeTexture(device, image, true, false));
    EXPECT_EQ(srgb.f, TextureFormat::rgba8Srgb);
    EXPECT_EQ(srgb.levels.size(), 1u);
    EXPECT_EQ(srgb.levels[0].pixels, f.pixels);
    const auto& linear = recorded(makeTexture(device, image, false, true));
    EXPECT_EQ(linear.f, TextureFormat::rgba8Unorm);
    EXPECT_EQ(linear.levels, MipChain::generate(f.pixels, 8, 8, false));

    const FloatImage floats(2, 2, std::vector<float>(16, 0.5f));
    for (bool srgbFlag : {false, true}) {
        const auto& t = recorded(makeTexture(device, DecodedImage{floats}, srgbFlag, true));
        EXPECT_EQ(t.f, TextureFormat::rgba16Float);
        EXPECT_EQ(t.levels.size(), 2u);
        EXPECT_EQ(t.levels[0].pixels.size(), 32u);
    }
    EXPECT_EQ(recorded(makeTexture(device, DecodedImage{image}, true, false)).f, TextureFormat::rgba8Srgb);
    device.maxSize = 4;
    EXPECT_EQ(failure([&] { makeTexture(device, floats, false); }), "");
    EXPECT_EQ(failure([&] { makeTexture(device, image, false, false); }), "Texture size 8x8 is outside 1...4");
}

TEST(TextureCreation, UnsampledBlockFormatsAreDecodedOnTheCPUAndLoggedOnce) {
    EngineLog::setLevel(EngineLog::Level::info, EngineLog::Category::rendering);
    RecordingRenderDevice device;
    device.unsampledFormats = {TextureFormat::astc4x4Unorm, TextureFormat::bc5Unorm};
    const auto f = quarn::testing::naturalFixture(8);
    const auto levels = TextureCodec::encode(Image(8, 8, f.pixels), TextureFormat::astc4x4Unorm, true);
    const std::string line = "Recording device (vulkan) can't sample astc4x4Unorm textures; decoding them to rgba8Unorm";

    const auto& t = recorded(makeTextureFromCompressedLevels(device, levels, TextureFormat::astc4x4Unorm));
    EXPECT_EQ(t.f, TextureFormat::rgba8Unorm);
    ASSERT_EQ(t.levels.size(), 4u);
    EXPECT_EQ(t.levels[0].pixels.size(), 8u * 8 * 4);
    EXPECT_GT(quarn::testing::psnr(t.levels[0].pixels.data(), f.pixels.data(), 64, 4), 35.0);
    EXPECT_EQ(fallbackLines(line), 1);
    makeTextureFromCompressedLevels(device, levels, TextureFormat::astc4x4Unorm);
    EXPECT_EQ(fallbackLines(line), 1);

    // A format the device samples, or a plain one, is handed on unchanged.
    const auto bc7 = TextureCodec::encode(Image(8, 8, f.pixels), TextureFormat::bc7Unorm, false);
    EXPECT_EQ(recorded(makeTextureFromCompressedLevels(device, bc7, TextureFormat::bc7Unorm)).levels, bc7);
    const std::vector<TextureMipLevel> plain = {{8, 8, f.pixels}};
    EXPECT_EQ(recorded(makeTextureFromCompressedLevels(device, plain, TextureFormat::rgba8Unorm)).levels, plain);

    // Two-channel normals come back with Z rebuilt.
    const Image flat(4, 4, [] {
        std::vector<uint8_t> p(64);
        for (size_t i = 0; i < p.size(); i += 4) p[i] = 128, p[i + 1] = 128, p[i + 2] = 7, p[i + 3] = 255;
        return p;
    }());
    const auto normals = TextureCodec::encode(flat, TextureFormat::bc5Unorm, false);
    const auto& n = recorded(makeTextureFromCompressedLevels(device, normals, TextureFormat::bc5Unorm));
    EXPECT_EQ(n.f, TextureFormat::rgba8Unorm);
    EXPECT_EQ(n.levels[0].pixels[2], 255);
    EXPECT_EQ(n.levels[0].pixels[3], 255);

    // Bad block data fails with the codec's message.
    EXPECT_EQ(failure([&] {
                  makeTextureFromCompressedLevels(device, {{8, 8, std::vector<uint8_t>(10)}}, TextureFormat::bc5Unorm);
              }),
              "A 8x8 bc5Unorm level needs 64 bytes");
}
