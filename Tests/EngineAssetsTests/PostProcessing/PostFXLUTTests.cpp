/*
 * Checks how colour lookup tables are read from .cube text or strip images, stored as textures and
 * applied to colours. A table of size N becomes a strip N² wide and N high: red runs along x
 * inside a tile, green runs down, and blue picks the tile. Text goes through the parser to a strip
 * plus warnings, and the importer wraps the same strip in a texture. The identity table is the
 * common yardstick, since its text, its strip and its effect on a colour are all known beforehand.
 */
#include "EngineAssets/PostProcessing/PostFXLUT.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace quarn;

namespace postfx_lut_test {

// Turns the outcome into a string so that cases can be compared in a table. "(parsed)" matches
// none of the expected messages, so text that wrongly parses shows up as a mismatch. Exceptions of
// other types pass through.
std::string cubeFailure(std::string_view text) {
    try {
        PostFXLUT::parseCube(text);
    } catch (const AssetError& error) {
        return error.text;
    }
    return "(parsed)";
}

/// A size line and n³ entries, red fastest, each the identity's value.
std::string identityCube(int n, int64_t dropLast = 0) {
    std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
    // dropLast leaves off entries at the end while the size line still promises all of them, which
    // makes a table that is too short.
    int64_t entries = int64_t(n) * n * n - dropLast;
    for (int64_t e = 0; e < entries; ++e) {
        // For n = 2, entry 4 gives r = 0, g = 0, b = 1. The divisions by n - 1 below need n to be
        // at least 2.
        int64_t r = e % n, g = (e / n) % n, b = e / (int64_t(n) * n);
        // to_string writes six decimals, so values such as 0, 0.5 and 1 survive exactly. That is
        // why strips from sizes 2 and 3 can be compared for equality.
        text += std::to_string(float(r) / float(n - 1)) + " " + std::to_string(float(g) / float(n - 1)) + " " +
                std::to_string(float(b) / float(n - 1)) + "\n";
    }
    return text;
}

} // namespace postfx_lut_test

using namespace postfx_lut_test;

TEST(PostFXLUT, CubeEntriesFillTheStripRedFastest) {
    // A comment, a blank line, a title, a lower-case keyword and a CRLF ending must all pass
    // without a warning.
    std::string text = "# a comment\n\nTITLE \"two by two\"\nlut_3d_size 2\r\n";
    // Red carries the entry's number and blue ten times that, so any pixel tells which entry
    // landed there. Values above 1 must come through unclamped.
    for (int e = 0; e < 8; ++e) text += std::to_string(e) + " 0.5 " + std::to_string(e * 10) + "\n";
    PostFXLUT::CubeTable table = PostFXLUT::parseCube(text);
    EXPECT_TRUE(table.warnings.empty());
    ASSERT_EQ(table.strip.width(), 4);
    ASSERT_EQ(table.strip.height(), 2);
    auto pixel = [&](int x, int y) {
        // Four floats per pixel and four pixels per row; the fourth float is alpha, which the text
        // doesn't give and the strip fills with 1.
        const float* p = table.strip.pixels().data() + (y * 4 + x) * 4;
        return std::array<float, 4>{p[0], p[1], p[2], p[3]};
    };
    // Entry 4 is r 0, g 0, b 1: the second tile's first column.
    EXPECT_EQ(pixel(2, 0), (std::array<float, 4>{4, 0.5f, 40, 1}));
    EXPECT_EQ(pixel(1, 0), (std::array<float, 4>{1, 0.5f, 10, 1}));
    EXPECT_EQ(pixel(0, 1), (std::array<float, 4>{2, 0.5f, 20, 1}));
    // Entry 7 is r 1, g 1, b 1, so x = 1 × 2 + 1 = 3 and y = 1.
    EXPECT_EQ(pixel(3, 1), (std::array<float, 4>{7, 0.5f, 70, 1}));

    // Every line break counts once, so line numbers match the file.
    EXPECT_EQ(cubeFailure("\r\n\v\f\xC2\x85\xE2\x80\xA8\xE2\x80\xA9LUT_3D_SIZE 1"),
              "line 7: LUT_3D_SIZE must be 2...64");
    // Hexadecimal, signed and exponent numbers read; the identity's strip is
    // what the identity writes.
    EXPECT_EQ(PostFXLUT::parseCube(identityCube(3)).strip, PostFXLUT::identity(3));
    // The line of 24 spaces counts as blank and not as a broken entry. 0x1p-1 is 1 × 2⁻¹ = 0.5.
    EXPECT_EQ(PostFXLUT::parseCube("LUT_3D_SIZE 2\n" + std::string(8 * 3, ' ') + "\n"
                                   "0x1p-1 +0.5 5e-1\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n")
                  .strip.pixels()[0],
              0.5f);
}

