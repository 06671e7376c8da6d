// One asset for the pack: shipped as written, the Library import, the cook
// cache and a fresh import, on real projects with the landed importers.
#include "EngineTests/Cooking/CookTestProject.h"

#include "EngineAssets/Database/ContentHash.h"
#include "EngineAssets/Terrain/Terrain.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace quarn;
using namespace quarn::cooktest;

namespace {

using CookOrigin = CookPlan::Cooked::Origin;

// Fixed ids let a test write a reference as text and then name the same id in what it expects
// back. The script and sound ids belong to files that only the first test writes.
const AssetID castTextureID(0x7e, 1), castScriptID(0x5c, 2), castSoundID(0x50, 3), castModelID(0x3d, 4);

/// A texture, a model whose buffer is a file beside it, a sound and a
/// script, each with a sidecar of a fixed id.
struct CookAssetProject : CookProject {
    // The buffer's bytes as triangleGLTF made them. Tests change the file beside the model and
    // later put these bytes back, so this copy must stay as the constructor filled it.
    std::string bin;

    explicit CookAssetProject(const std::string& textureSettings = R"({"compression": "none"})") {
        write("Textures/wall.png", png(200, 4), castTextureID, "texture", textureSettings);
        // triangleGLTF fills bin through the pointer while it makes the model's text, so this has
        // to come before the line that writes bin to disk. The other way round the buffer would be
        // written empty.
        write("Models/crate.gltf", triangleGLTF("crate.bin", &bin), castModelID, "gltf", "{}");
        write("Models/crate.bin", bin);
        write("Levels/a.scene", emptyScene);
    }
    // Cooks one asset with a plan made for this call alone. No plan carries over between calls, so
    // an origin of cookCache means the asset came from what an earlier call left in the project's
    // folder. With the defaults, bc and compress, the texture's "none" ships as "bc5".
    CookPlan::Cooked cook(const std::string& path, TextureFamily family = TextureFamily::bc,
                          TextureCookMode textures = TextureCookMode::compress) {
        const CookPlan plan = this->plan(cookOptions({"Levels/a.scene"}, {}, family, textures));
        return plan.cook(sourceOf(plan, *this, path));
    }
};

} // namespace

TEST(CookAsset, SourcesWithoutImportShipAsWrittenAndOnlyFollowersListTheirReferences) {
    CookAssetProject p;
    // One text goes into all three files, so only the way each is handled can explain a different
    // result. It names the texture by id, the script by its own id and the model by path.
    const std::string refs = "{\"a\": \"asset:" + castTextureID.description() + "\", \"b\": \"asset:" +
                             castScriptID.description() + "\", \"c\": \"Assets/Models/crate.gltf\"}";
    p.write("Scripts/mover.vscript", refs, castScriptID, "vscript", "{}");
    p.write("Sounds/beep.wav", "RIFF not really a sound " + refs, castSoundID, "audio", "{}");
    p.write("Data/notes.txt", "plain " + refs);
    p.open();
    struct Case {
        std::string path;
        std::optional<std::string> importer;
        std::vector<AssetID> references;
    };
    // The expected references keep the order of the text: the texture, then the model, with the
    // script's own id between them dropped. The sound and the notes hold the same text and must
    // list nothing.
    const Case cases[] = {
        {"Data/notes.txt", std::nullopt, {}},
        {"Sounds/beep.wav", "audio", {}},
        // Found by id, then by path; never the script itself.
        {"Scripts/mover.vscript", "vscript", {castTextureID, castModelID}},
    };
    for (const Case& c : cases) {
        const CookPlan::Cooked cooked = p.cook(c.path);
        EXPECT_EQ(cooked.origin, CookOrigin::file) << c.path;
        EXPECT_EQ(cooked.entry.importer, c.importer) << c.path;
        // An entry has settings exactly when it has an importer. The sound and the script carry
        // theirs into the pack although they ship as files, and the notes carry none.
        EXPECT_EQ(cooked.entry.settings.has_value(), c.importer.has_value()) << c.path;
        // Stops the test when there are no bytes, because the next line dereferences data.
        ASSERT_TRUE(cooked.data) << c.path;
        EXPECT_EQ(bytesText(*cooked.data), quarn::test::readText(p.assets() / c.path)) << c.path;
        EXPECT_TRUE(cooked.files.empty()) << c.path;
        EXPECT_TRUE(cooked.entry.objects.empty()) << c.path;
        EXPECT_EQ(cooked.references, c.references) << c.path;
    }
    EXPECT_FALSE(fs::exists(p.root / "Library/Cooked")) << "nothing shipped as written is cached";
}

