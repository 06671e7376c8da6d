/*
 * Exercises a project on disk, in a temporary folder for each test: opening, creating and saving
 * Project.json, and mapping between asset paths and file locations. It also covers the engine
 * version stamp, which is compared with the running engine both through an open project and
 * straight from the file. The last two tests check the settings for the game's module and build,
 * which are read from a command-line word or from JSON.
 */
#include "EngineAssets/Project/Project.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
namespace fs = std::filesystem;
using test::readText;
using test::writeText;

namespace {

// Gives the message of any standard exception, or a text that no expected message equals, so a
// call that wrongly succeeds shows up in the comparison.
template <class F>
std::string thrownMessage(F body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(Project, OpensTheFolderOrItsFileWithDotsStandardisedAndMakesMissingFolders) {
    test::TemporaryFolder tmp;
    fs::path root = tmp.path() / "Game";
    writeText(root / "Project.json", "{}");
    Project a = Project::open(root);
    EXPECT_EQ(a.root, root);
    EXPECT_TRUE(fs::is_directory(root / "Assets"));
    EXPECT_TRUE(fs::is_directory(root / "Library"));
    // The file is an empty object, so the stored name is empty and name() falls back to the
    // folder's name.
    EXPECT_EQ(a.settings, ProjectSettings(""));
    EXPECT_EQ(a.name(), "Game");

    // The folder "x" doesn't exist, so ".." has to be resolved in the path's text and not by
    // walking the disk. The trailing slash must not change the root either, as the projects are
    // compared for equality.
    for (fs::path url : {root / "Project.json", root / "." / "Assets" / ".." / "Project.json", tmp.path() / "x" / ".." / "Game/"})
        EXPECT_EQ(Project::open(url), a) << url;
}

TEST(Project, RefusesFoldersWithoutAProjectAndNewerVersions) {
    test::TemporaryFolder tmp;
    fs::path root = tmp.path() / "Game";
    EXPECT_EQ(thrownMessage([&] { Project::open(root); }), root.string() + " is not a project (no Project.json)");
    // A folder called Project.json doesn't make a project: the check asks for a file and gives the
    // same message as when nothing is there.
    fs::create_directories(root / "Project.json");
    EXPECT_EQ(thrownMessage([&] { Project::open(root); }), root.string() + " is not a project (no Project.json)");
    fs::remove(root / "Project.json");

    // The name has the wrong type as well. The version must be looked at before the rest is
    // decoded, or a newer file would be reported as malformed and not as too new.
    writeText(root / "Project.json", R"({"version": 3, "name": 5})");
    try {
        Project::open(root);
        ADD_FAILURE() << "opened a newer project";
    } catch (const AssetError& e) {
        EXPECT_EQ(e, AssetError::unsupportedProjectVersion(3));
        EXPECT_STREQ(e.what(), "Project file version 3 is newer than this engine supports (1)");
    }
    // A wrong type throws the decoder's own error, not an AssetError.
    writeText(root / "Project.json", R"({"name": 5})");
    EXPECT_THROW(Project::open(root), DecodingError);
    writeText(root / "Project.json", "{ not json");
    EXPECT_THROW(Project::open(root), std::exception);
}

TEST(Project, ReadsOldOrUntaggedFilesAndWritesThemBackCurrent) {
    test::TemporaryFolder tmp;
    // Neither an older version nor a foreign format tag stops the project from opening.
    writeText(tmp.path() / "Project.json",
              R"({"version": 0, "format": "Other.Thing", "name": "Keep", "unknown": 1, "runtime": {"window": {}}})");
    Project project = Project::open(tmp.path());
    EXPECT_EQ(project.settings.name, "Keep");
    // Opening added no engine version, so the saved file has no "engineVersion" key.
    project.saveSettings();
    // The empty runtime block and the unknown key are gone; the tag and
    // version are the current ones.
    EXPECT_EQ(readText(tmp.path() / "Project.json"),
              "{\n  \"format\" : \"Quarn.Project\",\n  \"name\" : \"Keep\",\n  \"version\" : 1\n}\n");
}

TEST(Project, CreateNamesStampsAndKeepsAnExistingGitignore) {
    test::TemporaryFolder tmp;
    // Neither folder exists yet, so create has to make the parent as well. Without a name argument
    // the project is named after its last folder.
    fs::path root = tmp.path() / "deep" / "Game";
    Project project = Project::create(root);
    EXPECT_EQ(project.settings.name, "Game");
    EXPECT_EQ(readText(root / ".gitignore"), "# Import cache, rebuilt from Assets/.\n/Library/\n");
    EXPECT_TRUE(fs::is_directory(root / "Assets") && fs::is_directory(root / "Library"));
    JSONValue file = JSONValue::parse(readText(root / "Project.json"));
    ASSERT_TRUE(file.isObject());
    std::vector<std::string> keys;
    for (const auto& member : *file.asObject()) keys.push_back(member.key);
    // Unlike a project that was only opened and saved, a created one carries the engine version
    // from the start. Runtime, game and build blocks aren't written while unset.
    EXPECT_EQ(keys, (std::vector<std::string>{"engineVersion", "format", "name", "version"}));
    EXPECT_EQ(Project::open(root), project);

    try {
        Project::create(root, "Other");
        ADD_FAILURE() << "created over a project";
    } catch (const AssetError& e) {
        EXPECT_EQ(e, AssetError::projectExists(root.string()));
    }
    // The refused call must leave the existing project as it was, so the name is still "Game" and
    // not "Other".
    EXPECT_EQ(Project::open(root).settings.name, "Game");

    fs::path other = tmp.path() / "Other";
    writeText(other / ".gitignore", "mine\n");
    // An explicit empty name is kept as given and not replaced by the folder's name in the
    // settings; name() still falls back to "Other" when asked.
    EXPECT_EQ(Project::create(other, "").settings.name, "");
    EXPECT_EQ(Project::open(other).name(), "Other");
    EXPECT_EQ(readText(other / ".gitignore"), "mine\n");
}

TEST(Project, MapsAssetPathsBothWays) {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    fs::path assets = project.root / "Assets";
    // Leading, doubled and trailing slashes are dropped, so the text always names a place below
    // Assets.
    EXPECT_EQ(project.url("/models//rock.glb/"), assets / "models" / "rock.glb");
    // Dot pieces resolve in the text and never leave Assets.
    EXPECT_EQ(project.url("models/./rock.glb"), assets / "models" / "rock.glb");
    EXPECT_EQ(project.url("models/../rock.glb"), assets / "rock.glb");
    // Each ".." at the top is dropped, so both of these vanish and Project.json is looked for
    // inside Assets, not beside it.
    EXPECT_EQ(project.url("../../Project.json"), assets / "Project.json");
    EXPECT_EQ(project.url(".."), assets);

    writeText(assets / "models" / "rock.glb", "x");
    // Its path begins with the same letters as the Assets folder, so a plain comparison of text
    // prefixes would wrongly accept files in it.
    fs::create_directories(project.root / "AssetsOld");
    fs::create_directory_symlink(assets / "models", tmp.path() / "link");
    struct Case {
        fs::path url;
        std::optional<std::string> path;
    };
    // A path through a symlink maps to the real asset, and a file that doesn't exist still gets a
    // path. The Assets folder itself has none, and neither does anything outside it.
    const Case cases[] = {
        {assets / "models" / "rock.glb", "models/rock.glb"},
        {assets / "models" / ".." / "models" / "rock.glb", "models/rock.glb"},
        {tmp.path() / "link" / "rock.glb", "models/rock.glb"},
        {assets / "not" / "there.png", "not/there.png"},
        {assets, std::nullopt},
        {project.root / "Project.json", std::nullopt},
        {project.root / "AssetsOld" / "rock.glb", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(project.assetPath(c.url), c.path) << c.url;
}

TEST(Project, StampsOnceAndReportsOtherReleases) {
    test::TemporaryFolder tmp;
    writeText(tmp.path() / "Project.json", R"({"name": "G"})");
    Project project = Project::open(tmp.path());
    // A project without a stamp reports no mismatch, as there is nothing to compare.
    EXPECT_EQ(project.engineVersionMismatch(), std::nullopt);
    EXPECT_EQ(Project::engineVersionMismatch(tmp.path()), std::nullopt);

    project.stampEngineVersion();
    EXPECT_EQ(Project::open(tmp.path()).settings.engineVersion, std::string(EngineVersion::current));
    // Removing the file makes a write visible: the stamp in memory already equals the current
    // version, so a second call has to return without creating the file again.
    fs::remove(tmp.path() / "Project.json");
    project.stampEngineVersion();
    EXPECT_FALSE(fs::exists(tmp.path() / "Project.json")) << "an equal stamp writes nothing";

    std::vector<int64_t> parts = EngineVersionMismatch::parts(EngineVersion::current);
    // Builds versions relative to the running engine, so the test holds for any release. If the
    // current one were 1.4.2, version(0, 1, 0) would give 1.5.2.
    auto version = [&](int64_t a, int64_t b, int64_t c) {
        return std::to_string(parts[0] + a) + "." + std::to_string(parts[1] + b) + "." + std::to_string(parts[2] + c);
    };
    // A different patch number is no mismatch; a different minor or major number is.
    for (auto [saved, differs] : {std::pair{version(0, 0, 1), false}, {version(0, 1, 0), true}, {version(1, 0, 0), true}}) {
        project.settings.engineVersion = saved;
        EXPECT_EQ(project.engineVersionMismatch().has_value(), differs) << saved;
        // Version 9 is one that Project::open refuses. The static check still reads the stamp, so
        // a project too new to open can report which engine release saved it.
        writeText(tmp.path() / "Project.json", R"({"version": 9, "engineVersion": ")" + saved + "\"}");
        EXPECT_EQ(Project::engineVersionMismatch(tmp.path() / "Project.json").has_value(), differs) << saved;
    }
    writeText(tmp.path() / "Project.json", "not json");
    // A file that can't be read as JSON, or a stamp of the wrong type, gives no mismatch here,
    // where opening such a file would throw.
    EXPECT_EQ(Project::engineVersionMismatch(tmp.path()), std::nullopt);
    writeText(tmp.path() / "Project.json", R"({"engineVersion": 3})");
    EXPECT_EQ(Project::engineVersionMismatch(tmp.path()), std::nullopt);
}

TEST(GameModuleSettings, AnArgumentNamesALibraryOrATarget) {
    struct Case {
        const char* word;
        bool library;
    };
    // A word is a library if it contains a slash or ends in a library extension in upper or lower
    // case. "tools/Game" counts by its slash alone, while "Game.sox" merely begins its extension
    // like ".so" and is a target.
    for (Case c : {Case{"MyGame", false}, {"Build/libGame.DYLIB", true}, {"game.so", true}, {"Game.DLL", true},
                   {"tools/Game", true}, {"Game.sox", false}}) {
        GameModuleSettings s = GameModuleSettings::fromArgument(c.word);
        EXPECT_EQ(s.library, c.library ? std::optional<std::string>(c.word) : std::nullopt) << c.word;
        EXPECT_EQ(s.target, c.library ? std::nullopt : std::optional<std::string>(c.word)) << c.word;
        // A bare argument fills in either library or target and leaves the other settings unset.
        EXPECT_FALSE(s.package || s.buildCommand || s.watch);
    }
}

TEST(GameBuildSettings, DecodesOnlyKnownNamesAndKeepsEmptyLists) {
    EXPECT_EQ(AssetJSON::text(AssetJSON::value(AssetJSON::decodeFile<GameModuleSettings>("{}"))), "{}\n");
    GameModuleSettings game = AssetJSON::decodeFile<GameModuleSettings>(R"({"buildCommand": [], "watch": null})");
    // An empty list is a set value and differs from an absent one, whereas the null for "watch"
    // counts as absent.
    EXPECT_EQ(game.buildCommand, std::vector<std::string>());
    EXPECT_EQ(game.watch, std::nullopt);

    GameBuildSettings build = AssetJSON::decodeFile<GameBuildSettings>(
        R"({"textures": "asImported", "textureFamily": "astc", "scenes": ["a"], "other": 1})");
    EXPECT_EQ(build.textures, TextureCookMode::asImported);
    EXPECT_EQ(build.textureFamily, TextureFamily::astc);
    EXPECT_EQ(AssetJSON::decodeFile<GameBuildSettings>(AssetJSON::encode(build)), build);
    // Names must match exactly, including their case, and a value of the wrong type is refused
    // even though unknown keys such as "other" are skipped.
    for (const char* bad : {R"({"textures": "Compress"})", R"({"textureFamily": "etc"})", R"({"name": 1})"})
        EXPECT_THROW(AssetJSON::decodeFile<GameBuildSettings>(bad), DecodingError) << bad;
}
