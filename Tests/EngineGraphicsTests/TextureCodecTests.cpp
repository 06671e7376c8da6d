// Whole images and level lists through the texture codec: sizes, messages,
// format choice and the normal-map helpers.
#include "CodecFixtures.h"
#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/MipChain.h"
#include "EngineGraphics/TextureCodec.h"
#include "EngineGraphics/TextureCodecC/TextureCodecC.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace quarn;

namespace {

std::string messageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const GraphicsError& e) {
        return e.what();
    }
    return "(no error)";
}

Image imageOf(const quarn::testing::RGBA8Fixture& f) { return Image(f.width, f.height, f.pixels); }

const TextureFormat kEightBitFormats[] = {TextureFormat::bc7Unorm,     TextureFormat::bc7Srgb,
                                          TextureFormat::astc4x4Unorm, TextureFormat::astc4x4Srgb,
                                          TextureFormat::bc5Unorm,     TextureFormat::astc4x4RG};
const TextureFormat kHDRFormats[] = {TextureFormat::bc6hUfloat, TextureFormat::astc4x4HDR};

} // namespace

TEST(TextureCodec, OddSizedLevelEncodesToWholeBlocksForEveryFormat) {
    const TextureMipLevel level{5, 3, std::vector<uint8_t>(5 * 3 * 4, 128)};
    for (TextureFormat format : kEightBitFormats) {
        const auto levels = TextureCodec::encode({level}, format, TextureCompressionQuality::fast);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_EQ(levels[0].width, 5);
        EXPECT_EQ(levels[0].height, 3);
        EXPECT_EQ(levels[0].pixels.size(), 32u) << format.name();
        const Image back = TextureCodec::decode(levels[0], format);
        EXPECT_EQ(back.width(), 5);
        EXPECT_NEAR(back.pixels()[0], 128, 2) << format.name();
    }
    const TextureMipLevel hdr{5, 3, std::vector<uint8_t>(5 * 3 * 8, 0x3C)};
    for (TextureFormat format : kHDRFormats)
        EXPECT_EQ(TextureCodec::encode({hdr}, format, TextureCompressionQuality::fast)[0].pixels.size(), 32u)
            << format.name();
}

TEST(TextureCodec, ImagesWithMipChainsRoundTripEveryLevel) {
    const Image image = imageOf(quarn::testing::naturalFixture(32));
    for (TextureFormat format : {TextureFormat::bc7Srgb, TextureFormat::astc4x4Unorm}) {
        const auto levels = TextureCodec::encode(image, format, true, TextureCompressionQuality::normal);
        ASSERT_EQ(levels.size(), 6u);
        const auto reference = MipChain::generate(image.pixels(), 32, 32, format.isSRGB());
        const auto decoded = TextureCodec::decode(levels, format);
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].width, reference[i].width);
            EXPECT_EQ(decoded[i].pixels.size(), reference[i].pixels.size());
            EXPECT_GT(quarn::testing::psnr(decoded[i].pixels.data(), reference[i].pixels.data(),
                                    size_t(reference[i].width * reference[i].height), 4),
                      36.0)
                << format.name() << " level " << i;
        }
    }
    EXPECT_EQ(TextureCodec::encode(image, TextureFormat::bc5Unorm, false).size(), 1u);
}

TEST(TextureCodec, FloatImagesRoundTripThroughHDRFormats) {
    std::vector<float> pixels(16 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            float* p = &pixels[size_t(y * 16 + x) * 4];
            p[0] = 0.1f + 0.5f * float(x);
            p[1] = 1.0f + float(y);
            p[2] = 4.0f - 0.2f * float(x);
            p[3] = 1.0f;
        }
    const FloatImage image(16, 8, pixels);
    for (TextureFormat format : kHDRFormats) {
        const auto levels = TextureCodec::encode(image, format, true, TextureCompressionQuality::normal);
        ASSERT_EQ(levels.size(), 5u) << format.name();
        const FloatImage back = TextureCodec::decodeFloat(levels[0], format);
        ASSERT_EQ(back.pixels().size(), pixels.size());
        double sum = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            if (i % 4 != 3) sum += std::pow(std::log2(back.pixels()[i] / pixels[i]), 2.0);
        // In stops; BC6H weighs red and blue below green, as luminance does.
        EXPECT_LT(std::sqrt(sum / (16 * 8 * 3)), 0.2) << format.name();
        const auto bytes = TextureCodec::decode(levels, format);
        EXPECT_EQ(bytes[0].pixels.size(), 16u * 8 * 8);
        EXPECT_EQ(bytes[4].pixels.size(), 1u * 1 * 8);
    }
}