// Calls shippingSettings directly, without a project or a cache, so that a wrong row points at the
// mapping of settings and at nothing else.
TEST(CookAsset, ShippingSettingsFollowTheFamilyAndTheTextureMode) {
    const AssetImporterRegistry registry = cookImporters();
    struct Case {
        std::string importer, compression;
        TextureFamily family;
        TextureCookMode textures;
        std::string shipped;
    };
    const auto bc = TextureFamily::bc, astc = TextureFamily::astc;
    const auto compress = TextureCookMode::compress, asImported = TextureCookMode::asImported;
    // A format of the other family is swapped for its counterpart, in both modes: "bc7" with
    // "astc" and "bc5" with "astcRG". Only compress turns "none" into a block format; asImported
    // leaves it. "auto" becomes "bc5" for bc but stays "auto" for astc. The gltf rows follow the
    // same mapping as the texture rows.
    const Case cases[] = {
        {"texture", "auto", bc, compress, "bc5"},          {"texture", "auto", astc, compress, "auto"},
        {"texture", "none", bc, asImported, "none"},       {"texture", "none", astc, asImported, "none"},
        {"texture", "none", bc, compress, "bc5"},          {"texture", "none", astc, compress, "astcRG"},
        {"texture", "bc7", bc, compress, "bc7"},           {"texture", "bc7", astc, compress, "astc"},
        {"texture", "astc", bc, asImported, "bc7"},        {"texture", "astcRG", bc, compress, "bc5"},
        {"texture", "astcRG", astc, compress, "astcRG"},   {"texture", "bc5", astc, asImported, "astcRG"},
        {"gltf", "auto", bc, compress, "bc5"},             {"gltf", "none", astc, compress, "astcRG"},
        {"gltf", "bc7", astc, asImported, "astc"},
    };
    // Runs the 15 rows twice, once with no quality in the options and once with high, which also
    // shows that the quality has no say in which compression is chosen.
    for (const Case& c : cases)
        for (const std::optional<TextureCompressionQuality> quality :
             {std::optional<TextureCompressionQuality>(), std::optional(TextureCompressionQuality::high)}) {
            const AnyAssetImporter& importer = *registry.importerNamed(c.importer);
            CookOptions options = cookOptions({"a.scene"}, {}, c.family, c.textures);
            options.textureQuality = quality;
            // The settings start at "fast", which differs from the "high" in the options, so a
            // quality that was overridden can be told from one left alone.
            const JSONValue effective = importer.normalize(
                JSONValue(JSONObject{{"compression", c.compression}, {"compressionQuality", "fast"}}));
            const JSONValue shipped = AssetCooker::shippingSettings(importer, effective, options);
            const std::string what = c.importer + " " + c.compression + (quality ? " high" : "");
            // For the quality check after this one, "auto" counts as block-compressed: the row
            // that ships "auto" for astc turns to "high" when the option is set, while the rows
            // that ship "none" keep "fast".
            EXPECT_EQ(*shipped.asObject()->find("compression")->asString(), c.shipped) << what;
            // The quality is set only for a block-compressed result.
            EXPECT_EQ(*shipped.asObject()->find("compressionQuality")->asString(),
                      quality && c.shipped != "none" ? "high" : "fast")
                << what;
        }
    // A compression that is no compression name, another importer's
    // settings and settings without the member come back as they were.
    const CookOptions options = cookOptions({"a.scene"});
    // The second member, sRGB, is there so that the comparison covers the whole value and not just
    // the compression.
    const JSONValue unknown(JSONObject{{"compression", "bc9"}, {"sRGB", false}});
    EXPECT_EQ(AssetCooker::shippingSettings(*registry.importerNamed("texture"), unknown, options), unknown);
    // "auto" is a name the table above maps for textures, so here it is the sprite importer alone
    // that keeps the settings from being changed.
    const JSONValue sprite(JSONObject{{"compression", "auto"}});
    EXPECT_EQ(AssetCooker::shippingSettings(*registry.importerNamed("sprite"), sprite, options), sprite);
    // The missing compression must not be filled in: equality fails if a member is added, even one
    // with a default value.
    const JSONValue none(JSONObject{{"sRGB", true}});
    EXPECT_EQ(AssetCooker::shippingSettings(*registry.importerNamed("texture"), none, options), none);
}