TEST(PostFXLUT, CubeFailuresAndWarningsNameTheLine) {
    struct Case {
        std::string text;
        std::string failure;
    };
    // Faults tied to one line carry its number, while those known only from the file as a whole,
    // such as a wrong entry count, do not. Keywords match in any case but are quoted as written.
    // The row with NUL bytes passes its length, since a plain literal would end at the first one.
    const Case failures[] = {
        {"LUT_3D_SIZE 65\n", "line 1: LUT_3D_SIZE must be 2...64"},
        {"\nLUT_3D_SIZE 1\n", "line 2: LUT_3D_SIZE must be 2...64"},
        {"LUT_3D_SIZE\n", "line 1: LUT_3D_SIZE must be 2...64"},
        {"LUT_3D_SIZE 2 2\n", "line 1: LUT_3D_SIZE must be 2...64"},
        {"LUT_3D_SIZE 2.5\n", "line 1: LUT_3D_SIZE must be 2...64"},
        {"LUT_1D_SIZE 16\n", "1D LUTs (LUT_1D_SIZE) aren't supported; export a 3D LUT"},
        {"Domain_Min 0 0\n", "line 1: Domain_Min needs three numbers"},
        {"DOMAIN_MAX 1 1 1 1\n", "line 1: DOMAIN_MAX needs three numbers"},
        {"LUT_3D_SIZE 2\n# c\n0.1 0.2\n", "line 3: expected three numbers"},
        {"LUT_3D_SIZE 2\n0.1 0.2 x\n", "line 2: expected three numbers"},
        {"LUT_3D_SIZE 2\n0 0 nan\n", "line 2: numbers must be finite"},
        {"LUT_3D_SIZE 2\n0 1e99 0\n", "line 2: numbers must be finite"},
        {"0 0 0\n", "no LUT_3D_SIZE line"},
        {"", "no LUT_3D_SIZE line"},
        {std::string("\0\0\0\nLUT_3D_SIZE 2\n\0 0 0\n", 22), "LUT_3D_SIZE 2 needs 8 entries, the file has 0"},
        {identityCube(17, 1), "LUT_3D_SIZE 17 needs 4913 entries, the file has 4912"},
        {identityCube(2) + "0 0 0\n", "LUT_3D_SIZE 2 needs 8 entries, the file has 9"},
    };
    // The text is cut to 40 characters because the largest case runs to thousands of lines.
    for (const Case& c : failures) EXPECT_EQ(cubeFailure(c.text), c.failure) << c.text.substr(0, 40);

    std::string text = "LUT_3D_INPUT_RANGE 0 1\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\nshaper on\n" + identityCube(2);
    PostFXLUT::CubeTable table = PostFXLUT::parseCube(text);
    // The domain warning comes last and without a line number, although its keywords stand before
    // "shaper" in the text.
    EXPECT_EQ(table.warnings, (std::vector<std::string>{"LUT_3D_INPUT_RANGE is ignored (inputs are taken as 0...1)",
                                                        "line 4: unknown keyword shaper ignored",
                                                        "DOMAIN_MIN / DOMAIN_MAX other than 0...1 are ignored"}));
    // The data are not rescaled by the domain.
    EXPECT_EQ(table.strip, PostFXLUT::identity(2));
    EXPECT_TRUE(PostFXLUT::parseCube("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n" + identityCube(2)).warnings.empty());
}

