/*
 * Checks the options a cook is given and the errors it can raise, without running a cook. The
 * fully filled value from `everyOptionSet` is used twice: its JSON is compared as exact text and
 * read back, and the same text is then damaged one spot at a time to see the read refused. Errors
 * are compared by kind, text and payload. A change to the JSON form therefore shows up in both
 * option tests.
 */
#include "Engine/Cooking/CookOptions.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarn;

namespace {

// Designated initializers have to follow the order in which the struct declares its fields, so a
// new option goes in at its declared place. `keepsGoing` stays at its default here, which is why
// the text expected of this value has no such key.
CookOptions everyOptionSet() {
    ProjectRuntimeSettings runtime;
    // The window has to exist before its title can be set through `->`.
    runtime.window = ProjectRuntimeSettings::Window();
    runtime.window->title = "Demo";
    return CookOptions{.scenes = {"Scenes/hub.scene", "/abs/boss.scene"},
                       .include = {"Textures/wall.png"},
                       .target = CookTarget(CookPlatform::web),
                       .textures = TextureCookMode::asImported,
                       .textureQuality = TextureCompressionQuality::high,
                       .packName = "Demo",
                       .writesManifest = true,
                       .runtime = runtime,
                       .compressesBlobs = false};
}

} // namespace

// With no family given, macOS takes astc and the other three platforms bc. The last two cases give
// each platform the family it would not pick itself, so a constructor that ignored the argument
// would fail them.
TEST(CookTarget, AFamilyNotGivenIsThePlatformsOwnAndAGivenOneStays) {
    struct Case {
        CookPlatform platform;
        std::optional<TextureFamily> given;
        TextureFamily expected;
    };
    for (const Case& c : {Case{CookPlatform::web, std::nullopt, TextureFamily::bc},
                          Case{CookPlatform::linux, std::nullopt, TextureFamily::bc},
                          Case{CookPlatform::windows, std::nullopt, TextureFamily::bc},
                          Case{CookPlatform::macos, std::nullopt, TextureFamily::astc},
                          Case{CookPlatform::macos, TextureFamily::bc, TextureFamily::bc},
                          Case{CookPlatform::linux, TextureFamily::astc, TextureFamily::astc}}) {
        const CookTarget target(c.platform, c.given);
        EXPECT_EQ(target.platform, c.platform);
        EXPECT_EQ(target.textureFamily, c.expected) << c.platform.name();
    }
    // A target made from no arguments is a fixed pair, equal to one with both parts spelled out.
    EXPECT_EQ(CookTarget(), CookTarget(CookPlatform::linux, TextureFamily::bc));
}

TEST(CookOptions, EncodesOneKeyPerFieldWithRawStringsAndReadsBackEqual) {
    const CookOptions options = everyOptionSet();
    // Canonical text has sorted keys, no blanks and plain slashes, so the order here is that of
    // the names, not of the fields: `textureQuality` comes before `textures` because a capital Q
    // sorts before a small s.
    EXPECT_EQ(AssetJSON::canonical(JSONValue::encoding(options)),
              R"({"compressesBlobs":false,"include":["Textures/wall.png"],"packName":"Demo",)"
              R"("runtime":{"window":{"title":"Demo"}},"scenes":["Scenes/hub.scene","/abs/boss.scene"],)"
              R"("target":{"platform":"web","textureFamily":"bc"},"textureQuality":"high",)"
              R"("textures":"asImported","writesManifest":true})");
    EXPECT_EQ(AssetJSON::decodeFile<CookOptions>(AssetJSON::encode(options)), options);

    // A fresh value has none of the three optionals; they are left out, not null.
    const CookOptions plain{.scenes = {"a.scene"}};
    // Asks whether each optional holds a value, not what the value is.
    EXPECT_FALSE(plain.textureQuality || plain.packName || plain.runtime);
    const JSONValue tree = JSONValue::encoding(plain);
    ASSERT_TRUE(tree.isObject());
    // The full value above writes nine keys; without `textureQuality`, `packName` and `runtime`
    // six remain. A `keepsGoing` written as false would make it seven.
    EXPECT_EQ(tree.asObject()->size(), 6u);
    EXPECT_EQ(AssetJSON::decodeFile<CookOptions>(AssetJSON::encode(plain)), plain);

    // Going on past failed imports is written only when asked for, so
    // options stored without the key read as stopping.
    const CookOptions going{.scenes = {"a.scene"}, .keepsGoing = true};
    const std::string text = AssetJSON::canonical(JSONValue::encoding(going));
    EXPECT_NE(text.find(R"("keepsGoing":true)"), std::string::npos) << text;
    EXPECT_EQ(AssetJSON::decodeFile<CookOptions>(AssetJSON::encode(going)), going);
    EXPECT_FALSE(AssetJSON::decodeFile<CookOptions>(AssetJSON::encode(plain)).keepsGoing);
}

