/*
 * Takes sprite documents through the asset pipeline: importing them, looking them up in a
 * database, creating and rewriting their files, and reading them from a mounted pack.
 * SpriteProject fills a scratch project and refreshes its database, after which tests go from a
 * path to an id and on to the document, its sheet or the imported texture. Tests of single
 * documents call the importer directly and read the warnings from the ImportContext they passed
 * in.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/Sprites/PixelSpriteImporter.h"
#include "EngineAssets/Sprites/SpriteSheet.h"
#include "EngineCore/Images/PNGEncoder.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace sprite_assets_test {

namespace fs = std::filesystem;

const fs::path fixtures = fs::path(QUARN_FIXTURES_DIR) / "Sprites";

std::string pngBytes() {
    std::vector<uint8_t> pixels(4 * 4 * 4, 200), out;
    // The encoder delivers its output in pieces through the callback, so they are appended in the
    // order they arrive.
    PNGEncoder::encode(4, 4, pixels, [&](std::span<const uint8_t> piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    // Built from a range, not a C string, because PNG data contains zero bytes that would end the
    // text early.
    return std::string(out.begin(), out.end());
}

// A temporary project with the built-in importers: the five-frame and run
// fixtures and a texture.
struct SpriteProject : test::ScratchProject {
    SpriteProject() : ScratchProject(AssetImporterRegistry::builtIn()) {
        test::writeText(assets / "Hero/knight.sprite", test::readText(fixtures / "five-frames.sprite"));
        test::writeText(assets / "run.sprite", test::readText(fixtures / "run.sprite"));
        test::writeText(assets / "stone.png", pngBytes());
        // Runs after the three writes so that one refresh covers them all.
        db->refresh();
    }
};

ImportContext spriteContext() {
    ImportContext context;
    context.assetPath = "Hero/knight.sprite";
    return context;
}


TEST(PixelSpriteImporter, IsBuiltInForSpriteFiles) {
    AssetImporterRegistry registry = AssetImporterRegistry::builtIn();
    // The lookup ignores case; the importer itself lists the extension in lower case.
    const AnyAssetImporter* importer = registry.importerForExtension("SPRITE");
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->name, "sprite");
    EXPECT_EQ(importer->fileExtensions, std::vector<std::string>{"sprite"});
    EXPECT_EQ(importer->version, 1);
    EXPECT_EQ(importer->defaultSettings, JSONValue(JSONObject()));
}

TEST(PixelSpriteImporter, ImportsTheSheetAsOneTextureNamedAfterTheFile) {
    SpriteProject p;
    AssetID knight = p.id("Hero/knight.sprite");
    EXPECT_EQ(p.db->record(knight)->importer, "sprite");
    std::shared_ptr<const ImportedAsset> imported = p.db->asset(knight);
    ASSERT_NE(imported, nullptr);
    ASSERT_EQ(imported->objects.size(), 1u);
    EXPECT_EQ(imported->main, std::nullopt);
    const ImportedObject& object = imported->objects[0];
    EXPECT_EQ(object.id, "texture");
    EXPECT_EQ(object.name, "knight");
    const TextureAsset* texture = object.value.texture();
    ASSERT_NE(texture, nullptr);
    // Each 16-pixel frame is surrounded by a 1-pixel border and takes 18 pixels. Five frames in 3
    // columns and 2 rows make 54 x 36.
    EXPECT_EQ(texture->width(), 54);
    EXPECT_EQ(texture->height(), 36);
    EXPECT_TRUE(texture->isSRGB);
    EXPECT_FALSE(texture->generatesMipmaps);

    // The texture is the sheet the database serves, rectangles and all.
    std::optional<SpriteSheet> sheet = p.db->spriteSheet(knight);
    ASSERT_TRUE(sheet);
    // Checked first because std::get throws when the variant holds another type.
    ASSERT_TRUE(std::holds_alternative<Image>(texture->pixels));
    EXPECT_EQ(std::get<Image>(texture->pixels), sheet->image);
    EXPECT_EQ(sheet->frames.size(), 5u);
    // The fifth frame sits in the second column of the second row: 18 for the cell before it plus
    // 1 for the border gives 19 on both axes.
    EXPECT_EQ(sheet->frames[4], (SpriteSheet::Frame{"frame4", 19, 19, 16, 16, 100}));
    EXPECT_EQ(sheet->clips.size(), 1u);
}

TEST(PixelSpriteImporter, ABadFileFailsAndProblemsOnlyWarn) {
    // A wrong top-level type, a wrong field type, cut-off JSON and a fractional duration must all
    // surface as the same kind of error.
    for (std::string text : {"[]", R"({"width": "wide"})", "{", R"({"frames": [{"duration": 1.5}]})"}) {
        ImportContext context = spriteContext();
        try {
            PixelSpriteImporter::importBytes(text, context);
            ADD_FAILURE() << text;
        } catch (const AssetError& error) {
            EXPECT_EQ(error.kind, AssetError::Kind::unreadable);
            EXPECT_TRUE(error.text.starts_with("not a pixel sprite: ")) << error.text;
        }
    }
    ImportContext context = spriteContext();
    std::vector<PixelColor> palette(70, PixelColor(0x123456));
    // Seventy colours are more than cel rows can name, but that is a problem to warn about, not a
    // reason to refuse the import.
    PixelSprite wide(4, 4, palette, 1, {}, {0.5f, 0}, 16);
    ImportedAsset imported = PixelSpriteImporter::importBytes(wide.fileData(), context);
    EXPECT_EQ(context.warnings,
              std::vector<std::string>{"the palette has 70 colors; only the first 62 can be used in cel rows"});
    ASSERT_EQ(imported.objects.size(), 1u);
    // One 4-pixel frame plus a border pixel on either side.
    EXPECT_EQ(imported.objects[0].value.texture()->width(), 6);

    ImportContext empty = spriteContext();
    // An empty object is a valid document. Its missing fields take defaults, which give a sheet 16
    // + 2 pixels wide.
    EXPECT_EQ(PixelSpriteImporter::importBytes("{}", empty).objects[0].value.texture()->width(), 18);
    EXPECT_TRUE(empty.warnings.empty());
}

TEST(PixelSpriteAssets, CreateRefusesAnExistingFileAndMakesMissingFolders) {
    SpriteProject p;
    PixelSprite sprite(8, 8, {PixelColor(0xff0000)}, 2, {}, {0.5f, 0}, 16);
    // Marks a pixel in the second frame so that the comparison after creation covers pixel data as
    // well as sizes.
    sprite.layers[0].cels[1][0] = 1;
    AssetID id = p.db->createPixelSprite(sprite, "art/new/hero.sprite");
    EXPECT_TRUE(fs::is_directory(p.assets / "art/new"));
    // The file holds exactly the bytes of fileData(), with nothing added by the database.
    EXPECT_EQ(test::readText(p.assets / "art/new/hero.sprite"), sprite.fileData());
    EXPECT_EQ(p.db->pixelSprite(id), sprite);
    EXPECT_EQ(p.db->record(id)->importer, "sprite");

    const std::string before = test::readText(p.assets / "run.sprite");
    EXPECT_THROW(p.db->createPixelSprite(sprite, "run.sprite"), AssetFileError);
    // The refusal must come before any write: the existing file keeps its content.
    EXPECT_EQ(test::readText(p.assets / "run.sprite"), before);
    // A path that climbs out of the assets folder is refused with the same error type.
    EXPECT_THROW(p.db->createPixelSprite(sprite, "../out.sprite"), AssetFileError);
}

TEST(PixelSpriteAssets, WritingAnswersTheReimportsMessages) {
    SpriteProject p;
    AssetID run = p.id("run.sprite");
    PixelSprite sprite = p.db->pixelSprite(run).value();
    sprite.frames[0].duration = 0;
    // Problems do not block the write. Only the duration message stems from this edit; the two
    // about tags come from the fixture and vanish once the tags are cleared below.
    EXPECT_EQ(p.db->writePixelSprite(sprite, run),
              (std::vector<std::string>{"frame 0 has duration 0 ms; it needs to be positive",
                                        "tag 'run' event 'late' is on frame 4, outside the tag's frames 0...2 (it "
                                        "never fires)",
                                        "two tags are named 'run'"}));
    EXPECT_EQ(p.db->pixelSprite(run), sprite);

    sprite.tags.clear();
    sprite.frames[0].duration = 100;
    EXPECT_TRUE(p.db->writePixelSprite(sprite, run).empty());

    // A document grown past the frame limit writes, but its import fails.
    PixelSprite tooLong(1, 1, {PixelColor(0)}, PixelSprite::maxFrames, {}, {0.5f, 0}, 16);
    // The constructor is given the limit itself and one frame is added afterwards, making 4097.
    tooLong.frames.push_back({});
    tooLong.normalize();
    std::vector<std::string> messages = p.db->writePixelSprite(tooLong, run);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("import failed: ")) << messages[0];
    EXPECT_NE(messages[0].find("not a pixel sprite: a sprite has at most 4096 frames"), std::string::npos)
        << messages[0];
    // The oversized document is now the file's content, and since it cannot be decoded, neither
    // the document nor a sheet is served.
    EXPECT_EQ(p.db->pixelSprite(run), std::nullopt);
    EXPECT_EQ(p.db->spriteSheet(run), std::nullopt);
    // Writing to an unknown id throws, while looking one up just answers nothing.
    EXPECT_THROW(p.db->writePixelSprite(sprite, AssetID(1, 2)), AssetError);
}

TEST(PixelSpriteAssets, SheetsByPathAndOnlyForSprites) {
    SpriteProject p;
    std::optional<SpriteSheet> bare = p.db->spriteSheet(std::string_view("Hero/knight.sprite"));
    std::optional<SpriteSheet> prefixed = p.db->spriteSheet(std::string_view("Assets/Hero/knight.sprite"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare, prefixed);
    EXPECT_EQ(bare->extrude, 1);
    // One leading "Assets/" is optional, but a second is taken as a real folder name.
    EXPECT_EQ(p.db->spriteSheet(std::string_view("Assets/Assets/Hero/knight.sprite")), std::nullopt);
    EXPECT_EQ(p.db->spriteSheet(std::string_view("stone.png")), std::nullopt);
    EXPECT_EQ(p.db->pixelSprite(p.id("stone.png")), std::nullopt);
    EXPECT_EQ(p.db->spriteSheet(AssetID(5, 6)), std::nullopt);
}

TEST(PixelSpriteAssets, AMountedPackServesItsOwnBytesAndImportsNothing) {
    SpriteProject p;
    AssetID knight = p.id("Hero/knight.sprite");
    // A size and colour of its own, so that a match proves the bytes came from the pack and not
    // from the project's five-frame knight.
    PixelSprite packed(3, 3, {PixelColor(0x00ff00)}, 1, {}, {0.5f, 0}, 16);
    AssetDatabase mounted(p.cooked("Hero/knight.sprite", packed.fileData()));
    EXPECT_EQ(mounted.pixelSprite(knight), packed);
    std::optional<SpriteSheet> sheet = mounted.spriteSheet(std::string_view("Assets/Hero/knight.sprite"));
    ASSERT_TRUE(sheet);
    // The sheet is built from the packed document on request: 3 pixels plus a border of 1 on each
    // side.
    EXPECT_EQ(sheet->image.width(), 5);
    // The pack holds no artifacts: nothing was imported for the sheet.
    EXPECT_EQ(mounted.asset(knight), nullptr);
    EXPECT_EQ(mounted.pixelSprite(p.id("stone.png")), std::nullopt);
}

} // namespace sprite_assets_test