TEST(CookAsset, EachFamilyHasItsCacheAndARepeatTakesFromIt) {
    CookAssetProject p;
    p.open();
    // The project's texture says "none", so both families need a compressed import of their own:
    // "bc5" here and "astcRG" for the cook after it.
    const CookPlan::Cooked bcFirst = p.cook("Textures/wall.png", TextureFamily::bc);
    EXPECT_EQ(bcFirst.origin, CookOrigin::imported);
    EXPECT_EQ(*bcFirst.entry.settings->asObject()->find("compression")->asString(), "bc5");
    const CookPlan::Cooked astcFirst = p.cook("Textures/wall.png", TextureFamily::astc);
    EXPECT_EQ(astcFirst.origin, CookOrigin::imported);
    EXPECT_EQ(*astcFirst.entry.settings->asObject()->find("compression")->asString(), "astcRG");
    for (const char* family : {"bc", "astc"}) {
        EXPECT_TRUE(fs::exists(p.cache(family, "Textures/wall.png") / "cook.json")) << family;
        EXPECT_TRUE(fs::exists(p.cache(family, "Textures/wall.png") / "import.json")) << family;
    }
    // The repeats run only after both families have been cooked. If the two shared one folder, the
    // astc cook would have replaced the bc entry and this would be an import again.
    const CookPlan::Cooked bcAgain = p.cook("Textures/wall.png", TextureFamily::bc);
    const CookPlan::Cooked astcAgain = p.cook("Textures/wall.png", TextureFamily::astc);
    EXPECT_EQ(bcAgain.origin, CookOrigin::cookCache);
    EXPECT_EQ(astcAgain.origin, CookOrigin::cookCache);
    // The cache gives back what the import made, for its own family.
    EXPECT_EQ(bcAgain.files, bcFirst.files);
    EXPECT_EQ(bcAgain.entry, bcFirst.entry);
    EXPECT_EQ(astcAgain.files, astcFirst.files);
    // The families must really differ in their bytes, or the equalities above would also pass for
    // a cache that mixed them up.
    EXPECT_NE(bcFirst.files, astcFirst.files);
    // Checked with ASSERT because the next line indexes the first object.
    ASSERT_EQ(bcFirst.entry.objects.size(), 1u);
    EXPECT_TRUE(bcFirst.entry.objects[0].compressedFormat);
}

TEST(CookAsset, ALibraryImportWithTheShippingSettingsIsTakenAndNothingCached) {
    CookAssetProject p;
    // Opening with true leaves imports in the Library for the cook to take. The tests that call
    // open() without it find none there, and their first cook of an asset is an import.
    p.open(true);
    // As imported, "none" ships as it is: the editor's import serves.
    const CookPlan::Cooked asImported =
        p.cook("Textures/wall.png", TextureFamily::bc, TextureCookMode::asImported);
    EXPECT_EQ(asImported.origin, CookOrigin::library);
    ASSERT_EQ(asImported.files.size(), 1u);
    // Checked after each Library hit and before the compressed cook below, which is the first in
    // this test that may create the folder.
    EXPECT_FALSE(fs::exists(p.root / "Library/Cooked"));
    const CookPlan::Cooked model = p.cook("Models/crate.gltf", TextureFamily::bc, TextureCookMode::asImported);
    EXPECT_EQ(model.origin, CookOrigin::library);
    EXPECT_FALSE(fs::exists(p.root / "Library/Cooked"));
    // Compressed, the settings differ from the import's.
    EXPECT_EQ(p.cook("Textures/wall.png").origin, CookOrigin::imported);
    // A damaged Library import is not taken.
    fs::remove(p.db->artifactsURL(castTextureID) / "texture-0.bin");
    // Two sources are ruled out here. The Library import lacks its blob, and the cache entry that
    // the compressed cook just left in the same bc folder was made with "bc5", not "none". What
    // remains is a new import.
    EXPECT_EQ(p.cook("Textures/wall.png", TextureFamily::bc, TextureCookMode::asImported).origin, CookOrigin::imported);
}

