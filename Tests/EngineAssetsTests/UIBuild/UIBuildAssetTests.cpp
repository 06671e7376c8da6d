/*
 * Checks UI layouts as assets: importing their bytes, creating, reading and rewriting them through
 * a project's database, and serving them from a pack. The project tests copy fixture assets into a
 * temporary project and scan it before use, then compare files on disk as well as return values,
 * since a refused write must leave nothing behind. Errors are checked by type, kind and full text
 * where callers can tell them apart. The last test covers the component that refers to a layout.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/Packs/AssetPackFormat.h"
#include "EngineAssets/UIBuild/UIBuildImporter.h"
#include "EngineAssets/UIBuild/UILayoutPlayer.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace ui_asset_test {

namespace fs = std::filesystem;

const fs::path uiFixtures = fs::path(QUARN_FIXTURES_DIR) / "UI";

UIBuild templateLayout() { return AssetJSON::decodeFile<UIBuild>(test::readText(uiFixtures / "hud.ui")); }

// Gives widget number i the id "image" plus i, so an issue's text tells which entry of the list it
// is about.
UIBuild imageLayout(std::vector<std::string> images) {
    UIBuild layout;
    for (std::size_t i = 0; i < images.size(); ++i) {
        UIBuildWidget w;
        w.id = "image" + std::to_string(i);
        w.type = UIBuildWidgetType::image;
        w.image = std::move(images[i]);
        layout.widgets.push_back(std::move(w));
    }
    return layout;
}

// A project holding the fixture's assets, one of which warns on import.
struct UIProject {
    // Members are built in the order they are declared: project needs tmp, and assets needs
    // project. They go in reverse, so db is released before the folder under it.
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    fs::path assets = project.root / "Assets";
    std::shared_ptr<AssetDatabase> db;

    UIProject() {
        fs::copy(uiFixtures / "Assets", assets, fs::copy_options::recursive);
        // The database is made and refreshed after the copy, so the fixture assets are known when
        // a test begins.
        db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
        db->refresh();
    }
};

// Error is named by the caller and Kind is deduced. An exception of another type isn't caught here
// and fails the test by itself.
template <class Error, class Kind>
void expectError(const std::function<void()>& body, Kind kind, const std::string& text) {
    try {
        body();
        ADD_FAILURE() << "no error, expected " << text;
    } catch (const Error& error) {
        EXPECT_EQ(error.kind, kind);
        EXPECT_EQ(std::string(error.what()), text);
    }
}

} // namespace ui_asset_test

using namespace ui_asset_test;

TEST(UIBuildImporter, ImagesAgainstTheContextAndIssuesAsWarnings) {
    EXPECT_NE(AssetImporterRegistry::builtIn().importerForExtension("ui"), nullptr);
    const AssetID heart(1, 2);
    ImportContext context;
    context.assetPath = "HUD/main.ui";
    // Import adds to the list it is given and must keep what is already there.
    context.warnings = {"earlier"};
    // Paths in the table are relative to the Assets folder.
    context.assetsByPath = AssetPathTable(AssetPathTable::Map{{"Images/heart.png", heart}});
    // The first three entries name the same asset: by path, with the Assets/ prefix and by id.
    // Only one prefix is taken off, so the doubled one in image5 isn't found.
    UIBuild layout = imageLayout({"Images/heart.png", "Assets/Images/heart.png", AssetReference(heart).description(),
                                  "Images/gone.png", "asset:zz", "Assets/Assets/Images/heart.png"});
    layout.theme = "Neon";
    ImportedAsset asset = UIBuildImporter::importBytes(layout.fileData(), context);
    EXPECT_TRUE(asset.objects.empty());
    EXPECT_EQ(asset.main, std::nullopt);
    // The theme comes first and the widgets follow in layout order; none of these issues stops the
    // import.
    EXPECT_EQ(context.warnings,
              (std::vector<std::string>{"earlier", "unknown theme 'Neon' (one of game, dark, light, highContrast); using game",
                                        "image3: no image asset 'Images/gone.png'", "image4: no image asset 'asset:zz'",
                                        "image5: no image asset 'Assets/Assets/Images/heart.png'"}));

    // Text that isn't JSON, JSON that isn't an object and a value of the wrong type all end in the
    // same kind of error.
    for (const char* bad : {"not json at all", "[1, 2]", R"({"widgets": [{"id": 3}]})"}) {
        ImportContext failing;
        failing.warnings = {"earlier"};
        try {
            UIBuildImporter::importBytes(bad, failing);
            ADD_FAILURE() << bad;
        } catch (const AssetError& error) {
            EXPECT_EQ(error.kind, AssetError::Kind::unreadable);
            // Only the start of the message is fixed, since the rest is the detail of each
            // separate mismatch.
            EXPECT_TRUE(std::string(error.what()).starts_with("Couldn't read the file: not a UI layout: "))
                << error.what();
        }
        // A failed import leaves the warnings as they were.
        EXPECT_EQ(failing.warnings, std::vector<std::string>{"earlier"});
    }
}

TEST(UIBuildAssets, CreateReadAndRewriteThroughTheDatabase) {
    UIProject p;
    const UIBuild layout = templateLayout();
    const AssetID id = createUIBuild(*p.db, layout, "HUD/main.ui");
    const fs::path file = p.assets / "HUD" / "main.ui";
    p.db->refresh();
    std::optional<UIBuildForGame> first = uiBuildForGame(*p.db, id);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->build, layout);
    // Layouts from a project have a revision above 0; a pack reports 0.
    EXPECT_GT(first->revision, 0);
    // The prefix is optional when reading too, and an unknown path gives nothing instead of
    // throwing.
    EXPECT_EQ(uiBuild(*p.db, "Assets/HUD/main.ui"), layout);
    EXPECT_EQ(uiBuild(*p.db, "HUD/main.ui"), layout);
    EXPECT_EQ(uiBuild(*p.db, "HUD/none.ui"), std::nullopt);

    // The other layout warns on every rescan; only this asset's come back.
    UIBuild faulty = layout;
    // Widget 1 of the fixture has the id "health", which the expected warning names. The bad color
    // is an issue and not an error, so the layout is written all the same.
    faulty.widgets[1].color = "red";
    EXPECT_EQ(writeUIBuild(*p.db, faulty, id),
              std::vector<std::string>{"health: color 'red' isn't a #RRGGBB[AA] color or theme color name"});
    std::optional<UIBuildForGame> second = uiBuildForGame(*p.db, id);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->build, faulty);
    // The revision must grow with a rewrite, so that a holder of the first one can tell that its
    // layout is out of date.
    EXPECT_GT(second->revision, first->revision);

    // Taken after the rewrite, so the refused create is shown to leave the faulty layout in place
    // and not the one it was given.
    const std::string bytes = test::readText(file);
    expectError<AssetFileError>([&] { createUIBuild(*p.db, layout, "HUD/main.ui"); }, AssetFileError::Kind::exists,
                                "Assets/HUD/main.ui already exists");
    EXPECT_EQ(test::readText(file), bytes);

    // Images resolve through the database, with or without "Assets/".
    const AssetID pause = p.db->idForPath("Menus/pause.ui").value();
    // Entries 0 to 2 resolve because the database knows the asset, here a layout and not a
    // picture. The two left over keep their widget numbers, 3 and 4.
    std::vector<UIBuildIssue> issues = uiBuildIssues(
        *p.db, imageLayout({"Menus/pause.ui", "Assets/Menus/pause.ui", AssetReference(pause).description(), "gone.png",
                            "asset:zz"}));
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].description(), "image3: no image asset 'gone.png'");
    EXPECT_EQ(issues[1].description(), "image4: no image asset 'asset:zz'");

    // A file that no longer reads as a layout reads as nothing; a rewrite mends it.
    test::writeText(file, "[]");
    // No refresh runs after the file is changed, so reading has to go by the bytes on disk now.
    EXPECT_EQ(uiBuild(*p.db, id), std::nullopt);
    // The asset is found by id, so its unreadable content doesn't stand in the way, and a clean
    // layout returns no warnings.
    EXPECT_EQ(writeUIBuild(*p.db, layout, id), std::vector<std::string>{});
    EXPECT_EQ(uiBuild(*p.db, id), layout);
}

TEST(UIBuildAssets, RefusalsWriteNothing) {
    UIProject p;
    const UIBuild layout = templateLayout();
    fs::create_directories(p.tmp.path() / "Outside");
    // The link lies inside Assets but leads out of it, so a check on the path's text alone would
    // let a file through.
    fs::create_directory_symlink(p.tmp.path() / "Outside", p.assets / "Linked");
    test::writeText(p.assets / "Data" / "stats.physmat", "{}");
    p.db->refresh();
    // Taken after the refresh, so nothing the scan itself writes counts as a change.
    const std::vector<std::string> before = test::folderNames(p.assets);

    // In turn: leaving the folder, a hidden folder, a .meta file, another extension, a file that
    // exists, and a link out of the project.
    for (const char* path : {"../x.ui", ".hidden/x.ui", "x.ui.meta", "menus/main.json", "Menus/pause.ui", "Linked/x.ui"})
        EXPECT_ANY_THROW(createUIBuild(*p.db, layout, path)) << path;
    expectError<AssetError>([&] { createUIBuild(*p.db, layout, "menus/main.json"); }, AssetError::Kind::noSuchAsset,
                            "No asset menus/main.json");
    EXPECT_TRUE(fs::is_empty(p.tmp.path() / "Outside"));
    EXPECT_EQ(test::folderNames(p.assets), before);
    // Refusal has to come before folders are made, or an empty menus folder would stay behind.
    EXPECT_FALSE(fs::exists(p.assets / "menus"));

    const AssetID unknown(0x1234, 0x5678);
    expectError<AssetError>([&] { writeUIBuild(*p.db, layout, unknown); }, AssetError::Kind::noSuchAsset,
                            "No asset " + unknown.description());
    const AssetID stats = p.db->idForPath("Data/stats.physmat").value();
    // The id is known but belongs to another type of asset, whose file must stay as it is. Reading
    // the same id below gives nothing instead of throwing.
    EXPECT_THROW(writeUIBuild(*p.db, layout, stats), AssetError);
    EXPECT_EQ(test::readText(p.assets / "Data" / "stats.physmat"), "{}");
    EXPECT_EQ(uiBuild(*p.db, stats), std::nullopt);
    EXPECT_EQ(uiBuildForGame(*p.db, stats), std::nullopt);
}

TEST(UIBuildAssets, AFileThatAppearsBeforeTheWriteIsKept) {
    UIProject p;
    const fs::path file = p.assets / "HUD" / "main.ui";
    // The hook runs in the middle of createUIBuild and puts a file in its way after the call has
    // begun. A check made only at the start would miss it and overwrite the file.
    p.db->willChange = [&](const fs::path&) { test::writeText(file, "theirs"); };
    expectError<AssetFileError>([&] { createUIBuild(*p.db, templateLayout(), "HUD/main.ui"); },
                                AssetFileError::Kind::exists, "Assets/HUD/main.ui already exists");
    EXPECT_EQ(test::readText(file), "theirs");
    // No half-written or side file may be left next to the one that appeared.
    EXPECT_EQ(test::folderNames(p.assets / "HUD"), std::vector<std::string>{"main.ui"});
}

TEST(UIBuildAssets, APackServesTheLayoutAtRevisionZero) {
    const UIBuild layout = templateLayout();
    const std::string bytes = layout.fileData();
    AssetPackFormat::Writer writer;
    const AssetID id(7, 7), other(8, 8);
    AssetPackManifest::Asset entry{id, "HUD/main.ui", "ui", std::nullopt, std::nullopt, {}, {},
                                   writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    // Holds the same bytes as the first entry, so only its type, physmat, can keep it from being
    // read as a layout.
    AssetPackManifest::Asset otherEntry{other, "Physics/stone.physmat", "physmat", std::nullopt, std::nullopt, {}, {},
                                        writer.add(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
    // The bytes are added while the entries are built, as each entry stores what add() returns;
    // finish() then takes the manifest.
    AssetPackManifest manifest("HUD", CookPlatform::linux, TextureFamily::bc, 64, {}, {entry, otherEntry});
    ::testing::internal::CaptureStdout();
    // Standard output is captured around this line, so anything printed while the pack loads stays
    // out of the test's output.
    AssetDatabase db(std::make_shared<const AssetPack>(writer.finish(manifest), "hud.pack", true));
    ::testing::internal::GetCapturedStdout();
    std::optional<UIBuildForGame> found = uiBuildForGame(db, id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->build, layout);
    EXPECT_EQ(found->revision, 0);
    EXPECT_EQ(uiBuild(db, "Assets/HUD/main.ui"), layout);
    EXPECT_EQ(uiBuildForGame(db, other), std::nullopt);
    // The database has a pack behind it and no project folder, so rewriting is refused.
    EXPECT_ANY_THROW(writeUIBuild(db, layout, id));
}

TEST(UILayoutPlayer, DefaultsAllKeysAndHints) {
    const UILayoutPlayer read = AssetJSON::decodeFile<UILayoutPlayer>("{}");
    // The values are layout, visible, order and focus, while the written text below lists its keys
    // by name.
    EXPECT_EQ(read, (UILayoutPlayer{"", true, 0, false}));
    EXPECT_EQ(AssetJSON::encode(read), "{\n  \"focus\" : false,\n  \"layout\" : \"\",\n  \"order\" : 0,\n  \"visible\" : true\n}\n");
    // An order of 250 lies outside the hinted range of -100 to 100 and still survives the round
    // trip, so the range isn't enforced on reading or writing.
    const UILayoutPlayer menu{"asset:00", false, 250, true};
    EXPECT_EQ(AssetJSON::decodeFile<UILayoutPlayer>(AssetJSON::encode(menu)), menu);
    const FieldHintTable hints = UILayoutPlayer::fieldHints();
    EXPECT_EQ(hints.at("order").range, std::make_optional(std::pair(-100.0, 100.0)));
    EXPECT_EQ(hints.at("order").step, 1.0);
    EXPECT_EQ(hints.at("layout").tooltip, "A .ui file: a path under Assets/ or asset:<id>");
}
