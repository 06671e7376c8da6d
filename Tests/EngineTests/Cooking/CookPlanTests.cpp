/*
 * Checks how scene and include entries, together with the state of an asset database, become a
 * `CookPlan`. Each test builds a small project in a temporary folder, has the real database import
 * it, and then compares the plan with the files on disk and the database's own records. Several
 * tests change the project after that import, by editing a source, damaging or moving artifacts or
 * removing an importer, and plan again to see what is still reused. Planning has to run on the
 * main thread, which the last test checks in a child process.
 */
#include "Engine/Cooking/AssetCooker.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Images/Image.h"
#include "Support/GLTFGenerator.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quarn;

namespace {

namespace fs = std::filesystem;
using quarn::test::writeText;

constexpr const char* emptyPlanScene = R"({"entities": [], "format": "Quarn.Scene", "version": 2})";

// Sixteen bytes are 2 × 2 pixels of four channels, all set to `shade`. Another shade gives other
// file bytes, which is how a test below makes an import stale.
std::string planPNG(uint8_t shade) {
    const std::vector<uint8_t> png = Image(2, 2, std::vector<uint8_t>(16, shade)).pngData();
    return std::string(png.begin(), png.end());
}

// The order matters: `floats` and `indices` return the numbers the mesh refers to them by, the
// node then names mesh 0 and the scene node 0.
std::string planTriangle() {
    quarn::test::GLTFBuilder b;
    const int positions = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const int indices = b.indices({0, 1, 2});
    b.mesh("\"POSITION\": " + std::to_string(positions), "\"indices\": " + std::to_string(indices));
    b.node("\"mesh\": 0");
    b.scenes.push_back("{\"nodes\": [0]}");
    return b.json();
}

/// A project on disk with a texture, a model, a texture that fails to
/// import and a raw file, imported into its Library by the real database.
struct PlanProject {
    // Declared first because `root` is built from it, and so destroyed last: the database is gone
    // before its folder is.
    quarn::test::TemporaryFolder tmp;
    fs::path root = tmp.path() / "Game";
    std::unique_ptr<AssetDatabase> db;

    // Everything is written before the project is opened, so the one refresh imports it all. The
    // broken texture fails inside that refresh and leaves an entry with an error; the constructor
    // still finishes.
    explicit PlanProject(const std::string& name = "Demo") {
        writeText(root / "Project.json", R"({"format": "Quarn.Project", "name": ")" + name + R"(", "version": 1})");
        writeText(root / "Assets/Textures/wall.png", planPNG(200));
        writeText(root / "Assets/Textures/broken.png", "not an image");
        writeText(root / "Assets/Models/crate.gltf", planTriangle());
        writeText(root / "Assets/Data/notes.json", R"({"speed": 3})");
        writeText(root / "Assets/Levels/a.scene", emptyPlanScene);
        db = std::make_unique<AssetDatabase>(Project::open(root));
        db->refresh();
    }

    // An unknown path throws here, so a mistyped one ends the test instead of passing on a wrong
    // id.
    AssetID id(const std::string& path) const { return db->idForPath(path).value(); }
    // Options other than the two lists keep their defaults.
    CookPlan plan(std::vector<std::string> scenes, std::vector<std::string> include = {}) const {
        return AssetCooker::plan(*db, CookOptions{.scenes = std::move(scenes), .include = std::move(include)});
    }
    /// The error planning throws, or a failure when it throws none.
    CookError error(std::vector<std::string> scenes, std::vector<std::string> include = {}) const {
        try {
            plan(std::move(scenes), std::move(include));
        } catch (const CookError& e) {
            return e;
        }
        // Records the failure and goes on, since googletest's fatal assertions can't be used in a
        // function that returns a value. Exceptions of other types aren't caught and fail the test
        // by themselves.
        ADD_FAILURE() << "planning did not fail";
        return CookError::importFailed("", "planning did not fail");
    }
};

} // namespace

TEST(CookPlan, ScenesAreLookedForInTheProjectThenInAssets) {
    PlanProject p;
    const fs::path inAssets = p.root / "Assets/Levels/a.scene";
    writeText(p.root / "Levels/a.scene", emptyPlanScene);
    writeText(p.tmp.path() / "Elsewhere/b.scene", emptyPlanScene);

    struct Case {
        std::string entry;
        fs::path url;
        std::string path;
    };
    // The first entry exists in both places and the project folder wins. A scene inside Assets
    // gets its path relative to Assets, one outside only its file name: `Levels/a.scene` gives
    // `a.scene` here, while `Assets/Levels/a.scene` gives `Levels/a.scene`. An absolute entry may
    // lie outside the project.
    const Case cases[] = {
        {"Levels/a.scene", p.root / "Levels/a.scene", "a.scene"},
        {"Assets/Levels/a.scene", inAssets, "Levels/a.scene"},
        {(p.tmp.path() / "Elsewhere/b.scene").string(), p.tmp.path() / "Elsewhere/b.scene", "b.scene"},
        {"Levels/../Levels/a.scene", p.root / "Levels/a.scene", "a.scene"},
    };
    for (const Case& c : cases) {
        const CookPlan plan = p.plan({c.entry});
        ASSERT_EQ(plan.scenes.size(), 1u) << c.entry;
        EXPECT_EQ(plan.scenes[0], (CookPlan::SceneFile{c.url, c.path})) << c.entry;
    }
    // Only when the project folder has none is the one in Assets taken.
    fs::remove_all(p.root / "Levels");
    // A scene named twice is planned twice.
    const CookPlan plan = p.plan({"Levels/a.scene", "Levels/a.scene"});
    EXPECT_EQ(plan.scenes,
              (std::vector<CookPlan::SceneFile>{{inAssets, "Levels/a.scene"}, {inAssets, "Levels/a.scene"}}));
}