TEST(CookAsset, OnlyChangedInputsImportAgain) {
    CookAssetProject p;
    p.open();
    const std::string model = "Models/crate.gltf";
    ASSERT_EQ(p.cook(model).origin, CookOrigin::imported);
    // cook.json is the cache key. It lists the files the import read besides its source, as paths
    // below Assets, which is how a change to crate.bin can be noticed when the model itself is
    // untouched.
    const fs::path cacheKey = p.cache("bc", model) / "cook.json";
    const std::string key = quarn::test::readText(cacheKey);
    EXPECT_NE(key.find("\"path\" : \"Models/crate.bin\""), std::string::npos) << key;
    EXPECT_EQ(p.cook(model).origin, CookOrigin::cookCache);

    // The buffer changed and changed back, or only touched: still the cache.
    std::string other = p.bin;
    // Flips one bit and keeps the length, so the size of the file can't give the change away; only
    // its content can.
    other[0] = char(other[0] ^ 1);
    p.write("Models/crate.bin", other);
    p.write("Models/crate.bin", p.bin);
    ASSERT_TRUE(quarn::test::setModifiedTime(p.assets() / "Models/crate.bin", 1000000000));
    // The bytes equal those of the first import but the modified time does not, so a hit means
    // that a different time alone is not taken for a change.
    EXPECT_EQ(p.cook(model).origin, CookOrigin::cookCache);
    // Changed: imported again.
    p.write("Models/crate.bin", other);
    EXPECT_EQ(p.cook(model).origin, CookOrigin::imported);
    p.write("Models/crate.bin", p.bin);
    // Going back to the first bytes is an import too, because the cook before it replaced the
    // entry. The cache keeps the latest result for an asset and family, not a history of them.
    EXPECT_EQ(p.cook(model).origin, CookOrigin::imported);
    EXPECT_EQ(p.cook(model).origin, CookOrigin::cookCache);

    // A new importer version, or a cached blob gone.
    {
        // Uses the plan directly instead of p.cook, because the importer has to be swapped in the
        // source between finding it and cooking it.
        const CookPlan plan = p.plan(cookOptions({"Levels/a.scene"}));
        CookPlan::Source source = sourceOf(plan, p, model);
        // A copy is changed, so the importer that other sources point to keeps its version.
        auto newer = std::make_shared<AnyAssetImporter>(*source.importer);
        newer->version += 1;
        source.importer = newer;
        EXPECT_EQ(plan.cook(source).origin, CookOrigin::imported);
        EXPECT_EQ(plan.cook(source).origin, CookOrigin::cookCache);
    }
    // The entry now carries the newer version, so the project's own importer misses as well: the
    // version has to be equal, and a higher one doesn't serve an older importer.
    EXPECT_EQ(p.cook(model).origin, CookOrigin::imported);
    // The key still matches after this. The miss must come from finding that a blob named by the
    // manifest is gone.
    fs::remove(p.cache("bc", model) / "mesh-0.bin");
    EXPECT_EQ(p.cook(model).origin, CookOrigin::imported);
    // A changed source (a new hash after the scan) and changed settings.
    p.write("Textures/wall.png", png(90, 4));
    p.open();
    ASSERT_EQ(p.cook("Textures/wall.png").origin, CookOrigin::imported);
    EXPECT_EQ(p.cook("Textures/wall.png").origin, CookOrigin::cookCache);
    // The source is the same, but asImported ships "none" where the cached entry was made with
    // "bc5". The settings are part of what has to match.
    EXPECT_EQ(p.cook("Textures/wall.png", TextureFamily::bc, TextureCookMode::asImported).origin, CookOrigin::imported);
}

