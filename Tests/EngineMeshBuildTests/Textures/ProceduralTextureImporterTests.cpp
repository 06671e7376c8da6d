// The ".proctex" importer, alone and through a real asset database with the
// module's importers, and the database's create, read and write of the files.
#include "EngineMeshBuild/Textures/ProceduralTextureImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/Materials/TextureAsset.h"
#include "EngineMeshBuild/Import/RegisterImporters.h"
#include "EngineMeshBuild/Textures/ProceduralTexture.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace {

using Gen = ProceduralTexture::Generator;

// Registers the importers of the whole module and not just the one for ".proctex". The tests that
// write other kinds of files depend on this to see them recorded under their own importer.
AssetImporterRegistry proctexRegistry() {
    AssetImporterRegistry registry;
    quarn_engineMeshBuild_registerImporters(registry);
    return registry;
}

// The order of the members matters: the project is created inside the temporary folder and the
// database opens the project. They are destroyed in reverse, so the database is gone before the
// folder is.
struct ProctexProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    AssetDatabase db{project, proctexRegistry()};

    std::filesystem::path file(const std::string& path) const { return project.root / "Assets" / path; }
    // The refresh after the write is what makes the database see the file. Only then is there an
    // ID for the path, and value() insists on one, so a file without an ID ends the test here.
    AssetID written(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(file(path).parent_path());
        test::writeText(file(path), text);
        db.refresh();
        return db.idForPath(path).value();
    }
    std::vector<std::string> objectIDs(const AssetID& id) const { return test::objectIDs(db, id); }
};

// Runs the importer without a database. The source on disk has another name than assetPath, which
// shows that the texture is named after the asset path. The asset is returned by value and has to
// outlive the temporary folder.
ImportedAsset proctexImported(const std::string& text, const ProceduralTextureImporter::Settings& settings,
                              const std::string& assetPath = "Textures/Brick Wall.proctex") {
    test::TemporaryFolder tmp;
    test::writeText(tmp.path() / "source.proctex", text);
    ImportContext context(AssetID{1, 2}, tmp.path() / "source.proctex", assetPath, tmp.path() / "out", std::nullopt,
                          AssetPathTable());
    ImportedAsset asset = ProceduralTextureImporter{}.importAsset(context, settings);
    EXPECT_TRUE(context.warnings.empty());
    return asset;
}

// Hands back a copy of the error so that the test can look at its fields. Another standard
// exception is recorded as a failure and passed on. If the body throws nothing there is no E to
// return, so this throws in its place, outside the try block where its own handlers can't catch
// it.
template <class E, class Body> E proctexThrown(Body body) {
    try {
        body();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::runtime_error("nothing thrown");
}

std::string proctexText(const ProceduralTexture& t) { return AssetJSON::encode(t); }

} // namespace

TEST(ProceduralTextureImporter, GivesTheTextureNamedAfterTheFileAndANormalMapWhenAsked) {
    // The bricks preset has a normal strength of 0, so the first import gives one object. Raising
    // the strength to 2 further down is all it takes to get the second.
    ProceduralTexture bricks = ProceduralTexture::preset(Gen::bricks);
    // Width and height differ, so a mix-up of the two would show in the image comparison.
    bricks.width = 32;
    bricks.height = 16;
    const ImportedAsset plain = proctexImported(proctexText(bricks), {});
    ASSERT_EQ(plain.objects.size(), 1u);
    EXPECT_EQ(plain.objects[0].id, "texture");
    EXPECT_EQ(plain.objects[0].name, "Brick Wall");
    EXPECT_FALSE(plain.main.has_value());
    const TextureAsset* colour = plain.objects[0].value.texture();
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->image(), bricks.render());
    EXPECT_TRUE(colour->isSRGB);
    EXPECT_TRUE(colour->generatesMipmaps);

    bricks.normalStrength = 2;
    for (bool mipmaps : {true, false}) {
        // The normal map must be linear even with sRGB on, because its bytes are directions and
        // not colours. The mipmap setting, in contrast, applies to both textures.
        const ImportedAsset both = proctexImported(proctexText(bricks), {.sRGB = true, .mipmaps = mipmaps});
        ASSERT_EQ(both.objects.size(), 2u);
        EXPECT_EQ(both.objects[1].id, "normal");
        EXPECT_EQ(both.objects[1].name, "normal");
        const TextureAsset* normal = both.objects[1].value.texture();
        ASSERT_NE(normal, nullptr);
        EXPECT_FALSE(normal->isSRGB);
        EXPECT_EQ(normal->generatesMipmaps, mipmaps);
        EXPECT_EQ(both.objects[0].value.texture()->generatesMipmaps, mipmaps);
        EXPECT_EQ(normal->image(), bricks.renderNormalMap());
    }
    const ImportedAsset linear = proctexImported(proctexText(bricks), {.sRGB = false, .mipmaps = true});
    EXPECT_FALSE(linear.objects[0].value.texture()->isSRGB);
}

