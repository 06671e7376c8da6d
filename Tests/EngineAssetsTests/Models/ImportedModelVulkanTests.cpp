// An imported model's textures made on a real Vulkan device (lavapipe in
// CI): an uncompressed sRGB texture and, when the device can sample it, a
// BC7 one through the landed codec.
#include "EngineAssets/Models/ImportedModel+World.h"
#include "EngineBackendsTests/VulkanTestSupport.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Adds nothing of its own. It gives these tests their suite name, and the device they use comes
// from the base fixture.
class ImportedModelVulkanTest : public test::VulkanTest {};

// The single image holds no bytes, which works only because smokeImage ignores its input. The base
// colour slot is what makes the expected formats sRGB.
ImportedModel smokeModel() {
    ImportedModel model;
    model.images.resize(1);
    const ImportedSampler sampler(SamplerFilter::linear, SamplerFilter::linear, SamplerMipFilter::linear,
                                  SamplerAddressMode::repeat, SamplerAddressMode::repeat);
    model.textures.emplace_back(std::nullopt, 0, sampler, TextureSlotSet({TextureSlot::baseColor}));
    return model;
}

Image smokeImage(std::span<const uint8_t>, const std::optional<std::string>&) {
    // The cast wraps each value modulo 256, so byte 37 is 259 - 256 = 3 and the picture isn't one
    // flat colour.
    std::vector<uint8_t> pixels(16 * 16 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    return Image(16, 16, std::move(pixels));
}

TEST_F(ImportedModelVulkanTest, TexturesUploadUncompressedAndAsBC7WhenSampled) {
    ModelTextures plain = makeTextures(smokeModel(), *device, TextureCompression::none,
                                       TextureCompressionQuality::fast, smokeImage);
    EXPECT_TRUE(plain.failures.empty());
    ASSERT_NE(plain.textures[0], nullptr);
    EXPECT_EQ(plain.textures[0]->format(), TextureFormat::rgba8Srgb);
    // A 16 pixel side halves through 16, 8, 4, 2 and 1, which makes five levels.
    EXPECT_EQ(plain.textures[0]->mipLevelCount(), 5);

    // No encoder is passed, so this runs the default one rather than a test double.
    ModelTextures compressed = makeTextures(smokeModel(), *device, TextureCompression::bc7,
                                            TextureCompressionQuality::fast, smokeImage);
    if (device->supports(TextureFormat::bc7Srgb)) {
        EXPECT_TRUE(compressed.failures.empty());
        ASSERT_NE(compressed.textures[0], nullptr);
        EXPECT_EQ(compressed.textures[0]->format(), TextureFormat::bc7Srgb);
        EXPECT_EQ(compressed.textures[0]->mipLevelCount(), 5);
    } else {
        // Without BC7 support the texture keeps its place in the list as null and the reason goes
        // to the failures. Only the start of the message is compared, as more text follows it.
        EXPECT_EQ(compressed.textures[0], nullptr);
        ASSERT_EQ(compressed.failures.size(), 1u);
        EXPECT_TRUE(compressed.failures[0].starts_with("Texture 0 (image 0): the device can't sample"));
    }
}

} // namespace
} // namespace quarn