TEST(TextureCodec, BadRequestsAreRefusedWithTheirMessages) {
    const TextureMipLevel zeroWide{0, 4, {}};
    const TextureMipLevel short4x4{4, 4, std::vector<uint8_t>(63)};
    const TextureMipLevel hdr4x4{4, 4, std::vector<uint8_t>(64)};
    const TextureMipLevel block{4, 4, std::vector<uint8_t>(16)};
    const TextureMipLevel truncated{8, 8, std::vector<uint8_t>(48)};
    const TextureMipLevel huge{int64_t(1) << 31, 1, {}};
    const FloatImage floats(1, 1, {0, 0, 0, 1});
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { TextureCodec::encode({block}, TextureFormat::rgba8Unorm); }, "rgba8Unorm isn't a compressed format"},
        {[&] { TextureCodec::encode({zeroWide}, TextureFormat::bc7Unorm); }, "A 0x4 level needs 0 rgba8Unorm bytes"},
        {[&] { TextureCodec::encode({short4x4}, TextureFormat::astc4x4Srgb); }, "A 4x4 level needs 64 rgba8Srgb bytes"},
        {[&] { TextureCodec::encode({hdr4x4}, TextureFormat::bc6hUfloat); }, "A 4x4 level needs 128 rgba16Float bytes"},
        {[&] { TextureCodec::encode({huge}, TextureFormat::bc7Unorm); }, "A 2147483648x1 level needs 8589934592 rgba8Unorm bytes"},
        {[&] { TextureCodec::encode(floats, TextureFormat::bc7Unorm, false); }, "bc7Unorm isn't an HDR compressed format"},
        {[&] { TextureCodec::decode(block, TextureFormat::bc6hUfloat); }, "bc6hUfloat isn't an 8-bit compressed format; use decodeFloat"},
        {[&] { TextureCodec::decode(block, TextureFormat::rgba8Unorm); }, "rgba8Unorm isn't an 8-bit compressed format"},
        {[&] { TextureCodec::decodeFloat(block, TextureFormat::bc7Unorm); }, "bc7Unorm isn't an HDR compressed format"},
        {[&] { TextureCodec::decode(truncated, TextureFormat::bc7Unorm); }, "A 8x8 bc7Unorm level needs 64 bytes"},
        {[&] { TextureCodec::decode({{8, 8, std::vector<uint8_t>(64)}}, TextureFormat::astc4x4Unorm); }, ""},
        {[&] { TextureCodec::decodeFloat(huge, TextureFormat::astc4x4HDR); }, "A 2147483648x1 astc4x4HDR level needs 8589934592 bytes"},
        {[&] { TextureCodec::decode({block}, TextureFormat::bc7Srgb); }, "Invalid bc7Srgb data"},
    };
    for (const Case& c : cases) {
        if (!*c.message) continue;
        EXPECT_EQ(messageOf(c.call), c.message);
    }
    // All-zero ASTC blocks are reserved encodings: astcenc decodes them to
    // its error colour without failing, so that case answers no error.
    EXPECT_EQ(messageOf(cases[10].call), "(no error)");
    // Sizes are checked before any work: a bad second level fails the call.
    EXPECT_EQ(messageOf([&] { TextureCodec::encode({{4, 4, std::vector<uint8_t>(64)}, short4x4}, TextureFormat::bc7Unorm); }),
              "A 4x4 level needs 64 rgba8Unorm bytes");
}

TEST(TextureCodec, EmptyLevelListGivesNoLevels) {
    for (TextureFormat format : kEightBitFormats) EXPECT_TRUE(TextureCodec::encode({}, format).empty()) << format.name();
    for (TextureFormat format : kHDRFormats) EXPECT_TRUE(TextureCodec::encode({}, format).empty()) << format.name();
}