TEST(ProceduralTextureImporter, SettingsReadMissingKeysAsTrueAndWriteBoth) {
    using Settings = ProceduralTextureImporter::Settings;
    EXPECT_EQ(AssetJSON::decodeFile<Settings>("{}"), (Settings{true, true}));
    EXPECT_EQ(AssetJSON::decodeFile<Settings>(R"({"mipmaps": false})"), (Settings{true, false}));
    // A missing key falls back to true, but a key of the wrong type is an error and is not
    // replaced by the default.
    EXPECT_ANY_THROW(AssetJSON::decodeFile<Settings>(R"({"sRGB": "yes"})"));
    // The keys are written in alphabetical order, both of them whatever their values, and the text
    // ends with a line break.
    EXPECT_EQ(AssetJSON::encode(Settings{false, true}), "{\n  \"mipmaps\" : true,\n  \"sRGB\" : false\n}\n");
    EXPECT_EQ(ProceduralTextureImporter{}.defaultSettings(), (Settings{true, true}));
}

TEST(ProceduralTextureImporter, UndecodableFilesAreNotProceduralTextures) {
    // Three ways to fail: text that is no JSON, an object with an unknown generator, and JSON that
    // is not an object. Each must end up as the same kind of error.
    for (const char* text : {"not json {", R"({"generator": "plasma"})", "[]"}) {
        const AssetError error = proctexThrown<AssetError>([&] { proctexImported(text, {}); });
        EXPECT_EQ(error.kind, AssetError::Kind::unreadable) << text;
        EXPECT_TRUE(error.text.starts_with("not a procedural texture: ")) << error.text;
        // Something has to follow the prefix, so that the message also carries the cause.
        EXPECT_GT(error.text.size(), std::string_view("not a procedural texture: ").size());
    }
}

TEST(ProceduralTextureImporter, IsTheModulesFirstImporterAndImportsThroughTheDatabase) {
    ProctexProject p;
    EXPECT_EQ(p.db.importers.importerForExtension("proctex")->name, "proctex");
    // With normalStrength left out it is read as 0, and the import therefore gives no normal map.
    const AssetID id = p.written("Textures/Brick Wall.proctex", R"({"generator": "bricks", "width": 8, "height": 8})");
    EXPECT_EQ(p.db.record(id)->importer, "proctex");
    EXPECT_EQ(p.objectIDs(id), std::vector<std::string>{"texture"});
    EXPECT_EQ(p.db.record(id)->objects[0].name, "Brick Wall");
}

TEST(ProceduralTextureFiles, CreateNeverOverwritesAndMakesMissingFolders) {
    ProctexProject p;
    ProceduralTexture t = ProceduralTexture::preset(Gen::checker);
    t.width = t.height = 8;
    // Any file already there, of any kind, stays as it was.
    for (const char* path : {"Textures/taken.proctex", "Textures/taken.png", "Textures/taken.txt"}) {
        // The files hold text that creating a texture would not write, so the comparison at the
        // end of the loop catches any overwrite. The PNG and the text file show that it is the
        // path being taken that counts, not the kind of file.
        p.written(path, "{\"keep\": 1}");
        const AssetFileError error =
            proctexThrown<AssetFileError>([&] { meshbuild::createProceduralTexture(p.db, t, path); });
        EXPECT_EQ(error.kind, AssetFileError::Kind::exists) << path;
        EXPECT_EQ(error.text, path);
        EXPECT_EQ(test::readText(p.file(path)), "{\"keep\": 1}");
    }
    // Taken from the Assets folder this path would land in the project's root, which is where the
    // next check looks for a stray file.
    const AssetFileError invalid =
        proctexThrown<AssetFileError>([&] { meshbuild::createProceduralTexture(p.db, t, "../outside.proctex"); });
    EXPECT_EQ(invalid.kind, AssetFileError::Kind::invalidPath);
    EXPECT_FALSE(std::filesystem::exists(p.project.root / "outside.proctex"));

    const AssetID made = meshbuild::createProceduralTexture(p.db, t, "Textures/new/bricks.proctex");
    EXPECT_TRUE(std::filesystem::is_directory(p.file("Textures/new")));
    EXPECT_EQ(test::readText(p.file("Textures/new/bricks.proctex")), proctexText(t));
    // Refreshed before the call returned: the texture is already imported.
    EXPECT_EQ(p.objectIDs(made), std::vector<std::string>{"texture"});
    EXPECT_EQ(meshbuild::proceduralTexture(p.db, made), t);

    // Slashes at either end are trimmed before the path is used, and the database then knows the
    // asset by the trimmed form.
    const AssetID trimmed = meshbuild::createProceduralTexture(p.db, t, "/Textures/a.proctex/");
    EXPECT_EQ(p.db.path(trimmed), "Textures/a.proctex");
    EXPECT_EQ(p.db.idForPath("Textures/a.proctex"), trimmed);
}