TEST(CookPlan, RelativeScenesNeverResolveOutsideTheProject) {
    PlanProject p;
    writeText(p.tmp.path() / "Elsewhere/b.scene", emptyPlanScene);
    fs::create_directory_symlink(p.tmp.path() / "Elsewhere", p.root / "Linked");
    fs::create_directory_symlink(p.tmp.path() / "Elsewhere", p.root / "Assets/Far");
    fs::create_directory_symlink(p.root / "Assets/Levels", p.root / "Alias");
    // The file exists behind all four entries, so each is refused for where it leads: up with
    // `..`, through a link in the project folder, and through a link in Assets reached both ways.
    for (const std::string entry : {"../Elsewhere/b.scene", "Linked/b.scene", "Far/b.scene", "Assets/Far/b.scene"})
        EXPECT_EQ(p.error({entry}), CookError::sceneNotFound(entry)) << entry;
    // A link that stays inside the project is followed.
    const CookPlan plan = p.plan({"Alias/a.scene"});
    ASSERT_EQ(plan.scenes.size(), 1u);
    // The path comes from where the link leads, not from the name it was reached by.
    EXPECT_EQ(plan.scenes[0].path, "Levels/a.scene");
}

TEST(CookPlan, IncludesResolveByPathOrIDAndKeepRepeats) {
    PlanProject p;
    const AssetID wall = p.id("Textures/wall.png");
    std::string upper = wall.description();
    // `toupper` is undefined for negative values, which a plain `char` can hold, hence the cast.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const CookPlan plan =
        p.plan({"Levels/a.scene"}, {"Textures/wall.png", wall.description(), upper, "Data/notes.json"});
    EXPECT_EQ(plan.include, (std::vector<AssetID>{wall, wall, wall, p.id("Data/notes.json")}));
}

TEST(CookPlan, TheFirstFailingEntryEndsPlanning) {
    PlanProject p;
    const std::string unknownID(32, 'a');
    struct Case {
        std::vector<std::string> scenes, include;
        CookError expected;
    };
    // Scenes are checked before includes, and each list from its start. Entries aren't trimmed. An
    // id of the right form that no asset has is refused like an unknown path, and the `Assets/`
    // prefix that scenes may carry isn't accepted for includes.
    const Case cases[] = {
        {{}, {"nothing here"}, CookError::noScenes()},
        {{"Levels/none.scene", "missing.scene"}, {"nothing here"}, CookError::sceneNotFound("Levels/none.scene")},
        {{" Levels/a.scene"}, {}, CookError::sceneNotFound(" Levels/a.scene")},
        {{"Levels/a.scene"}, {"Textures/wall.png", "first", "second"}, CookError::unknownInclude("first")},
        {{"Levels/a.scene"}, {unknownID}, CookError::unknownInclude(unknownID)},
        {{"Levels/a.scene"}, {" Textures/wall.png"}, CookError::unknownInclude(" Textures/wall.png")},
        {{"Levels/a.scene"}, {"Assets/Textures/wall.png"}, CookError::unknownInclude("Assets/Textures/wall.png")},
    };
    for (const Case& c : cases) {
        const CookError error = p.error(c.scenes, c.include);
        EXPECT_EQ(error, c.expected) << error.what();
    }
}