TEST(PostFXLUT, AHugeTableFailsOnceItPassesTheLargest) {
    // One entry more than a 64³ table holds, the size line last: without the
    // limit every entry would be gathered before the count fails.
    std::string text;
    text.reserve(6 * (262144 + 2));
    for (int i = 0; i < 262144 + 1; ++i) text += "0 0 0\n";
    text += "LUT_3D_SIZE 64\n";
    EXPECT_EQ(cubeFailure(text), "line 262145: more than 262144 entries; a LUT has at most 64³");
}

TEST(PostFXLUT, StripSizesAndTextures) {
    EXPECT_EQ(PostFXLUT::size(1024, 32), 32);
    EXPECT_EQ(PostFXLUT::size(4, 2), 2);
    EXPECT_EQ(PostFXLUT::size(4096, 64), 64);
    EXPECT_EQ(PostFXLUT::size(64, 8), 8);
    // 1 × 1 and 4225 × 65 do have the N² x N shape, but 1 and 65 lie outside 2...64.
    for (auto [w, h] : {std::pair<int64_t, int64_t>{1024, 31}, {64, 6}, {1, 1}, {4225, 65}, {0, 0}, {-4, -2}})
        EXPECT_FALSE(PostFXLUT::size(w, h)) << w << "x" << h;

    FloatImage identity = PostFXLUT::identity(2);
    EXPECT_EQ(PostFXLUT::strip(TextureAsset(identity, false)), identity);
    std::vector<uint8_t> bytes(4 * 2 * 4, 255);
    // 51 / 255 is 0.2, so bytes are scaled straight to 0...1 with no colour curve applied.
    bytes[0] = 51;
    std::optional<FloatImage> fromBytes = PostFXLUT::strip(TextureAsset(Image(4, 2, bytes), true, false));
    ASSERT_TRUE(fromBytes);
    EXPECT_EQ(fromBytes->pixels()[0], 0.2f);
    EXPECT_EQ(fromBytes->pixels()[1], 1);
    EXPECT_FALSE(PostFXLUT::strip(TextureAsset(Image(8, 2, std::vector<uint8_t>(64, 0)), true, false)));
}

TEST(PostFXLUT, TheIdentityAppliesWithinRounding) {
    FloatImage lut = PostFXLUT::identity(33);
    for (float r : {0.0f, 0.001f, 0.18f, 0.5f, 0.73f, 1.0f})
        for (float g : {0.0f, 0.04f, 0.9f}) {
            // Blue runs against red, so few samples still reach different tiles of the strip.
            vec3 in{r, g, 1 - r};
            vec3 out = PostFXLUT::apply(in, lut, 1);
            EXPECT_NEAR(out.x, in.x, 2e-5f);
            EXPECT_NEAR(out.y, in.y, 2e-5f);
            EXPECT_NEAR(out.z, in.z, 2e-5f);
            // Strength 0 must hand back the input exactly, without even the rounding allowed
            // above.
            EXPECT_EQ(PostFXLUT::apply(in, lut, 0), in);
        }
    // Colours outside 0...1 are brought into the table's range, 3 to 1 and -1 to 0, and a strength
    // of 5 must not push the result beyond it.
    EXPECT_NEAR(PostFXLUT::apply({3, -1, 0.5f}, lut, 5).x, 1, 1e-6f);
    EXPECT_EQ(PostFXLUT::apply({3, -1, 0.5f}, lut, 5).y, 0);

    // A table that inverts: half strength of 0.5 (encoded 0.7354) mixes with
    // its inverse.
    std::vector<float> pixels = lut.pixels();
    // Steps of four touch the red channel alone.
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 1 - pixels[i];
    FloatImage inverted(lut.width(), lut.height(), pixels);
    EXPECT_NEAR(PostFXLUT::apply({1, 0, 0}, inverted, 1).x, 0, 1e-6f);
    // Black's red inverts to 1, and a quarter of the way from 0 to 1 is 0.25. The mix therefore
    // happens on linear values; mixing the encoded ones would give about 0.05.
    EXPECT_NEAR(PostFXLUT::apply({0, 0, 0}, inverted, 0.25f).x, 0.25f, 1e-6f);
    // A strip of no accepted size leaves the colour alone.
    EXPECT_EQ(PostFXLUT::apply({0.3f, 0.2f, 0.1f}, FloatImage(), 1), vec3(0.3f, 0.2f, 0.1f));
}

