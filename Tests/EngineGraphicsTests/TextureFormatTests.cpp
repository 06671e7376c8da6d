#include "EngineGraphics/GraphicsError.h"
#include "EngineGraphics/TextureFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

using quarn::testing::failure;

std::vector<uint8_t> bytes(int64_t n) { return std::vector<uint8_t>(static_cast<size_t>(n)); }

} // namespace

TEST(TextureFormat, PropertyTableMatchesEveryCase) {
    struct Row {
        const char* name;
        int64_t bytes, block;
        bool compressed, srgb, hdr, two, depth, uploadable;
        TextureFormat decompressed;
    };
    using F = TextureFormat;
    const Row rows[] = {
        {"depth32Float", 4, 1, false, false, false, false, true, false, F::depth32Float},
        {"rgba8Unorm", 4, 1, false, false, false, false, false, true, F::rgba8Unorm},
        {"rgba8Srgb", 4, 1, false, true, false, false, false, true, F::rgba8Srgb},
        {"rgba16Float", 8, 1, false, false, false, false, false, true, F::rgba16Float},
        {"r8Unorm", 1, 1, false, false, false, false, false, false, F::r8Unorm},
        {"r16Float", 2, 1, false, false, false, false, false, false, F::r16Float},
        {"rg16Float", 4, 1, false, false, false, false, false, false, F::rg16Float},
        {"r32Float", 4, 1, false, false, false, false, false, false, F::r32Float},
        {"bc7Unorm", 16, 4, true, false, false, false, false, true, F::rgba8Unorm},
        {"bc7Srgb", 16, 4, true, true, false, false, false, true, F::rgba8Srgb},
        {"astc4x4Unorm", 16, 4, true, false, false, false, false, true, F::rgba8Unorm},
        {"astc4x4Srgb", 16, 4, true, true, false, false, false, true, F::rgba8Srgb},
        {"bc5Unorm", 16, 4, true, false, false, true, false, true, F::rgba8Unorm},
        {"astc4x4RG", 16, 4, true, false, false, true, false, true, F::rgba8Unorm},
        {"bc6hUfloat", 16, 4, true, false, true, false, false, true, F::rgba16Float},
        {"astc4x4HDR", 16, 4, true, false, true, false, false, true, F::rgba16Float},
    };
    ASSERT_EQ(std::size(rows), TextureFormat::allCases().size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        TextureFormat f = TextureFormat::allCases()[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(f.name(), r.name);
        EXPECT_EQ(TextureFormat::fromName(r.name), f);
        EXPECT_EQ(f.bytesPerBlock(), r.bytes);
        EXPECT_EQ(f.blockSize(), r.block);
        EXPECT_EQ(f.isCompressed(), r.compressed);
        EXPECT_EQ(f.isSRGB(), r.srgb);
        EXPECT_EQ(f.isHDR(), r.hdr);
        EXPECT_EQ(f.isTwoChannel(), r.two);
        EXPECT_EQ(f.isDepth(), r.depth);
        EXPECT_EQ(f.isUploadable(), r.uploadable);
        EXPECT_EQ(f.decompressedFormat(), r.decompressed);
    }
}

TEST(TextureFormat, NamesMatchExactlyAndCaseSensitively) {
    EXPECT_EQ(TextureFormat::fromName("astc4x4RG"), TextureFormat::astc4x4RG);
    for (const char* text : {"astc4x4rg", "ASTC4X4RG", "astc4x4", "", "bc7Unorm "})
        EXPECT_EQ(TextureFormat::fromName(text), std::nullopt) << text;
}

TEST(TextureFormat, StaticListsInOrder) {
    using F = TextureFormat;
    EXPECT_EQ(F::storageFormats(),
              (std::vector<F>{F::rgba16Float, F::rgba8Unorm, F::r8Unorm, F::r16Float, F::rg16Float, F::r32Float}));
    EXPECT_EQ(F::compressedFormats(),
              (std::vector<F>{F::bc7Unorm, F::bc7Srgb, F::astc4x4Unorm, F::astc4x4Srgb, F::bc5Unorm, F::astc4x4RG}));
    EXPECT_EQ(F::hdrCompressedFormats(), (std::vector<F>{F::bc6hUfloat, F::astc4x4HDR}));
}

TEST(TextureFormat, ByteCountsRoundUpToWholeBlocks) {
    struct Case {
        TextureFormat format;
        int64_t w, h, row, total;
    };
    const Case cases[] = {
        {TextureFormat::bc7Unorm, 1, 1, 16, 16},     {TextureFormat::bc7Unorm, 4, 4, 16, 16},
        {TextureFormat::bc7Unorm, 5, 5, 32, 64},     {TextureFormat::bc7Unorm, 5, 3, 32, 32},
        {TextureFormat::rgba16Float, 5, 3, 40, 120}, {TextureFormat::r8Unorm, 3, 7, 3, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format.name()) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(c.format.bytesPerRow(c.w), c.row);
        EXPECT_EQ(c.format.byteCount(c.w, c.h), c.total);
    }
}

TEST(TextureFormatDeathTest, ByteCountOverflowStops) {
    EXPECT_DEATH(TextureFormat(TextureFormat::rgba16Float).byteCount(INT64_MAX / 2, 4), "overflow");
}

TEST(TextureFormat, ValidateUploadMessages) {
    using F = TextureFormat;
    struct Case {
        TextureFormat format;
        int64_t count, w, h, max;
        const char* message;
    };
    const Case cases[] = {
        {F::rgba8Unorm, 4, 1, 1, 4096, ""},
        {F::rgba8Unorm, 3, 1, 1, 4096, "Expected 4 bytes of rgba8Unorm data for 1x1, got 3"},
        {F::bc7Unorm, 16, 1, 1, 4096, ""},
        {F::rgba8Unorm, 0, 0, 16, 4096, "Texture size 0x16 is outside 1...4096"},
        {F::rgba8Unorm, 4096 * 4096 * 4, 4096, 4096, 4096, ""},
        {F::rgba8Unorm, 4097 * 4, 4097, 1, 4096, "Texture size 4097x1 is outside 1...4096"},
        {F::r16Float, 2, 1, 1, 4096,
         "Pixel data needs .rgba8Unorm, .rgba8Srgb, .rgba16Float or a compressed format, not r16Float"},
        {F::depth32Float, 4, 1, 1, 4096,
         "Pixel data needs .rgba8Unorm, .rgba8Srgb, .rgba16Float or a compressed format, not depth32Float"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { c.format.validateUpload(c.count, c.w, c.h, c.max); }), c.message);
}

TEST(TextureFormat, ValidateLevelsChecksCountSizesAndBytes) {
    TextureFormat f = TextureFormat::rgba8Unorm;
    std::vector<TextureMipLevel> levels{
        {8, 2, bytes(64)}, {4, 1, bytes(16)}, {2, 1, bytes(8)}, {1, 1, bytes(4)}};
    EXPECT_EQ(failure([&] { f.validateLevels(levels, 4096); }), "");

    auto five = levels;
    five.push_back({1, 1, bytes(4)});
    EXPECT_EQ(failure([&] { f.validateLevels(five, 4096); }), "5 mip levels is more than a 8x2 texture has");

    auto wrongSize = levels;
    wrongSize[2] = {2, 2, bytes(16)};
    EXPECT_EQ(failure([&] { f.validateLevels(wrongSize, 4096); }), "Mip level 2 is 2x2, expected 2x1");

    auto wrongBytes = levels;
    wrongBytes[1].pixels.resize(15);
    EXPECT_EQ(failure([&] { f.validateLevels(wrongBytes, 4096); }), "Mip level 1 has 15 bytes, expected 16");

    EXPECT_EQ(failure([&] { f.validateLevels({}, 4096); }), "A texture needs at least one mip level");
    // Level 0 goes through the whole-upload check first.
    EXPECT_EQ(failure([&] { f.validateLevels({{1, 1, bytes(3)}}, 4096); }),
              "Expected 4 bytes of rgba8Unorm data for 1x1, got 3");
}

TEST(TextureFormat, ValidateUpdateRegionsAndBlocks) {
    using F = TextureFormat;
    struct Case {
        TextureFormat format;
        TextureRegion region;
        int64_t mip, count, w, h, levels;
        const char* message;
    };
    const Case cases[] = {
        {F::bc7Unorm, {0, 0, 8, 0}, 0, 0, 10, 10, 1, "Region 8x0 at (0, 0) is outside the 10x10 mip level"},
        {F::bc7Unorm, {8, 8, 2, 2}, 0, 16, 10, 10, 1, ""},
        {F::bc7Unorm, {6, 6, 2, 2}, 0, 16, 10, 10, 1, "Region 2x2 at (6, 6) isn't aligned to bc7Unorm's 4x4 blocks"},
        {F::bc7Unorm, {0, 0, 6, 4}, 0, 32, 16, 16, 1, "Region 6x4 at (0, 0) isn't aligned to bc7Unorm's 4x4 blocks"},
        {F::rgba8Unorm, {0, 0, 1, 1}, 3, 4, 16, 16, 3, "Mip level 3 is outside 0..<3"},
        {F::rgba8Unorm, {0, 0, 9, 1}, 1, 36, 16, 16, 3, "Region 9x1 at (0, 0) is outside the 8x8 mip level"},
        {F::rgba8Unorm, {-1, 0, 1, 1}, 0, 4, 16, 16, 1, "Region 1x1 at (-1, 0) is outside the 16x16 mip level"},
        {F::rgba8Unorm, {2, 3, 4, 2}, 0, 31, 16, 16, 1, "Expected 32 bytes for the region, got 31"},
        {F::rgba8Unorm, {INT64_MAX, 0, INT64_MAX, 1}, 0, 4, 16, 16, 1,
         "Region 9223372036854775807x1 at (9223372036854775807, 0) is outside the 16x16 mip level"},
        {F::r8Unorm, {0, 0, 1, 1}, 0, 1, 4, 4, 1, "r8Unorm textures can't be updated from the CPU"},
        {F::depth32Float, {0, 0, 1, 1}, 0, 4, 4, 4, 1, "depth32Float textures can't be updated from the CPU"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { c.format.validateUpdate(c.region, c.mip, c.count, c.w, c.h, c.levels); }),
                  c.message);
}
