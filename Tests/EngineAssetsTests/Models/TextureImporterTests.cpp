/*
 * Checks how images become textures: which settings decode, which pixel format results from the
 * compression setting and the kind of image, and when a cached encoding is reused. Most cases run
 * the importer directly through a fixture whose cache folder lasts across its runs, while the last
 * goes through a database. Encoding leaves no mark in the result, so the cache tests count the
 * encoder's debug log lines. They do it with a log handler that is shared state and has to be
 * removed again before the test ends.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Materials/TextureAsset.h"
#include "EngineAssets/Models/TextureImporter.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarn {
namespace {

const std::filesystem::path imageFixtures = std::filesystem::path(QUARN_FIXTURES_DIR) / "Images";

// The bytes follow a fixed pattern that wraps at 256: 11, 48, 85, and at i = 7 270 becomes 14. The
// same size therefore gives the same pixels each time, so repeated imports see equal input.
std::vector<uint8_t> pngOf(int64_t width, int64_t height) {
    std::vector<uint8_t> pixels(std::size_t(width * height * 4));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> out;
    PNGEncoder::encode(width, height, pixels, [&](std::span<const uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
    });
    return out;
}

struct TextureImport {
    test::TemporaryFolder tmp;
    // Must stay below tmp, since members are initialized in order of declaration and this one
    // reads the folder's path.
    std::filesystem::path cache = tmp.path() / "Cache";

    // Runs of one fixture share the cache folder unless withCache is false. The source is stored
    // as source.bin and HDR bytes are imported under a .png asset path, so the image kind has to
    // come from the content.
    TextureAsset run(const std::vector<uint8_t>& bytes, const TextureImporter::Settings& settings,
                     const std::string& assetPath = "Textures/wood.png", bool withCache = true,
                     std::string* name = nullptr) {
        std::filesystem::path source = tmp.path() / "source.bin";
        writeFileAtomically(source, bytes);
        ImportContext context(AssetID(1, 1), source, assetPath, tmp.path() / "Artifacts",
                              withCache ? std::optional(cache) : std::nullopt, {});
        ImportedAsset asset = TextureImporter().importAsset(context, settings);
        EXPECT_EQ(asset.objects.size(), 1u);
        EXPECT_EQ(asset.objects[0].id, "texture");
        if (name) *name = asset.objects[0].name;
        // Returns a copy, because the imported asset that owns the texture ends with this call.
        return *asset.objects[0].value.texture();
    }
};

// The three flags are easy to swap: textureSettings(bc7, true, false, false) means sRGB colour,
// not a normal map, and no mipmaps.
TextureImporter::Settings textureSettings(TextureCompression compression, bool sRGB = true, bool normalMap = false,
                                          bool mipmaps = true) {
    TextureImporter::Settings s;
    s.compression = compression;
    s.sRGB = sRGB;
    s.normalMap = normalMap;
    s.mipmaps = mipmaps;
    s.compressionQuality = TextureCompressionQuality::fast;
    return s;
}

TEST(TextureImporter, SettingsDecodeWithDefaultsAndRefuseBadValues) {
    auto decode = [](const std::string& json) { return AssetJSON::decodeFile<TextureImporter::Settings>(json); };
    // Missing keys take their defaults and unknown ones are ignored, so a file with a single key
    // is enough.
    TextureImporter::Settings only = decode(R"({"compression": "bc7", "other": 1})");
    TextureImporter::Settings expected;
    expected.compression = TextureCompression::bc7;
    EXPECT_EQ(only, expected);
    EXPECT_TRUE(only.sRGB && only.mipmaps && !only.normalMap);
    EXPECT_EQ(only.compressionQuality, TextureCompressionQuality::normal);
    // Enum names are matched by case, so "BC7" is refused where "bc7" is read.
    EXPECT_THROW(decode(R"({"compression": "BC7"})"), DecodingError);
    EXPECT_THROW(decode(R"({"compressionQuality": "best"})"), DecodingError);
    EXPECT_THROW(decode(R"({"sRGB": "yes"})"), DecodingError);
    // Comparing encoded text shows that key order in the input doesn't matter and that these five
    // values are the defaults.
    EXPECT_EQ(AssetJSON::encode(TextureImporter::Settings()),
              AssetJSON::encode(decode(R"({"sRGB": true, "mipmaps": true, "compression": "none",
                                           "compressionQuality": "normal", "normalMap": false})")));
    // Settings are written out in full, default values included.
    const std::string all = AssetJSON::encode(TextureImporter::Settings());
    for (const char* key : {"\"sRGB\"", "\"mipmaps\"", "\"compression\"", "\"compressionQuality\"", "\"normalMap\""})
        EXPECT_NE(all.find(key), std::string::npos) << key;
    std::vector<std::string> names = AssetImporterRegistry::builtIn().names();
    EXPECT_NE(std::find(names.begin(), names.end(), "texture"), names.end());
}

TEST(TextureImporter, FormatsFollowTheCompressionAndTheImageKind) {
    TextureImport import;
    std::vector<uint8_t> png = pngOf(8, 8);
    std::string name;
    TextureAsset plain = import.run(png, TextureImporter::Settings(), "Textures/wood.png", true, &name);
    EXPECT_EQ(name, "wood");
    EXPECT_TRUE(std::holds_alternative<Image>(plain.pixels));
    EXPECT_TRUE(plain.isSRGB && plain.generatesMipmaps);
    // An import without compression has nothing to cache and doesn't even create the folder.
    EXPECT_FALSE(std::filesystem::exists(import.cache));

    // Each row holds the compression, sRGB, normalMap and the expected format. BC5 stores two
    // channels, which suits a normal map but not colour, so the first row ends up as BC7.
    const std::vector<std::tuple<TextureCompression, bool, bool, TextureFormat>> cases = {
        {TextureCompression::bc5, true, false, TextureFormat::bc7Srgb},
        {TextureCompression::bc5, false, true, TextureFormat::bc5Unorm},
        {TextureCompression::bc7, false, true, TextureFormat::bc7Unorm},
        {TextureCompression::automatic, true, true, TextureFormat::astc4x4RG},
        {TextureCompression::astc, false, false, TextureFormat::astc4x4Unorm},
    };
    for (const auto& [compression, sRGB, normalMap, format] : cases) {
        TextureAsset made = import.run(png, textureSettings(compression, sRGB, normalMap));
        EXPECT_EQ(made.format(), format) << format.name();
        // The texture's flag must agree with the format that was picked, which can differ from the
        // sRGB setting.
        EXPECT_EQ(made.isSRGB, format.isSRGB());
        // The chain for 8 by 8 pixels runs 8, 4, 2, 1, which is four levels.
        EXPECT_EQ(made.compressedLevels()->size(), 4u);
        EXPECT_TRUE(made.generatesMipmaps);
    }

    const std::vector<uint8_t> hdr = readWholeFile(imageFixtures / "tiny.hdr");
    TextureAsset floats = import.run(hdr, textureSettings(TextureCompression::none));
    EXPECT_TRUE(std::holds_alternative<FloatImage>(floats.pixels));
    // The settings ask for sRGB, but float pixels are linear, so the flag is overruled.
    EXPECT_FALSE(floats.isSRGB);
    // For HDR input both the sRGB and the normal map flags are on and neither has an effect: the
    // format is the HDR one of the chosen family.
    for (auto [compression, format] : {std::pair{TextureCompression::bc7, TextureFormat::bc6hUfloat},
                                       {TextureCompression::automatic, TextureFormat::astc4x4HDR}}) {
        TextureAsset made = import.run(hdr, textureSettings(compression, true, true));
        EXPECT_EQ(made.format(), format);
        EXPECT_FALSE(made.isSRGB);
    }

    TextureAsset one = import.run(pngOf(1, 1), textureSettings(TextureCompression::bc7), "a/b.c.png", true, &name);
    // The folder and the last extension are cut off, so "a/b.c.png" gives "b.c".
    EXPECT_EQ(name, "b.c");
    EXPECT_EQ(one.compressedLevels()->size(), 1u);
    // A single pixel has no smaller level, so the flag is off although the settings ask for
    // mipmaps.
    EXPECT_FALSE(one.generatesMipmaps);
    import.run(png, TextureImporter::Settings(), "wood", true, &name);
    EXPECT_EQ(name, "wood");
    EXPECT_THROW(import.run({1, 2, 3}, TextureImporter::Settings()), std::exception);
}

TEST(TextureImporter, TheCacheSparesTheCodecOnASecondImport) {
    TextureImport import;
    std::vector<uint8_t> png = pngOf(8, 8);
    int encodes = 0;
    // The encoder's message is a debug line, so the level for assets is lowered before the handler
    // can count it.
    EngineLog::setLevel(EngineLog::Level::debug, EngineLog::Category::assets);
    EngineLog::setHandler([&](EngineLog::Level level, const std::string& line) {
        if (level == EngineLog::Level::debug && line.starts_with("Encoded Textures/wood.png")) ++encodes;
    });
    // Encode 1 makes a single level, and the repeat is served from the cache. Asking for mipmaps
    // needs four levels, so the cached file won't do and encode 2 runs. The last import has no
    // cache and is encode 3.
    TextureAsset flat = import.run(png, textureSettings(TextureCompression::bc7, true, false, false));
    TextureAsset again = import.run(png, textureSettings(TextureCompression::bc7, true, false, false));
    TextureAsset full = import.run(png, textureSettings(TextureCompression::bc7, true, false, true));
    TextureAsset uncached = import.run(png, textureSettings(TextureCompression::bc7, true, false, true),
                                       "Textures/wood.png", false);
    // The handler refers to the local counter, so it must be gone before this function returns.
    EngineLog::setHandler(nullptr);
    EngineLog::setLevel(std::nullopt, EngineLog::Category::assets);
    EXPECT_EQ(flat.compressedLevels()->size(), 1u);
    EXPECT_FALSE(flat.generatesMipmaps);
    EXPECT_EQ(again, flat);
    EXPECT_EQ(full.compressedLevels()->size(), 4u);
    // Encoding gives the same result with and without the cache.
    EXPECT_EQ(uncached, full);
    EXPECT_EQ(encodes, 3);
    // The mipmapped chain replaced the one-level file of the same format.
    EXPECT_TRUE(std::filesystem::exists(import.cache / "bc7Srgb.bin"));
    // The file is named after its format, so both chains share one name and a single file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(import.cache), std::filesystem::directory_iterator()), 1);
}

TEST(TextureImporter, ADatabaseImportCompressesOnceThroughItsCache) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    writeFileAtomically(project.root / "Assets" / "wood.png", pngOf(8, 8));
    AssetDatabase db(project, AssetImporterRegistry::builtIn());
    db.refresh();
    const AssetID id = *db.idForPath("wood.png");
    ASSERT_NE(db.texture(AssetReference(id)), nullptr);
    // With default settings the database keeps plain pixels, so no encoding has happened before
    // counting starts.
    EXPECT_TRUE(std::holds_alternative<Image>(db.texture(AssetReference(id))->pixels));

    int encodes = 0;
    EngineLog::setLevel(EngineLog::Level::debug, EngineLog::Category::assets);
    EngineLog::setHandler([&](EngineLog::Level level, const std::string& line) {
        // The message carries the path within Assets, which has no folder here.
        if (level == EngineLog::Level::debug && line.starts_with("Encoded wood.png")) ++encodes;
    });
    db.setSettings(textureSettings(TextureCompression::bc7), id);
    db.refresh();
    std::shared_ptr<const TextureAsset> first = db.texture(AssetReference(id));
    // Nothing has changed since the refresh, so this forced import finds its encoding in the
    // cache. The pointer in first keeps the earlier texture alive for the comparison.
    db.reimport(id);
    std::shared_ptr<const TextureAsset> second = db.texture(AssetReference(id));
    // Must come before the ASSERT lines: a failing one returns at once and would leave the handler
    // pointing at a dead counter.
    EngineLog::setHandler(nullptr);
    EngineLog::setLevel(std::nullopt, EngineLog::Category::assets);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->format(), TextureFormat::bc7Srgb);
    EXPECT_EQ(*second, *first);
    // Two compressed imports but one encoding: the second was read from the cache.
    EXPECT_EQ(encodes, 1);
}

} // namespace
} // namespace quarn