TEST(CookOptions, ReadingNeedsEveryRequiredKeyAndKnownNames) {
    const std::string full = AssetJSON::canonical(JSONValue::encoding(everyOptionSet()));
    // Works on a fresh copy of the full text each time, so the damages don't add up. Only the
    // first match is replaced, and `from` must be spelled as the canonical text has it. If it
    // isn't found, the expectation names it and `replace` then throws on the position past the
    // end.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = full;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Each fails the whole read: no key is defaulted, no name is guessed.
    for (const std::string& text : {
             // Keys that are cut out take their comma with them, so the text stays valid JSON and
             // the missing key is what fails. `writesManifest` comes last and has no comma after
             // it, so it is renamed instead. The rest are names in the wrong case, an unknown name
             // and values of the wrong type.
             replaced(R"("writesManifest":true)", R"("other":true)"),
             replaced(R"("compressesBlobs":false,)", ""),
             replaced(R"("target":{"platform":"web","textureFamily":"bc"},)", ""),
             replaced(R"("textureFamily":"bc")", R"("family":"bc")"),
             replaced(R"("platform":"web")", R"("platform":"Web")"),
             replaced(R"("textures":"asImported")", R"("textures":"AsImported")"),
             replaced(R"("textureQuality":"high")", R"("textureQuality":"best")"),
             replaced(R"("writesManifest":true)", R"("writesManifest":1)"),
             replaced(R"("scenes":["Scenes/hub.scene","/abs/boss.scene"])", R"("scenes":"Scenes/hub.scene")"),
             replaced(R"("packName":"Demo")", R"("packName":7)"),
         })
        EXPECT_THROW(AssetJSON::decodeFile<CookOptions>(text), DecodingError) << text;

    // The optionals may be missing.
    CookOptions expected = everyOptionSet();
    expected.packName.reset();
    EXPECT_EQ(AssetJSON::decodeFile<CookOptions>(replaced(R"("packName":"Demo",)", "")), expected);
}

TEST(CookError, TextsCarryThePayloadsUnchanged) {
    struct Case {
        CookError error;
        CookError::Kind kind;
        std::string text;
    };
    // The blanks and the newline are there to catch trimming: the import error keeps two blanks
    // before `Models/crate.gltf`, one from the sentence and one from the path.
    const Case cases[] = {
        {CookError::sceneNotFound("Levels/a.scene"), CookError::Kind::sceneNotFound,
         "No scene file at Levels/a.scene"},
        {CookError::unknownInclude(" Textures/wall.png "), CookError::Kind::unknownInclude,
         "No asset ' Textures/wall.png ' in the project (--include takes a path relative to Assets/ or an id)"},
        {CookError::importFailed(" Models/crate.gltf", "bad buffer\n"), CookError::Kind::importFailed,
         "Couldn't import  Models/crate.gltf for the pack: bad buffer\n"},
        {CookError::noScenes(), CookError::Kind::noScenes, "Nothing to cook: name at least one scene"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.what(), c.text);
    }
    // These index the table above, so a case put in before them shifts the numbers.
    EXPECT_EQ(cases[1].error.entry(), " Textures/wall.png ");
    EXPECT_EQ(cases[2].error.path(), " Models/crate.gltf");
    EXPECT_EQ(cases[2].error.message(), "bad buffer\n");

    EXPECT_EQ(CookError::importFailed("a", "b"), CookError::importFailed("a", "b"));
    EXPECT_FALSE(CookError::importFailed("a", "b") == CookError::importFailed("a", "c"));
    // The same payload under another kind is another error.
    EXPECT_FALSE(CookError::sceneNotFound("a") == CookError::unknownInclude("a"));

    // The joined text gives the count, then each path and message in the order passed in. Warnings
    // travel with the error but stay out of its text.
    const CookError several =
        CookError::importsFailed({CookError::importFailed("a.png", "bad"), CookError::importFailed("b.vfx", "worse")})
            .withWarnings({"c.behavior: odd"});
    EXPECT_EQ(several.kind(), CookError::Kind::importsFailed);
    // Comparing two C strings would compare addresses; making one a `std::string` compares the
    // characters.
    EXPECT_EQ(std::string(several.what()), "Couldn't import 2 assets for the pack: a.png: bad; b.vfx: worse");
    EXPECT_EQ(several.failures().size(), 2u);
    EXPECT_EQ(several.warnings(), std::vector<std::string>{"c.behavior: odd"});
}