TEST(TextureCompression, FormatChoiceFollowsTheTable) {
    using F = TextureFormat;
    struct Row {
        TextureCompression c;
        std::optional<TextureFormat> color, srgb, normal, normalSrgb, hdr;
    };
    const Row rows[] = {
        {TextureCompression::none, {}, {}, {}, {}, {}},
        {TextureCompression::automatic, F::astc4x4Unorm, F::astc4x4Srgb, F::astc4x4RG, F::astc4x4RG, F::astc4x4HDR},
        {TextureCompression::bc7, F::bc7Unorm, F::bc7Srgb, F::bc7Unorm, F::bc7Srgb, F::bc6hUfloat},
        {TextureCompression::astc, F::astc4x4Unorm, F::astc4x4Srgb, F::astc4x4Unorm, F::astc4x4Srgb, F::astc4x4HDR},
        {TextureCompression::bc5, F::bc7Unorm, F::bc7Srgb, F::bc5Unorm, F::bc5Unorm, F::bc6hUfloat},
        {TextureCompression::astcRG, F::astc4x4Unorm, F::astc4x4Srgb, F::astc4x4RG, F::astc4x4RG, F::astc4x4HDR},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.c.format(false, false), r.color) << r.c.name();
        EXPECT_EQ(r.c.format(true, false), r.srgb) << r.c.name();
        EXPECT_EQ(r.c.format(false, true), r.normal) << r.c.name();
        EXPECT_EQ(r.c.format(true, true), r.normalSrgb) << r.c.name();
        EXPECT_EQ(r.c.hdrFormat(), r.hdr) << r.c.name();
        EXPECT_EQ(TextureCompression::fromName(r.c.name()), r.c);
    }
    EXPECT_EQ(TextureCompression(TextureCompression::automatic).name(), "auto");
    EXPECT_FALSE(TextureCompression::fromName("Auto"));
    EXPECT_FALSE(TextureCompression::fromName("automatic"));
    EXPECT_EQ(TextureCompressionQualities::fromName("high"), TextureCompressionQuality::high);
    EXPECT_FALSE(TextureCompressionQualities::fromName("best"));
}

TEST(TextureCodec, NormalsFromStoredChannels) {
    const std::vector<uint8_t> pixels = {255, 255, 7, 9, 128, 0, 0, 255, 0, 0, 0, 0};
    const auto full = TextureCodec::normal(pixels, 0, TextureFormat::bc5Unorm);
    EXPECT_FLOAT_EQ(full[0], 1);
    EXPECT_FLOAT_EQ(full[1], 1);
    EXPECT_FLOAT_EQ(full[2], 0); // the negative radicand clamps
    const auto rg = TextureCodec::normal(pixels, 1, TextureFormat::astc4x4RG); // x from red, y from alpha
    EXPECT_NEAR(rg[0], 0.00392f, 1e-4);
    EXPECT_FLOAT_EQ(rg[1], 1);
    const auto tiny = TextureCodec::normal({127, 127, 127, 0}, 0, TextureFormat::bc7Unorm);
    EXPECT_NEAR(tiny[2], -0.57735f, 1e-4); // (-0.004, -0.004, -0.004) is still long enough to normalise
    const auto flat = TextureCodec::normal({0, 0, 0, 0}, 0, TextureFormat::bc7Unorm);
    EXPECT_NEAR(flat[0] * flat[0] + flat[1] * flat[1] + flat[2] * flat[2], 1.0f, 1e-5);

    const Image stored(2, 1, {128, 128, 0, 255, 255, 128, 0, 255});
    const Image expanded = TextureCodec::expandTwoChannel(stored, TextureFormat::bc5Unorm);
    EXPECT_EQ(expanded.pixels(), (std::vector<uint8_t>{128, 128, 255, 255, 255, 128, 128, 255}));

    const Image map(2, 1, {255, 128, 128, 7, 128, 128, 128, 9});
    const Image unit = TextureCodec::normalized(map);
    EXPECT_EQ(unit.pixels()[0], 255);
    EXPECT_EQ(unit.pixels()[3], 7);
    EXPECT_EQ(unit.pixels()[1], 128);
    // (128, 128, 128) is short but not zero: it points along the diagonal.
    EXPECT_EQ(unit.pixels()[4], 201);
    EXPECT_EQ(unit.pixels()[6], 201);
    EXPECT_EQ(unit.pixels()[7], 9);
}

TEST(TextureCodec, SRGBBC7UsesPerceptualWeightsAndLinearUsesPlainOnes) {
    const auto f = quarn::testing::syntheticFixture(16);
    for (int perceptual = 0; perceptual < 2; ++perceptual) {
        const TextureFormat format = perceptual ? TextureFormat::bc7Srgb : TextureFormat::bc7Unorm;
        const auto levels = TextureCodec::encode(Image(16, 16, f.pixels), format, false, TextureCompressionQuality::normal);
        std::vector<uint8_t> direct(4 * 4 * 16);
        tc_bc7_encode(f.pixels.data(), 16, 16, 0, 4, 1, perceptual, direct.data());
        EXPECT_EQ(levels[0].pixels, direct) << format.name();
    }
}