TEST(LUTImport, CubeFilesImportAsOneLinearTexture) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    auto db = std::make_shared<AssetDatabase>(project);
    // The upper-case extension must still find the importer, and the unknown first line gives a
    // warning to look for.
    test::writeText(project.root / "Assets/Grading/Warm.CUBE", "bogus 1\n" + identityCube(2));
    test::writeText(project.root / "Assets/Grading/broken.cube", "LUT_3D_SIZE 2\n1 2\n");
    // Latin-1 bytes are read as text too.
    test::writeText(project.root / "Assets/Grading/latin.cube", "\xE9t\xE9 1\n" + identityCube(2));
    // One broken file is reported on its own and does not keep the others from importing.
    AssetScanReport report = db->refresh();

    EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(),
                        "Grading/Warm.CUBE: line 1: unknown keyword bogus ignored"),
              report.warnings.end());
    // The byte E9 comes back as C3 A9, the UTF-8 form of the same letter.
    EXPECT_NE(std::find(report.warnings.begin(), report.warnings.end(),
                        "Grading/latin.cube: line 1: unknown keyword \xC3\xA9t\xC3\xA9 ignored"),
              report.warnings.end());
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].path, "Grading/broken.cube");
    EXPECT_NE(report.errors[0].message.find("line 2: expected three numbers"), std::string::npos)
        << report.errors[0].message;

    std::shared_ptr<const TextureAsset> texture = db->texture(AssetReference(db->idForPath("Grading/Warm.CUBE").value()));
    ASSERT_TRUE(texture);
    // The texels are table values and not a picture: an sRGB decode would bend them, and smaller
    // mip levels would blend neighbouring tiles.
    EXPECT_FALSE(texture->isSRGB);
    EXPECT_FALSE(texture->generatesMipmaps);
    EXPECT_EQ(PostFXLUT::strip(*texture), PostFXLUT::identity(2));
    AssetImporterRegistry builtIn = AssetImporterRegistry::builtIn();
    const AnyAssetImporter* importer = builtIn.importerForExtension("cube");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->name, "lut");
    EXPECT_EQ(importer->version, 1);
}

TEST(LUTImport, StripImagesAreSizeCheckedFromTheirHeader) {
    ImportContext context;
    std::vector<uint8_t> png = Image(4, 2, std::vector<uint8_t>(32, 128)).pngData();
    ImportedAsset asset = LUTImporter::importBytes(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
                                                   "Looks/Strip.png", context);
    EXPECT_EQ(asset.main, "texture");
    ASSERT_EQ(asset.objects.size(), 1u);
    // The object takes its name from the file's name, without folder or extension.
    EXPECT_EQ(asset.objects[0].name, "Strip");
    ASSERT_TRUE(asset.objects[0].value.texture());
    EXPECT_FALSE(asset.objects[0].value.texture()->isSRGB);
    EXPECT_EQ(PostFXLUT::strip(*asset.objects[0].value.texture())->pixels()[0], 128.0f / 255.0f);

    std::vector<uint8_t> square = Image(8, 8, std::vector<uint8_t>(256, 0)).pngData();
    // Caught by hand and not with EXPECT_THROW because the message is compared too; ADD_FAILURE
    // covers the case where nothing is thrown.
    try {
        LUTImporter::importBytes(std::string_view(reinterpret_cast<const char*>(square.data()), square.size()),
                                 "a.png", context);
        ADD_FAILURE() << "imported";
    } catch (const AssetError& error) {
        EXPECT_EQ(error.text, "a LUT strip is N² x N pixels (N = 2...64), this image is 8 x 8");
    }

    // A 30000 × 30000 header with no pixel data behind it is refused at once.
    std::string huge = std::string(reinterpret_cast<const char*>(square.data()), 33);
    const unsigned char side[4] = {0x00, 0x00, 0x75, 0x30};
    // Width sits at offset 16 and height at 20, both big-endian; 0x7530 is 30000.
    huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
    huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(LUTImporter::importBytes(huge, "huge.png", context), std::exception);
    // Decoding at that size would take 30000 × 30000 × 4 bytes, about 3.6 GB, so the time limit
    // shows that the refusal comes before any such work.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}