TEST(CookPlan, SourcesCopyEveryRecordAndReuseOnlyCurrentLibraryImports) {
    PlanProject p;
    const AssetID wall = p.id("Textures/wall.png"), crate = p.id("Models/crate.gltf"),
                  broken = p.id("Textures/broken.png"), notes = p.id("Data/notes.json");
    // Makes sure there is a failed entry to refuse; with no entry at all, the check on `broken`
    // below would prove nothing.
    ASSERT_TRUE(p.db->libraryEntry(broken) && p.db->libraryEntry(broken)->error);

    CookPlan plan = p.plan({"Levels/a.scene"});
    EXPECT_EQ(plan.projectName, "Demo");
    EXPECT_EQ(plan.assetsURL, p.root / "Assets");
    EXPECT_EQ(plan.libraryURL, p.root / "Library");
    EXPECT_EQ(plan.options, (CookOptions{.scenes = {"Levels/a.scene"}}));
    EXPECT_EQ(plan.assetsByPath, p.db->assetsByPath());
    ASSERT_EQ(plan.sources.size(), p.db->records().size());
    for (const auto& [id, source] : plan.sources) {
        const AssetRecord& record = *p.db->record(id);
        EXPECT_EQ(source.id, id);
        EXPECT_EQ(source.path, record.path);
        EXPECT_EQ(source.sourceURL, p.root / "Assets" / record.path);
        EXPECT_EQ(source.settings, record.sidecar.settings);
        EXPECT_EQ(source.sourceHash, record.sourceHash);
        EXPECT_EQ(source.libraryDirectory, p.db->artifactsURL(id));
        // Turns a null importer into an empty optional, so that raw files compare equal too.
        EXPECT_EQ(source.importer ? std::optional(source.importer->name) : std::nullopt, record.importer);
    }
    // `librarySettings` is filled only when the import in Library can be reused, and then holds
    // the settings it was made with.
    EXPECT_EQ(plan.sources.at(wall).librarySettings, p.db->libraryEntry(wall)->settings);
    EXPECT_EQ(plan.sources.at(crate).librarySettings, p.db->libraryEntry(crate)->settings);
    EXPECT_FALSE(plan.sources.at(broken).librarySettings) << "an import that failed";
    EXPECT_FALSE(plan.sources.at(notes).importer);
    EXPECT_FALSE(plan.sources.at(notes).librarySettings);
    // Sources of one importer share one copy of it.
    EXPECT_EQ(plan.sources.at(wall).importer, plan.sources.at(broken).importer);

    // A changed source: the scan sees it, nothing imports it again.
    writeText(p.root / "Assets/Textures/wall.png", planPNG(90));
    p.db->scan();
    // The database itself must call the import stale, so that the plan is held to the same answer.
    ASSERT_TRUE(p.db->needsImport(*p.db->record(wall)));
    plan = p.plan({"Levels/a.scene"});
    EXPECT_FALSE(plan.sources.at(wall).librarySettings) << "a stale import";
    EXPECT_TRUE(plan.sources.at(crate).librarySettings);

    // Artifacts whose manifest no longer reads.
    writeText(p.db->artifactsURL(crate) / "import.json", "{");
    // The crate was still reusable in the plan just before, so the cut-off manifest is the only
    // cause.
    EXPECT_FALSE(p.plan({"Levels/a.scene"}).sources.at(crate).librarySettings);
}

TEST(CookPlan, AnImporterTheRegistryLacksLeavesTheAssetRaw) {
    PlanProject p;
    // Removed after the import, so a good import still lies in Library; without its importer it
    // must not be reused.
    p.db->importers.byName.erase("gltf");
    const CookPlan plan = p.plan({"Levels/a.scene"});
    const CookPlan::Source& crate = plan.sources.at(p.id("Models/crate.gltf"));
    EXPECT_FALSE(crate.importer);
    EXPECT_FALSE(crate.librarySettings);
    EXPECT_TRUE(plan.sources.at(p.id("Textures/wall.png")).importer);
}

TEST(CookPlan, ArtifactsReachedThroughALinkAreNotReused) {
    PlanProject p;
    const AssetID crate = p.id("Models/crate.gltf");
    const fs::path artifacts = p.db->artifactsURL(crate);
    const fs::path moved = p.tmp.path() / "moved-artifacts";
    // The artifacts are unchanged and readable through the link, so only the link can be the
    // reason they are refused.
    fs::rename(artifacts, moved);
    fs::create_directory_symlink(moved, artifacts);
    EXPECT_FALSE(p.plan({"Levels/a.scene"}).sources.at(crate).librarySettings);
}

TEST(CookPlan, AnEmptyProjectNameIsTheFolderNameAndThePlanOutlivesTheDatabase) {
    PlanProject p("");
    const AssetID wall = p.id("Textures/wall.png");
    const CookPlan plan = p.plan({"Levels/a.scene"}, {"Textures/wall.png"});
    // From here on the plan has to live on what it holds itself, including the importer whose
    // `normalize` is called below. The id was fetched earlier because `p.id` needs the database.
    p.db.reset();
    EXPECT_EQ(plan.projectName, "Game");
    const CookPlan::Source& source = plan.sources.at(wall);
    ASSERT_TRUE(source.importer);
    EXPECT_EQ(source.importer->name, "texture");
    EXPECT_TRUE(source.importer->normalize(source.settings).isObject());
    EXPECT_EQ(plan.assetsByPath.at("Textures/wall.png"), wall);
}

TEST(CookPlanDeathTest, PlanningOffTheMainThreadStopsTheProgram) {
    PlanProject p;
    // The statement runs in a child process. The join matters: if planning returned, the child
    // would finish normally and the test would report that nothing died, whereas destroying an
    // unjoined thread would end the program by itself.
    EXPECT_DEATH(
        {
            std::thread worker([&] { (void)p.plan({"Levels/a.scene"}); });
            worker.join();
        },
        "AssetCooker::plan must be called on the main thread");
}