TEST(CookAsset, AFailedImportLeavesNoKeyAndNamesTheAsset) {
    CookAssetProject p;
    p.write("Textures/broken.png", "not an image");
    p.open();
    const fs::path cache = p.cache("bc", "Textures/broken.png");
    // What an earlier cook left there goes first.
    quarn::test::writeText(cache / "cook.json", "{}");
    // A plain try is used instead of EXPECT_THROW so that the kind, the path and the message of
    // the error can be looked at.
    try {
        p.cook("Textures/broken.png");
        // FAIL returns from the test, so an import that wrongly succeeds doesn't go on to the
        // checks below.
        FAIL() << "the import did not fail";
    } catch (const CookError& error) {
        EXPECT_EQ(error.kind(), CookError::Kind::importFailed);
        EXPECT_EQ(error.path(), "Textures/broken.png");
        // rfind with position 0 tests for a prefix. The reason after the colon is the importer's
        // own wording and is left open.
        EXPECT_EQ(std::string(error.what()).rfind("Couldn't import Textures/broken.png for the pack: ", 0), 0u)
            << error.what();
        EXPECT_FALSE(error.message().empty());
    }
    // The planted key must be gone although no new one took its place. A key that stayed behind
    // could later be read as describing a finished import.
    EXPECT_FALSE(fs::exists(cache / "cook.json"));
}

TEST(CookAsset, SpritesTilemapsPathsAndTerrainsCarryTheirSources) {
    CookProject p;
    // The fixture brings the road, Roads/Main Road.path. The ground it refers to is generated and
    // written next, so both have to be in place before open.
    fs::copy(fs::path(QUARN_FIXTURES_DIR) / "MeshBuild/Paths/Project/Assets", p.assets(), fs::copy_options::recursive);
    p.write("Ground/Hills.terrain", Terrain::generated({40, 40}, 17, 7, 0.6f, 4).fileData());
    p.write("Tiles/set.sprite", quarn::test::readText(fs::path(QUARN_FIXTURES_DIR) / "Sprites/five-frames.sprite"));
    std::string map = quarn::test::readText(fs::path(QUARN_FIXTURES_DIR) / "Tilemaps/example.tilemap");
    // The map is edited as JSON so that only its tile set changes. The sprite's path gets spaces,
    // a tab and the Assets/ prefix around it, and must still be found as Tiles/set.sprite.
    JSONValue tilemap = JSONValue::parse(map);
    (*tilemap.asObject())["tileset"] =
        JSONValue(JSONObject{{"source", JSONValue(JSONObject{{"kind", "sprite"}, {"sprite", "  Assets/Tiles/set.sprite\t"}})}});
    // Written out before the tile set is replaced again, since both maps are made from this one
    // value.
    p.write("Maps/room.tilemap", AssetJSON::text(tilemap));
    // A map whose tile set is missing imports with a warning.
    (*tilemap.asObject())["tileset"] =
        JSONValue(JSONObject{{"source", JSONValue(JSONObject{{"kind", "sprite"}, {"sprite", "Tiles/gone.sprite"}})}});
    p.write("Maps/bare.tilemap", AssetJSON::text(tilemap));
    p.write("Levels/a.scene", emptyScene);
    p.open();
    const CookPlan plan = p.plan(cookOptions({"Levels/a.scene"}));
    // These four ship in two parts: the objects their import made and the source file, byte for
    // byte, in data.
    for (const char* path : {"Roads/Main Road.path", "Ground/Hills.terrain", "Tiles/set.sprite", "Maps/room.tilemap"}) {
        const CookPlan::Cooked cooked = plan.cook(sourceOf(plan, p, path));
        EXPECT_EQ(cooked.origin, CookOrigin::imported) << path;
        EXPECT_FALSE(cooked.entry.objects.empty()) << path;
        ASSERT_TRUE(cooked.data) << path;
        EXPECT_EQ(bytesText(*cooked.data), quarn::test::readText(p.assets() / path)) << path;
    }
    // The road follows its ground; the map reaches its sprite, trimmed.
    const std::vector<AssetID> road = plan.cook(sourceOf(plan, p, "Roads/Main Road.path")).references;
    // The road was cooked once in the loop already, so this also shows that a repeated cook of the
    // same asset still gives its references.
    EXPECT_NE(std::find(road.begin(), road.end(), p.id("Ground/Hills.terrain")), road.end());
    const std::vector<AssetID> room = plan.cook(sourceOf(plan, p, "Maps/room.tilemap")).references;
    EXPECT_NE(std::find(room.begin(), room.end(), p.id("Tiles/set.sprite")), room.end());
    // The map must not list itself, just as the script in the first test does not.
    EXPECT_EQ(std::find(room.begin(), room.end(), p.id("Maps/room.tilemap")), room.end());
    // Warnings name the asset.
    const CookPlan::Cooked bare = plan.cook(sourceOf(plan, p, "Maps/bare.tilemap"));
    // Without this the loop after it would pass with no warning to check.
    ASSERT_FALSE(bare.warnings.empty());
    for (const std::string& warning : bare.warnings) EXPECT_EQ(warning.rfind("Maps/bare.tilemap: ", 0), 0u) << warning;
    // A mesh build and a texture ship their artifacts alone.
    p.write("Models/box.meshbuild", R"({"parts": [{"name": "lid", "shape": "box", "size": [1, 0.2, 1]}]})");
    // The mesh build was written after the first open, so the project is opened again and a new
    // plan made before its source is looked up.
    p.open();
    const CookPlan again = p.plan(cookOptions({"Levels/a.scene"}));
    const CookPlan::Cooked box = again.cook(sourceOf(again, p, "Models/box.meshbuild"));
    // No data here, unlike the four assets above: what ships for a mesh build is the imported
    // files.
    EXPECT_FALSE(box.data);
    EXPECT_FALSE(box.files.empty());
}