TEST(ProceduralTextureFiles, ReadingGivesNothingForOtherKindsAndBrokenFiles) {
    ProctexProject p;
    // Both would decode as a texture; neither is one.
    const AssetID character = p.written("People/hero.character", "{}");
    // An empty object reads as a texture with default values, so decoding alone can't tell the
    // kinds apart. The answer has to depend on which importer the asset belongs to.
    const AssetID build = p.written("Models/crate.meshbuild", "{}");
    EXPECT_EQ(meshbuild::proceduralTexture(p.db, character), std::nullopt);
    EXPECT_EQ(meshbuild::proceduralTexture(p.db, build), std::nullopt);
    const AssetID broken = p.written("Textures/broken.proctex", "not json");
    // The broken file is still recorded under this importer, so the missing result below comes
    // from the failed decoding and not from the kind check.
    EXPECT_EQ(p.db.record(broken)->importer, "proctex");
    EXPECT_EQ(meshbuild::proceduralTexture(p.db, broken), std::nullopt);
    EXPECT_EQ(meshbuild::proceduralTexture(p.db, AssetID{9, 9}), std::nullopt);
}

TEST(ProceduralTextureFiles, AWriteIsReadBackAtOnceAlreadyReimported) {
    ProctexProject p;
    ProceduralTexture t = ProceduralTexture::preset(Gen::gradient);
    t.width = t.height = 8;
    const AssetID id = meshbuild::createProceduralTexture(p.db, t, "Textures/sky.proctex");
    EXPECT_EQ(p.objectIDs(id), std::vector<std::string>{"texture"});

    // The two changes show up in different places: the strength adds a second object to the
    // record, and the width changes the texture that the database loads. A stale import would fail
    // one or the other.
    t.normalStrength = 2;
    t.width = 16;
    meshbuild::writeProceduralTexture(p.db, t, id);
    EXPECT_EQ(meshbuild::proceduralTexture(p.db, id), t);
    EXPECT_EQ(p.objectIDs(id), (std::vector<std::string>{"texture", "normal"}));
    const std::shared_ptr<const TextureAsset> colour = p.db.texture(AssetReference(id, "texture"));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->width(), 16);
}

TEST(ProceduralTextureFiles, WritingRefusesIdsThatAreNotProceduralTextures) {
    ProctexProject p;
    const std::string buildText = R"({"parts": [], "animations": []})";
    const AssetID build = p.written("Models/crate.meshbuild", buildText);
    const ProceduralTexture t = ProceduralTexture::preset(Gen::noise);
    // An existing asset of another kind and an ID that the database doesn't know are refused
    // alike, with the ID's description as the text.
    for (const AssetID& id : {build, AssetID{9, 9}}) {
        const AssetError error = proctexThrown<AssetError>([&] { meshbuild::writeProceduralTexture(p.db, t, id); });
        EXPECT_EQ(error.kind, AssetError::Kind::noSuchAsset);
        EXPECT_EQ(error.text, id.description());
    }
    // The refusal must come before anything is written: the file keeps its text and stays a mesh
    // build.
    EXPECT_EQ(test::readText(p.file("Models/crate.meshbuild")), buildText);
    EXPECT_EQ(p.db.record(build)->importer, "meshbuild");
}