// Tampered cache files never lead a read or a write out of their folder and
// never reach the pack: each is a miss, and the asset is imported again.
TEST(CookAsset, TamperedCacheFilesAreMisses) {
    CookAssetProject p;
    p.open();
    const std::string model = "Models/crate.gltf";
    ASSERT_EQ(p.cook(model).origin, CookOrigin::imported);
    const fs::path cache = p.cache("bc", model);
    // Whole copies of the key, the manifest and the blob, taken before anything is damaged. The
    // cases build their damage from these, so one case's change never carries into the next.
    const std::string goodKey = quarn::test::readText(cache / "cook.json");
    const std::string goodManifest = quarn::test::readText(cache / "import.json");
    const std::string blob = quarn::test::readText(cache / "mesh-0.bin");
    // Lies outside the project's Assets. Some cases point the key at it, and the loop checks after
    // each of them that its text is unchanged.
    quarn::test::writeText(p.tmp.path() / "outside.txt", "outside");
    const std::string outsideHash = ContentHash::hex(std::string_view("outside"));

    // The key with its dependencies replaced.
    auto keyWith = [&](const std::string& dependencies) {
        // Everything but the dependencies stays as the cook wrote it, so a miss can only come from
        // them.
        JSONValue key = JSONValue::parse(goodKey);
        (*key.asObject())["dependencies"] = JSONValue::parse(dependencies);
        return AssetJSON::text(key);
    };
    auto manyDependencies = [&](std::size_t count) {
        // The entries repeat the real buffer with its real hash, so what is wrong with the list is
        // its length. A count of 2 gives two equal objects with one comma between them.
        const std::string hash = ContentHash::hex(std::string_view(p.bin));
        std::string list = "[";
        for (std::size_t i = 0; i < count; ++i)
            list += std::string(i ? "," : "") + R"({"hash": ")" + hash +
                    R"(", "modified": 0, "path": "Models/crate.bin", "size": 1})";
        return list + "]";
    };
    struct Case {
        std::string what;
        std::function<void()> tamper;
    };
    const Case cases[] = {
        {"key not JSON", [&] { quarn::test::writeText(cache / "cook.json", "{\"sourceHash\": "); }},
        {"key of wrong types", [&] {
             JSONValue key = JSONValue::parse(goodKey);
             (*key.asObject())["version"] = JSONValue("1");
             quarn::test::writeText(cache / "cook.json", AssetJSON::text(key));
         }},
        {"key without dependencies", [&] {
             JSONValue key = JSONValue::parse(goodKey);
             key.asObject()->erase("dependencies");
             quarn::test::writeText(cache / "cook.json", AssetJSON::text(key));
         }},
        // A dependency that climbs out, whose recorded hash is what an
        // unreadable file hashes as.
        {"dependency climbing out",
         [&] { quarn::test::writeText(cache / "cook.json", keyWith(R"([{"hash": "", "modified": 0, "path": "../outside.txt", "size": 7}])")); }},
        {"dependency through a dot",
         [&] { quarn::test::writeText(cache / "cook.json", keyWith(R"([{"hash": "", "modified": 0, "path": "Models/./x", "size": 7}])")); }},
        // An absolute path is read beneath Assets, where nothing is.
        {"dependency from the root", [&] {
             // The hash and the size, 7 for "outside", are the true ones of that file. A check
             // that opened the absolute path itself would find the dependency unchanged and
             // wrongly hit.
             quarn::test::writeText(cache / "cook.json",
                                    keyWith(R"([{"hash": ")" + outsideHash + R"(", "modified": 0, "path": ")" +
                                            (p.tmp.path() / "outside.txt").string() + R"(", "size": 7}])"));
         }},
        {"too many dependencies",
         [&] { quarn::test::writeText(cache / "cook.json", keyWith(manyDependencies(CookPlan::maxCacheKeyDependencies + 1))); }},
        {"a key too large", [&] {
             // Spaces after the closing brace leave the JSON valid, so the key would still parse
             // and match. It is over the limit by its own length.
             quarn::test::writeText(cache / "cook.json",
                                    goodKey + std::string(CookPlan::maxCacheKeyBytes, ' '));
         }},
        {"artifact name climbing out", [&] {
             // The 12 characters replaced are the ten of the name and its two quotes. The real
             // blob is also put where the new name leads, so following it would succeed; the miss
             // has to come from the name.
             std::string manifest = goodManifest;
             manifest.replace(manifest.find("\"mesh-0.bin\""), 12, "\"../mesh-0.bin\"");
             quarn::test::writeText(cache / "import.json", manifest);
             quarn::test::writeText(cache / "../mesh-0.bin", blob);
         }},
        // A name with a folder in it, where that folder holds the blob.
        {"artifact name with a folder", [&] {
             std::string manifest = goodManifest;
             manifest.replace(manifest.find("\"mesh-0.bin\""), 12, "\"files/mesh-0.bin\"");
             quarn::test::writeText(cache / "import.json", manifest);
             quarn::test::writeText(cache / "files/mesh-0.bin", blob);
         }},
        {"artifact name absolute", [&] {
             // The path leads to the right blob in the right folder, and is a miss all the same:
             // an artifact name has to be a bare file name.
             std::string manifest = goodManifest;
             manifest.replace(manifest.find("\"mesh-0.bin\""), 12, "\"" + (cache / "mesh-0.bin").string() + "\"");
             quarn::test::writeText(cache / "import.json", manifest);
         }},
        {"artifact cut short", [&] { quarn::test::writeText(cache / "mesh-0.bin", blob.substr(0, blob.size() - 4)); }},
        {"artifact padded", [&] { quarn::test::writeText(cache / "mesh-0.bin", blob + "pad!"); }},
        {"manifest not JSON", [&] { quarn::test::writeText(cache / "import.json", "[[["); }},
    };
    for (const Case& c : cases) {
        // Each from a whole cache entry.
        ASSERT_EQ(p.cook(model).origin, CookOrigin::cookCache) << c.what;
        c.tamper();
        // This cook also repairs the entry by writing it anew, which is what lets the next case
        // begin with a cache hit.
        const CookPlan::Cooked cooked = p.cook(model);
        EXPECT_EQ(cooked.origin, CookOrigin::imported) << c.what;
        // The bytes must be those of the first import, so neither the shortened nor the padded
        // blob can have reached the result.
        EXPECT_EQ(bytesText(cooked.files.at("mesh-0.bin")), blob) << c.what;
        EXPECT_EQ(quarn::test::readText(p.tmp.path() / "outside.txt"), "outside") << c.what;
    }
    // The last import wrote the same key as the first, byte for byte: equal inputs give equal
    // text.
    EXPECT_EQ(quarn::test::readText(cache / "cook.json"), goodKey);
}
